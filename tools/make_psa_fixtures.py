#!/usr/bin/env python3
"""Writes the accessibility test structures tests/data/psa/helix.pdb and
tests/data/psa/hairpin.pdb, and the template structures of
tests/data/templates/, from ideal geometry (heavy atoms only).

- helix.pdb: poly-alanine alpha-helix of 20 residues, phi -57, psi -47,
  omega 180 (Pauling, Corey & Branson, PNAS 37:205, 1951; the values of
  Barlow & Thornton, J. Mol. Biol. 201:601, 1988).
- hairpin.pdb: a 20-residue beta-hairpin, EKTVTVKVSNGKTVEVTVKS: two strands
  of phi -130, psi 130 joined by a type I' turn at Asn10-Gly11 (phi 60,
  psi 30; phi 90, psi 0), the turn type that Asn-Gly favours (Sibanda &
  Thornton, Nature 316:170, 1985; Hutchinson & Thornton, Protein Sci.
  3:2207, 1994). The flanking Ser9 (-160, 120) and Lys12 (-60, 160) and the
  strand values were chosen on a 10- to 20-degree grid so that the CA atoms
  facing each other across the strands (i, 21 - i) lie 4.7-5.6 A apart,
  alternating as in antiparallel sheets, with five backbone N-O pairs
  within 3.2 A.

Template structures (tests/data/templates/), for reading alignment
templates and their per-residue data:
- helix12.pdb: poly-alanine alpha-helix of 12 residues (phi -57, psi -47),
  with a gzip copy (helix12.pdb.gz, no time stamp) and an mmCIF copy
  (helix12.cif).
- hairpin12.pdb: TVTVSNGKTVTV, two five-residue strands (phi -120, psi 125)
  joined by the type I' turn Asn6-Gly7 (60, 30; 90, 0), flanked by Ser5
  (-160, 120) and Lys8 (-90, 120): values of a 10- to 30-degree grid that
  keep every strand residue within 5.0 A (CA-CA) of a residue of the other
  strand and every pair of atoms of non-neighbouring residues 2.5 A apart.
- twochain.pdb: six helix residues in chain A, then six in a chain whose
  identifier is blank (the same helix moved 30 A along x).
- noca.pdb: helix12 without the CA atom of residue 6.
- coincident.pdb: seven strand residues; residues 1 and 2 have no CA atom
  and the CA atom of residue 3 lies on that of residue 4.
- ligand.pdb: helix12 followed by a HETATM ligand LIG of three atoms.

Bond lengths and angles are those of Engh & Huber (Acta Cryst. A47:392,
1991); side chains take staggered rotamers (chi1 -60 unless noted, later
chi 180). Every atom is placed from three earlier ones by its bond length,
bond angle and dihedral (natural extension reference frame). The script
checks that no two atoms more than three bonds apart come closer than
2.5 A.

Run from the repository root:  python3 tools/make_psa_fixtures.py
"""

import gzip
import math
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "psa"

# Backbone (Engh & Huber 1991).
B_N_CA, B_CA_C, B_C_N, B_C_O, B_C_OXT = 1.458, 1.525, 1.329, 1.231, 1.249
A_N_CA_C, A_CA_C_N, A_C_N_CA, A_CA_C_O, A_CA_C_OXT = 111.2, 116.2, 121.7, 120.8, 117.0

