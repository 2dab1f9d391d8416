#!/usr/bin/python3
"""Developer benchmark (not run in CI, not a gate): time per rebuild of our
dynamic non-bonded pair list against MDAnalysis capped_distance.

On protein-like synthetic systems of 1k, 5k, 20k, 50k and 100k atoms
(parallel helices about 10 A apart, 8 atoms per residue, about 0.05 atoms
per cubic angstrom), full selection, no exclusions, the whole residue span
and shells of 4 and 7.9 A, the program tools/verify/pairs_cloud.cpp (built
here against the static library of a build tree, which should be a
Release build) times routine 1 (double loop) and routine 2 (cell sorting)
per rebuild (median CPU time of several, after one rebuild that grows the
list). The peer times the same clouds through MDAnalysis capped_distance
and self_capped_distance (no periodic box, default method, median CPU time
of the calling thread over several calls). CPU times keep most of the
other load on a shared machine out of the figures; the spread (least and
most of the runs) of routine 2 and of capped_distance is printed below
each table.

It prints the pair counts of both sides (they must be equal: all atoms
within the shell, d < shell for us and d <= shell for the peer, which no
pair of these clouds sits on), the times, the ratios
time(ours, routine 2) / time(peer), the crossover between routines 1 and
2, and the exponent of routine 2 fitted on log time against log atoms from
1k to 100k (the project aims at 1.1 or less).

  tools/verify/bench_pairs.py [--build BUILD_DIR] [--sizes 1000,5000,...]
"""

import argparse
import statistics
import sys
import time

import numpy as np

import pairs_common as pc

SIZES = [1000, 5000, 20000, 50000, 100000]
SHELLS = [4.0, 7.9]


def repeats_for(routine, n):
    """Enough repeats for a stable median, few for the quadratic loop."""
    if routine == 1:
        return max(1, min(5, int(2.0e9 / (n * n))))
    return 9 if n > 20000 else 15


def time_peer(fn, repeats):
    """((median, least, most) CPU seconds of the thread, the last result)."""
    seconds = []
    result = None
    for _ in range(repeats):
        t0 = time.thread_time()
        result = fn()
        seconds.append(time.thread_time() - t0)
    return (statistics.median(seconds), min(seconds), max(seconds)), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    pc.add_build_argument(parser)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)), help="atom counts, comma-separated")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    distances = pc.mdanalysis()
    if distances is None:
        return 0

    ok = True
    with pc.scratch_with_driver(args.build) as (tmp, driver):
        for shell in SHELLS:
            print(f"shell {shell} A")
            print(f"{'atoms':>7s} {'pairs':>9s} {'routine 1 s':>12s} {'routine 2 s':>12s} {'capped s':>10s} "
                  f"{'self_capped s':>13s} {'r2/capped':>9s} {'r2/self':>8s}")
            r1_times, r2_times, spreads = [], [], []
            for n in sizes:
                xyz, residue = pc.packed_helices(n)
                cloud = f"{tmp}/cloud"
                pc.write_cloud(cloud, xyz, residue, shell)
                np1, (t1, _, _), _ = pc.run_ours(driver, cloud, 1, repeats_for(1, n))
                np2, r2, _ = pc.run_ours(driver, cloud, 2, repeats_for(2, n))
                reps = repeats_for(2, n)
                capped, (idx, dist) = time_peer(lambda: distances.capped_distance(
                    xyz, xyz, max_cutoff=shell, return_distances=True), reps)
                (ts, _, _), (sidx, _) = time_peer(lambda: distances.self_capped_distance(
                    xyz, max_cutoff=shell, return_distances=True), reps)
                t2, tc = r2[0], capped[0]
                spreads.append((n, r2, capped))
                peer = int(np.count_nonzero((idx[:, 0] < idx[:, 1]) & (dist < shell)))
                if not np1 == np2 == peer:
                    ok = False
                    print(f"  pair counts differ: routine 1 {np1}, routine 2 {np2}, peer {peer} "
                          f"(self_capped {len(sidx)})")
                r1_times.append(t1)
                r2_times.append(t2)
                print(f"{n:7d} {np2:9d} {t1:12.4e} {t2:12.4e} {tc:10.4e} {ts:13.4e} {t2 / tc:9.3f} {t2 / ts:8.3f}")
            for n, r2, capped in spreads:
                print(f"  {n} atoms: routine 2 {r2[1]:.4e}..{r2[2]:.4e} s, capped {capped[1]:.4e}..{capped[2]:.4e} s")
            faster = [n for n, a, b in zip(sizes, r1_times, r2_times) if b < a]
            print(f"  crossover: routine 2 faster than routine 1 from {faster[0] if faster else 'none'} of "
                  f"{', '.join(map(str, sizes))} atoms")
            if len(sizes) > 1:
                slope = np.polyfit(np.log(sizes), np.log(r2_times), 1)[0]
                print(f"  routine 2 fitted exponent {sizes[0]}..{sizes[-1]} atoms: {slope:.3f}"
                      f" (aim <= 1.1)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
