#!/usr/bin/env python3
"""Writes the MDT tables and bin files that trvlib/mdt.lib names: for each
homology-derived restraint kind k (1 phi, 2 psi, 3 omega, 4-7 chi1-chi4,
8 chi5, 9 phi/psi binormal) trvlib/mdt/<kind>.bin (plain) and
trvlib/mdt/<kind>.mdt.gz (the table, gzip-compressed without a time stamp;
the file layer finds the ".gz" copy of the plain name).

A row of a table is the probability of each class of a target residue's
dihedral (or main-chain conformation), given the aligned template residue's
type, the target residue's type, the local dissimilarity of their
neighbourhoods (feature 14) and the template residue's class. Restraint
making turns the row into a multi-Gaussian dihedral restraint (or binormal
phi/psi restraint) weighted over the templates.

First version, a documented approximation to be calibrated: no structure
database is at hand, so the rows are parametric, from published statistics,
with A the template and B the target:

  P(c) = lambda [c is the class of R_B nearest in mean to the template's
                 class c', within half the width of c]
         + (1 - lambda) pi_RB(c)

- pi_RB: the class weights of the target's residue type, as the dihedral
  library holds them (trvlib/resdih.lib: rotamer populations of Lovell,
  Word, Richardson & Richardson, Proteins 40, 389-408 (2000) and Janin,
  Wodak, Levitt & Maigret, J. Mol. Biol. 125, 357-386 (1978); broad
  phi/psi populations of Hovmoller, Zhou & Ohlson, Acta Cryst. D58, 768-776
  (2002); cis peptides of MacArthur & Thornton, J. Mol. Biol. 218, 397-412
  (1991)); for kind 9 the main-chain class populations of MNCH1_LIB
  (trvlib/mnch1.lib, Hovmoller et al. 2002).
- lambda, the probability that the target keeps the template's conformer,
  grows with the local sequence identity e = max(0, 1 - x / xbar), x the
  centre of the feature-14 bin and xbar the mean residue-residue distance
  of RR_MAT between different types: lambda = lambda0 + (lambda1 - lambda0) e,
  times SUBSTITUTION when R_A != R_B. The values (LAMBDA below) are
  provisional; the sources beside them are the published surveys they were
  checked against.
- An undefined template class, a template residue of type 21 or 22, or a
  template residue that lacks the dihedral gives the prior; the undefined
  feature-14 bin gives e = 0. Rows for target types 21 and 22 hold the mean
  prior of the types that have the dihedral; a target type without the
  dihedral has a row of zeros (restraint making never asks for it).
- Kinds 7 (chi4) and 8 (chi5) have no template class axis (the built-in
  features have no chi4 or chi5 class of protein A): their rows are the
  prior.
- Symmetric dihedrals that the library folds into [0, 180] (the carboxylate
  and ring dihedrals) are compared with the others modulo 180 degrees.
- The generator stops when a class has no counterpart of similar mean in a
  residue type that must have one: the same type, or a type whose classes
  have the same means.

Axes (library bins; the dependent axis last). K is the largest class
count of the dihedral library, m the number of main-chain classes:
  1, 2   1 (22), 2 (22), 14 (10), 58 or 60 (K + 1) -> 58 or 60 (K + 1)
  3      1, 2, 14, 62 (K + 1) -> 63 (K + 1)
  4-6    1, 2, 14, 18/20/22 (K + 1) -> 19/21/23 (K + 1)
  7      1, 2, 14 -> 27 (K + 1)
  8      2 -> 18 (K + 1)
  9      1, 2, 14, 43 (m + 1) -> 44, bins 1..m
Kinds 1, 2 and 8 reuse a class feature of protein A as their dependent
axis, since the built-in features have no phi, psi or chi5 class of
protein B; only the count and order of that axis's bins matter.

Bin file (the same in all nine): features 18-23, 27, 58, 60, 62 and 63
with K + 1 integer bins (the last undefined), feature 14 with 9 ranges from
0 of a width taken from RR_MAT (its largest distance / 9, rounded up to
0.05) and "U". The reader gives features 1, 2, 43 and 44 their fixed bins.

Input files: trvlib/resdih.lib, trvlib/mnch1.lib, trvlib/grantham.mat.

Run from the repository root:  python3 tools/make_mdt_tables.py
(--check compares the shipped files, uncompressed, with what it writes)
"""

import math
import sys

from make_mdt_list import KINDS
from trvlib_common import STANDARD_NAMES, trvlib_path, write_or_check

