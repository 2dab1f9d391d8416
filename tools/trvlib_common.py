"""Facts and helpers shared by the generators of trvlib/ files.

STANDARD_CODES and STANDARD_NAMES are the twenty standard residue types in
the order of the residue-type library (tools/make_restyp_lib.py): by
one-letter code (IUPAC-IUB Joint Commission on Biochemical Nomenclature,
Eur. J. Biochem. 138, 9-37 (1984)), with the PDB three-letter name of each.
Files that list one entry per standard residue use this order.
"""

import pathlib

STANDARD_CODES = "ACDEFGHIKLMNPQRSTVWY"
STANDARD_NAMES = ["ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU",
                  "MET", "ASN", "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR"]


def trvlib_path(name):
    """The path of trvlib/<name> in this repository."""
    return pathlib.Path(__file__).resolve().parent.parent / "trvlib" / name
