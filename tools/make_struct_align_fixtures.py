#!/usr/bin/env python3
"""Writes the structure-alignment fixtures of tests/data/structalign/ from
ideal geometry (main chain and CB only), with the builder of
tools/make_psa_fixtures.py (Engh & Huber bond lengths and angles, Acta
Cryst. A47:392, 1991).

- fold40.pdb: a 40-residue fold of one alpha-helix (residues 1-14, phi -57,
  psi -47; Barlow & Thornton, J. Mol. Biol. 201:601, 1988), a loop
  (15-20), and a beta-hairpin (21-40: strands of phi -120, psi 130 joined
  by a type I' turn at 29-30, phi 60 psi 30 then phi 90 psi 0; Sibanda &
  Thornton, Nature 316:170, 1985). Atoms N, CA, C, O and CB (none for Gly).
- fold40_moved.pdb: fold40 under a random rotation and translation.
- fold40_homolog.pdb: fold40 with residues 17 and 18 of the loop deleted,
  four residues (SDSN) inserted after residue 30 as a bulge pointing away
  from the centroid, 0.3 A RMS Gaussian noise on every coordinate, and a
  random rotation and translation. Residue k of the homolog is residue k
  of fold40 for k <= 16, k + 2 for 17 <= k <= 28, none for 29-32 (the
  insertion), k - 2 for k >= 33.
- fold40_noca.pdb: fold40 without the CA atom of residue 10.
- fold40_header.pdb: fold40 with HEADER and REMARK lines and two HETATM
  water molecules, for whole-file copies.
- frag2.pdb, frag3.pdb: the first two and three residues of fold40.
- family_a.pdb, family_b.pdb, family_c.pdb: a three-member family from
  fold40 with different indels (b: residues 16-17 deleted, 3 inserted after
  residue 32; c: 3 inserted after residue 15, residue 35 deleted), each
  with 0.2 A noise and its own rigid motion; family_a is fold40 moved.

The random numbers come from Python's Mersenne Twister with fixed seeds, so
the files are reproducible.

Run from the repository root:  python3 tools/make_struct_align_fixtures.py
"""

import math
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_psa_fixtures as psa  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "structalign"

SEQUENCE = "MSEELLKKAEELLKRAPDGSKVTVEVRVNGKTYRVEVTVE"
THREE = {"A": "ALA", "C": "CYS", "D": "ASP", "E": "GLU", "F": "PHE", "G": "GLY", "H": "HIS", "I": "ILE",
         "K": "LYS", "L": "LEU", "M": "MET", "N": "ASN", "P": "PRO", "Q": "GLN", "R": "ARG", "S": "SER",
         "T": "THR", "V": "VAL", "W": "TRP", "Y": "TYR"}


def fold40():
    phi, psi = [0.0] * 40, [0.0] * 40
    for i in range(14):
        phi[i], psi[i] = -57.0, -47.0
    loop = [(-70.0, 140.0), (80.0, 10.0), (-80.0, 160.0), (-65.0, 145.0), (-70.0, 140.0), (80.0, 10.0)]
    for k, (p, q) in enumerate(loop):
        phi[14 + k], psi[14 + k] = p, q
    for i in range(20, 40):
        phi[i], psi[i] = -120.0, 130.0
    for k, (p, q) in enumerate(((-160.0, 120.0), (60.0, 30.0), (90.0, 0.0), (-90.0, 120.0))):
        phi[27 + k], psi[27 + k] = p, q
    residues = psa.build(["ALA"] * 40, phi, psi)
    out = []
    for code, (_, atoms) in zip(SEQUENCE, residues):
        atoms = {a: xyz for a, xyz in atoms.items() if a in ("N", "CA", "C", "O", "CB")}
        if code == "G":
            del atoms["CB"]
        out.append((THREE[code], atoms))
    psa.check_contacts(out)
    return out


def rotation(rng):
    """A random rotation matrix from a random unit quaternion."""
    q = [rng.gauss(0.0, 1.0) for _ in range(4)]
    n = math.sqrt(sum(c * c for c in q))
    w, x, y, z = (c / n for c in q)
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def moved(residues, rng):
    r = rotation(rng)
    t = [rng.uniform(-20.0, 20.0) for _ in range(3)]

    def move(p):
        return tuple(sum(r[i][j] * p[j] for j in range(3)) + t[i] for i in range(3))
    return [(name, {a: move(xyz) for a, xyz in atoms.items()}) for name, atoms in residues]


