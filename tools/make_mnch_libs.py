#!/usr/bin/env python3
"""Writes the main-chain class library and its three class-weight libraries:
trvlib/mnch.lib (key MNCH_LIB), mnch1.lib (MNCH1_LIB), mnch2.lib (MNCH2_LIB)
and mnch3.lib (MNCH3_LIB). MNCH4_LIB (mnch4.lib) is read by nothing, so no
file is written for it.

The classes are those of the main-chain class grids, trvlib/mnchdef.lib:
this generator reads their letters from that file (first data line) and
writes every table in that order; the per-class values below are keyed by
letter (A right-handed helix, B beta, P polyproline II, L left-handed helix,
E extended with positive phi).

Layouts (lines starting with "#" are comments):
  mnch.lib   "R n", then R blocks: a line starting with the PDB residue name,
             then five lines of n values (degrees): mean phi, mean psi,
             standard deviation of phi, of psi, and the phi/psi correlation
             (strictly inside (-1, 1)) of each class.
  mnch1.lib  "n", then "<residue> w(1..n)": class populations per type.
  mnch2.lib  "n", then "<residue> <previous residue> w(1..n)".
  mnch3.lib  "n", then "<residue> <next residue> w(1..n)".
Weight records cover residue types 1-21 (the 20 amino acids and the gap,
"GAP", which stands for a chain end and gets the all-residue populations).

Sources:
  Class centres, spreads and correlations: the per-residue phi/psi
  distributions of Hovmoller, Zhou & Ohlson, "Conformations of amino acids in
  proteins", Acta Cryst. D58, 768-776 (2002), and the general, glycine and
  pre-proline/proline plots of Lovell et al., "Structure validation by
  C-alpha geometry: phi, psi and C-beta deviation", Proteins 50, 437-450
  (2003); the helix basin runs diagonally (negative phi/psi correlation).
  Populations: per-residue region frequencies of Hovmoller et al. (2002),
  rounded.
  Neighbour dependence: Ting et al., "Neighbor-dependent Ramachandran
  probability distributions of amino acids developed from a hierarchical
  Dirichlet process model", PLoS Comput. Biol. 6, e1000763 (2010). First
  version: the (residue, previous) table repeats the single-residue
  populations; the (residue, next) table does too, except before proline,
  where the helix and left-handed populations fall and the polyproline and
  beta populations rise (the pre-proline effect of Ting et al. and Lovell
  et al.: factors A 0.45, B 1.3, P 1.5, L 0.3, E 1.0, then renormalised).

Run from the repository root:  python3 tools/make_mnch_libs.py
"""

from trvlib_common import STANDARD_NAMES, trvlib_path

# Per class: mean phi, mean psi, sd phi, sd psi, correlation (degrees).
GENERAL = {"A": (-63.0, -42.0, 11.0, 12.0, -0.45), "B": (-120.0, 130.0, 20.0, 18.0, -0.25),
           "P": (-68.0, 145.0, 12.0, 15.0, -0.20), "L": (60.0, 40.0, 10.0, 15.0, -0.30),
           "E": (80.0, -170.0, 25.0, 30.0, 0.00)}
CLASS_VALUES = {
    "GLY": {"A": (-70.0, -30.0, 20.0, 20.0, -0.40), "B": (-120.0, 165.0, 30.0, 25.0, 0.00),
            "P": (-75.0, 155.0, 15.0, 20.0, 0.00), "L": (80.0, 15.0, 15.0, 25.0, -0.40),
            "E": (85.0, -170.0, 25.0, 25.0, 0.00)},
    "PRO": {"A": (-63.0, -32.0, 8.0, 12.0, -0.40), "B": (-75.0, 150.0, 8.0, 15.0, 0.00),
            "P": (-66.0, 146.0, 8.0, 12.0, -0.10), "L": (-75.0, 80.0, 8.0, 20.0, 0.00),
            "E": (60.0, -150.0, 20.0, 30.0, 0.00)},
    "ASN": {**GENERAL, "L": (55.0, 40.0, 10.0, 15.0, -0.30)},
    "ASP": {**GENERAL, "L": (57.0, 40.0, 10.0, 15.0, -0.30)},
    "VAL": {**GENERAL, "B": (-122.0, 132.0, 18.0, 16.0, -0.25), "A": (-65.0, -42.0, 10.0, 10.0, -0.45)},
    "ILE": {**GENERAL, "B": (-120.0, 130.0, 18.0, 16.0, -0.25), "A": (-64.0, -43.0, 10.0, 10.0, -0.45)},
}

