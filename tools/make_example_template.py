#!/usr/bin/env python3
"""Writes the template structure and the alignment of the example program
(examples/data/): a designed helix-loop-helix of 35 residues built from
ideal geometry, and a target sequence aligned to it.

The structure is built here, atom by atom, from the internal-coordinate
(IC) records of trvlib/charmm22_protein.rtf (bond lengths and angles of
the CHARMM22 topology, MacKerell et al., J. Phys. Chem. B 102:3586, 1998),
heavy atoms only. The main chain takes the bond lengths and angles
of Engh and Huber (Acta Cryst. A47:392, 1991) and the dihedrals of a
right-handed alpha helix as observed in protein structures (phi -62, psi
-41; Barlow and Thornton, J. Mol. Biol. 201:601, 1988) in both helices and, in the four-residue loop, the
combination of beta, polyproline II, alpha-R and alpha-L pairs (phi, psi)
that packs the second helix most nearly antiparallel against the first
with no two C-alpha atoms closer than 4.5 A and no main-chain atoms
closer than 3.2 A; omega is 180. Side chains
take the dihedrals of the IC records but chi1 to chi3, chosen residue by
residue from the staggered values (and +-90 for chi2) to avoid overlaps.

Usage: make_example_template.py [--check]
"""

import itertools
import math
import pathlib
import re
import sys

from trvlib_common import STANDARD_CODES, STANDARD_NAMES, trvlib_path, write_or_check

# The designed template: helix 1 (residues 2-15), loop (16-19), helix 2
# (20-34), capping residues at both ends.
TEMPLATE = "SPEELLKKALELAKKGNGSPEKVKELLEKALKLAG"
LOOP = range(16, 20)
TARGET_ALIGNED = "SPEELIKKALELAKKG--DPEKVRELLERALKLAG"
TEMPLATE_ALIGNED = "SPEELLKKALELAKKGNGSPEKVKELLEKALKLAG"

HELIX = (-62.0, -41.0)

# Main-chain bond lengths (A) and angles (degrees) of Engh and Huber, Acta
# Cryst. A47:392, 1991.
N_CA, CA_C, C_N, C_O = 1.458, 1.525, 1.329, 1.231
N_CA_C, CA_C_N, C_N_CA, CA_C_O = 111.2, 116.2, 121.7, 120.8
RINGS = ("PHE", "TYR", "TRP", "HIS", "PRO")
LOOP_STATES = [(-120.0, 130.0), (-75.0, 145.0), (-63.0, -42.0), (57.0, 47.0)]



def read_topology():
    """The heavy atoms (in topology order) and IC records of every residue."""
    residues, current = {}, None
    for line in trvlib_path("charmm22_protein.rtf").read_text().splitlines():
        words = line.split("!")[0].split()
        if not words:
            continue
        if words[0] == "RESI":
            current = residues.setdefault(words[1], {"atoms": [], "ic": []})
        elif words[0] == "PRES":
            current = None
        elif current is not None and words[0] == "ATOM" and not words[1].startswith("H"):
            current["atoms"].append(words[1])
        elif current is not None and words[0] == "IC":
            names = words[1:5]
            if any(n.lstrip("+-*").startswith("H") for n in names):
                continue
            current["ic"].append((names, [float(v) for v in words[5:10]]))
    return residues


def place(a, b, c, bond, angle, torsion):
    """The point d with |cd| = bond, angle bcd and dihedral abcd (degrees)."""
    def sub(p, q):
        return [p[i] - q[i] for i in range(3)]

    def cross(p, q):
        return [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]]

    def unit(p):
        n = math.sqrt(sum(v * v for v in p))
        return [v / n for v in p]

    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    t, p = math.radians(angle), math.radians(torsion)
    d2 = [-bond * math.cos(t), bond * math.sin(t) * math.cos(p), bond * math.sin(t) * math.sin(p)]
    return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * n[i] for i in range(3)]