# Side chains: (atom, three reference atoms, bond, angle, dihedral). The
# CB dihedral C-N-CA-CB of -122.6 gives L-chirality.
CB = ("CB", ("C", "N", "CA"), 1.530, 110.5, -122.6)
SIDE_CHAINS = {
    "ALA": [CB],
    "GLY": [],
    "SER": [CB, ("OG", ("N", "CA", "CB"), 1.417, 111.1, -60.0)],
    "THR": [CB, ("OG1", ("N", "CA", "CB"), 1.433, 109.6, 60.0),
            ("CG2", ("N", "CA", "CB"), 1.521, 110.5, -60.0)],
    "VAL": [CB, ("CG1", ("N", "CA", "CB"), 1.521, 110.5, 180.0),
            ("CG2", ("N", "CA", "CB"), 1.521, 110.5, -60.0)],
    "LYS": [CB, ("CG", ("N", "CA", "CB"), 1.520, 114.1, -60.0),
            ("CD", ("CA", "CB", "CG"), 1.520, 111.3, 180.0),
            ("CE", ("CB", "CG", "CD"), 1.520, 111.3, 180.0),
            ("NZ", ("CG", "CD", "CE"), 1.489, 111.9, 180.0)],
    "GLU": [CB, ("CG", ("N", "CA", "CB"), 1.520, 114.1, -60.0),
            ("CD", ("CA", "CB", "CG"), 1.516, 112.6, 180.0),
            ("OE1", ("CB", "CG", "CD"), 1.249, 118.4, 0.0),
            ("OE2", ("CB", "CG", "CD"), 1.249, 118.4, 180.0)],
    "ASN": [CB, ("CG", ("N", "CA", "CB"), 1.516, 112.6, -60.0),
            ("OD1", ("CA", "CB", "CG"), 1.231, 120.8, -60.0),
            ("ND2", ("CA", "CB", "CG"), 1.328, 116.4, 120.0)],
}
ONE_LETTER = {"A": "ALA", "G": "GLY", "S": "SER", "T": "THR", "V": "VAL", "K": "LYS", "E": "GLU", "N": "ASN"}
TEMPLATES = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "templates"


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(sum(c * c for c in a))
    return [c / n for c in a]


def place(a, b, c, bond, angle, dihedral):
    """The point d with |cd| = bond, angle bcd and dihedral abcd (degrees)."""
    theta, phi = math.radians(angle), math.radians(dihedral)
    d2 = [-bond * math.cos(theta), bond * math.sin(theta) * math.cos(phi), bond * math.sin(theta) * math.sin(phi)]
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    return [c[k] + bc[k] * d2[0] + m[k] * d2[1] + n[k] * d2[2] for k in range(3)]


def build(sequence, phi, psi, chi1_turns=None):
    """Residues as dictionaries of atom name to xyz; omega is 180
    throughout. chi1_turns maps a residue index (from 0) to degrees added to
    the dihedrals about CA-CB (a different chi1 rotamer)."""
    chi1_turns = chi1_turns or {}
    n_res = len(sequence)
    residues = []
    n, ca = [0.0, 0.0, 0.0], [B_N_CA, 0.0, 0.0]
    c = place([0.0, 1.0, 0.0], n, ca, B_CA_C, A_N_CA_C, 0.0)
    for i, name in enumerate(sequence):
        atoms = {"N": n, "CA": ca, "C": c}
        if i + 1 < n_res:
            n_next = place(n, ca, c, B_C_N, A_CA_C_N, psi[i])
            ca_next = place(ca, c, n_next, B_N_CA, A_C_N_CA, 180.0)
            c_next = place(c, n_next, ca_next, B_CA_C, A_N_CA_C, phi[i + 1])
        atoms["O"] = place(n, ca, c, B_C_O, A_CA_C_O, psi[i] + 180.0)
        for atom, (r1, r2, r3), bond, angle, dihedral in SIDE_CHAINS[name]:
            if (r1, r2, r3) == ("N", "CA", "CB"):
                dihedral += chi1_turns.get(i, 0.0)
            atoms[atom] = place(atoms[r1], atoms[r2], atoms[r3], bond, angle, dihedral)
        if i + 1 == n_res:
            atoms["OXT"] = place(n, ca, c, B_C_OXT, A_CA_C_OXT, psi[i])
        residues.append((name, atoms))
        if i + 1 < n_res:
            n, ca, c = n_next, ca_next, c_next
    return residues


