#!/usr/bin/env python3
"""Writes tests/data/seqdb/planted_families.pir, the sequence database of the
clustering tests: three families planted at set identities to their first
chain, singletons, a pair of identical chains, a 1-residue chain and chains
with resolutions.

Residues are drawn from the BLOSUM62 background frequencies of
trvlib/blosum62.bkg (Henikoff & Henikoff, PNAS 89:10915, 1992) with a fixed
seed; a copy at identity f keeps round(f * L) positions of its parent and
replaces every other one by a different residue drawn from the same
background. Usage: make_planted_families.py [--check]
"""
import pathlib
import random
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "seqdb" / "planted_families.pir"


def background():
    lines = [l for l in (ROOT / "trvlib" / "blosum62.bkg").read_text().splitlines() if not l.startswith("#")]
    return lines[0].strip(), [float(x) for x in lines[1].split()]


def main():
    rng = random.Random(20260613)
    letters, weights = background()

    def draw(n):
        return "".join(rng.choices(letters, weights, k=n))

    def mutate(parent, identity):
        keep = set(rng.sample(range(len(parent)), round(identity * len(parent))))
        out = []
        for i, c in enumerate(parent):
            if i in keep:
                out.append(c)
            else:
                while True:
                    d = rng.choices(letters, weights)[0]
                    if d != c:
                        out.append(d)
                        break
        return "".join(out)

    chains = []  # (code, protein type, resolution, residues)
    fam90 = draw(120)
    fam50 = draw(110)
    fam30 = draw(100)
    chains.append(("f90a", "structureX", 2.8, fam90))
    chains.append(("f50a", "sequence", -1.0, fam50))
    chains.append(("f30a", "sequence", -1.0, fam30))
    for k, tag in enumerate("bcd"):
        chains.append(("f90" + tag, "structureX", [1.9, 0.0, 1.9][k], mutate(fam90, 0.9)))
        chains.append(("f50" + tag, "sequence", -1.0, mutate(fam50, 0.5)))
        chains.append(("f30" + tag, "sequence", -1.0, mutate(fam30, 0.3)))
    twin = draw(80)
    chains.append(("twin1", "sequence", -1.0, twin))
    chains.append(("twin2", "structureX", 150.0, twin))
    chains.append(("one", "sequence", -1.0, draw(1)))
    for k in range(10):
        chains.append(("solo%d" % (k + 1), "sequence", -1.0, draw(60 + 7 * k)))
    rng.shuffle(chains)

    text = ["# Planted families for the clustering tests; written by tools/make_planted_families.py."]
    for code, kind, resolution, residues in chains:
        text.append("")
        text.append(">P1;" + code)
        text.append("%s:%s:FIRST:A:LAST:A:::%5.2f:-1.00" % (kind, code, resolution))
        for i in range(0, len(residues), 60):
            text.append(residues[i:i + 60] + ("*" if i + 60 >= len(residues) else ""))
    content = "\n".join(text) + "\n"
    if "--check" in sys.argv:
        if OUT.read_text() != content:
            sys.exit("%s differs from what the generator writes" % OUT)
        return
    OUT.write_text(content)


if __name__ == "__main__":
    main()
