#!/usr/bin/env python3
"""Developer check (not run in CI): the library's roll-off fit against
python3-scipy's least_squares (method "lm", one thread) on the same
profiles: E + o = c (1 - b exp(-a s^2)) C(s) I(s) with a small ripple, at
bands of 100 and 500 points, with and without the nitrogen factor C and the
offset o. Both fit a and b with c (and o) by least squares; the check wants
the same a, b, c (o) to 1e-6 relative and reports the time ratio
(ours / scipy; aim 1.0 or better).

Usage: saxs_fit_vs_scipy.py [build directory with libtarvesse_static.a]
"""

import importlib.util
import math
import os
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import verify_common  # noqa: E402
from verify_common import ROOT  # noqa: E402


def nitrogen(s, rho):
    u = s * s / 39.47842
    fn = (12.2126 * math.exp(-0.0057 * u) + 3.1322 * math.exp(-9.8933 * u) + 2.0125 * math.exp(-28.9975 * u)
          + 1.1663 * math.exp(-0.5826 * u) - 11.529)
    return fn / (6.9946 - 2.49 * rho) - 2.49 * rho * math.exp(-0.1461918 * s * s)


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build")
    verify_common.apt_install("python3-scipy", lambda: importlib.util.find_spec("scipy") is not None)
    import numpy as np
    from scipy.optimize import least_squares
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        driver = verify_common.build_driver(build_dir, tmp, "saxs_fit_driver.cpp", hdf5=True)
        for ns in (100, 500):
            for conv in (0, 1):
                for offset in (0, 1):
                    rho = 0.334
                    s = np.linspace(0.005, 0.5, ns)
                    inten = np.exp(-30.0 * s * s) + 0.05
                    cs = np.array([nitrogen(x, rho) for x in s]) if conv else np.ones(ns)
                    e = 2.5 * (1 - 0.35 * np.exp(-14.0 * s * s)) * cs * inten * (1 + 0.002 * np.sin(40 * s))
                    e -= 0.7 if offset else 0.0
                    w = 1.0 + s
                    text = f"{ns} 1 {ns} {offset} {conv} {rho} 5.0 0.001\n" + "".join(
                        f"{a!r} {b!r} {c!r} {d!r}\n" for a, b, c, d in zip(s, inten, e, w))
                    ours = subprocess.run([str(driver), "200"], input=text, check=True, capture_output=True,
                                          text=True).stdout.split()
                    c, a, b, o, t_ours = (float(x) for x in ours)

                    def residual(p):
                        model = p[0] * (1 - p[2] * np.exp(-p[1] * s * s)) * cs * inten
                        return w * (e + (p[3] if offset else 0.0) - model)

                    start = [1.0, 5.0, 0.001, 0.0] if offset else [1.0, 5.0, 0.001]
                    fun = residual if offset else (lambda p: residual(list(p) + [0.0]))
                    t0 = time.perf_counter()
                    for _ in range(20):
                        fit = least_squares(fun, start, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
                    t_scipy = (time.perf_counter() - t0) / 20
                    peer = list(fit.x) + ([] if offset else [0.0])
                    worst = max(abs(c - peer[0]) / abs(peer[0]), abs(a - peer[1]) / abs(peer[1]),
                                abs(b - peer[2]) / abs(peer[2]), abs(o - peer[3]) / max(abs(peer[3]), 1.0))
                    ok = worst < 1e-6
                    failures += not ok
                    print(f"ns {ns:3d} conv {conv} offset {offset}: c {c:.8f} a {a:.6f} b {b:.6f} o {o:.6f}; "
                          f"largest relative difference {worst:.1e}; time ours/scipy {t_ours / t_scipy:.3f}"
                          f"{'' if ok else '  FAILED'}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
