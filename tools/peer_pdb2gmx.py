#!/usr/bin/env python3
"""Reference numbers for the end-to-end topology test: the topology that
GROMACS' pdb2gmx gives for the 12-residue peptide ACSGPKDCTAWG with the
CHARMM27 force field (the same CHARMM22 force-field data that
trvlib/charmm22_protein.rtf is generated from), NH3+ and COO- termini and
the disulfide Cys2-Cys8 found by its distance rule (specbond.dat).

The script builds heavy-atom coordinates of the extended peptide from the
IC records of trvlib/charmm22_protein.rtf (the placement rule of
tools/make_charmm22_topology.py), moves SG of Cys8 to 2.03 Angstrom from SG
of Cys2, writes a PDB file, runs
    gmx pdb2gmx -f peptide.pdb -ff charmm27 -water none -ignh
in a temporary directory and prints the counts of [ atoms ], [ bonds ],
[ angles ], proper dihedrals (function 9) and impropers (function 2), then
the charges of the atoms residue by residue, which
tests/topology/patch_module_test.cpp holds as literals
(PatchEndToEnd.PeptideMatchesPdb2gmx).

Needs Debian's gromacs (gmx) and gromacs-data:
    apt-get install gromacs
Run from the repository root:
    python3 tools/peer_pdb2gmx.py
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_charmm22_topology import build  # noqa: E402
from trvlib_common import trvlib_path  # noqa: E402

SEQUENCE = ["ALA", "CYS", "SER", "GLY", "PRO", "LYS", "ASP", "CYS", "THR", "ALA", "TRP", "GLY"]
DISULFIDE = (2, 8)


def read_residues(path):
    """Heavy atoms and IC records of each RESI entry of a topology file."""
    entries, current = {}, None
    for line in path.read_text().splitlines():
        words = line.split("!")[0].split()
        if not words:
            continue
        if words[0] == "RESI":
            current = entries.setdefault(words[1], {"atoms": [], "ics": []})
        elif words[0] == "PRES":
            current = None
        elif current is not None and words[0] == "ATOM":
            current["atoms"].append(words[1])
        elif current is not None and words[0] == "IC":
            current["ics"].append(words[1:5] + [float(v) for v in words[5:10]])
    return entries


def peptide_coordinates(entries):
    """Atom coordinates of the whole peptide, names "i:NAME"."""
    def qualify(name, i):
        star = "*" if name.startswith("*") else ""
        name = name.lstrip("*")
        offset = {"-": -1, "+": 1}.get(name[0], 0)
        return "%s%d:%s" % (star, i + offset, name.lstrip("-+"))

    ics = []
    for i, res in enumerate(SEQUENCE, start=1):
        for rec in entries[res]["ics"]:
            ics.append([qualify(n, i) for n in rec[:4]] + rec[4:])
    xyz = {"1:N": [0.0, 0.0, 0.0], "1:CA": [1.458, 0.0, 0.0], "1:C": [2.009, 1.420, 0.0]}
    return build(ics, xyz)


def write_pdb(entries, xyz, path):
    a, c = DISULFIDE
    sg = xyz["%d:SG" % a]
    xyz["%d:SG" % c] = [sg[0], sg[1], sg[2] + 2.03]
    lines = []
    serial = 0
    for i, res in enumerate(SEQUENCE, start=1):
        for name in entries[res]["atoms"]:
            if name.startswith("H") or "%d:%s" % (i, name) not in xyz:
                continue
            serial += 1
            x, y, z = xyz["%d:%s" % (i, name)]
            lines.append("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s" %
                         (serial, name if len(name) == 4 else " " + name, res, i, x, y, z, name[0]))
    lines.append("END")
    path.write_text("\n".join(lines) + "\n")


def section_lines(top, name):
    out, inside = [], False
    for line in top.splitlines():
        s = line.split(";")[0].strip()
        if s.startswith("["):
            inside = s.strip("[] ") == name
            continue
        if inside and s and not s.startswith("#"):
            out.append(s.split())
    return out


def main():
    if shutil.which("gmx") is None:
        sys.exit("gmx not found: install Debian's gromacs package")
    entries = read_residues(trvlib_path("charmm22_protein.rtf"))
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        write_pdb(entries, peptide_coordinates(entries), tmp / "peptide.pdb")
        subprocess.run(["gmx", "-quiet", "pdb2gmx", "-f", "peptide.pdb", "-ff", "charmm27", "-water", "none",
                        "-ignh", "-o", "conf.gro", "-p", "topol.top"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        top = (tmp / "topol.top").read_text()
    atoms = section_lines(top, "atoms")
    dihedrals = section_lines(top, "dihedrals")
    print("atoms", len(atoms))
    print("bonds", len(section_lines(top, "bonds")))
    print("angles", len(section_lines(top, "angles")))
    print("proper dihedrals", sum(1 for d in dihedrals if d[4] == "9"))
    print("impropers", sum(1 for d in dihedrals if d[4] == "2"))
    residue = None
    for a in atoms:
        if a[2] != residue:
            residue = a[2]
            print("\nresidue %s %s:" % (a[2], a[3]), end="")
        print(" %s %s" % (a[4], a[6]), end="")
    print()


if __name__ == "__main__":
    main()
