#!/usr/bin/python3
"""Independent reference of the GBSA solvation energy (developer-run, not in CI).

A NumPy implementation in double precision of the term's formulas, written
from the published methods and not from the library's code:
  - Born radii by the pairwise descreening integral of Hawkins, Cramer &
    Truhlar (J. Phys. Chem. 100:19824, 1996) over the neighbours closer than
    the cutoff, each weighted by the share of the atom's volume that the
    lenses of overlapping neighbours leave free; radii scaled by 1.12 and
    clamped to [1, 50];
  - the non-polar energy p 4 pi (rho + 0.5)^2 (rho / R)^6;
  - the self energy -80.89306 q^2 / R and the pair energies of Still et al.
    (J. Am. Chem. Soc. 112:6127, 1990), -161.78612 qa qb / f with
    f = sqrt(r^2 + Ra Rb exp(-r^2 / (4 Ra Rb))), plus the Coulomb energy
    166.02692 qa qb / r, for 7 <= r^2 <= r_on^2.

It reads the peptide of tests/data/gbsa/peptide10.txt (written by
--write-fixture: ten residues of N, CA, C, O in an ideal alpha helix,
Engh & Huber bond lengths and angles, Bondi radii, partial charges of the
CHARMM22 backbone), treats every atom as listed and every pair i < j as the
pair list, and prints the energies that tests/energy/e_gbsa_module_test.cpp
stores as literals.

Run:  /usr/bin/python3 tools/verify/gbsa_reference.py [--write-fixture]
"""

import math
import pathlib
import sys

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
FIXTURE = ROOT / "tests" / "data" / "gbsa" / "peptide10.txt"
CUTOFF = 8.0   # neighbour cutoff of the Born radii
R_ON = 7.5     # start of the Coulomb switching window: the pair cutoff

# name: (radius, charge, non-polar parameter)
ATOMS = {"N": (1.55, -0.47, 0.0072), "CA": (1.70, 0.07, 0.0072), "C": (1.70, 0.51, 0.0072), "O": (1.52, -0.51, 0.0072)}


def place(a, b, c, bond, angle, torsion):
    """The point d with |cd| = bond, angle b-c-d, dihedral a-b-c-d (degrees)."""
    a, b, c = map(np.asarray, (a, b, c))
    bc = (c - b) / np.linalg.norm(c - b)
    n = np.cross(b - a, bc)
    n /= np.linalg.norm(n)
    m = np.cross(n, bc)
    th, ph = math.radians(angle), math.radians(torsion)
    d = np.array([-bond * math.cos(th), bond * math.sin(th) * math.cos(ph), bond * math.sin(th) * math.sin(ph)])
    return c + d[0] * bc + d[1] * m + d[2] * n


def write_fixture():
    phi, psi, omega = -57.0, -47.0, 180.0
    atoms = []
    n, ca = np.array([0.0, 0.0, 0.0]), np.array([1.458, 0.0, 0.0])
    c = place([0.0, 1.0, 0.0], n, ca, 1.525, 111.2, -60.0)
    for i in range(10):
        if i > 0:
            pn, pca, pc = atoms[-4][1], atoms[-3][1], atoms[-2][1]
            n = place(pn, pca, pc, 1.329, 116.2, psi)
            ca = place(pca, pc, n, 1.458, 121.7, omega)
            c = place(pc, n, ca, 1.525, 111.2, phi)
        o = place(n, ca, c, 1.231, 120.5, psi + 180.0)
        atoms += [("N", n), ("CA", ca), ("C", c), ("O", o)]
    lines = ["# Ten-residue backbone peptide for the GBSA checks (tools/verify/gbsa_reference.py):",
             "# name x y z radius charge nonpolar"]
    for name, p in atoms:
        r, q, s = ATOMS[name]
        lines.append("%-2s %10.4f %10.4f %10.4f %5.2f %6.2f %7.4f" % (name, p[0], p[1], p[2], r, q, s))
    FIXTURE.parent.mkdir(parents=True, exist_ok=True)
    FIXTURE.write_text("\n".join(lines) + "\n")


def read_fixture():
    rows = [line.split() for line in FIXTURE.read_text().splitlines() if line and not line.startswith("#")]
    xyz = np.array([[float(v) for v in r[1:4]] for r in rows])
    radius, charge, nonpolar = (np.array([float(r[k]) for r in rows]) for k in (4, 5, 6))
    return xyz, radius, charge, nonpolar


def born_radii(xyz, rho):
    n = len(rho)
    born = np.empty(n)
    for i in range(n):
        ri = rho[i]
        volume = 4.0 / 3.0 * math.pi * ri ** 3
        free = volume
        x_terms, y_terms = [], []
        for j in range(n):
            r = float(np.linalg.norm(xyz[i] - xyz[j]))
            if j == i or not 0.0 < r * r < CUTOFF * CUTOFF:
                continue
            s = rho[j]
            if ri + s <= r:
                x = 2 * math.pi * (s / (r * r - s * s) - math.log((s + r) / (r - s)) / (2 * r))
                y = 0.0
            else:
                x = 2 * math.pi * (1 / ri - 1 / (s + r) - (r * r - s * s) / (4 * r) * (1 / ri ** 2 - 1 / (s + r) ** 2)
                                   - math.log((s + r) / ri) / (2 * r))
                h = ri + s - r
                lens = 0.5 * math.pi * h * h * (ri * (6 * s + 2 * r - 3 * ri) + s * (2 * r - 3 * s) + r * r) / (12 * r)
                free -= lens
                y = lens / volume
            x_terms.append(x)
            y_terms.append(y)
        share = max(free, 0.001) / volume
        total = sum((y + share) * x for x, y in zip(x_terms, y_terms))
        born[i] = min(max(1.0 / (1.0 / ri - total / (4 * math.pi)), 1.0), 50.0)
    return born


def energies():
    xyz, radius, charge, nonpolar = read_fixture()
    rho = 1.12 * radius
    born = born_radii(xyz, rho)
    e_np = float(np.sum(nonpolar * 4 * math.pi * (rho + 0.5) ** 2 * (rho / born) ** 6))
    e_self = float(-80.89306 * np.sum(charge ** 2 / born))
    e_pair = 0.0
    for a in range(len(rho)):
        for b in range(a + 1, len(rho)):
            r2 = float(np.sum((xyz[a] - xyz[b]) ** 2))
            if charge[a] == 0 or charge[b] == 0 or not 7.0 <= r2 <= R_ON * R_ON:
                continue
            rr = born[a] * born[b]
            f = math.sqrt(r2 + rr * math.exp(-r2 / (4 * rr)))
            e_pair += 166.02692 * charge[a] * charge[b] / math.sqrt(r2) - 161.78612 * charge[a] * charge[b] / f
    return e_np, e_self, e_pair


def main():
    if "--write-fixture" in sys.argv:
        write_fixture()
    e_np, e_self, e_pair = energies()
    print("non-polar %.10g\nself %.10g\npair %.10g\ntotal %.10g" % (e_np, e_self, e_pair, e_np + e_self + e_pair))


if __name__ == "__main__":
    main()