# Populations per residue: A, B, P, L, E (rounded; each row sums to 1).
POPULATIONS = {
    "ALA": (0.55, 0.12, 0.27, 0.04, 0.02), "CYS": (0.33, 0.30, 0.30, 0.04, 0.03),
    "ASP": (0.40, 0.12, 0.30, 0.12, 0.06), "GLU": (0.53, 0.14, 0.28, 0.03, 0.02),
    "PHE": (0.38, 0.32, 0.25, 0.03, 0.02), "GLY": (0.22, 0.10, 0.18, 0.25, 0.25),
    "HIS": (0.38, 0.24, 0.27, 0.07, 0.04), "ILE": (0.42, 0.37, 0.18, 0.02, 0.01),
    "LYS": (0.48, 0.16, 0.29, 0.05, 0.02), "LEU": (0.52, 0.20, 0.24, 0.03, 0.01),
    "MET": (0.50, 0.20, 0.26, 0.03, 0.01), "ASN": (0.30, 0.14, 0.30, 0.18, 0.08),
    "PRO": (0.30, 0.01, 0.67, 0.01, 0.01), "GLN": (0.48, 0.16, 0.30, 0.04, 0.02),
    "ARG": (0.47, 0.18, 0.29, 0.04, 0.02), "SER": (0.36, 0.20, 0.36, 0.05, 0.03),
    "THR": (0.33, 0.33, 0.30, 0.02, 0.02), "VAL": (0.36, 0.42, 0.19, 0.02, 0.01),
    "TRP": (0.40, 0.30, 0.25, 0.03, 0.02), "TYR": (0.38, 0.32, 0.25, 0.03, 0.02),
}
PRE_PROLINE = {"A": 0.45, "B": 1.3, "P": 1.5, "L": 0.3, "E": 1.0}
GAP = "GAP"


def class_letters():
    """The class letters: the first data line of mnchdef.lib."""
    for line in trvlib_path("mnchdef.lib").read_text().splitlines():
        if not line.startswith("#"):
            return line.strip()
    raise SystemExit("mnchdef.lib has no class letters")


def normalised(weights):
    total = sum(weights)
    return [w / total for w in weights]


def populations(letters):
    """Per residue (and the gap) the populations in the order of `letters`."""
    order = "ABPLE"
    table = {name: normalised([POPULATIONS[name][order.index(c)] for c in letters]) for name in STANDARD_NAMES}
    table[GAP] = normalised([sum(table[n][k] for n in STANDARD_NAMES) for k in range(len(letters))])
    return table


def weights_line(keys, weights):
    return " ".join(f"{k:<3}" for k in keys) + " " + " ".join(f"{w:.4f}" for w in weights)


def main():
    letters = class_letters()
    n = len(letters)
    assert 1 <= n <= 6 and set(letters) <= set("ABPLE")

    lines = ["# Main-chain class library of libtarvesse (key MNCH_LIB).",
             "# Generated by tools/make_mnch_libs.py; edit the tables there, not this file.",
             f"# Classes {letters} of mnchdef.lib. Sources: Hovmoller, Zhou & Ohlson (2002);",
             "# Lovell et al. (2003). Per residue: mean phi, mean psi, sd phi, sd psi, correlation.",
             f"{len(STANDARD_NAMES)} {n}"]
    for name in STANDARD_NAMES:
        values = CLASS_VALUES.get(name, GENERAL)
        lines.append(name)
        for part in range(5):
            lines.append(" ".join(f"{values[c][part]:8.2f}" for c in letters))
    trvlib_path("mnch.lib").write_text("\n".join(lines) + "\n")

    pops = populations(letters)
    names = STANDARD_NAMES + [GAP]
    head = ["# Generated by tools/make_mnch_libs.py; edit the tables there, not this file.",
            f"# Classes {letters} of mnchdef.lib; populations of Hovmoller, Zhou & Ohlson (2002)."]
    single = ["# Main-chain class populations per residue type (key MNCH1_LIB)."] + head + [str(n)]
    single += [weights_line([name], pops[name]) for name in names]
    trvlib_path("mnch1.lib").write_text("\n".join(single) + "\n")

    previous = ["# Main-chain class populations per (residue, previous residue) (key MNCH2_LIB)."] + head
    previous += ["# First version: the single-residue populations (Ting et al. 2010 give the", "# refinements).", str(n)]
    following = ["# Main-chain class populations per (residue, next residue) (key MNCH3_LIB)."] + head
    following += ["# Before proline: A x 0.45, B x 1.3, P x 1.5, L x 0.3 (Ting et al. 2010).", str(n)]
    for name in names:
        for other in names:
            previous.append(weights_line([name, other], pops[name]))
            w = pops[name]
            if other == "PRO" and name != GAP:
                w = normalised([w[k] * PRE_PROLINE[c] for k, c in enumerate(letters)])
            following.append(weights_line([name, other], w))
    trvlib_path("mnch2.lib").write_text("\n".join(previous) + "\n")
    trvlib_path("mnch3.lib").write_text("\n".join(following) + "\n")


if __name__ == "__main__":
    main()
