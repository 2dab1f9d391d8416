#!/usr/bin/env python3
"""Writes trvlib/charmm22_protein.prm (force-field parameters of the residue
topology trvlib/charmm22_protein.rtf) and the mini parameter test fixture
tests/data/topology/mini.prm (the atom types of the mini topology fixture
tests/data/topology/mini.rtf).

Published source:
  * The CHARMM22 all-atom protein force field, MacKerell et al., "All-atom
    empirical potential for molecular modeling and dynamics studies of
    proteins", J. Phys. Chem. B 102, 3586-3616 (1998), as distributed in
    the GROMACS port of CHARMM22/CMAP (Bjelkmar et al., J. Chem. Theory
    Comput. 6, 459-466 (2010)): the charmm27.ff directory of Debian's
    gromacs-data package, version 2022.5 -- the same source as the residue
    topology (tools/make_charmm22_topology.py), so that the b0 and theta0
    of its IC records and of this file agree.
    ffbonded.itp: [ bondtypes ], [ angletypes ], the two [ dihedraltypes ]
    sections (function 9 propers, function 2 impropers); the constraint
    block is not used. ffnonbonded.itp: [ atomtypes ] and the rows of
    [ pairtypes ] that pair a type with itself (its 1-4 values).

Conversions to the CHARMM layout (kcal/mol, Angstrom, degrees; GROMACS
writes the reference value before the force constant, and its harmonic
terms carry a factor 1/2 that CHARMM's do not):
  Kb = kb / (2 x 4.184 x 100) from kJ mol-1 nm-2,  b0 x 10
  Ktheta = cth / (2 x 4.184),  theta0 as given
  Kub = cub / (2 x 4.184 x 100),  S0 = ub0 x 10 (Urey-Bradley, when given)
  Kchi = cp / 4.184, multiplicity and delta as given
  Kpsi = cq / (2 x 4.184), psi0 as given
  emin = -epsilon / 4.184,  rmin/2 = sigma x 2^(1/6) / 2 x 10
  (the same two rules give the 1-4 values)

Content: every bond, angle, dihedral and improper entry whose named types
(other than the wildcard X) are all atom types of the topology (its MASS
records), in the order of the source, specific dihedrals before wildcard
ones (multi-term dihedrals stay separate entries); one NONBONDED line per
atom type of the topology. The NONBONDED lines have the six-word form the
library's reader takes, "type 0.0 emin rmin/2 emin14 rmin14/2", or the
four-word form for types without separate 1-4 values (not CHARMM's
seven-word form with an ignored column before the 1-4 values). The title
records the entry counts.

Needs Debian's gromacs-data package:
    apt-get install gromacs-data
Run from the repository root:
    python3 tools/make_charmm22_parameters.py
"""

import math
import pathlib
import sys

from trvlib_common import trvlib_path

FF = pathlib.Path("/usr/share/gromacs/top/charmm27.ff")
REPO = pathlib.Path(__file__).resolve().parent.parent
KCAL = 4.184
WILDCARD = "X"


def fail(text):
    sys.exit("make_charmm22_parameters: " + text)


def strip_comment(line):
    return line.split(";", 1)[0].strip()


def itp_sections(name):
    """(section, words) of every data line of an .itp file; lines inside
    an "#ifdef HEAVY_H" branch are skipped (its "#else" branch is kept)."""
    rows, section, skip = [], None, False
    for raw in (FF / name).read_text().splitlines():
        if raw.startswith("#ifdef"):
            skip = True
            continue
        if raw.startswith(("#else", "#endif")):
            skip = False
            continue
        line = strip_comment(raw)
        if skip or not line:
            continue
        if line.startswith("["):
            section = line.strip("[] ")
            continue
        rows.append((section, line.split()))
    return rows


def topology_types(path):
    """The atom types of a residue topology: its MASS records, in order."""
    types = []
    for line in path.read_text().splitlines():
        words = line.split()
        if len(words) >= 3 and words[0] == "MASS":
            types.append(words[2])
    if not types:
        fail("no MASS records in %s" % path)
    return types


def number(value, least, most, what):
    """The value in fixed point with the fewest decimals from `least` to
    `most` that lose nothing but the noise of the unit conversion."""
    for decimals in range(least, most + 1):
        if abs(round(value, decimals) - value) <= 1e-7 * max(1.0, abs(value)):
            return "%.*f" % (decimals, value)
    fail("%s: %r needs more than %d decimals" % (what, value, most))


def read_bonded():
    """Entries of ffbonded.itp in CHARMM units, in file order."""
    bonds, angles, dihedrals, impropers = [], [], [], []
    for section, w in itp_sections("ffbonded.itp"):
        if section == "bondtypes":
            kb, b0 = float(w[4]), float(w[3])
            bonds.append((w[0:2], kb / (2 * KCAL * 100), b0 * 10))
        elif section == "angletypes":
            th0, cth, ub0, cub = (float(x) for x in w[4:8])
            ub = (cub / (2 * KCAL * 100), ub0 * 10) if cub != 0.0 else None
            angles.append((w[0:3], cth / (2 * KCAL), th0, ub))
        elif section == "dihedraltypes" and w[4] == "9":
            phi0, cp, mult = float(w[5]), float(w[6]), int(w[7])
            dihedrals.append((w[0:4], cp / KCAL, mult, phi0))
        elif section == "dihedraltypes" and w[4] == "2":
            q0, cq = float(w[5]), float(w[6])
            impropers.append((w[0:4], cq / (2 * KCAL), 0, q0))
    return bonds, angles, dihedrals, impropers