# Probability that the target keeps the template's conformer: (lambda1 at
# identical neighbourhoods, lambda0 at dissimilar ones). Provisional.
LAMBDA = {
    # Side chains: Summers, Carlson & Karplus, "Analysis of side-chain
    # orientations in homologous proteins", J. Mol. Biol. 196, 175-198
    # (1987): chi1 of residues aligned between homologous structures keeps
    # its rotamer in most cases, less often after a substitution and for
    # chi2 and beyond; the decreasing values follow that order.
    "chi1": (0.8, 0.45),
    "chi2": (0.7, 0.35),
    "chi3": (0.6, 0.3),
    # Main chain: the conserved cores of Chothia & Lesk, EMBO J. 5, 823-826
    # (1986), keep their backbone conformation; omega takes the same form,
    # cis peptides being largely conserved in homologues (Jabs, Weiss &
    # Hilgenfeld, J. Mol. Biol. 286, 291-304 (1999)).
    "main": (0.9, 0.55),
}
SUBSTITUTION = 0.75  # factor on lambda when template and target types differ; provisional
FEATURE14_BINS = 9   # ranges of feature 14 before its undefined bin

DIHEDRALS = ["ALPHA", "PHI", "PSI", "OMEGA", "CHI1", "CHI2", "CHI3", "CHI4", "CHI5"]

FEATURE_NAMES = {
    1: "RESIDUE TYPE OF A (1)", 2: "RESIUDE TYPE OF B (2)", 14: "RESIDUE NGH DIFF A-B (14)",
    18: "CHI1 CLASS IN A (18)", 19: "CHI1 CLASS IN B (19)", 20: "CHI2 CLASS IN A (20)",
    21: "CHI2 CLASS IN B (21)", 22: "CHI3 CLASS IN A (22)", 23: "CHI3 CLASS IN B (23)",
    27: "CHI4 CLASS IN B (27)", 43: "MAINCHAIN CONFORMATION (RAMACHANDRAN) IN A (43)",
    44: "MAINCHAIN CONFORMATION (RAMACHANDRAN) IN B (44)", 58: "PHI CLASS IN A (58)",
    60: "PSI CLASS IN A (60)", 62: "OMEGA CLASS IN A (62)", 63: "OMEGA CLASS IN B (63)",
}
CLASS_FEATURES = [18, 19, 20, 21, 22, 23, 27, 58, 60, 62, 63]

# Per kind (in the order of mdt.lib): dihedral (1-based, 0 for the
# main-chain class), template class feature (0: none), dependent feature,
# whether the residue-type and feature-14 axes of A come first, lambda set.
TABLES = [
    (2, 58, 58, True, "main"),
    (3, 60, 60, True, "main"),
    (4, 62, 63, True, "main"),
    (5, 18, 19, True, "chi1"),
    (6, 20, 21, True, "chi2"),
    (7, 22, 23, True, "chi3"),
    (8, 0, 27, True, None),
    (9, 0, 18, False, None),
    (0, 43, 44, True, "main"),
]


class DihedralClass:
    def __init__(self, weight, mean, lower, upper):
        self.weight, self.mean, self.lower, self.upper = weight, mean, lower, upper


def read_dihedral_library():
    """{residue name: [classes of dihedral 1..9, [] when absent]} of resdih.lib."""
    words = [line.split() for line in trvlib_path("resdih.lib").read_text().splitlines()
             if line.strip() and not line.startswith("#")]
    assert words[0] == DIHEDRALS, words[0]
    nres = int(words[1][0])
    library, i = {}, 2
    for _ in range(nres):
        name, count = words[i][0], int(words[i][1])
        i += 1
        dihedrals = []
        for line in words[i:i + count]:
            k = int(line[4])
            v = [float(x) for x in line[5:5 + 5 * k]]
            weights, means = v[0:k], v[k:2 * k]
            bounds = v[3 * k:5 * k]
            dihedrals.append([DihedralClass(weights[c], means[c], bounds[2 * c], bounds[2 * c + 1])
                              for c in range(k)])
        i += count
        library[name] = dihedrals + [[]] * (len(DIHEDRALS) - len(dihedrals))
    assert sorted(library) == sorted(STANDARD_NAMES)
    return library


def read_mainchain_weights():
    """Class count m and {residue name: m weights} of mnch1.lib (GAP included)."""
    lines = [line.split() for line in trvlib_path("mnch1.lib").read_text().splitlines()
             if line.strip() and not line.startswith("#")]
    m = int(lines[0][0])
    weights = {w[0]: [float(x) for x in w[1:]] for w in lines[1:]}
    assert all(len(w) == m for w in weights.values())
    return m, weights


