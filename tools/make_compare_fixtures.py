#!/usr/bin/env python3
"""Writes the structure-comparison test structures of tests/data/structcompare/
from ideal geometry (heavy atoms only).

- cmpa.pdb: SKDEFAYNKAGTVDFEVYNS, 20 residues, SKDEFAYNKA as an
  alpha-helix (phi -57, psi -47), Gly11 (phi 80, psi 10), then an extended
  strand (phi -120, psi 130; Val13 at phi 175). Side chains at chosen
  angles: Asp3 chi2 -170 (a symmetric end: the same conformation as 10),
  Glu4 chi3 -60, Phe5 chi1 180 and chi2 -80, Tyr7 chi2 120, Asn8 chi2 -170 (not
  symmetric), Lys9 chi1 180, Asp14 without atoms beyond CB (chi1 and chi2 undefined);
  chi1 -60 and later chi 180 elsewhere.
- cmpb.pdb: cmpa with phi of Val13 at -175 (350 degrees from cmpa, a
  difference of 10) and chi1 of Phe15 at 60, under a rigid motion.
- cmpc.pdb: cmpa without its last residue, coordinates with 0.2 A noise,
  under another rigid motion.
- cmpd.pdb: cmpa with chi2 of Asn8 at -40 and chi1 of Tyr18 at 60, under
  a third rigid motion.

Bond lengths and angles are those of Engh & Huber (Acta Cryst. A47:392,
1991) as in tools/make_psa_fixtures.py; the backbone builder and the
natural extension reference frame placement are that script's. Rigid
motions and noise come from Python's Mersenne Twister with fixed seeds.

Run from the repository root:  python3 tools/make_compare_fixtures.py
"""

import math
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_psa_fixtures as psa  # noqa: E402
import make_struct_align_fixtures as sa  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "structcompare"

SEQUENCE = "SKDEFAYNKAGTVDFEVYNS"

# Side-chain atoms: (atom, three reference atoms, bond, angle, dihedral
# key); the key names an angle of the residue's table, or is a number.
SIDE = {
    "SER": [("OG", ("N", "CA", "CB"), 1.417, 111.1, "chi1")],
    "THR": [("OG1", ("N", "CA", "CB"), 1.433, 109.6, "chi1+120"), ("CG2", ("N", "CA", "CB"), 1.521, 110.5, "chi1")],
    "VAL": [("CG1", ("N", "CA", "CB"), 1.521, 110.5, "chi1"), ("CG2", ("N", "CA", "CB"), 1.521, 110.5, "chi1+120")],
    "LYS": [("CG", ("N", "CA", "CB"), 1.520, 114.1, "chi1"), ("CD", ("CA", "CB", "CG"), 1.520, 111.3, "chi2"),
            ("CE", ("CB", "CG", "CD"), 1.520, 111.3, "chi3"), ("NZ", ("CG", "CD", "CE"), 1.489, 111.9, "chi4")],
    "ASP": [("CG", ("N", "CA", "CB"), 1.516, 112.6, "chi1"), ("OD1", ("CA", "CB", "CG"), 1.249, 118.4, "chi2"),
            ("OD2", ("CA", "CB", "CG"), 1.249, 118.4, "chi2+180")],
    "ASN": [("CG", ("N", "CA", "CB"), 1.516, 112.6, "chi1"), ("OD1", ("CA", "CB", "CG"), 1.231, 120.8, "chi2"),
            ("ND2", ("CA", "CB", "CG"), 1.328, 116.4, "chi2+180")],
    "GLU": [("CG", ("N", "CA", "CB"), 1.520, 114.1, "chi1"), ("CD", ("CA", "CB", "CG"), 1.516, 112.6, "chi2"),
            ("OE1", ("CB", "CG", "CD"), 1.249, 118.4, "chi3"), ("OE2", ("CB", "CG", "CD"), 1.249, 118.4, "chi3+180")],
    "PHE": [("CG", ("N", "CA", "CB"), 1.502, 113.8, "chi1"), ("CD1", ("CA", "CB", "CG"), 1.384, 120.7, "chi2"),
            ("CD2", ("CA", "CB", "CG"), 1.384, 120.7, "chi2+180"), ("CE1", ("CB", "CG", "CD1"), 1.382, 120.7, 180.0),
            ("CE2", ("CB", "CG", "CD2"), 1.382, 120.7, 180.0), ("CZ", ("CG", "CD1", "CE1"), 1.382, 120.0, 0.0)],
    "TYR": [("CG", ("N", "CA", "CB"), 1.512, 113.8, "chi1"), ("CD1", ("CA", "CB", "CG"), 1.389, 120.8, "chi2"),
            ("CD2", ("CA", "CB", "CG"), 1.389, 120.8, "chi2+180"), ("CE1", ("CB", "CG", "CD1"), 1.382, 121.2, 180.0),
            ("CE2", ("CB", "CG", "CD2"), 1.382, 121.2, 180.0), ("CZ", ("CG", "CD1", "CE1"), 1.378, 119.6, 0.0),
            ("OH", ("CD1", "CE1", "CZ"), 1.376, 119.9, 180.0)],
}


