#!/usr/bin/env python3
"""Writes trvlib/gonnet.sim.mat and trvlib/as1.sim.mat, the two residue-
residue similarity matrices of the consensus alignment command, which opens
them by fixed names ("$(LIB)/as1.sim.mat", "$(LIB)/gonnet.sim.mat"; no
libs.lib key).

Both are on one scale, tenths of log10 odds times 100, so that they suit
the command's fixed gap grid (introduction -600 to 0, extension -600 to
-50, a gap of k positions costing introduction + k x extension): an
identity scores a few hundred.

gonnet.sim.mat: G. H. Gonnet, M. A. Cohen & S. A. Benner, "Exhaustive
matching of the entire protein sequence database", Science 256, 1443-1445
(1992), Figure 2 (the PAM 250 matrix in tenths of log10 odds), times 100.

as1.sim.mat: BLOSUM62 (S. Henikoff & J. G. Henikoff, Proc. Natl. Acad.
Sci. USA 89, 10915-10919, 1992), taken from the table of
tools/make_blosum62.py, converted from half-bits to tenths of log10 odds
(10 log10(2) / 2 = 1.505) and times 100, rounded half away from zero.

Layout (residue-residue matrix reader): the header line "#SIMILARITY",
comment lines, a line of one-letter codes written together, then one line
of values per code in code order. The reader fills the gap row and column.

Run from the repository root:  python3 tools/make_consensus_matrices.py
(--check compares the files with what the generator writes)
"""

import decimal
import sys

import make_blosum62
from trvlib_common import STANDARD_CODES, trvlib_path, write_or_check

# Gonnet, Cohen & Benner 1992, Figure 2, rows and columns in the order of
# STANDARD_CODES.
GONNET = """
A   2.4   0.5  -0.3   0.0  -2.3   0.5  -0.8  -0.8  -0.4  -1.2  -0.7  -0.3   0.3  -0.2  -0.6   1.1   0.6   0.1  -3.6  -2.2
C   0.5  11.5  -3.2  -3.0  -0.8  -2.0  -1.3  -1.1  -2.8  -1.5  -0.9  -1.8  -3.1  -2.4  -2.2   0.1  -0.5   0.0  -1.0  -0.5
D  -0.3  -3.2   4.7   2.7  -4.5   0.1   0.4  -3.8   0.5  -4.0  -3.0   2.2  -0.7   0.9  -0.3   0.5   0.0  -2.9  -5.2  -2.8
E   0.0  -3.0   2.7   3.6  -3.9  -0.8   0.4  -2.7   1.2  -2.8  -2.0   0.9  -0.5   1.7   0.4   0.2  -0.1  -1.9  -4.3  -2.7
F  -2.3  -0.8  -4.5  -3.9   7.0  -5.2  -0.1   1.0  -3.3   2.0   1.6  -3.1  -3.8  -2.6  -3.2  -2.8  -2.2   0.1   3.6   5.1
G   0.5  -2.0   0.1  -0.8  -5.2   6.6  -1.4  -4.5  -1.1  -4.4  -3.5   0.4  -1.6  -1.0  -1.0   0.4  -1.1  -3.3  -4.0  -4.0
H  -0.8  -1.3   0.4   0.4  -0.1  -1.4   6.0  -2.2   0.6  -1.9  -1.3   1.2  -1.1   1.2   0.6  -0.2  -0.3  -2.0  -0.8   2.2
I  -0.8  -1.1  -3.8  -2.7   1.0  -4.5  -2.2   4.0  -2.1   2.8   2.5  -2.8  -2.6  -1.9  -2.4  -1.8  -0.6   3.1  -1.8  -0.7
K  -0.4  -2.8   0.5   1.2  -3.3  -1.1   0.6  -2.1   3.2  -2.1  -1.4   0.8  -0.6   1.5   2.7   0.1   0.1  -1.7  -3.5  -2.1
L  -1.2  -1.5  -4.0  -2.8   2.0  -4.4  -1.9   2.8  -2.1   4.0   2.8  -3.0  -2.3  -1.6  -2.2  -2.1  -1.3   1.8  -0.7   0.0
M  -0.7  -0.9  -3.0  -2.0   1.6  -3.5  -1.3   2.5  -1.4   2.8   4.3  -2.2  -2.4  -1.0  -1.7  -1.4  -0.6   1.6  -1.0  -0.2
N  -0.3  -1.8   2.2   0.9  -3.1   0.4   1.2  -2.8   0.8  -3.0  -2.2   3.8  -0.9   0.7   0.3   0.9   0.5  -2.2  -3.6  -1.4
P   0.3  -3.1  -0.7  -0.5  -3.8  -1.6  -1.1  -2.6  -0.6  -2.3  -2.4  -0.9   7.6  -0.2  -0.9   0.4   0.1  -1.8  -5.0  -3.1
Q  -0.2  -2.4   0.9   1.7  -2.6  -1.0   1.2  -1.9   1.5  -1.6  -1.0   0.7  -0.2   2.7   1.5   0.2   0.0  -1.5  -2.7  -1.7
R  -0.6  -2.2  -0.3   0.4  -3.2  -1.0   0.6  -2.4   2.7  -2.2  -1.7   0.3  -0.9   1.5   4.7  -0.2  -0.2  -2.0  -1.6  -1.8
S   1.1   0.1   0.5   0.2  -2.8   0.4  -0.2  -1.8   0.1  -2.1  -1.4   0.9   0.4   0.2  -0.2   2.2   1.5  -1.0  -3.3  -1.9
T   0.6  -0.5   0.0  -0.1  -2.2  -1.1  -0.3  -0.6   0.1  -1.3  -0.6   0.5   0.1   0.0  -0.2   1.5   2.5   0.0  -3.5  -1.9
V   0.1   0.0  -2.9  -1.9   0.1  -3.3  -2.0   3.1  -1.7   1.8   1.6  -2.2  -1.8  -1.5  -2.0  -1.0   0.0   3.4  -2.6  -1.1
W  -3.6  -1.0  -5.2  -4.3   3.6  -4.0  -0.8  -1.8  -3.5  -0.7  -1.0  -3.6  -5.0  -2.7  -1.6  -3.3  -3.5  -2.6  14.2   4.1
Y  -2.2  -0.5  -2.8  -2.7   5.1  -4.0   2.2  -0.7  -2.1   0.0  -0.2  -1.4  -3.1  -1.7  -1.8  -1.9  -1.9  -1.1   4.1   7.8
"""