def read_distances():
    """The 20 x 20 residue-residue distances of grantham.mat."""
    lines = [line for line in trvlib_path("grantham.mat").read_text().splitlines() if not line.startswith("#")]
    rows = [[float(x) for x in line.split()] for line in lines[1:21]]
    assert len(rows) == 20 and all(len(r) == 20 for r in rows)
    return rows


def normalised(values):
    total = sum(values)
    return [v / total for v in values]


def folded(classes):
    """True for a symmetric dihedral kept in [0, 180]."""
    return all(c.lower >= 0.0 and c.upper <= 180.0 for c in classes)


def angular_distance(a, b, period):
    d = abs(a - b) % period
    return min(d, period - d)


def counterpart(template, target_classes):
    """Index of the target class nearest in mean to the template class,
    within half its width; None when there is none."""
    target_folded = folded(target_classes)
    best, best_distance = None, None
    for c, cls in enumerate(target_classes):
        if target_folded:
            d = angular_distance(template.mean % 180.0, cls.mean, 180.0)
        else:
            d = angular_distance(template.mean, cls.mean, 360.0)
        if best is None or d < best_distance:
            best, best_distance = c, d
    if best is None or best_distance > 0.5 * (target_classes[best].upper - target_classes[best].lower):
        return None
    return best


