#!/usr/bin/env python3
"""Reference values of the GA341 assessment, transcribed independently of
the library from the rules of the assessment (tools/ga341_rules.py for the
classes and the virtual CB) with the synthetic potentials the tests write:
pair value = its own 0-based row-major index, surface value = t * 20 + c.

For each fixture the script assesses the first chain with a standard
residue at sequence identity 0.4, twice in a row in one generator stream
(the first as the first assessment of a process), and writes compactness,
native energies, the 200 shuffled energies of each kind, the z-scores and
the score of both to tests/data/ga341/reference.txt, which the tests read.
Rerun by hand when a fixture changes:

    /usr/bin/python3 tools/verify/ga341_reference.py            # writes the file
    /usr/bin/python3 tools/verify/ga341_reference.py --time M.pdb ...

The generator is the subtractive generator of Knuth (The Art of Computer
Programming, Vol. 2, section 3.6), as tools/subtractive_generator_reference.py
transcribes it, drawn one entry at a time: a call with a negative seed
variable, or the first call, restarts it from |seed| and sets the variable
to 1; deviates are float32(entry) * float32(1e-9).

With --time the script runs the 400 energy passes with numpy (one thread)
on the given models with the shipped potentials and prints their time,
checking the numpy energies against the plain transcription.
"""
import math
import pathlib
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from ga341_rules import (AA1, AA3, PAIR_DIMS, VOLUME, code_of, distance_class, distances, f32,  # noqa: E402
                         neighbour_class, pair_type, separation_class, virtual_cb)
from subtractive_generator_reference import in55, irn55  # noqa: E402

ROOT = HERE.parent.parent
DATA = ROOT / "tests/data/ga341"
FIXTURES = ["helix6.pdb", "helix_varied.pdb", "helix_two_chains.pdb"]
SHUFFLES = 200


class Generator:
    def __init__(self):
        self.started = False
        self.seed = 0

    def draw(self):
        if self.seed < 0 or not self.started:
            self.table = in55((161803398 - abs(self.seed)) % 10**9)
            irn55(self.table)
            self.next = 56
            self.started = True
            self.seed = 1
        if self.next > 55:
            irn55(self.table)
            self.next = 1
        v = self.table[self.next]
        self.next += 1
        return f32(v) * f32(1e-9)


def read_first_chain(path):
    """Residues (name, chain, [(atom name, xyz)]) of the first chain with a
    standard residue, in file order."""
    residues, chain, last = [], None, None
    for line in open(path):
        if not line.startswith("ATOM"):
            continue
        name, ch, key = line[17:20].strip(), line[21], line[22:27]
        if name not in AA3:
            continue
        if chain is None:
            chain = ch
        if ch != chain:
            continue
        if key != last:
            residues.append([name, ch, []])
            last = key
        xyz = np.array([f32(float(line[30:38])), f32(float(line[38:46])), f32(float(line[46:54]))], dtype=f32)
        residues[-1][2].append((line[12:16].strip(), xyz))
    return residues


def reduced(residues, surface):
    """Atoms (residue index, atom name, xyz) of the pair (CA, CB) or surface
    (CB) representation, glycines with their virtual CB after O (else OXT)."""
    out = []
    for r, (name, _, atoms) in enumerate(residues):
        names = [a for a, _ in atoms]
        named = {}
        for a, xyz in atoms:
            named.setdefault(a, xyz)
        after = names.index("O" if "O" in names else "OXT") if name == "GLY" else -1
        listed = []
        for i, (a, xyz) in enumerate(atoms):
            listed.append((a, xyz))
            if i == after:
                listed.append(("CB", virtual_cb(named["N"], named["CA"], named["C"])))
        out.extend((r, a, xyz) for a, xyz in listed if a == "CB" or (not surface and a == "CA"))
    return out


def exchange_sort(codes, keys):
    n = len(codes)
    for r in range(n - 1):
        for q in range(r + 1, n):
            if keys[q] <= keys[r]:
                keys[q], keys[r] = keys[r], keys[q]
                codes[q], codes[r] = codes[r], codes[q]


def shuffle(gen, codes, j):
    gen.seed = -j
    keys = [gen.draw() for _ in codes]
    exchange_sort(codes, keys)


def pair_energy(atoms, codes, table=None):
    xyz = np.array([a[2] for a in atoms], dtype=f32)
    d = distances(xyz)
    e = 0.0
    for i in range(len(atoms)):
        for j in range(i + 1, len(atoms)):
            k = separation_class(abs(atoms[i][0] - atoms[j][0]))
            if k is None:
                continue
            l_ = distance_class(d[i, j])
            if l_ is None:
                continue
            ti = pair_type(codes[atoms[i][0]], atoms[i][1])
            tj = pair_type(codes[atoms[j][0]], atoms[j][1])
            index = ((ti * 40 + tj) * 7 + k) * 30 + l_
            e += float(index) if table is None else float(table[index])
    return e


def surface_energy(atoms, codes):
    xyz = np.array([a[2] for a in atoms], dtype=f32)
    d = distances(xyz)
    e = 0.0
    for i in range(len(atoms)):
        m = sum(1 for j in range(len(atoms)) if j != i and d[i, j] <= f32(10.0))
        c = neighbour_class(m)
        if c is None:
            continue
        e += float(AA1.index(codes[atoms[i][0]]) * 20 + c)
    return e


def compactness(atoms, codes):
    ca = [a for a in atoms if a[1] == "CA"]
    volume = sum(VOLUME[codes[a[0]]] for a in ca)
    dmax = f32(-99999.0)
    if len(ca) > 1:
        d = distances(np.array([a[2] for a in ca], dtype=f32))
        dmax = max(dmax, d.max())
    radius = float(dmax) / 2.0
    return volume / (4.0 / 3.0 * 3.141592653589793 * radius ** 3)


