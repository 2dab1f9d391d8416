#!/usr/bin/python3
"""Developer check (not run in CI): our dynamic non-bonded pair list against
the pairs within the contact shell found by MDAnalysis capped_distance.

For seeded random clouds of 200 to 2000 atoms at protein density (about
0.05 atoms per cubic angstrom), in residues of 8 consecutive atoms, the
program tools/verify/pairs_cloud.cpp (built here against the static
library of a build tree) builds the pair list of all atoms with routine 1
(double loop over the residue window) and routine 2 (cell sorting). The
peer takes every pair within the shell from capped_distance (no periodic
box), then removes the excluded pairs (atoms 1-2, 1-3 and 1-4 apart along
the atom order, as a chain's topology would give) and the pairs outside
the residue span, and drops those at exactly the shell (capped_distance
keeps d <= shell, the list d < shell). The two sets must be equal; a pair
in one set only whose distance lies within 1e-5 relative of the shell is a
rounding tie (the list tests in single precision) and is counted apart.

It prints, per cloud, shell, span and routine, the number of pairs on
each side, the pairs missing on each side and the ties, and exits 1 on a
real difference. It skips (exit 0) when MDAnalysis is not installed
(apt-get install python3-mdanalysis).

  tools/verify/pairs_vs_mdanalysis.py [--build BUILD_DIR]
"""

import argparse
import sys

import numpy as np

import pairs_common as pc

SIZES_SEEDS = [(200, 1), (500, 2), (1000, 3), (2000, 4), (2000, 5)]
SHELLS = [4.0, 6.0, 8.0]
SPANS = [(0, 1000000), (1, 1000000), (2, 5), (0, 0)]
ROUTINES = [1, 2]
TIE = 1.0e-5


def chain_exclusions(n):
    """1-based (i, i + 1), (i, i + 2), (i, i + 3): the 1-2, 1-3 and 1-4
    pairs of an unbranched chain."""
    return [(i, i + d) for d in (1, 2, 3) for i in range(1, n - d + 1)]


def reference(distances, xyz, residue, shell, span, excluded):
    """The peer's set of 1-based pairs (i, j), i < j."""
    idx, dist = pc.peer_pairs(distances, xyz, shell)
    dres = np.abs(residue[idx[:, 0]] - residue[idx[:, 1]])
    keep = (dres >= span[0]) & (dres <= span[1]) & (dist < shell)
    pairs = set(map(tuple, (idx[keep] + 1).tolist())) - set(excluded)
    return pairs


def distance(xyz, i, j):
    return float(np.linalg.norm(xyz[i - 1].astype(np.float64) - xyz[j - 1].astype(np.float64)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    pc.add_build_argument(parser)
    args = parser.parse_args()
    distances = pc.mdanalysis()
    if distances is None:
        return 0

    ok = True
    with pc.scratch_with_driver(args.build) as (tmp, driver):
        for n, seed in SIZES_SEEDS:
            xyz, residue = pc.random_cloud(n, seed)
            excluded = chain_exclusions(n)
            for shell in SHELLS:
                for span in SPANS:
                    cloud = f"{tmp}/cloud"
                    pc.write_cloud(cloud, xyz, residue, shell, span, excluded)
                    theirs = reference(distances, xyz, residue, shell, span, excluded)
                    for routine in ROUTINES:
                        _, _, ours = pc.run_ours(driver, cloud, routine, 1, f"{tmp}/pairs")
                        only_ours, only_theirs = ours - theirs, theirs - ours
                        ties = [p for p in only_ours | only_theirs
                                if abs(distance(xyz, *p) - shell) <= TIE * shell]
                        real = len(only_ours) + len(only_theirs) - len(ties)
                        print(f"n {n:5d} seed {seed} shell {shell:4.1f} span {span[0]}-{span[1]:<7d} "
                              f"routine {routine}: ours {len(ours):6d} peer {len(theirs):6d} "
                              f"only ours {len(only_ours)} only peer {len(only_theirs)} ties {len(ties)}")
                        if real:
                            ok = False
                            worst = sorted((only_ours | only_theirs) - set(ties))[:5]
                            print("  differ: " + ", ".join(f"{i}-{j} ({distance(xyz, i, j):.6f} A)"
                                                           for i, j in worst))
    print("pair sets agree" if ok else "pair sets DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
