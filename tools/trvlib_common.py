"""Facts and helpers shared by the generators of trvlib/ files.

STANDARD_CODES and STANDARD_NAMES are the twenty standard residue types in
the order of the residue-type library (tools/make_restyp_lib.py): by
one-letter code (IUPAC-IUB Joint Commission on Biochemical Nomenclature,
Eur. J. Biochem. 138, 9-37 (1984)), with the PDB three-letter name of each.
Files that list one entry per standard residue use this order.
"""

import gzip
import pathlib
import sys

STANDARD_CODES = "ACDEFGHIKLMNPQRSTVWY"
STANDARD_NAMES = ["ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU",
                  "MET", "ASN", "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR"]


def trvlib_path(name):
    """The path of trvlib/<name> in this repository."""
    return pathlib.Path(__file__).resolve().parent.parent / "trvlib" / name


def write_or_check(path, text, check, compressed=False):
    """Writes `text` to `path` (gzip-compressed, with no time stamp, when
    `compressed`), or with `check` compares it with the file's content
    (uncompressed) and exits with status 1 naming the file when they differ."""
    path = pathlib.Path(path)
    data = text.encode()
    if check:
        current = path.read_bytes() if path.exists() else None
        if current is not None and compressed:
            current = gzip.decompress(current)
        if current != data:
            print("%s differs from what its generator writes" % path, file=sys.stderr)
            sys.exit(1)
        return
    if compressed:
        with open(path, "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
                z.write(data)
    else:
        path.write_bytes(data)