class Tables:
    def __init__(self):
        self.dihedrals = read_dihedral_library()
        self.m, self.mainchain = read_mainchain_weights()
        distances = read_distances()
        off_diagonal = [distances[i][j] for i in range(20) for j in range(20) if i != j]
        self.mean_distance = sum(off_diagonal) / len(off_diagonal)
        self.width = math.ceil(max(off_diagonal) / FEATURE14_BINS * 20.0 - 1e-9) / 20.0
        self.k = max(len(classes) for d in self.dihedrals.values() for classes in d)

    # ---- priors and lambda -------------------------------------------------

    def classes(self, restype, dihedral):
        """Classes of a dihedral of residue type 1..20."""
        return self.dihedrals[STANDARD_NAMES[restype - 1]][dihedral - 1]

    def prior(self, restype, dihedral, size):
        """Class weights of the target type (types 21, 22: the mean prior),
        padded with zeros to `size`."""
        if dihedral == 0:
            name = STANDARD_NAMES[restype - 1] if restype <= 20 else "GAP"
            return normalised(self.mainchain[name]) + [0.0] * (size - self.m)
        if restype <= 20:
            return [c.weight for c in self.classes(restype, dihedral)] + \
                [0.0] * (size - len(self.classes(restype, dihedral)))
        having = [r for r in range(1, 21) if self.classes(r, dihedral)]
        mean = [sum(self.prior(r, dihedral, size)[c] for r in having) / len(having) for c in range(size)]
        return normalised(mean)

    def identity(self, similarity_bin):
        if similarity_bin > FEATURE14_BINS:
            return 0.0
        centre = (similarity_bin - 0.5) * self.width
        return max(0.0, 1.0 - centre / self.mean_distance)

    # ---- rows ----------------------------------------------------------------

    def row(self, dihedral, kind_lambda, a, b, s, template_class, size):
        """The dependent row for template type a, target type b, feature-14
        bin s and template class (None when the table has no such axis)."""
        if dihedral != 0 and b <= 20 and not self.classes(b, dihedral):
            return [0.0] * size
        pi = self.prior(b, dihedral, size)
        if template_class is None or kind_lambda is None or a > 20 or b > 20:
            return pi
        if dihedral == 0:
            if template_class > self.m:
                return pi
            keep = template_class - 1
        else:
            template_classes, target_classes = self.classes(a, dihedral), self.classes(b, dihedral)
            if template_class > len(template_classes):
                return pi
            keep = counterpart(template_classes[template_class - 1], target_classes)
            if keep is None:
                same_means = sorted(c.mean for c in template_classes) == sorted(c.mean for c in target_classes)
                if a == b or same_means:
                    sys.exit("class %d of %s %s has no counterpart in %s" % (
                        template_class, STANDARD_NAMES[a - 1], DIHEDRALS[dihedral - 1], STANDARD_NAMES[b - 1]))
                return pi
        lambda1, lambda0 = LAMBDA[kind_lambda]
        lam = lambda0 + (lambda1 - lambda0) * self.identity(s)
        if a != b:
            lam *= SUBSTITUTION
        return [lam * (c == keep) + (1.0 - lam) * p for c, p in enumerate(pi)]

    def table(self, kind, spec):
        dihedral, template_feature, dependent, full, kind_lambda = spec
        k1 = self.k + 1
        axes = []   # (feature, library bins, istart, iend)
        if full:
            axes += [(1, 22, 1, 22), (2, 22, 1, 22), (14, FEATURE14_BINS + 1, 1, FEATURE14_BINS + 1)]
        else:
            axes += [(2, 22, 1, 22)]
        if template_feature:
            axes.append((template_feature, self.m + 1 if dihedral == 0 else k1, 1,
                         self.m + 1 if dihedral == 0 else k1))
        if dihedral == 0:
            axes.append((dependent, self.m + 1, 1, self.m))
        else:
            axes.append((dependent, k1, 1, k1))
        size = axes[-1][3] - axes[-1][2] + 1
        values = []
        a_types = range(1, 23) if full else [0]
        b_types = range(1, 23)
        s_bins = range(1, FEATURE14_BINS + 2) if full else [0]
        classes = range(1, axes[-2][1] + 1) if template_feature else [None]
        for a in a_types:
            for b in b_types:
                for s in s_bins:
                    for c in classes:
                        r = self.row(dihedral, kind_lambda, a, b, s, c, size)
                        assert len(r) == size
                        values += r
        return axes, values

    # ---- files ---------------------------------------------------------------

    def bin_text(self):
        lines = [
            "# MDT bin definitions of libtarvesse (the MDT tables of mdt.lib).",
            "# Generated by tools/make_mdt_tables.py; edit the generator, not this file.",
            "# Class features: %d classes (the largest class count of resdih.lib) and an" % self.k,
            "# undefined bin. Feature 14: mean residue-residue distance of the",
            "# neighbourhoods (grantham.mat: Grantham, Science 185:862, 1974, / 100),",
            "# %d ranges of %.2f from 0 and an undefined bin. Features 1, 2, 43 and 44" % (FEATURE14_BINS, self.width),
            "# get their fixed bins from the reader.",
            "FEATURE 14",
            FEATURE_NAMES[14],
            "%d 3" % (FEATURE14_BINS + 1),
            "0.00 %.2f" % self.width,
        ]
        for f in CLASS_FEATURES:
            lines += ["FEATURE %d" % f, FEATURE_NAMES[f], "%d 0" % (self.k + 1)]
        lines.append("END")
        return "\n".join(lines) + "\n"

    def table_text(self, kind, spec):
        axes, values = self.table(kind, spec)
        expected = 1
        for axis in axes:
            expected *= axis[3] - axis[2] + 1
        assert len(values) == expected
        lines = [
            "# MDT table of libtarvesse: %s restraints." % kind,
            "# Generated by tools/make_mdt_tables.py; edit the generator, not this file.",
            "# Provisional parametric rows: P(c) = lambda [c conserves the template's",
            "# class] + (1 - lambda) prior(c); priors of resdih.lib and mnch1.lib",
            "# (Lovell et al. 2000, Janin et al. 1978, Hovmoller et al. 2002,",
            "# MacArthur & Thornton 1991); lambda checked against Summers, Carlson &",
            "# Karplus (J. Mol. Biol. 196:175, 1987) and Chothia & Lesk (EMBO J.",
            "# 5:823, 1986). A = template, B = target.",
            "OUTPUT OF PROGRAM: libtarvesse tools/make_mdt_tables.py",
            "  #  FEATURE NBINS NAME",
        ]
        for n, (feature, nbins, _, _) in enumerate(axes, start=1):
            lines.append("%6d%6d%6d %s" % (n, feature, nbins, FEATURE_NAMES[feature]))
        lines += ["", "  # ISTART   IEND"]
        for n, (_, _, istart, iend) in enumerate(axes, start=1):
            lines.append("%6d%7d%7d" % (n, istart, iend))
        lines.append("MDT TABLE START:%9d" % len(values))
        lines += ["%.6g" % v for v in values]
        assert all(len(line) <= 80 for line in lines)
        return "\n".join(lines) + "\n"


def main():
    check = "--check" in sys.argv[1:]
    tables = Tables()
    directory = trvlib_path("mdt")
    directory.mkdir(exist_ok=True)
    bins = tables.bin_text()
    for kind, spec in zip(KINDS, TABLES):
        stem = kind.lower().replace("-", "_")
        write_or_check(directory / (stem + ".bin"), bins, check)
        write_or_check(directory / (stem + ".mdt.gz"), tables.table_text(kind, spec), check, compressed=True)


if __name__ == "__main__":
    main()