def hairpin_angles(n_res, strand, first, before, after):
    """phi and psi of a hairpin of n_res residues: (phi, psi) = strand
    everywhere but the type I' turn, whose positions i .. i+3 (i = first,
    counted from 0) take before, (60, 30), (90, 0) and after."""
    phi, psi = [strand[0]] * n_res, [strand[1]] * n_res
    for k, (p, q) in enumerate((before, (60.0, 30.0), (90.0, 0.0), after)):
        phi[first + k], psi[first + k] = p, q
    return phi, psi


def check_contacts(residues, limit=2.5):
    """Fails when atoms of different residues, or of one residue beyond its
    side chain's own bonds, come closer than the limit (neighbours along the
    chain are skipped: they are bonded)."""
    flat = [(i, atom, xyz) for i, (_, atoms) in enumerate(residues) for atom, xyz in atoms.items()]
    for p in range(len(flat)):
        for q in range(p + 1, len(flat)):
            (i, a, x), (j, b, y) = flat[p], flat[q]
            if abs(i - j) < 2:
                continue
            d = math.dist(x, y)
            if d < limit:
                raise SystemExit(f"atoms {a} {i + 1} and {b} {j + 1} only {d:.2f} A apart")


def write_pdb(path, title, residues):
    lines = [f"REMARK   1 {title}", "REMARK   1 Generated by tools/make_psa_fixtures.py; ideal geometry."]
    serial = 0
    for i, (name, atoms) in enumerate(residues):
        for atom, (x, y, z) in atoms.items():
            serial += 1
            field = f" {atom:<3}" if len(atom) < 4 else atom
            lines.append(f"ATOM  {serial:5d} {field} {name} A{i + 1:4d}    {x:8.3f}{y:8.3f}{z:8.3f}"
                         f"  1.00 20.00          {atom[0]:>2}")
    serial += 1
    lines.append(f"TER   {serial:5d}      {residues[-1][0]} A{len(residues):4d}")
    lines.append("END")
    path.write_text("\n".join(lines) + "\n")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    helix = build(["ALA"] * 20, [-57.0] * 20, [-47.0] * 20)
    check_contacts(helix)
    write_pdb(OUT / "helix.pdb", "Poly-alanine alpha-helix, 20 residues, phi -57 psi -47", helix)

    sequence = [ONE_LETTER[c] for c in "EKTVTVKVSNGKTVEVTVKS"]
    # Ser9 (-160, 120) and Lys12 (-60, 160) flank the turn Asn10-Gly11.
    phi, psi = hairpin_angles(20, (-130.0, 130.0), 8, (-160.0, 120.0), (-60.0, 160.0))
    # Thr3, Val5 and Lys12 take the chi1 rotamer 240 degrees on, which keeps
    # every pair of atoms of non-neighbouring residues at least 2.8 A apart.
    hairpin = build(sequence, phi, psi, {2: 240.0, 4: 240.0, 11: 240.0})
    check_contacts(hairpin)
    write_pdb(OUT / "hairpin.pdb", "Beta-hairpin EKTVTVKVSNGKTVEVTVKS, type I' turn at Asn10-Gly11", hairpin)
    write_templates()


def atom_rows(residues):
    """(record, residue name, chain, residue number, atom name, xyz) of the
    template residues, given as (record, chain, number, (name, atoms))."""
    for record, chain, number, (name, atoms) in residues:
        for atom, xyz in atoms.items():
            yield record, name, chain, number, atom, xyz


def write_template_pdb(path, title, residues):
    lines = [f"REMARK   1 {title}", "REMARK   1 Generated by tools/make_psa_fixtures.py; ideal geometry."]
    serial, previous = 0, None
    for record, name, chain, number, atom, (x, y, z) in atom_rows(residues):
        if previous and previous[1] != chain:
            serial += 1
            lines.append(f"TER   {serial:5d}      {previous[0]} {previous[1]}{previous[2]:4d}")
        serial += 1
        field = f" {atom:<3}" if len(atom) < 4 else atom
        lines.append(f"{record:<6}{serial:5d} {field} {name} {chain}{number:4d}    {x:8.3f}{y:8.3f}{z:8.3f}"
                     f"  1.00 20.00          {atom[0]:>2}")
        previous = (name, chain, number)
    lines.append("END")
    path.write_text("\n".join(lines) + "\n")


