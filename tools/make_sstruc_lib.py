#!/usr/bin/env python3
"""Writes trvlib/sstruc.lib, the secondary-structure fragment library (key
SSTRUC_LIB).

Layout read by the fragment-library reader: per entry a line "ENTRY:"
followed, from column 7, by the fixed fields (2I3,6F5.2): the secondary-
structure code (1 strand, 2 helix), the window length L and six limits; then
L lines, row r holding the ideal CA-CA distances from window position r to
positions 1..L (each line within 80 characters). Other lines are ignored;
lines starting with "#" are comments.

The six limits of an entry (the secondary-structure assignment from CA
geometry slides each window along the chain):
  1 window DRMS below which a window is assigned,
  2 largest distance deviation below which a window is assigned,
  3 window DRMS above which a window inside a segment marks a kink,
  4 largest deviation above which a window inside a segment marks a kink,
  5 largest distance to a strand partner (CA-CA, 3 or more residues away)
    that a strand residue must have (strand entries only),
  6 shortest segment kept, in residues.

Ideal fragments: the backbone of each entry is built residue by residue
from its phi and psi with omega 180 and the bond lengths and angles of Engh
& Huber, "Accurate bond and angle parameters for X-ray protein structure
refinement", Acta Cryst. A47, 392-400 (1991): N-CA 1.458, CA-C 1.525,
C-N 1.329 A; N-CA-C 111.2, CA-C-N 116.2, C-N-CA 121.7 degrees. The
conformations are the alpha helix (phi -57, psi -47) and the antiparallel
pleated sheet strand (phi -139, psi 135) of Pauling, Corey & Branson, Proc.
Natl. Acad. Sci. USA 37, 205-211 (1951) and Pauling & Corey, Proc. Natl.
Acad. Sci. USA 37, 729-740 (1951).

Limits: chosen (VALIDATION below) so that on real structures from Debian
packages the assignment agrees with DSSP (Kabsch & Sander, Biopolymers 22,
2577-2637 (1983); package dssp) on most helix (DSSP H) and strand (DSSP E)
residues. With --validate the generator re-runs that comparison (needs
/usr/bin/mkdssp, Debian's python3-gemmi and the structure files below) and
prints it; the numbers recorded in VALIDATION and in the file header are its
output for the values below.

Run from the repository root:  python3 tools/make_sstruc_lib.py [--validate]
(with --validate under Debian's /usr/bin/python3, which has gemmi).
"""

import math
import os
import subprocess
import sys
import tempfile

from trvlib_common import trvlib_path

BOND = {"N-CA": 1.458, "CA-C": 1.525, "C-N": 1.329}
ANGLE = {"N-CA-C": 111.2, "CA-C-N": 116.2, "C-N-CA": 121.7}

# code, name, phi, psi, window length, limits 1..6
ENTRIES = [
    (1, "strand", -139.0, 135.0, 5, (1.00, 2.00, 1.40, 2.80, 5.40, 3.00)),
    (2, "helix", -57.0, -47.0, 5, (0.60, 1.00, 0.90, 1.60, 0.00, 4.00)),
]

STRUCTURES = [
    ("1CBS", "/usr/share/doc/libcifpp-dev/examples/1cbs.cif.gz", "libcifpp-dev"),
    ("1UBQ", "/usr/share/freesasa/test-data/1ubq.pdb", "freesasa"),
    ("1A0Q", "/usr/share/freesasa/test-data/1a0q.pdb", "freesasa"),
    ("1A8O", "/usr/share/doc/python-biopython-doc/Tests/PDB/1A8O.cif.gz", "python-biopython-doc"),
]

# Output of --validate for the values above: per structure, residues that
# DSSP calls H (helix) or E (strand) and the share of them that the
# assignment gives the same code.
VALIDATION = """\
1CBS (libcifpp-dev): helix 18/18 of DSSP H (+4 elsewhere), strand 64/75 of DSSP E (+12 elsewhere)
1UBQ (freesasa): helix 12/12 of DSSP H (+4 elsewhere), strand 20/24 of DSSP E (+5 elsewhere)
1A0Q (freesasa): helix 4/5 of DSSP H (+10 elsewhere), strand 179/211 of DSSP E (+57 elsewhere)
1A8O (python-biopython-doc): helix 41/41 of DSSP H (+10 elsewhere), strand 0/0 of DSSP E (+0 elsewhere)
"""


