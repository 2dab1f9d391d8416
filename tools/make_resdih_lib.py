#!/usr/bin/env python3
"""Writes trvlib/resdih.lib, the dihedral library (key RESDIH_LIB).

Layout read by the dihedral-library reader (blank-separated tokens, lines
starting with "#" are comments):
  line 1   the dihedral-type names; their positions carry meaning:
           ALPHA PHI PSI OMEGA CHI1 CHI2 CHI3 CHI4 CHI5
  line 2   the number of residue blocks
  blocks   "<CHARMM name> D", then D lines, one per dihedral type 1..D:
           four atom specifications, the class count K, K weights, K means,
           K standard deviations and K (lower, upper) bound pairs, in
           degrees. Bounds may run past 180 (a class from 120 to 240 holds
           the trans well); every mean lies within its bounds and the
           weights of a dihedral sum to 1.

Atom specifications: a name, "-" previous residue, "+" next, "#" the one
after the next. Dihedrals:
  alpha  -CA CA +CA #CA  virtual CA dihedral; a helix class near +50 and an
         extended class near -170 (Levitt, J. Mol. Biol. 104, 59-107 (1976);
         Oldfield & Hubbard, Proteins 18, 324-337 (1994));
  phi    -C N CA C, psi N CA C +N: broad classes of the Ramachandran plot
         (beta, alpha/polyproline, left-handed; psi alpha and extended) with
         residue-specific weights for glycine and proline (Hovmoller, Zhou &
         Ohlson, Acta Cryst. D58, 768-776 (2002));
  omega  CA C +N +CA: trans and cis. Blocks go by residue i's type, but a
         cis bond depends mainly on residue i + 1: about 5% of the bonds
         before proline are cis (more after aromatic residues) and 0.03% of
         the others, so the cis weight of a type is the cis share of all
         peptide bonds after it: f_Pro x p_cis,Pro + (1 - f_Pro) x 0.0003
         with f_Pro = 0.047, p_cis,Pro = 0.05 (0.12 after F, W, Y), about
         0.3% (MacArthur & Thornton, J. Mol. Biol. 218, 397-412 (1991);
         Jabs, Weiss & Hilgenfeld, J. Mol. Biol. 286, 291-304 (1999));
  chi1..chi5  the side-chain dihedrals of the IUPAC-IUB rules
         (Biochemistry 9, 3471-3479 (1970)), with valine and isoleucine chi1
         through CG1, threonine chi1 through OG1 and leucine chi2 through
         CD1 (the naming check of the dihedral computation tests the other
         branch); isoleucine's delta carbon is CD1 as in the topology.
         Classes: the staggered wells g+ (+60), t (180) and g- (-60) with
         120-degree bounds for sp3-sp3 bonds, the published wells of
         aromatic, amide, carboxylate and guanidinium dihedrals; means,
         widths and frequencies rounded from the penultimate rotamer library
         (Lovell, Word, Richardson & Richardson, Proteins 40, 389-408
         (2000)) and Janin, Wodak, Levitt & Maigret (J. Mol. Biol. 125,
         357-386 (1978)). Proline chi1 and chi2 have the two ring puckers.
         The carboxylate chi2 of ASP and chi3 of GLU and the ring chi2 of
         PHE and TYR are symmetric: the library lists them folded into
         [0, 180], as the angle computation folds them.

Run from the repository root:  python3 tools/make_resdih_lib.py
"""

from trvlib_common import STANDARD_NAMES, trvlib_path

NAMES = "ALPHA PHI PSI OMEGA CHI1 CHI2 CHI3 CHI4 CHI5"

# A class: (weight, mean, standard deviation, lower bound, upper bound).
# sp3-sp3 wells: weights of g+ (p), t and g- (m).
def staggered(p, t, m, sd=12.0):
    return [(p, 62.0, sd, 0.0, 120.0), (t, 180.0, sd, 120.0, 240.0), (m, -65.0, sd, -120.0, 0.0)]


ALPHA = {
    "general": [(0.40, 50.0, 15.0, 0.0, 120.0), (0.60, -170.0, 25.0, -240.0, 0.0)],
}
# phi: beta (< -90), alpha and polyproline II (-90..0), left-handed (> 0).
PHI = {
    "general": [(0.33, -120.0, 20.0, -180.0, -90.0), (0.62, -67.0, 12.0, -90.0, 0.0), (0.05, 60.0, 15.0, 0.0, 180.0)],
    "GLY": [(0.25, -120.0, 30.0, -180.0, -90.0), (0.35, -70.0, 15.0, -90.0, 0.0), (0.40, 85.0, 25.0, 0.0, 180.0)],
    "PRO": [(0.04, -95.0, 5.0, -180.0, -90.0), (0.95, -65.0, 10.0, -90.0, 0.0), (0.01, 60.0, 15.0, 0.0, 180.0)],
}
# psi: alpha (-100..50) and extended (50..260, i.e. 50..180 and -180..-100).
PSI = {
    "general": [(0.45, -40.0, 15.0, -100.0, 50.0), (0.55, 140.0, 20.0, 50.0, 260.0)],
    "GLY": [(0.40, 0.0, 40.0, -100.0, 50.0), (0.60, 175.0, 30.0, 50.0, 260.0)],
    "PRO": [(0.40, -35.0, 12.0, -100.0, 50.0), (0.60, 145.0, 15.0, 50.0, 260.0)],
}

