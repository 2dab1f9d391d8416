#!/usr/bin/env python3
"""Writes the measured SAXS test profiles of tests/data/saxs/ from an
independent numpy Debye sum of tests/data/psa/helix.pdb (heavy atoms of a
poly-alanine helix, 101 atoms):

- form factors by the library's "allh" formulas from the coefficients of
  the shipped trvlib/saxs_atoms.lib (five-Gaussian f0 of Waasmaier &
  Kirfel, Acta Cryst. A51, 416, 1995, in (s/4pi)^2, less rho_solv V
  exp(-g s^2), g = V^(2/3)/(4pi), displaced-solvent volumes of Fraser,
  MacRae & Suzuki, J. Appl. Cryst. 11, 693, 1978), element by the first
  letter of the atom name, rho_solv 0.334;
- I(s) = sum over atom pairs of f_a f_b sinc(s d_ab) on s = 0, 0.01, ...,
  0.40 (41 points), times 2 (the measured profile is twice the model's);
  sigma = 0.05 I + 0.1;
- P(r): the pair distances in bins of 1 A centred on 0, 1, 2, ... (a pair at
  d goes to bin int(d + 0.5)), weighted 2 f_a(0) f_b(0), the self terms
  f_a(0)^2 in the first bin; sigma = 0.05 P + 0.01.

Files (numbers in a fixed format, so a rerun writes the same bytes):
  helix_measured.dat      s I sigma, two comment lines first
  helix_measured.dat.gz   the same, gzip-compressed without a time stamp
  helix_no_sigma.dat      s I
  helix_zero_sigma.dat    s I sigma with sigma 0 on the line of s = 0.05
  helix_comments.dat      "#" comment lines between data lines
  helix_blank_line.dat    a blank line after the tenth data line
  helix_one_line.dat      the line of s = 0.1 alone
  helix_pr.dat            r P sigma
  helix_pr_no_sigma.dat   r P

Run by hand from the repository root (needs python3-numpy):
  /usr/bin/python3 tools/make_saxs_fixtures.py [--check]
"""

import pathlib
import sys

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
from trvlib_common import write_or_check  # noqa: E402

OUT = ROOT / "tests" / "data" / "saxs"
FOUR_PI = 12.566370964050293
TWO_THIRDS = 0.6666666865348816
ROWS = {"H": 1, "C": 3, "N": 4, "O": 5, "M": 8, "P": 9, "S": 10}
RHO = 0.334


def coefficients():
    lines = [l.split() for l in (ROOT / "trvlib" / "saxs_atoms.lib").read_text().splitlines()
             if l and not l.startswith("#")]
    return [[float(w) for w in l[1:13]] for l in lines]


def helix_atoms():
    xyz, rows = [], []
    for line in (ROOT / "tests" / "data" / "psa" / "helix.pdb").read_text().splitlines():
        if line.startswith("ATOM") or line.startswith("HETATM"):
            xyz.append([float(line[30:38]), float(line[38:46]), float(line[46:54])])
            rows.append(ROWS.get(line[12:16].strip()[0], 1))
    return np.array(xyz), rows


def form_factors(coef, rows, s):
    out = []
    for r in rows:
        a, c, b, v = coef[r - 1][0:5], coef[r - 1][5], coef[r - 1][6:11], coef[r - 1][11]
        u = (s / FOUR_PI) ** 2
        f0 = c + sum(ak * np.exp(-bk * u) for ak, bk in zip(a, b))
        out.append(f0 - RHO * v * np.exp(-(v ** TWO_THIRDS / FOUR_PI) * s * s))
    return np.array(out)


def main():
    check = "--check" in sys.argv[1:]
    xyz, rows = helix_atoms()
    s = np.arange(41) * 0.01
    f = form_factors(coefficients(), rows, s)
    d = np.sqrt(((xyz[:, None, :] - xyz[None, :, :]) ** 2).sum(axis=2))
    intensity = np.zeros_like(s)
    for q, sq in enumerate(s):
        x = sq * d
        sinc = np.where(x < 1e-15, 1.0, np.sin(x) / np.where(x < 1e-15, 1.0, x))
        intensity[q] = f[:, q] @ sinc @ f[:, q]
    measured = 2.0 * intensity
    sigma = 0.05 * measured + 0.1

    def rows_of(values, columns):
        return "".join(" ".join(fmt % v[i] for fmt, v in columns) + "\n" for i in range(len(values)))

    header = "# helix.pdb: twice its Debye profile (allh, rho_solv 0.334)\n# s I sigma\n"
    full = header + rows_of(s, [("%.4f", s), ("%.8e", measured), ("%.8e", sigma)])
    files = {
        "helix_measured.dat": full,
        "helix_no_sigma.dat": "# s I\n" + rows_of(s, [("%.4f", s), ("%.8e", measured)]),
    }
    zero = sigma.copy()
    zero[5] = 0.0
    files["helix_zero_sigma.dat"] = "# s I sigma\n" + rows_of(s, [("%.4f", s), ("%.8e", measured), ("%.8e", zero)])
    lines = rows_of(s, [("%.4f", s), ("%.8e", measured), ("%.8e", sigma)]).splitlines(keepends=True)
    files["helix_comments.dat"] = "".join(l + ("# every fifth point\n" if i % 5 == 4 else "")
                                          for i, l in enumerate(lines))
    files["helix_blank_line.dat"] = "".join(lines[:10]) + "\n" + "".join(lines[10:])
    files["helix_one_line.dat"] = lines[10]
    # P(r) in 1 A bins.
    f0 = form_factors(coefficients(), rows, np.array([0.0]))[:, 0]
    iu = np.triu_indices(len(xyz), 1)
    bins = (d[iu] + 0.5).astype(int)
    pr = np.zeros(bins.max() + 1)
    np.add.at(pr, bins, 2.0 * np.outer(f0, f0)[iu])
    pr[0] += float(np.sum(f0 * f0))
    r = np.arange(len(pr)) * 1.0
    files["helix_pr.dat"] = "# r P sigma\n" + rows_of(r, [("%.2f", r), ("%.8e", pr), ("%.8e", 0.05 * pr + 0.01)])
    files["helix_pr_no_sigma.dat"] = "# r P\n" + rows_of(r, [("%.2f", r), ("%.8e", pr)])
    for name, text in sorted(files.items()):
        write_or_check(OUT / name, text, check)
    write_or_check(OUT / "helix_measured.dat.gz", full, check, compressed=True)


if __name__ == "__main__":
    main()