# ---- ideal fragments ----------------------------------------------------------

def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


def place(a, b, c, length, angle, torsion):
    """The point d with |cd| = length, angle b-c-d and dihedral a-b-c-d (degrees)."""
    angle, torsion = math.radians(angle), math.radians(torsion)
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    d2 = [-length * math.cos(angle), length * math.sin(angle) * math.cos(torsion),
          length * math.sin(angle) * math.sin(torsion)]
    return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * n[i] for i in range(3)]


def ideal_ca(phi, psi, n):
    """CA positions of n residues built with the given phi and psi, omega 180."""
    atoms = [[0.0, 0.0, 0.0], [BOND["N-CA"], 0.0, 0.0]]
    a = math.radians(180.0 - ANGLE["N-CA-C"])
    atoms.append([atoms[1][0] + BOND["CA-C"] * math.cos(a), BOND["CA-C"] * math.sin(a), 0.0])
    for _ in range(n - 1):
        atoms.append(place(atoms[-3], atoms[-2], atoms[-1], BOND["C-N"], ANGLE["CA-C-N"], psi))
        atoms.append(place(atoms[-3], atoms[-2], atoms[-1], BOND["N-CA"], ANGLE["C-N-CA"], 180.0))
        atoms.append(place(atoms[-3], atoms[-2], atoms[-1], BOND["CA-C"], ANGLE["N-CA-C"], phi))
    return [atoms[3 * k + 1] for k in range(n)]


def distance(a, b):
    return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(3)))


def distance_matrix(phi, psi, length):
    ca = ideal_ca(phi, psi, length)
    return [[distance(ca[r], ca[c]) for c in range(length)] for r in range(length)]


# ---- the assignment (as the library computes it) --------------------------------

def assign(ca, entries):
    """Codes of residues with CA positions `ca` (None: no CA atom)."""
    n = len(ca)
    codes = [0] * (n + 2)  # 1-based, with a guard
    lmax = max(e["length"] for e in entries)
    if lmax > n:
        return codes[1:n + 1]

    def d(i, j):
        if ca[i - 1] is None or ca[j - 1] is None:
            return 0.0
        return distance(ca[i - 1], ca[j - 1])

    def member(r, c):
        if codes[r] == c:
            return True
        if r >= 2 and codes[r - 1] == c and codes[r] in (-2, -1):
            return True
        return r < n and codes[r] == -2 and codes[r + 1] == c

    for e in entries:
        c, length, cut, ideal = e["code"], e["length"], e["cut"], e["distances"]
        p1 = [0.0] * (n + 2)
        p2 = [0.0] * (n + 2)
        m = (length - 1) * (length - 2) // 2
        for w in range(1, n - length + 2):
            s, big = 0.0, 0.0
            for a in range(1, length + 1):
                for b in range(a + 1, length + 1):
                    delta = d(w + a - 1, w + b - 1) - ideal[a - 1][b - 1]
                    s += delta * delta
                    big = max(big, abs(delta))
            p1[w] = math.sqrt(s / m)
            p2[w] = big
        for w in range(1, n - length + 2):
            if p1[w] < cut[0] and p2[w] < cut[1]:
                for q in range(w, w + length):
                    if ca[q - 1] is not None and codes[q] == 0:
                        codes[q] = c
        bad, start, end = False, 0, 0
        for r in range(2, n + 1):
            if codes[r - 1] == c and codes[r] == c:
                if p1[r] > cut[2] or p2[r] > cut[3]:
                    if not bad:
                        start, bad = r, True
                    end = r + length
                elif bad:
                    bad = False
                    mid = (start + end) // 2
                    if mid < n and codes[mid + 1] == c:
                        codes[mid] = -2
            elif codes[r] > 0:
                bad = False
        if c == 1:
            p3 = [0.0] * (n + 2)
            members = [r for r in range(1, n + 1) if member(r, c)]
            for r in members:
                p3[r] = 9.9e31
                if ca[r - 1] is None:
                    continue
                for s in members:
                    if abs(r - s) >= 3 and ca[s - 1] is not None:
                        p3[r] = min(p3[r], d(r, s))
            for r in range(1, n + 1):
                if member(r, c) and p3[r] > cut[4]:
                    codes[r] = 0
        k = 0
        for r in range(1, n + 1):
            if not member(r, c):
                k = 0
                continue
            count = k + 1
            if codes[r] >= 0 and r < n and codes[r + 1] in (c, -2):
                k = count
                continue
            if codes[r] == -2 and codes[r - k] == -2:
                count = k
            if 1 <= count < cut[5]:
                for q in range(r - count + 1, r + 1):
                    if codes[q] != -2:
                        codes[q] = 0
            k = 1 if codes[r] == -2 else 0
        for r in range(2, n):
            if codes[r] == -2:
                left, right = codes[r - 1], codes[r + 1]
                if left == 0:
                    codes[r] = right
                elif right == 0:
                    codes[r] = 0
    return codes[1:n + 1]