F_PRO = 0.047          # proline frequency in proteins
CIS_OTHER = 0.0003     # cis share of the bonds before other residues
CIS_PRO = {"PHE": 0.12, "TRP": 0.12, "TYR": 0.12}  # before proline; 0.05 otherwise


def omega(name):
    cis = F_PRO * CIS_PRO.get(name, 0.05) + (1.0 - F_PRO) * CIS_OTHER
    return [(1.0 - cis, 180.0, 6.0, 90.0, 270.0), (cis, 0.0, 6.0, -90.0, 90.0)]


BACKBONE = [("-CA", "CA", "+CA", "#CA"), ("-C", "N", "CA", "C"), ("N", "CA", "C", "+N"), ("CA", "C", "+N", "+CA")]

# Side chains: per residue the atoms and classes of chi1, chi2, ...
SIDE_CHAINS = {
    "ALA": [],
    "GLY": [],
    "CYS": [(("N", "CA", "CB", "SG"), staggered(0.17, 0.27, 0.56))],
    "SER": [(("N", "CA", "CB", "OG"), staggered(0.48, 0.22, 0.30))],
    "THR": [(("N", "CA", "CB", "OG1"), staggered(0.49, 0.07, 0.44))],
    "VAL": [(("N", "CA", "CB", "CG1"), staggered(0.07, 0.73, 0.20))],
    "ILE": [(("N", "CA", "CB", "CG1"), staggered(0.13, 0.08, 0.79)),
            (("CA", "CB", "CG1", "CD1"), staggered(0.06, 0.80, 0.14))],
    "LEU": [(("N", "CA", "CB", "CG"), staggered(0.02, 0.33, 0.65)),
            (("CA", "CB", "CG", "CD1"), staggered(0.36, 0.62, 0.02))],
    "ASP": [(("N", "CA", "CB", "CG"), staggered(0.16, 0.30, 0.54)),
            (("CA", "CB", "CG", "OD1"), [(0.50, 15.0, 20.0, 0.0, 90.0), (0.50, 150.0, 20.0, 90.0, 180.0)])],
    "ASN": [(("N", "CA", "CB", "CG"), staggered(0.14, 0.27, 0.59)),
            (("CA", "CB", "CG", "OD1"), [(0.35, -75.0, 20.0, -150.0, -30.0), (0.30, -10.0, 20.0, -30.0, 30.0),
                                         (0.30, 60.0, 25.0, 30.0, 150.0), (0.05, 180.0, 20.0, 150.0, 210.0)])],
    "HIS": [(("N", "CA", "CB", "CG"), staggered(0.12, 0.34, 0.54)),
            (("CA", "CB", "CG", "ND1"), [(0.45, -80.0, 20.0, -150.0, -30.0), (0.40, 85.0, 20.0, 30.0, 150.0),
                                         (0.15, 170.0, 20.0, 150.0, 210.0)])],
    "PHE": [(("N", "CA", "CB", "CG"), staggered(0.13, 0.34, 0.53)),
            (("CA", "CB", "CG", "CD1"), [(0.85, 85.0, 15.0, 0.0, 120.0), (0.15, 150.0, 15.0, 120.0, 180.0)])],
    "TYR": [(("N", "CA", "CB", "CG"), staggered(0.13, 0.34, 0.53)),
            (("CA", "CB", "CG", "CD1"), [(0.85, 85.0, 15.0, 0.0, 120.0), (0.15, 150.0, 15.0, 120.0, 180.0)])],
    "TRP": [(("N", "CA", "CB", "CG"), staggered(0.16, 0.33, 0.51)),
            (("CA", "CB", "CG", "CD1"), [(0.45, -90.0, 20.0, -150.0, -30.0), (0.10, 0.0, 20.0, -30.0, 30.0),
                                         (0.45, 95.0, 20.0, 30.0, 150.0)])],
    "MET": [(("N", "CA", "CB", "CG"), staggered(0.09, 0.31, 0.60)),
            (("CA", "CB", "CG", "SD"), staggered(0.15, 0.60, 0.25)),
            (("CB", "CG", "SD", "CE"), staggered(0.35, 0.25, 0.40, 15.0))],
    "GLU": [(("N", "CA", "CB", "CG"), staggered(0.09, 0.35, 0.56)),
            (("CA", "CB", "CG", "CD"), staggered(0.18, 0.65, 0.17)),
            (("CB", "CG", "CD", "OE1"), [(0.50, 20.0, 25.0, 0.0, 90.0), (0.50, 160.0, 25.0, 90.0, 180.0)])],
    "GLN": [(("N", "CA", "CB", "CG"), staggered(0.08, 0.34, 0.58)),
            (("CA", "CB", "CG", "CD"), staggered(0.18, 0.62, 0.20)),
            (("CB", "CG", "CD", "OE1"), [(0.25, -60.0, 20.0, -100.0, -30.0), (0.45, 0.0, 20.0, -30.0, 30.0),
                                         (0.25, 60.0, 20.0, 30.0, 100.0), (0.05, 180.0, 25.0, 100.0, 260.0)])],
    "LYS": [(("N", "CA", "CB", "CG"), staggered(0.07, 0.34, 0.59)),
            (("CA", "CB", "CG", "CD"), staggered(0.12, 0.75, 0.13)),
            (("CB", "CG", "CD", "CE"), staggered(0.10, 0.80, 0.10)),
            (("CG", "CD", "CE", "NZ"), staggered(0.10, 0.80, 0.10))],
    "ARG": [(("N", "CA", "CB", "CG"), staggered(0.08, 0.36, 0.56)),
            (("CA", "CB", "CG", "CD"), staggered(0.12, 0.75, 0.13)),
            (("CB", "CG", "CD", "NE"), staggered(0.15, 0.65, 0.20)),
            (("CG", "CD", "NE", "CZ"), [(0.25, -90.0, 20.0, -150.0, -30.0), (0.25, 90.0, 20.0, 30.0, 150.0),
                                        (0.50, 180.0, 15.0, 150.0, 210.0)]),
            (("CD", "NE", "CZ", "NH1"), [(0.95, 0.0, 8.0, -90.0, 90.0), (0.05, 180.0, 8.0, 90.0, 270.0)])],
    # Ring puckers: C-gamma endo (chi1 about +30, chi2 -35), exo (chi1 -30, chi2 +35).
    "PRO": [(("N", "CA", "CB", "CG"), [(0.55, 30.0, 8.0, 0.0, 90.0), (0.45, -30.0, 8.0, -90.0, 0.0)]),
            (("CA", "CB", "CG", "CD"), [(0.55, -35.0, 8.0, -90.0, 0.0), (0.45, 35.0, 8.0, 0.0, 90.0)])],
}