def read_nonbonded():
    """{type: (emin, rmin/2)} and {type: (emin14, rmin14/2)}."""
    def charmm(sigma, epsilon):
        return -float(epsilon) / KCAL, float(sigma) * 2.0 ** (1.0 / 6.0) / 2.0 * 10.0
    normal, pairs = {}, {}
    for section, w in itp_sections("ffnonbonded.itp"):
        if section == "atomtypes":
            normal.setdefault(w[0], charmm(w[5], w[6]))
        elif section == "pairtypes" and w[0] == w[1]:
            pairs.setdefault(w[0], charmm(w[3], w[4]))
    return normal, pairs


def parameter_text(types, bonded, nonbonded, title):
    known = set(types)
    bonds, angles, dihedrals, impropers = bonded
    normal, pairs = nonbonded

    def kept(entries):
        return [e for e in entries if all(t == WILDCARD or t in known for t in e[0])]

    def specific_first(entries):
        return [e for e in entries if WILDCARD not in e[0]] + [e for e in entries if WILDCARD in e[0]]

    bonds, angles = kept(bonds), kept(angles)
    dihedrals, impropers = specific_first(kept(dihedrals)), kept(impropers)
    missing = [t for t in types if t not in normal]
    if missing:
        fail("no [ atomtypes ] row for " + " ".join(missing))

    names = lambda ts: "".join("%-6s" % t for t in ts)
    lines = ["* " + t for t in title]
    lines.append("* Entries: %d bonds, %d angles, %d dihedrals, %d impropers, %d atom types."
                 % (len(bonds), len(angles), len(dihedrals), len(impropers), len(types)))
    lines += ["*", "", "BONDS", "! type  type    Kb (kcal/mol/A**2)  b0 (A)"]
    lines += ["%s%10s%10s" % (names(ts), number(k, 3, 6, "Kb"), number(b, 4, 6, "b0")) for ts, k, b in bonds]
    lines += ["", "ANGLES", "! type  type  type    Ktheta (kcal/mol/rad**2)  theta0 (deg)  [Kub  S0]"]
    for ts, k, theta, ub in angles:
        line = "%s%10s%10s" % (names(ts), number(k, 3, 6, "Ktheta"), number(theta, 2, 6, "theta0"))
        if ub:
            line += "%10s%10s" % (number(ub[0], 2, 6, "Kub"), number(ub[1], 5, 7, "S0"))
        lines.append(line)
    lines += ["", "DIHEDRALS", "! type  type  type  type    Kchi (kcal/mol)  n  delta (deg)"]
    lines += ["%s%10s%3d%9s" % (names(ts), number(k, 4, 6, "Kchi"), n, number(d, 2, 6, "delta"))
              for ts, k, n, d in dihedrals]
    lines += ["", "IMPROPER", "! type  type  type  type    Kpsi (kcal/mol/rad**2)  0  psi0 (deg)"]
    lines += ["%s%10s%3d%9s" % (names(ts), number(k, 4, 6, "Kpsi"), n, number(d, 2, 6, "psi0"))
              for ts, k, n, d in impropers]
    lines += ["", "NONBONDED", "! type  (unused)  emin (kcal/mol)  rmin/2 (A)  [emin and rmin/2 of 1-4 pairs]"]
    for t in types:
        emin, rmin = normal[t]
        line = "%-6s%6s%12s%10s" % (t, "0.0", number(emin, 3, 6, t + " emin"), number(rmin, 3, 6, t + " rmin/2"))
        if t in pairs:
            emin14, rmin14 = pairs[t]
            line += "%12s%10s" % (number(emin14, 3, 6, t + " emin14"), number(rmin14, 3, 6, t + " rmin14/2"))
        lines.append(line)
    lines += ["", "END", ""]
    return "\n".join(lines)


def main():
    for name in ("ffbonded.itp", "ffnonbonded.itp"):
        if not (FF / name).exists():
            fail("%s not found: install Debian's gromacs-data package" % (FF / name))
    bonded, nonbonded = read_bonded(), read_nonbonded()
    source = ["CHARMM22 all-atom protein force field (MacKerell et al., J. Phys. Chem. B",
              "102:3586, 1998) as ported to GROMACS (Bjelkmar et al., J. Chem. Theory",
              "Comput. 6:459, 2010; charmm27.ff of Debian's gromacs-data 2022.5),",
              "converted to kcal/mol, Angstrom and degrees."]
    fixture = REPO / "tests" / "data" / "topology"
    outputs = {
        trvlib_path("charmm22_protein.prm"): (
            trvlib_path("charmm22_protein.rtf"),
            ["Parameters of libtarvesse for trvlib/charmm22_protein.rtf:"] + source +
            ["Generated by tools/make_charmm22_parameters.py; edit the generator, not this file."]),
        fixture / "mini.prm": (
            fixture / "mini.rtf",
            ["Mini parameter test fixture for tests/data/topology/mini.rtf:"] + source +
            ["Generated by tools/make_charmm22_parameters.py."]),
    }
    for path, (topology, title) in outputs.items():
        path.write_text(parameter_text(topology_types(topology), bonded, nonbonded, title))
        print("wrote", path)


if __name__ == "__main__":
    main()