HALF_BITS_TO_TENTHS_LOG10 = decimal.Decimal("1.505")


def gonnet():
    rows = [line.split() for line in GONNET.strip().splitlines()]
    assert "".join(r[0] for r in rows) == STANDARD_CODES
    m = {(a, STANDARD_CODES[j]): int(decimal.Decimal(v) * 100) for a, *values in rows for j, v in enumerate(values)}
    assert all(m[a, b] == m[b, a] for a in STANDARD_CODES for b in STANDARD_CODES), "the matrix is symmetric"
    return m


def as1():
    blosum = make_blosum62.matrix()
    m = {}
    for key, v in blosum.items():
        m[key] = int((v * HALF_BITS_TO_TENTHS_LOG10 * 100).quantize(decimal.Decimal(1), decimal.ROUND_HALF_UP))
    return m


def text(m, comment):
    lines = ["#SIMILARITY\n", comment, STANDARD_CODES + "\n"]
    lines += [" ".join("%5d" % m[a, b] for b in STANDARD_CODES) + "\n" for a in STANDARD_CODES]
    return "".join(lines)


def main():
    check = "--check" in sys.argv[1:]
    write_or_check(trvlib_path("gonnet.sim.mat"), text(gonnet(), """\
# Gonnet, Cohen & Benner (Science 256:1443, 1992), Figure 2, in tenths of
# log10 odds times 100: matrix 2 of the consensus alignment. Generated by
# tools/make_consensus_matrices.py; edit the generator, not this file.
"""), check)
    write_or_check(trvlib_path("as1.sim.mat"), text(as1(), """\
# BLOSUM62 (Henikoff & Henikoff, PNAS 89:10915, 1992) in tenths of log10
# odds (half-bits x 1.505) times 100: matrix 1 of the consensus alignment.
# Generated by tools/make_consensus_matrices.py; edit the generator, not
# this file.
"""), check)


if __name__ == "__main__":
    main()
