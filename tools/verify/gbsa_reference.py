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
stores as literals. tools/verify/bench_gbsa_openmm.py calls gb_energies on
the systems of bench/solvation_bench.

Run:  /usr/bin/python3 tools/verify/gbsa_reference.py [--write-fixture]
"""

import math
import pathlib
import sys

import numpy as np
from scipy.spatial import cKDTree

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


def neighbour_pairs(xyz, cutoff):
    """(i, j, r) of the pairs i < j with 0 < r <= cutoff."""
    pairs = cKDTree(xyz).query_pairs(cutoff, output_type="ndarray").reshape(-1, 2)
    i, j = pairs[:, 0], pairs[:, 1]
    r = np.linalg.norm(xyz[i] - xyz[j], axis=1)
    keep = r > 0.0
    return i[keep], j[keep], r[keep]


def born_radii(xyz, rho, cutoff=CUTOFF, free_share=True):
    """Born radii over the neighbours closer than `cutoff`; without
    `free_share` the share of the volume left free is taken as 1."""
    i, j, r = neighbour_pairs(xyz, cutoff)
    keep = r < cutoff
    # Atom a descreened by its neighbour b, both ways round.
    a, b = np.concatenate([i[keep], j[keep]]), np.concatenate([j[keep], i[keep]])
    r = np.concatenate([r[keep], r[keep]])
    ri, s = rho[a], rho[b]
    near = ri + s > r
    with np.errstate(divide="ignore", invalid="ignore"):
        x_far = 2 * math.pi * (s / (r * r - s * s) - np.log((s + r) / (r - s)) / (2 * r))
        x_near = 2 * math.pi * (1 / ri - 1 / (s + r) - (r * r - s * s) / (4 * r) * (1 / ri ** 2 - 1 / (s + r) ** 2)
                                - np.log((s + r) / ri) / (2 * r))
    x = np.where(near, x_near, x_far)
    h = ri + s - r
    lens = np.where(near, 0.5 * math.pi * h * h * (ri * (6 * s + 2 * r - 3 * ri) + s * (2 * r - 3 * s) + r * r)
                    / (12 * r), 0.0)
    n = len(rho)
    volume = 4.0 / 3.0 * math.pi * rho ** 3
    weighted = np.bincount(a, weights=lens * x, minlength=n) / volume
    plain = np.bincount(a, weights=x, minlength=n)
    share = np.maximum(volume - np.bincount(a, weights=lens, minlength=n), 0.001) / volume if free_share else 1.0
    return np.clip(1.0 / (1.0 / rho - (weighted + share * plain) / (4 * math.pi)), 1.0, 50.0)


def gb_energies(xyz, radius, charge, nonpolar, cutoff=CUTOFF, r_on=R_ON, free_share=True):
    """(non-polar, self, pair) energies of all atoms listed, with the pairs
    7 <= r^2 <= r_on^2 as the pair list."""
    rho = 1.12 * radius
    born = born_radii(xyz, rho, cutoff, free_share)
    e_np = float(np.sum(nonpolar * 4 * math.pi * (rho + 0.5) ** 2 * (rho / born) ** 6))
    e_self = float(-80.89306 * np.sum(charge ** 2 / born))
    i, j, r = neighbour_pairs(xyz, r_on)
    r2 = r * r
    keep = (charge[i] != 0) & (charge[j] != 0) & (r2 >= 7.0) & (r2 <= r_on * r_on)
    i, j, r, r2 = i[keep], j[keep], r[keep], r2[keep]
    qq, rr = charge[i] * charge[j], born[i] * born[j]
    f = np.sqrt(r2 + rr * np.exp(-r2 / (4 * rr)))
    e_pair = float(np.sum(166.02692 * qq / r - 161.78612 * qq / f))
    return e_np, e_self, e_pair


def energies():
    return gb_energies(*read_fixture())


def main():
    if "--write-fixture" in sys.argv:
        write_fixture()
    e_np, e_self, e_pair = energies()
    print("non-polar %.10g\nself %.10g\npair %.10g\ntotal %.10g" % (e_np, e_self, e_pair, e_np + e_self + e_pair))


if __name__ == "__main__":
    main()