def angle_of(key, chis):
    if not isinstance(key, str):
        return key
    name, _, offset = key.partition("+")
    return chis[name] + (float(offset) if offset else 0.0)


def base_chis():
    chis = [{"chi1": -60.0, "chi2": 180.0, "chi3": 180.0, "chi4": 180.0} for _ in SEQUENCE]
    chis[2]["chi2"] = -170.0   # Asp3
    chis[3]["chi3"] = -60.0    # Glu4
    chis[4]["chi1"] = 180.0    # Phe5
    chis[4]["chi2"] = -80.0
    chis[6]["chi2"] = 120.0    # Tyr7
    chis[7]["chi2"] = -170.0   # Asn8
    chis[8]["chi1"] = 180.0    # Lys9
    for i, code in enumerate(SEQUENCE):
        if code in "FY" and i != 4 and i != 6:
            chis[i]["chi2"] = 90.0
        if code == "E" and i != 3:
            chis[i]["chi3"] = 0.0
        if code == "N" and i != 7:
            chis[i]["chi2"] = -60.0
    return chis


def backbone_angles(phi13=175.0):
    phi, psi = [], []
    for i in range(len(SEQUENCE)):
        if i < 10:
            p, q = -57.0, -47.0
        elif i == 10:
            p, q = 80.0, 10.0
        else:
            p, q = -120.0, 130.0
        phi.append(p)
        psi.append(q)
    phi[12] = phi13
    return phi, psi


def build(chis, phi, psi, bare=(13,)):
    residues = psa.build(["ALA"] * len(SEQUENCE), phi, psi)
    out = []
    for i, (code, (_, atoms)) in enumerate(zip(SEQUENCE, residues)):
        name = sa.THREE[code]
        atoms = dict(atoms)
        if code == "G":
            del atoms["CB"]
        elif i not in bare:
            for atom, (r1, r2, r3), bond, angle, key in SIDE.get(name, []):
                atoms[atom] = psa.place(atoms[r1], atoms[r2], atoms[r3], bond, angle, angle_of(key, chis[i]))
        out.append((name, atoms))
    return out


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    phi, psi = backbone_angles()
    a = build(base_chis(), phi, psi)
    psa.check_contacts(a)
    sa.OUT = OUT
    sa.write("cmpa.pdb", "20 residues: helix, Gly turn, strand; chosen side-chain angles", a)

    chis = base_chis()
    chis[14]["chi1"] = 60.0
    phi_b, _ = backbone_angles(-175.0)
    b = build(chis, phi_b, psi)
    psa.check_contacts(b)
    sa.write("cmpb.pdb", "cmpa with phi 13 at -175 and chi1 15 at 60, moved", sa.moved(b, random.Random(71)))

    c = sa.noisy(a[:-1], random.Random(72), 0.2)
    sa.write("cmpc.pdb", "cmpa without residue 20, 0.2 A noise, moved", sa.moved(c, random.Random(73)))

    chis = base_chis()
    chis[7]["chi2"] = -40.0
    chis[17]["chi1"] = 60.0
    d = build(chis, phi, psi)
    psa.check_contacts(d)
    sa.write("cmpd.pdb", "cmpa with chi2 8 at -40 and chi1 18 at 60, moved", sa.moved(d, random.Random(74)))
    for name in ("cmpa.pdb", "cmpb.pdb", "cmpc.pdb", "cmpd.pdb"):
        path = OUT / name
        path.write_text(path.read_text().replace("tools/make_struct_align_fixtures.py",
                                                 "tools/make_compare_fixtures.py"))


if __name__ == "__main__":
    main()
