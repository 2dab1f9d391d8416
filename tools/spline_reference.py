#!/usr/bin/python3
"""Reference second derivatives of cubic splines for the spline tests
(tests/energy/e_spline_module_test.cpp, tests/restraints/
spline_restraints_module_test.cpp) and of multi-dimensional spline values
and slopes, from an independent solver: SciPy's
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


# The seeded 3 x 4 x 5 table of the multi-dimensional evaluation tests
# (tests/energy/e_spline_module_test.cpp): grid values drawn uniformly from
# [-2, 2] with seed 47 and rounded to single precision; two layouts of the
# three dimensions' headers (closed, xlow, h), the open dimensions' points
# lying inside their range, the closed ones' up to one period outside.
ND_SHAPE = (3, 4, 5)
ND_LAYOUTS = {
    "mixed": ((False, 0.0, 0.5), (True, 0.0, 0.25), (False, 1.0, 0.4)),
    "closed_ends": ((True, -1.5, 1.0), (False, 0.5, 0.5), (True, 0.0, 0.3)),
}
ND_POINTS = {
    "mixed": [(0.3, 0.6, 1.7), (0.95, -0.2, 2.5), (0.05, 1.1, 1.05), (0.5, 0.875, 2.2)],
    "closed_ends": [(0.2, 0.7, 0.45), (-2.0, 1.9, 1.6), (1.4, 1.25, -0.2), (-0.3, 1.0, 0.05)],
}


def nd_values():
    rng = np.random.RandomState(47)
    flat = rng.uniform(-2.0, 2.0, size=int(np.prod(ND_SHAPE))).astype(np.float32)
    return flat.astype(np.float64).reshape(ND_SHAPE, order="F")  # v[i, j, k], dimension 1 fastest


def line_spline(y, header):
    """The one-dimensional spline of a grid line, evaluated by SciPy."""
    closed, xlow, h = header
    n = len(y)
    if closed:
        x = xlow + np.arange(n + 1) * h
        return CubicSpline(x, np.append(y, y[0]), bc_type="periodic")
    return CubicSpline(xlow + np.arange(n) * h, y, bc_type="natural")


def wrapped(x, header, n):
    closed, xlow, h = header
    if closed:
        period = n * h
        if x < xlow:
            x += period
        if x > xlow + period:
            x -= period
    return x


def reduce_line(v, axis, x, header, order=0):
    n = v.shape[axis]
    return np.apply_along_axis(lambda y: line_spline(y, header)(wrapped(x, header, n), order), axis, v)


def nd_evaluate(v, layout, point):
    """S and dS/dx_d, reducing dimensions in increasing order (dimension d last for its slope)."""
    value = None
    slopes = []
    for keep in range(3):
        t = v
        for done, dim in enumerate(d for d in range(3) if d != keep):
            t = reduce_line(t, dim - done, point[dim], layout[dim])  # dimensions before it are gone
        s = line_spline(t, layout[keep])
        x = wrapped(point[keep], layout[keep], len(t))
        if keep == 0:
            value = float(s(x))
        slopes.append(float(s(x, 1)))
    return value, slopes


def main():
    print("open y2:", literal(second_derivatives(OPEN_Y, OPEN_H, False)))
    print("closed y2:", literal(second_derivatives(CLOSED_Y, CLOSED_H, True)))
    v = grid_values()
    print("grid values:", literal(v.flatten(order="F")))
    for k, t in enumerate(grid_tables(v), start=1):
        print("grid table %d:" % k, literal(t))
    nd = nd_values()
    print("nd values:", literal(nd.flatten(order="F")))
    for name, layout in ND_LAYOUTS.items():
        for point in ND_POINTS[name]:
            value, slopes = nd_evaluate(nd, layout, point)
            print("nd %s at %s: value %.9gf, slopes %s" % (name, point, value, literal(slopes)))


if __name__ == "__main__":
    main()
