#!/usr/bin/python3
"""Reference second derivatives of cubic splines for the spline tests
(tests/energy/e_spline_module_test.cpp, tests/restraints/
spline_restraints_module_test.cpp), from an independent solver: SciPy's
scipy.interpolate.CubicSpline with natural ends (bc_type="natural") or
periodic ends (bc_type="periodic", the table closed by repeating its first
value one step after its last). The tests keep the printed values as
literals; rerun this script when a table of the tests changes.

Needs Debian's python3-scipy (run with /usr/bin/python3):
    apt-get install python3-scipy
    /usr/bin/python3 tools/spline_reference.py
"""

import numpy as np
from scipy.interpolate import CubicSpline


def second_derivatives(y, h, closed):
    """M(1..n) of the spline through y on a grid of spacing h."""
    y = np.asarray(y, dtype=np.float64)
    if closed:
        x = np.arange(len(y) + 1) * h
        spline = CubicSpline(x, np.append(y, y[0]), bc_type="periodic")
    else:
        x = np.arange(len(y)) * h
        spline = CubicSpline(x, y, bc_type="natural")
    return spline(x[:len(y)], 2)


def literal(values):
    return "{" + ", ".join("%.9gf" % v for v in values) + "}"


# One-dimensional tables of the kernel tests.
OPEN_Y, OPEN_H = [0.0, 1.0, 0.5, 2.0, -1.0, 0.25], 0.5
CLOSED_Y, CLOSED_H = [1.0, 3.0, 2.0, -1.0, 0.5], 0.4

# The 2 x 3 x 4 grid of the precomputation test: dimension 1 open (h 1.0),
# dimension 2 closed (h 0.5), dimension 3 open (h 2.0); values
# v(i, j, k) = (i + 1) (j - 1)^2 + (j + 2 i + 1) k^3 / 8 - i k / 2 (0-based i, j, k),
# dimension 1 fastest.
GRID = (2, 3, 4)
GRID_H = (1.0, 0.5, 2.0)
GRID_CLOSED = (False, True, False)


def grid_values():
    v = np.zeros(GRID, dtype=np.float64)  # v[i, j, k]
    for i in range(GRID[0]):
        for j in range(GRID[1]):
            for k in range(GRID[2]):
                v[i, j, k] = (i + 1) * (j - 1) ** 2 + (j + 2 * i + 1) * k ** 3 / 8.0 - i * k / 2.0
    return v


def grid_tables(v):
    """The three second-derivative tables, dimension 1 fastest."""
    tables = []
    for axis in range(3):
        t = np.apply_along_axis(second_derivatives, axis, v, GRID_H[axis], GRID_CLOSED[axis])
        tables.append(t.flatten(order="F"))
    return tables


def main():
    print("open y2:", literal(second_derivatives(OPEN_Y, OPEN_H, False)))
    print("closed y2:", literal(second_derivatives(CLOSED_Y, CLOSED_H, True)))
    v = grid_values()
    print("grid values:", literal(v.flatten(order="F")))
    for k, t in enumerate(grid_tables(v), start=1):
        print("grid table %d:" % k, literal(t))


if __name__ == "__main__":
    main()