def build(sequence, dihedrals, topology, backbone_only=False, chis=None):
    """Coordinates {(residue, atom): xyz} of the chain, residues from 1;
    `chis` maps (residue, k) to the k-th side-chain dihedral (0-based) of
    the residue's rotatable IC records (see rotatable())."""
    chis = chis or {}
    names = [STANDARD_NAMES[STANDARD_CODES.index(c)] for c in sequence]
    xyz = {(1, "N"): [0.0, 0.0, 0.0], (1, "CA"): [N_CA, 0.0, 0.0]}
    xyz[(1, "C")] = place([0.0, 1.0, 0.0], xyz[(1, "N")], xyz[(1, "CA")], CA_C, N_CA_C, -60.0)

    def key(r, name):
        if name.startswith("+"):
            return r + 1, name[1:]
        if name.startswith("-"):
            return r - 1, name[1:]
        return r, name.lstrip("*")

    def value(r, names4, values):
        """The IC values, with the main-chain and side-chain dihedrals of
        the design."""
        phi, psi = dihedrals[r - 1]
        bare = [n.lstrip("*") for n in names4]
        for k, rot in enumerate(rotatable(topology[names[r - 1]], names[r - 1])):
            if rot == names4 and (r, k) in chis:
                return values[:2] + [chis[(r, k)]] + values[3:]
        if bare == ["-C", "N", "CA", "C"]:
            return [C_N, C_N_CA, phi, N_CA_C, CA_C]
        if bare == ["N", "CA", "C", "+N"]:
            return [N_CA, N_CA_C, psi, CA_C_N, C_N]
        if bare == ["CA", "C", "+N", "+CA"]:
            return [CA_C, CA_C_N, 180.0, C_N_CA, N_CA]
        if bare == ["+N", "CA", "C", "O"]:
            return [C_N, CA_C_N, 180.0, CA_C_O, C_O]
        return values

    entries = []
    for r, name in enumerate(names, start=1):
        for names4, values in topology[name]["ic"]:
            keys = [key(r, n) for n in names4]
            if any(k[0] < 1 or k[0] > len(names) for k in keys):
                continue
            if backbone_only and keys[3][1] not in ("N", "CA", "C", "O"):
                continue
            entries.append((keys, value(r, names4, values), "*" in names4[2]))
    progress = True
    while progress:
        progress = False
        for keys, values, improper in entries:
            i, j, k, l = keys
            if l in xyz or not all(p in xyz for p in (i, j, k)):
                continue
            bond, angle, torsion = values[4], values[3], values[2]
            xyz[l] = place(xyz[i], xyz[j], xyz[k], bond, angle, torsion)
            progress = True
    return xyz


def rotatable(residue, name):
    """The IC records of a residue's first three side-chain dihedrals:
    proper records placing a side-chain atom beyond CB; in rings (PHE, TYR,
    TRP, HIS, PRO) only those with a dihedral other than 0 or 180, the
    others closing or flattening the ring."""
    found = []
    for names4, values in residue["ic"]:
        if "*" in names4[2] or names4[3] in ("N", "CA", "C", "O", "CB") or names4[3][0] in "+-":
            continue
        if name in RINGS and abs(values[2]) in (0.0, 180.0):
            continue
        found.append(names4)
    return found[:3]


def clash_score(xyz):
    """Sum of squared overlaps below 3.2 A between heavy atoms of residues
    at least two apart."""
    atoms = list(xyz.items())
    total = 0.0
    for a in range(len(atoms)):
        (ra, _), pa = atoms[a]
        for b in range(a + 1, len(atoms)):
            (rb, _), pb = atoms[b]
            if abs(ra - rb) < 2:
                continue
            d2 = sum((pa[i] - pb[i]) ** 2 for i in range(3))
            if d2 < 10.24:
                total += (3.2 - math.sqrt(d2)) ** 2
    return total


def pack_side_chains(dihedrals, topology):
    """Greedy choice of chi1 to chi3 from the staggered values (and +-90
    for chi2), residue by residue, twice over the chain, against the clash
    score."""
    chis = {}
    choices = {0: [-60.0, 180.0, 60.0], 1: [180.0, 60.0, -60.0, 90.0, -90.0], 2: [180.0, 60.0, -60.0]}
    for _ in range(2):
        for r, code in enumerate(TEMPLATE, start=1):
            name = STANDARD_NAMES[STANDARD_CODES.index(code)]
            count = len(rotatable(topology[name], name))
            if count == 0:
                continue
            best, best_score = None, None
            for combo in itertools.product(*(choices[k] for k in range(count))):
                trial = dict(chis)
                trial.update({(r, k): v for k, v in enumerate(combo)})
                score = clash_score(build(TEMPLATE, dihedrals, topology, chis=trial))
                if best_score is None or score < best_score:
                    best, best_score = combo, score
            chis.update({(r, k): v for k, v in enumerate(best)})
    return chis


