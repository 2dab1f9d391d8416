#!/usr/bin/env python3
"""Compares the library's PDB reader with gemmi's on one file.

Usage: peer_check_gemmi.py FILE.pdb OURS.tsv

OURS.tsv is what the reader test "PeerCheck" writes for FILE.pdb: a first
line "#<TAB>resolution<TAB>rfactor<TAB>protein type", then one line per atom:
chain, residue number, insertion code, residue name, atom name, x, y, z, B.
The peer reads the file with gemmi.read_structure, keeps the first model,
then removes hydrogens, alternative conformations, ligands and waters (the
reader's default io_data). Atoms are compared residue by residue (chain,
number, insertion code): residue and atom names, coordinates to 3
decimals and B to 2 decimals; then resolution, method and, where gemmi
gives it, R-work.

Known differences that are not reported:
  - alternate locations are chosen per residue here and per atom group in
    gemmi: residues with any alternate location are skipped;
  - chains are broken at TER followed by ATOM here: chains are compared by
    identifier only;
  - no element is inferred from atom names here: hydrogens without an
    element column are compared by name;
  - gemmi keeps MSE: MSE/SE there equals MET/SD here.

Exit status 0 when nothing differs, 1 otherwise, 2 when gemmi is missing.
"""
import sys

try:
    import gemmi
except ImportError:
    print("gemmi is not installed (Debian: python3-gemmi)")
    sys.exit(2)

EXPDTA = [("NMR", "structureN"), ("X-RAY", "structureX"), ("ELECTRON", "structureE"),
          ("FIBER", "structureF"), ("NEUTRON", "structureU")]


def peer_atoms(path):
    st = gemmi.read_structure(path)
    st.setup_entities()
    while len(st) > 1:
        del st[1]
    with_altloc = set()
    for chain in st[0]:
        for res in chain:
            if any(a.altloc != "\0" for a in res):
                with_altloc.add((chain.name, res.seqid.num, res.seqid.icode.strip()))
    st.remove_hydrogens()
    st.remove_alternative_conformations()
    st.remove_ligands_and_waters()
    atoms = {}
    for chain in st[0]:
        for res in chain:
            key = (chain.name, res.seqid.num, res.seqid.icode.strip())
            for a in res:
                name, resname = a.name, res.name
                if resname == "MSE":
                    resname = "MET"
                    name = "SD" if name == "SE" else name
                atoms.setdefault(key, []).append(
                    (resname, name, round(a.pos.x, 3), round(a.pos.y, 3), round(a.pos.z, 3), round(a.b_iso, 2)))
    return st, atoms, with_altloc


def our_atoms(path):
    atoms = {}
    header = None
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "#":
                header = (float(fields[1]), float(fields[2]), fields[3])
                continue
            chain, num, icode, resname, name, x, y, z, b = fields
            key = (chain, int(num), icode.strip())
            atoms.setdefault(key, []).append(
                (resname, name, round(float(x), 3), round(float(y), 3), round(float(z), 3), round(float(b), 2)))
    return header, atoms


def main(pdb, tsv):
    st, peer, with_altloc = peer_atoms(pdb)
    header, ours = our_atoms(tsv)
    problems = []
    for key in sorted(set(peer) | set(ours), key=str):
        if key in with_altloc:
            continue
        p = peer.get(key, [])
        o = ours.get(key, [])
        # Hydrogens that only gemmi recognised by their element.
        o = [a for a in o if not (a[1].startswith("H") or a[1][:1].isdigit() and a[1][1:2] == "H")
             or any(a[1] == q[1] for q in p)]
        if len(p) != len(o):
            problems.append(f"{key}: {len(o)} atoms here, {len(p)} in gemmi")
            continue
        for a, q in zip(o, p):
            if a[:2] != q[:2] or any(abs(u - v) > 1.5e-3 for u, v in zip(a[2:5], q[2:5])) or abs(a[5] - q[5]) > 0.015:
                problems.append(f"{key}: {a} here, {q} in gemmi")
    if header:
        resolution, rfactor, prottyp = header
        peer_res = st.resolution if st.resolution > 0 else -1.0
        if abs(resolution - peer_res) > 1e-3:
            problems.append(f"resolution {resolution} here, {peer_res} in gemmi")
        method = st.info["_exptl.method"] if "_exptl.method" in st.info else ""
        if method:
            expected = next((t for w, t in EXPDTA if w in method.upper()), "structureM")
            if prottyp != expected:
                problems.append(f"protein type {prottyp} here, method {method} in gemmi")
        refinement = getattr(getattr(st, "meta", None), "refinement", None)
        if refinement and refinement[0].r_work == refinement[0].r_work and abs(refinement[0].r_work - rfactor) > 1e-3:
            problems.append(f"R factor {rfactor} here, {refinement[0].r_work} in gemmi")
    for p in problems[:50]:
        print(p)
    print(f"{pdb}: {sum(len(v) for v in ours.values())} atoms compared, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
