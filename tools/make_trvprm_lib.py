#!/usr/bin/env python3
"""Writes trvlib/trvprm.lib, the coefficient table of the standard deviations
of homology-derived distance restraints (key TRVPRM_LIB).

Layout read by the coefficient-table reader: at most 8 data lines, line m
holding "nx na a(1) ... a(na)": the number of polynomial variables of
standard-deviation model m, the number of its coefficients and the
coefficients in monomial order (the constant, the nx variables, their
products x(i)x(j) for i <= j, then x(i)x(j)x(k) for i <= j <= k, ...; each
group in lexicographic order of its indices, the last index fastest).

Models 1 and 2 take three variables (fraction of identical residues,
accessibility / 100, template distance / 10); models 3 to 6 take four
(min(gap distance, 20) / 10, fraction of identical residues, accessibility /
100, template distance / 10). The restraint code accepts coefficient counts
of complete polynomials only: 4, 10, 20 or 35 for three variables, 5, 15 or
35 for four.

Second version, a documented approximation until the project fits the
table to its own training set of aligned structures. The value of the
polynomial is the deviation of a template distance from the target's:

  sd(H, acc, d) = sqrt(2/3) x 0.40 exp(1.87 H) x (1 + 0.5 acc / 100)
                  x (1 + 0.2 (d - 6 A) / 10),   H = 1 - identity.

- 0.40 exp(1.87 H): the core root-mean-square deviation of homologous
  proteins as a function of sequence divergence, C. Chothia & A. M. Lesk,
  "The relation between the divergence of sequence and structure in
  proteins", EMBO J. 5, 823-826 (1986).
- sqrt(2/3): an RMSD is a deviation of positions in three dimensions; the
  distance between two atoms each displaced independently and isotropically
  by that RMSD varies along the line joining them by sqrt(2/3) of it
  (the sum of two projections of variance RMSD^2 / 3 each).
- Exposure (1 + 0.5 acc / 100, acc the accessibility in percent) and
  separation (1 + 0.2 (d - 6) / 10, d the template distance in Angstrom):
  provisional factors, exposed and distant pairs deviating more, as the
  surface loops and the ends of long distances do in Chothia & Lesk's
  superpositions. To be calibrated.
- No dependence on the gap distance (the first variable of models 3-6) in
  this version.

The generator fits a complete cubic by least squares over identity 0.2-1
(step 0.02), accessibility 0-100 % (step 5) and distance 2-15 A (step 0.5);
a complete quadratic misses the tolerance (0.11 A). It checks the fit:
largest error 0.1 A over the grid, and at accessibility 0 and 6 A the
published curve's 1.209, 0.832 and 0.394 A at 30, 50 and 90 % identity
within 0.05 A. Models 3-6 hold the same polynomial with the gap distance
as an extra, unused variable.

Run from the repository root:  python3 tools/make_trvprm_lib.py
(--check compares the file with what the generator writes)
"""

import itertools
import math
import sys

from trvlib_common import trvlib_path, write_or_check

DEGREE = 3


def deviation(identity, accessibility, distance):
    """Target distance deviation (Angstrom) of a template pair."""
    core = 0.40 * math.exp(1.87 * (1.0 - identity))       # Chothia & Lesk 1986
    exposure = 1.0 + 0.5 * accessibility / 100.0           # provisional
    separation = 1.0 + 0.2 * (distance - 6.0) / 10.0       # provisional
    return math.sqrt(2.0 / 3.0) * core * exposure * separation


def monomials(nvar, degree):
    """Index tuples of the monomials of a complete polynomial, in table order."""
    out = [()]
    for d in range(1, degree + 1):
        out.extend(itertools.combinations_with_replacement(range(nvar), d))
    return out


def value(term, x):
    p = 1.0
    for v in term:
        p *= x[v]
    return p


def solve(a, b):
    """Solution of a x = b (Gauss-Jordan with partial pivoting)."""
    n = len(b)
    m = [row[:] + [rhs] for row, rhs in zip(a, b)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(n):
            if r != col:
                factor = m[r][col] / m[col][col]
                m[r] = [v - factor * w for v, w in zip(m[r], m[col])]
    return [m[i][n] / m[i][i] for i in range(n)]


def grid():
    return [(0.2 + 0.02 * i, 5.0 * a, 2.0 + 0.5 * d) for i in range(41) for a in range(21) for d in range(27)]


def variables(identity, accessibility, distance):
    return (identity, 0.01 * accessibility, 0.1 * distance)


def fit():
    """Least-squares coefficients of the complete cubic in the three variables."""
    terms = monomials(3, DEGREE)
    n = len(terms)
    a = [[0.0] * n for _ in range(n)]
    b = [0.0] * n
    for point in grid():
        row = [value(t, variables(*point)) for t in terms]
        f = deviation(*point)
        for p in range(n):
            b[p] += row[p] * f
            for q in range(n):
                a[p][q] += row[p] * row[q]
    # Coefficients of terms the deviation lacks come out as rounding noise
    # (about 1e-11); they are written as 0 so that the file does not
    # depend on the last bits of the arithmetic.
    return {t: (c if abs(c) > 1e-8 else 0.0) for t, c in zip(terms, solve(a, b))}


def check(coefficients):
    def poly(point):
        x = variables(*point)
        return sum(c * value(t, x) for t, c in coefficients.items())
    worst = max(abs(poly(p) - deviation(*p)) for p in grid())
    assert worst <= 0.1, worst
    for identity, published in ((0.3, 1.209), (0.5, 0.832), (0.9, 0.394)):
        got = poly((identity, 0.0, 6.0))
        assert abs(got - published) <= 0.05, (identity, got)


def row(nvar, coefficients):
    """A table line; with four variables the first (gap distance) is unused."""
    shift = nvar - 3
    values = []
    for term in monomials(nvar, DEGREE):
        if any(v < shift for v in term):
            values.append(0.0)
        else:
            values.append(coefficients[tuple(v - shift for v in term)])
    return "%d %d %s\n" % (nvar, len(values), " ".join("%.6g" % v for v in values))


HEADER = """\
# Coefficient table of libtarvesse (key TRVPRM_LIB): standard deviations of
# homology-derived distance restraints.
#
# Generated by tools/make_trvprm_lib.py; edit the generator, not this file.
# Complete cubics fitted to sqrt(2/3) x 0.40 exp(1.87 (1 - identity))
# (Chothia & Lesk, EMBO J. 5:823, 1986) x (1 + 0.5 accessibility / 100)
# x (1 + 0.2 (distance - 6) / 10); the last two factors are provisional.
# One line per model: nx, na, then na coefficients in monomial order.
"""


def main():
    coefficients = fit()
    check(coefficients)
    lines = [HEADER]
    lines += [row(3, coefficients) for _ in range(2)]   # models 1, 2
    lines += [row(4, coefficients) for _ in range(4)]   # models 3-6: gap distance first, unused
    write_or_check(trvlib_path("trvprm.lib"), "".join(lines), "--check" in sys.argv[1:])


if __name__ == "__main__":
    main()
