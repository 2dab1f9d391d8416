#!/usr/bin/env python3
"""Writes trvlib/restyp.lib, the residue-type library.

Every residue type of a `libraries` object comes from one line of this file:

    RECORD|PDB names|code|parent code|CHARMM name| chemical name

RECORD is ATOM, HETATM or DEFATM (the one standard type that non-standard
types without an explicit parent fall back to). The first 21 lines are the
standard types: the twenty amino acids in the order of their one-letter codes
(A C D E F G H I K L M N P Q R S T V W Y) and the alignment gap. Other parts
of the library rely on that order, so it must never change; further types may
only be appended.

Published sources of the facts tabulated below:
  * One-letter codes, including B (Asx), Z (Glx), X (unknown), U
    (selenocysteine) and O (pyrrolysine): IUPAC-IUB Joint Commission on
    Biochemical Nomenclature, "Nomenclature and symbolism for amino acids and
    peptides", Eur. J. Biochem. 138, 9-37 (1984), and its 2009 supplement on
    selenocysteine and pyrrolysine.
  * Three-letter residue names, the names of modified residues and their
    standard parents: the PDB Chemical Component Dictionary (wwPDB), fields
    _chem_comp.id, _chem_comp.name and _chem_comp.mon_nstd_parent_comp_id.
  * CHARMM residue names (HSD/HSE/HSP histidine tautomers, TIP3 water):
    MacKerell et al., "All-atom empirical potential for molecular modeling and
    dynamics studies of proteins", J. Phys. Chem. B 102, 3586-3616 (1998)
    (the CHARMM22 protein force field). The residue topology shipped with this
    library uses the same names.

Choices made here (see trvlib/README.md):
  * ALA is the DEFATM entry: alanine, with its single beta carbon and
    unremarkable backbone preferences, stands in for any residue whose
    parent is not known.
  * Histidine: type 7 has the CHARMM name HIS (the neutral N-delta
    protonated form, CHARMM22's HSD) and also accepts the PDB names HSD and
    HID; the N-epsilon protonated (HSE, HIE) and doubly protonated (HSP, HIP)
    forms are separate types with histidine as parent.
  * Non-standard types carry a lower-case one-letter code (the parent's
    letter in lower case, "w" for water) so that alignments can name them;
    where several share a code, the code maps to the first of them.

Run from the repository root:  python3 tools/make_restyp_lib.py
"""

import pathlib
import sys

from trvlib_common import STANDARD_CODES, STANDARD_NAMES, trvlib_path

# (record, PDB names, one-letter code, parent code, CHARMM name, chemical name)
STANDARD = [
    ("DEFATM", "ALA", "A", "", "ALA", "alanine"),
    ("ATOM", "CYS", "C", "", "CYS", "cysteine"),
    ("ATOM", "ASP", "D", "", "ASP", "aspartic acid"),
    ("ATOM", "GLU", "E", "", "GLU", "glutamic acid"),
    ("ATOM", "PHE", "F", "", "PHE", "phenylalanine"),
    ("ATOM", "GLY", "G", "", "GLY", "glycine"),
    ("ATOM", "HIS HSD HID", "H", "", "HIS", "histidine (neutral, N-delta protonated)"),
    ("ATOM", "ILE", "I", "", "ILE", "isoleucine"),
    ("ATOM", "LYS", "K", "", "LYS", "lysine"),
    ("ATOM", "LEU", "L", "", "LEU", "leucine"),
    ("ATOM", "MET", "M", "", "MET", "methionine"),
    ("ATOM", "ASN", "N", "", "ASN", "asparagine"),
    ("ATOM", "PRO", "P", "", "PRO", "proline"),
    ("ATOM", "GLN", "Q", "", "GLN", "glutamine"),
    ("ATOM", "ARG", "R", "", "ARG", "arginine"),
    ("ATOM", "SER", "S", "", "SER", "serine"),
    ("ATOM", "THR", "T", "", "THR", "threonine"),
    ("ATOM", "VAL", "V", "", "VAL", "valine"),
    ("ATOM", "TRP", "W", "", "TRP", "tryptophan"),
    ("ATOM", "TYR", "Y", "", "TYR", "tyrosine"),
    ("ATOM", "GAP", "-", "", "GAP", "alignment gap"),
]

# Placeholder and special types; parents "-" and "" as explained in README.md.
SPECIAL = [
    ("ATOM", "BRK", "/", "-", "BRK", "chain break in an alignment"),
    ("HETATM", "BLK", ".", "", "BLK", "unknown residue or group (block)"),
    ("HETATM", "HOH WAT H2O DOD TIP3", "w", "", "TIP3", "water"),
]

# Ambiguous and unknown amino acids (IUPAC codes B, Z, X).
AMBIGUOUS = [
    ("ATOM", "ASX", "B", "N", "ASX", "aspartic acid or asparagine"),
    ("ATOM", "GLX", "Z", "Q", "GLX", "glutamic acid or glutamine"),
    ("ATOM", "UNK", "X", "", "UNK", "unknown amino acid"),
]