# ---- comparison with DSSP ----------------------------------------------------------

def dssp_codes(path):
    """Per (chain, residue number, insertion code): the DSSP one-letter code."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.dssp")
        subprocess.run(["/usr/bin/mkdssp", "--output-format", "dssp", path, out], check=True,
                       capture_output=True)
        lines = open(out).read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("  #  RESIDUE"))
    codes = {}
    for line in lines[start + 1:]:
        if line[13] == "!":
            continue
        codes[(line[11], int(line[5:10]), line[10])] = line[16]
    return codes


def validate(entries):
    import gemmi  # Debian's python3-gemmi

    def amino_acid(name):
        info = gemmi.find_tabulated_residue(name)
        return info is not None and info.is_amino_acid()

    report = []
    for name, path, package in STRUCTURES:
        if not os.path.exists(path):
            report.append(f"{name}: {path} missing (package {package})")
            continue
        st = gemmi.read_structure(path)
        st.remove_ligands_and_waters()
        reference = dssp_codes(path)
        agree = {"H": [0, 0], "E": [0, 0]}
        extra = {2: 0, 1: 0}  # assigned where DSSP has no helix (H, G, I) or strand (E, B)
        for chain in st[0]:
            residues = [r for r in chain if amino_acid(r.name)]
            ca = []
            for r in residues:
                a = r.find_atom("CA", "*")
                ca.append([a.pos.x, a.pos.y, a.pos.z] if a else None)
            codes = assign(ca, entries)
            for r, code in zip(residues, codes):
                ref = reference.get((chain.name, r.seqid.num, r.seqid.icode if r.seqid.icode != " " else " "))
                if (code == 2 and ref not in "HGI") or (code == 1 and ref not in "EB"):
                    extra[code] += 1
                if ref in agree:
                    agree[ref][1] += 1
                    if code == {"H": 2, "E": 1}[ref]:
                        agree[ref][0] += 1
        report.append(f"{name} ({package}): helix {agree['H'][0]}/{agree['H'][1]} of DSSP H"
                      f" (+{extra[2]} elsewhere), strand {agree['E'][0]}/{agree['E'][1]} of DSSP E"
                      f" (+{extra[1]} elsewhere)")
    return report


# ---- the file ------------------------------------------------------------------------

def entries():
    result = []
    for code, name, phi, psi, length, cut in ENTRIES:
        result.append({"code": code, "name": name, "phi": phi, "psi": psi, "length": length, "cut": cut,
                       "distances": distance_matrix(phi, psi, length)})
    return result


def limit_field(value):
    text = f"{value:5.2f}"
    assert len(text) == 5
    return text


def main():
    table = entries()
    if "--validate" in sys.argv[1:]:
        print("\n".join(validate(table)))
        return 0
    lines = ["# Secondary-structure fragment library of libtarvesse (key SSTRUC_LIB).",
             "# Generated by tools/make_sstruc_lib.py; edit the tables there, not this file.",
             "# Ideal CA-CA distances of the Pauling-Corey alpha helix and antiparallel",
             "# strand built with Engh & Huber (1991) geometry; limits: window DRMS and",
             "# largest deviation (assignment), the same inside a segment (kinks), strand",
             "# partner distance, shortest segment. Agreement with DSSP on H and E:"]
    lines += ["#   " + line for line in VALIDATION.splitlines()]
    for e in table:
        lines.append(f"# {e['name']}: phi {e['phi']:.0f}, psi {e['psi']:.0f}")
        lines.append("ENTRY:" + f"{e['code']:3d}{e['length']:3d}" + "".join(limit_field(v) for v in e["cut"]))
        for row in e["distances"]:
            line = "".join(f"{v:7.3f}" for v in row)
            assert len(line) <= 80
            lines.append(line)
    trvlib_path("sstruc.lib").write_text("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