def normalised(classes):
    total = sum(c[0] for c in classes)
    return [(c[0] / total,) + tuple(c[1:]) for c in classes]


def dihedral_line(atoms, classes):
    classes = normalised(classes)
    for w, mean, sd, lo, hi in classes:
        assert lo <= mean <= hi and w >= 0.0
    fields = [f"{a:<4}" for a in atoms] + [str(len(classes))]
    fields += [f"{c[0]:.4f}" for c in classes]
    fields += [f"{c[1]:.1f}" for c in classes]
    fields += [f"{c[2]:.1f}" for c in classes]
    fields += [f"{c[3]:.1f} {c[4]:.1f}" for c in classes]
    return " ".join(fields)


def block(name):
    lines = []
    backbone = [ALPHA["general"], PHI.get(name, PHI["general"]), PSI.get(name, PSI["general"]), omega(name)]
    for atoms, classes in zip(BACKBONE, backbone):
        lines.append(dihedral_line(atoms, classes))
    for atoms, classes in SIDE_CHAINS[name]:
        lines.append(dihedral_line(atoms, classes))
    return [f"{name:<4} {len(lines)}"] + ["  " + line for line in lines]


HEADER = """\
# Dihedral library of libtarvesse (key RESDIH_LIB).
#
# Generated by tools/make_resdih_lib.py; edit the tables there, not this file.
# Sources: IUPAC-IUB (1970) dihedral definitions; rotamer wells and
# frequencies of Lovell et al. (2000) and Janin et al. (1978); virtual CA
# dihedral of Levitt (1976) and Oldfield & Hubbard (1994); phi/psi regions of
# Hovmoller et al. (2002); cis peptides of MacArthur & Thornton (1991) and
# Jabs et al. (1999).
# Per dihedral: a1 a2 a3 a4 K w(1..K) mean(1..K) sd(1..K) lo hi (1..K), degrees.
"""


def main():
    lines = [HEADER.rstrip("\n"), NAMES, str(len(STANDARD_NAMES))]
    for name in STANDARD_NAMES:
        lines += block(name)
    trvlib_path("resdih.lib").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
