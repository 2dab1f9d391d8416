#!/usr/bin/env python3
"""Prints the reference fixture of the dihedral-angle tests
(tests/residues/dihedral_routines_test.cpp, "RealStructure"): the heavy atoms
of residues 1-6 of ubiquitin (PDB 1UBQ, 1.8 A; Vijay-Kumar, Bugg & Cook,
J. Mol. Biol. 194, 531-544 (1987)) and their phi, psi, omega and chi1 as
computed by gemmi, an independent structure library.

The structure file and gemmi come from Debian packages:
  apt-get install freesasa python3-gemmi
(freesasa ships 1ubq.pdb among its test data). Run with Debian's Python:
  /usr/bin/python3 tools/dihedral_reference.py
and paste the output into the test.
"""

import math
import sys

import gemmi

PATH = "/usr/share/freesasa/test-data/1ubq.pdb"
RESIDUES = range(1, 7)


def degrees(a):
    return math.degrees(a)


def main():
    st = gemmi.read_structure(PATH)
    chain = st[0]["A"]
    residues = [r for r in chain if r.seqid.num in RESIDUES]
    print("// Residues 1-6 of 1UBQ chain A: name, then atoms (name, x, y, z).")
    for r in residues:
        atoms = ", ".join(f'{{"{a.name}", {a.pos.x:.3f}f, {a.pos.y:.3f}f, {a.pos.z:.3f}f}}' for a in r)
        print(f'{{"{r.name}", {{{atoms}}}}},')
    print("// phi, psi, omega, chi1 (degrees) by gemmi; -999 where undefined.")
    def atom(res, name):
        return res.find_atom(name, "*") if res is not None else None

    def dihedral(pairs):
        a = [atom(res, name) for res, name in pairs]
        return degrees(gemmi.calculate_dihedral(*(x.pos for x in a))) if all(a) else -999.0

    for k, r in enumerate(residues):
        prev = residues[k - 1] if k > 0 else None
        nxt = residues[k + 1] if k + 1 < len(residues) else None
        phi = dihedral([(prev, "C"), (r, "N"), (r, "CA"), (r, "C")])
        psi = dihedral([(r, "N"), (r, "CA"), (r, "C"), (nxt, "N")])
        omega = dihedral([(r, "CA"), (r, "C"), (nxt, "N"), (nxt, "CA")])
        gamma = {"ILE": "CG1", "VAL": "CG1", "THR": "OG1", "SER": "OG", "CYS": "SG"}.get(r.name, "CG")
        chi1 = dihedral([(r, "N"), (r, "CA"), (r, "CB"), (r, gamma)])
        print(f"{{{phi:.3f}f, {psi:.3f}f, {omega:.3f}f, {chi1:.3f}f}},  // {r.name} {r.seqid.num}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
