#!/usr/bin/env python3
"""Minimises the analytic functions of the objective seam's test binding
(tests/support/analytic_objective.hpp) with scipy's BFGS, for the peer
check of the quasi-Newton minimiser (test QuasiNewton.PeerCheck).

Usage: peer_qn_bfgs.py quadratic|rosenbrock X1 Y1 Z1 [X2 Y2 Z2 ...]

The arguments are the start coordinates of atoms 1, 2, ...; every atom
moves. quadratic: sum over atoms a of a |r_a - (a, -a, 2a)|^2;
rosenbrock: (1 - x1)^2 + 100 (y1 - x1^2)^2. Prints the minimum and then
the minimiser (x, y, z per atom) on one line. Only the minimum and the
minimiser are for comparison, not the iterates.

Exit status 0 on success, 2 when scipy is missing.
"""
import sys

try:
    import numpy as np
    from scipy.optimize import minimize
except ImportError:
    sys.exit(2)


def quadratic(v):
    r = v.reshape(-1, 3)
    a = np.arange(1, len(r) + 1, dtype=float)
    c = np.stack([a, -a, 2 * a], axis=1)
    d = r - c
    f = float(np.sum(a[:, None] * d * d))
    return f, (2 * a[:, None] * d).ravel()


def rosenbrock(v):
    x, y = v[0], v[1]
    f = (1 - x) ** 2 + 100 * (y - x * x) ** 2
    g = np.zeros_like(v)
    g[0] = -2 * (1 - x) - 400 * x * (y - x * x)
    g[1] = 200 * (y - x * x)
    return f, g


def main():
    if len(sys.argv) < 5 or (len(sys.argv) - 2) % 3 != 0:
        print(__doc__, file=sys.stderr)
        return 1
    fun = {"quadratic": quadratic, "rosenbrock": rosenbrock}[sys.argv[1]]
    start = np.array([float(s) for s in sys.argv[2:]])
    res = minimize(fun, start, jac=True, method="BFGS", options={"gtol": 1e-9})
    print(" ".join(["%.9g" % res.fun] + ["%.9g" % v for v in res.x]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