def write_template_cif(path, residues):
    keys = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_comp_id", "label_asym_id", "label_seq_id",
            "Cartn_x", "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id",
            "pdbx_PDB_model_num"]
    lines = ["data_" + path.stem, "loop_"] + ["_atom_site." + k for k in keys]
    for serial, (record, name, chain, number, atom, (x, y, z)) in enumerate(atom_rows(residues), start=1):
        lines.append(f"{record} {serial} {atom[0]} {atom} {name} {chain} {number} {x:.3f} {y:.3f} {z:.3f} "
                     f"1.00 20.00 {number} {chain} 1")
    path.write_text("\n".join(lines) + "\n")


def numbered(residues, chain="A", first=1, record="ATOM"):
    return [(record, chain, first + i, r) for i, r in enumerate(residues)]


def write_templates():
    TEMPLATES.mkdir(parents=True, exist_ok=True)
    helix = build(["ALA"] * 12, [-57.0] * 12, [-47.0] * 12)
    check_contacts(helix)
    helix12 = numbered(helix)
    write_template_pdb(TEMPLATES / "helix12.pdb", "Poly-alanine alpha-helix, 12 residues, phi -57 psi -47", helix12)
    write_template_cif(TEMPLATES / "helix12.cif", helix12)
    data = (TEMPLATES / "helix12.pdb").read_bytes()
    with open(TEMPLATES / "helix12.pdb.gz", "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as gz:
        gz.write(data)

    sequence = [ONE_LETTER[c] for c in "TVTVSNGKTVTV"]
    # Ser5 (-160, 120) and Lys8 (-90, 120) flank the turn Asn6-Gly7.
    phi, psi = hairpin_angles(12, (-120.0, 125.0), 4, (-160.0, 120.0), (-90.0, 120.0))
    hairpin = build(sequence, phi, psi)
    check_contacts(hairpin)
    write_template_pdb(TEMPLATES / "hairpin12.pdb", "Beta-hairpin TVTVSNGKTVTV, type I' turn at Asn6-Gly7",
                       numbered(hairpin))

    shifted = [(name, {a: (x + 30.0, y, z) for a, (x, y, z) in atoms.items()}) for name, atoms in helix[:6]]
    write_template_pdb(TEMPLATES / "twochain.pdb", "Two helix pieces, chain A and a chain without identifier",
                       numbered(helix[:6]) + numbered(shifted, chain=" "))

    noca = [(name, {a: xyz for a, xyz in atoms.items() if not (i == 5 and a == "CA")})
            for i, (name, atoms) in enumerate(helix)]
    write_template_pdb(TEMPLATES / "noca.pdb", "Poly-alanine alpha-helix, no CA atom in residue 6", numbered(noca))

    strand = build(["ALA"] * 7, [-120.0] * 7, [135.0] * 7)
    coincident = []
    for i, (name, atoms) in enumerate(strand):
        atoms = dict(atoms)
        if i < 2:
            del atoms["CA"]
        if i == 2:
            atoms["CA"] = strand[3][1]["CA"]
        coincident.append((name, atoms))
    write_template_pdb(TEMPLATES / "coincident.pdb",
                       "Seven strand residues: no CA in residues 1 and 2, CA 3 on CA 4", numbered(coincident))

    end = helix[-1][1]["C"]
    ligand = ("LIG", {"C1": (end[0] + 4.0, end[1], end[2]), "C2": (end[0] + 5.5, end[1], end[2]),
                      "O1": (end[0] + 6.2, end[1] + 1.2, end[2])})
    write_template_pdb(TEMPLATES / "ligand.pdb", "Poly-alanine alpha-helix and a ligand",
                       helix12 + [("HETATM", "A", 13, ligand)])


if __name__ == "__main__":
    main()