def helix_axis(xyz, first, last):
    """Start and unit direction of the axis through the C-alpha atoms."""
    ca = [xyz[(r, "CA")] for r in range(first, last + 1)]
    start = [sum(p[i] for p in ca[:4]) / 4 for i in range(3)]
    end = [sum(p[i] for p in ca[-4:]) / 4 for i in range(3)]
    d = [end[i] - start[i] for i in range(3)]
    n = math.sqrt(sum(v * v for v in d))
    return start, [v / n for v in d]


def design(topology):
    """The main-chain dihedrals of every residue of the template."""
    best, best_score = None, None
    for loop in itertools.product(LOOP_STATES, repeat=len(LOOP)):
        dihedrals = [HELIX] * len(TEMPLATE)
        for r, state in zip(LOOP, loop):
            dihedrals[r - 1] = state
        xyz = build(TEMPLATE, dihedrals, topology, backbone_only=True)
        ca = [xyz[(r, "CA")] for r in range(1, len(TEMPLATE) + 1)]
        clash = any(math.dist(ca[i], ca[j]) < 4.5 for i in range(len(ca)) for j in range(i + 3, len(ca)))
        if clash or clash_score(xyz) > 0.0:
            continue
        (s1, d1), (s2, d2) = helix_axis(xyz, 2, 15), helix_axis(xyz, 20, 34)
        cosine = sum(d1[i] * d2[i] for i in range(3))
        separation = math.dist([s1[i] + 7 * d1[i] for i in range(3)], [s2[i] + 7 * d2[i] for i in range(3)])
        score = cosine + 0.05 * abs(separation - 9.5)
        if best_score is None or score < best_score:
            best, best_score = dihedrals, score
    return best


def pdb_text(xyz, topology):
    lines = ["REMARK   1 DESIGNED HELIX-LOOP-HELIX BUILT FROM IDEAL GEOMETRY",
             "REMARK   1 GENERATED BY tools/make_example_template.py"]
    serial = 0
    for r, code in enumerate(TEMPLATE, start=1):
        name = STANDARD_NAMES[STANDARD_CODES.index(code)]
        for atom in topology[name]["atoms"]:
            if (r, atom) not in xyz:
                continue
            serial += 1
            x, y, z = xyz[(r, atom)]
            label = atom if len(atom) == 4 else " " + atom
            lines.append("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2s"
                         % (serial, label, name, r, x, y, z, atom[0]))
    lines.append("TER   %5d      %3s A%4d" % (serial + 1, STANDARD_NAMES[STANDARD_CODES.index(TEMPLATE[-1])],
                                              len(TEMPLATE)))
    lines.append("END")
    return "\n".join(lines) + "\n"


def alignment_text():
    return ("C; The example's target aligned to its designed template\n"
            "\n"
            ">P1;hlh\n"
            "structureX:hlh:1:A:%d:A:designed helix-loop-helix::-1.00:-1.00\n"
            "%s*\n"
            "\n"
            ">P1;target\n"
            "sequence:target:::::target sequence::-1.00:-1.00\n"
            "%s*\n") % (len(TEMPLATE), TEMPLATE_ALIGNED, TARGET_ALIGNED)


def main():
    check = "--check" in sys.argv[1:]
    assert TEMPLATE_ALIGNED.replace("-", "") == TEMPLATE
    topology = read_topology()
    dihedrals = design(topology)
    xyz = build(TEMPLATE, dihedrals, topology, chis=pack_side_chains(dihedrals, topology))
    out = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data"
    out.mkdir(exist_ok=True)
    write_or_check(out / "hlh.pdb", pdb_text(xyz, topology), check)
    write_or_check(out / "target-hlh.ali", alignment_text(), check)


if __name__ == "__main__":
    main()