def noisy(residues, rng, rms):
    sigma = rms / math.sqrt(3.0)
    return [(name, {a: tuple(c + rng.gauss(0.0, sigma) for c in xyz) for a, xyz in atoms.items()})
            for name, atoms in residues]


def centroid(residues):
    points = [xyz for _, atoms in residues for xyz in atoms.values()]
    return [sum(p[k] for p in points) / len(points) for k in range(3)]


def bulge(residues, after, codes):
    """Residues for `codes` placed between residue `after` and the next one
    (1-based), on an arc pointing away from the centroid: copies of residue
    `after`'s atoms moved so that their CA lands on the arc."""
    c = centroid(residues)
    a = residues[after - 1][1]["CA"]
    b = residues[after][1]["CA"]
    mid = [(a[k] + b[k]) / 2 for k in range(3)]
    out = [mid[k] - c[k] for k in range(3)]
    length = math.sqrt(sum(v * v for v in out))
    out = [v / length for v in out]
    n = len(codes)
    new = []
    for i, code in enumerate(codes):
        f = (i + 1) / (n + 1)
        base = [a[k] + (b[k] - a[k]) * f for k in range(3)]
        height = 3.8 * math.sin(math.pi * f) * (1 + n / 3)
        target = [base[k] + out[k] * height for k in range(3)]
        src = residues[after - 1][1]
        shift = [target[k] - src["CA"][k] for k in range(3)]
        atoms = {name: tuple(xyz[k] + shift[k] for k in range(3)) for name, xyz in src.items()
                 if name in ("N", "CA", "C", "O") or (name == "CB" and code != "G")}
        if code != "G" and "CB" not in atoms:
            atoms["CB"] = tuple(src["CA"][k] + shift[k] + 1.0 for k in range(3))
        new.append((THREE[code], atoms))
    return new


def write(name, title, residues, header=(), hetatm=()):
    psa.write_template_pdb(OUT / name, title, psa.numbered(residues))
    lines = (OUT / name).read_text().replace("tools/make_psa_fixtures.py", "tools/make_struct_align_fixtures.py")
    lines = list(header) + lines.splitlines()
    end = lines.index("END")
    lines[end:end] = list(hetatm)
    (OUT / name).write_text("\n".join(lines) + "\n")


def code_of(residues):
    inverse = {v: k for k, v in THREE.items()}
    return "".join(inverse[name] for name, _ in residues)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    base = fold40()
    assert code_of(base) == SEQUENCE
    write("fold40.pdb", "Helix, loop and hairpin, 40 residues", base)
    write("fold40_moved.pdb", "fold40 under a random rotation and translation", moved(base, random.Random(40)))

    homolog = base[:16] + base[18:30] + bulge(base, 30, "SDSN") + base[30:]
    homolog = moved(noisy(homolog, random.Random(41), 0.3), random.Random(42))
    write("fold40_homolog.pdb", "fold40 without residues 17-18, SDSN after 30, 0.3 A noise, moved", homolog)

    noca = [(name, {a: xyz for a, xyz in atoms.items() if not (i == 9 and a == "CA")})
            for i, (name, atoms) in enumerate(base)]
    write("fold40_noca.pdb", "fold40 without the CA atom of residue 10", noca)

    last = base[-1][1]["C"]
    water = [f"HETATM{401 + k:5d}  O   HOH W{k + 1:4d}    {last[0] + 4 + 3 * k:8.3f}{last[1]:8.3f}{last[2]:8.3f}"
             "  1.00 30.00           O" for k in range(2)]
    write("fold40_header.pdb", "fold40 with header lines and water", base,
          header=["HEADER    DE NOVO PROTEIN                         13-DEC-26   XXXX"], hetatm=water)

    write("frag2.pdb", "The first two residues of fold40", base[:2])
    write("frag3.pdb", "The first three residues of fold40", base[:3])

    write("family_a.pdb", "fold40 moved", moved(base, random.Random(50)))
    fam_b = base[:15] + base[17:32] + bulge(base, 32, "DSN") + base[32:]
    write("family_b.pdb", "fold40 without 16-17, DSN after 32, noise, moved",
          moved(noisy(fam_b, random.Random(51), 0.2), random.Random(52)))
    fam_c = base[:15] + bulge(base, 15, "SNS") + base[15:34] + base[35:]
    write("family_c.pdb", "fold40 with SNS after 15, without 35, noise, moved",
          moved(noisy(fam_c, random.Random(53), 0.2), random.Random(54)))
    for name, res in (("fold40_homolog", homolog), ("family_b", fam_b), ("family_c", fam_c)):
        print(name, code_of(res))


if __name__ == "__main__":
    main()