# Histidine tautomers and the disulfide-bonded cysteine of atom classes.
VARIANTS = [
    ("ATOM", "HSE HIE", "h", "H", "HSE", "histidine (neutral, N-epsilon protonated)"),
    ("ATOM", "HSP HIP", "h", "H", "HSP", "histidine (protonated)"),
    ("ATOM", "CSS", "c", "C", "CSS", "disulfide-bonded cysteine (PDB: S-mercaptocysteine)"),
]

# Modified and further genetically encoded residues of the Chemical Component
# Dictionary, with their standard parents.
MODIFIED = [
    ("HETATM", "SEC", "U", "C", "SEC", "selenocysteine"),
    ("HETATM", "PYL", "O", "K", "PYL", "pyrrolysine"),
    ("HETATM", "MSE", "m", "M", "MSE", "selenomethionine"),
    ("HETATM", "SEP", "s", "S", "SEP", "phosphoserine"),
    ("HETATM", "TPO", "t", "T", "TPO", "phosphothreonine"),
    ("HETATM", "PTR", "y", "Y", "PTR", "O-phosphotyrosine"),
    ("HETATM", "HYP", "p", "P", "HYP", "4-hydroxyproline"),
    ("HETATM", "MLY", "k", "K", "MLY", "N-dimethyl-lysine"),
    ("HETATM", "M3L", "k", "K", "M3L", "N-trimethyllysine"),
    ("HETATM", "ALY", "k", "K", "ALY", "N(6)-acetyllysine"),
    ("HETATM", "KCX", "k", "K", "KCX", "lysine NZ-carboxylic acid"),
    ("HETATM", "LLP", "k", "K", "LLP", "lysine linked to pyridoxal phosphate"),
    ("HETATM", "CSO", "c", "C", "CSO", "S-hydroxycysteine"),
    ("HETATM", "CSD", "c", "C", "CSD", "3-sulfinoalanine"),
    ("HETATM", "CME", "c", "C", "CME", "S,S-(2-hydroxyethyl)thiocysteine"),
    ("HETATM", "OCS", "c", "C", "OCS", "cysteinesulfonic acid"),
    ("HETATM", "CGU", "e", "E", "CGU", "gamma-carboxy-glutamic acid"),
    ("HETATM", "NEP", "h", "H", "NEP", "N1-phosphonohistidine"),
    ("HETATM", "MEN", "n", "N", "MEN", "N-methyl asparagine"),
    ("HETATM", "DAL", "a", "A", "DAL", "D-alanine"),
    ("HETATM", "AIB", "a", "A", "AIB", "alpha-aminoisobutyric acid"),
    ("HETATM", "FME", "m", "M", "FME", "N-formylmethionine"),
]

ENTRIES = STANDARD + SPECIAL + AMBIGUOUS + VARIANTS + MODIFIED

HEADER = """\
# Residue-type library of libtarvesse.
#
# Generated by tools/make_restyp_lib.py; edit the tables there, not this file.
# One residue type per line, numbered from 1 in file order:
#   RECORD|PDB names|code|parent code|CHARMM name| chemical name
# RECORD is ATOM, HETATM (written as HETATM) or DEFATM (the default parent of
# types without an explicit parent code). The first 21 lines are the standard
# types; their order is fixed. Text after the fifth "|" is a comment.
"""


def check(entries):
    """Refuses tables that the residue-type reader would reject."""
    names = set()
    for rec, pdb, code, parent, chm, _ in entries:
        assert rec in ("ATOM", "HETATM", "DEFATM"), rec
        assert len(pdb) <= 25 and len(chm) <= 4 and len(code) == 1, (pdb, chm, code)
        assert "|" not in pdb + code + parent + chm
        for word in pdb.split():
            assert word not in names, f"PDB name {word} used twice"
            names.add(word)
    standard_codes = [e[2] for e in entries[:21]]
    assert "".join(standard_codes) == STANDARD_CODES + "-"
    assert [e[1].split()[0] for e in entries[:20]] == STANDARD_NAMES
    assert [e[0] for e in entries[:21]].count("DEFATM") == 1
    assert all(e[0] != "DEFATM" for e in entries[21:])
    for e in entries[21:]:
        assert e[3] == "" or e[3] in standard_codes, e
    for required in ("GAP", "GLY", "HOH", "CYS", "PRO", "BRK", "BLK"):
        assert required in names, required


def render(entries):
    lines = [HEADER]
    for rec, pdb, code, parent, chm, comment in entries:
        lines.append(f"{rec:<6}|{pdb:<25}|{code}|{parent:<1}|{chm:<4}| {comment}\n")
    return "".join(lines)


def main():
    check(ENTRIES)
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else trvlib_path("restyp.lib")
    out.write_text(render(ENTRIES))


if __name__ == "__main__":
    main()
