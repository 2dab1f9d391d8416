#!/usr/bin/env python3
"""Reads a PDB or mmCIF file written by the library with two peer readers.

Usage: peer_check_pdb_writer.py FILE.pdb|FILE.cif EXPECTED.tsv

EXPECTED.tsv is what the writer tests ("PeerReadersAgree",
"BlankAndNamedChainsReadBackHereAndByPeers") write beside the file: one
line per atom in file order with chain, residue number, insertion code,
residue name, atom name, x, y, z, occupancy and B. The file is read with
gemmi.read_structure (Debian's python3-gemmi) and with Biopython's
PDBParser or, for a .cif file, MMCIFParser (python3-biopython; its chain
"." is mmCIF's "no value", the blank chain); each must give the same chains,
residues and atoms in the same order, coordinates to 3 decimals and
occupancy and B to 2 decimals. Atom serials above 99,999 are hybrid-36 in
the file; both readers must take every atom line.

Exit status 0 when both agree, 1 when one differs, 2 when a peer is missing.
"""
import sys

try:
    import gemmi
    from Bio.PDB import MMCIFParser, PDBParser
except ImportError as missing:
    print(f"peer reader missing: {missing}")
    sys.exit(2)


def expected_atoms(path):
    atoms = []
    with open(path) as f:
        for line in f:
            chain, num, icode, resname, name, x, y, z, occ, b = line.rstrip("\n").split("\t")
            atoms.append((chain, int(num), icode.strip(), resname, name,
                          float(x), float(y), float(z), float(occ), float(b)))
    return atoms


def gemmi_atoms(path):
    st = gemmi.read_structure(path)
    out = []
    for chain in st[0]:
        for res in chain:
            for a in res:
                p = a.pos
                out.append((chain.name, res.seqid.num, res.seqid.icode.strip(), res.name, a.name,
                            p.x, p.y, p.z, a.occ, a.b_iso))
    return out


def biopython_atoms(path):
    cif = path.endswith(".cif")
    st = (MMCIFParser if cif else PDBParser)(QUIET=True).get_structure("m", path)
    out = []
    model = next(iter(st))
    for chain in model:
        name = "" if cif and chain.id == "." else chain.id
        for res in chain:
            _, num, icode = res.id
            for a in res:
                x, y, z = a.coord
                out.append((name, num, icode.strip(), res.resname, a.get_name(),
                            float(x), float(y), float(z), float(a.occupancy), float(a.bfactor)))
    return out


def compare(peer, got, want):
    if len(got) != len(want):
        print(f"{peer}: {len(got)} atoms, expected {len(want)}")
        return False
    for k, (g, w) in enumerate(zip(got, want)):
        same_ids = g[:5] == w[:5]
        close = all(abs(a - b) <= 6e-4 for a, b in zip(g[5:8], w[5:8])) and \
            all(abs(a - b) <= 6e-3 for a, b in zip(g[8:], w[8:]))
        if not (same_ids and close):
            print(f"{peer}: atom {k + 1} is {g}, expected {w}")
            return False
    return True


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    want = expected_atoms(sys.argv[2])
    ok = compare("gemmi", gemmi_atoms(sys.argv[1]), want)
    ok = compare("biopython", biopython_atoms(sys.argv[1]), want) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