def st_dev(v):
    n = len(v)
    avg = sum(v) / n
    s = sum(x - avg for x in v)
    sq = sum((x - avg) ** 2 for x in v)
    return math.sqrt((sq - s * s / n) / (n - 1)), avg


def z(x, v):
    sd, avg = st_dev(v)
    return 9999.0 if sd == 0 else (x - avg) / sd


def assess(residues, gen, identity):
    native = [code_of(name) for name, _, _ in residues]
    pair_atoms = reduced(residues, False)
    c = compactness(pair_atoms, native)
    ep = pair_energy(pair_atoms, native)
    codes = list(native)
    ep_shuffled = []
    for j in range(SHUFFLES):
        shuffle(gen, codes, j)
        ep_shuffled.append(pair_energy(pair_atoms, codes))
    surf_atoms = reduced(residues, True)
    es = surface_energy(surf_atoms, native)
    # The surface list holds only residues with a CB: its sequence is theirs.
    present = sorted({a[0] for a in surf_atoms})
    codes = [native[r] for r in present]
    index = {r: i for i, r in enumerate(present)}
    es_shuffled = []
    for j in range(SHUFFLES):
        shuffle(gen, codes, j)
        threaded = {r: codes[index[r]] for r in present}
        es_shuffled.append(surface_energy(surf_atoms, threaded))
    sp = st_dev(ep_shuffled)[0]
    ss = st_dev(es_shuffled)[0]
    sp = sp if sp > 1e-6 else 1e-6
    ss = ss if ss > 1e-6 else 1e-6
    ec = ep / sp + es / ss
    ec_shuffled = [a / sp + b / ss for a, b in zip(ep_shuffled, es_shuffled)]
    zp, zs, zc = z(ep, ep_shuffled), z(es, es_shuffled), z(ec, ec_shuffled)
    score = 1.0 - math.cos(identity) ** ((c + identity) / math.exp(zc))
    return {"compactness": c, "pair": ep, "surface": es, "combined": ec, "z_pair": zp, "z_surface": zs,
            "z_combined": zc, "score": score, "shuffled_pair": ep_shuffled, "shuffled_surface": es_shuffled,
            "length": len(present)}


def write_reference():
    lines = []
    for name in FIXTURES:
        residues = read_first_chain(DATA / name)
        gen = Generator()
        for run in ("first", "second"):
            r = assess(residues, gen, 0.4)
            lines.append("%s %s length %d" % (name, run, r["length"]))
            for key in ("compactness", "pair", "surface", "combined", "z_pair", "z_surface", "z_combined", "score"):
                lines.append("%s %s %s %.17g" % (name, run, key, r[key]))
            for key in ("shuffled_pair", "shuffled_surface"):
                lines.append("%s %s %s %s" % (name, run, key, " ".join("%.17g" % v for v in r[key])))
    (DATA / "reference.txt").write_text("\n".join(lines) + "\n")


def time_numpy(paths):
    """The 400 energy passes with numpy on the shipped potentials."""
    pair = np.array([float(l.split()[4]) for l in open(ROOT / "trvlib/ga341_pair.lib")]).reshape(PAIR_DIMS)
    surf = np.array([float(l.split()[2]) for l in open(ROOT / "trvlib/ga341_surf.lib")]).reshape((20, 20))
    for path in paths:
        residues = read_first_chain(path)
        native = [code_of(name) for name, _, _ in residues]
        atoms = reduced(residues, False)
        cb = reduced(residues, True)
        start = time.perf_counter()
        res = np.array([a[0] for a in atoms])
        is_cb = np.array([a[1] == "CB" for a in atoms])
        d = distances(np.array([a[2] for a in atoms], dtype=f32)).astype(np.float64)
        sep = np.abs(res[:, None] - res[None, :])
        iu = np.triu_indices(len(atoms), 1)
        ok = (sep[iu] >= 3) & (d[iu] > 0) & (d[iu] <= 15.0)
        a_i, b_i = iu[0][ok], iu[1][ok]
        k = np.where(sep[a_i, b_i] >= 9, 6, sep[a_i, b_i] - 3)
        l_ = np.ceil(d[a_i, b_i] / 0.5).astype(np.int64) - 1
        flat = pair.reshape(-1)
        cres = np.array([a[0] for a in cb])
        dcb = distances(np.array([a[2] for a in cb], dtype=f32)).astype(np.float64)
        m = (dcb <= 10.0).sum(axis=1) - 1
        cls = np.where(m > 40, 19, np.ceil(m / 2.0).astype(np.int64) - 1)
        have = m > 0
        order = "GAVLIMPFWSTQKYNCEDRH"
        energies = []
        codes = np.array([order.index(c) for c in native])
        surf_codes = np.array([AA1.index(c) for c in native])
        for _ in range(201):
            t = 2 * codes[res] + is_cb
            energies.append(flat[((t[a_i] * 40 + t[b_i]) * 7 + k) * 30 + l_].sum())
        for _ in range(201):
            energies.append(surf[surf_codes[cres][have], cls[have]].sum())
        elapsed = time.perf_counter() - start
        plain = pair_energy(atoms, native, flat)
        same = abs(plain - energies[0]) <= 1e-9 * max(1.0, abs(plain))
        print("%s: %d residues, 402 numpy energy passes %.3f s; numpy pair energy %s the plain transcription"
              % (path, len(residues), elapsed, "equals" if same else "DIFFERS from"))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--time"]:
        time_numpy(sys.argv[2:])
    else:
        write_reference()
