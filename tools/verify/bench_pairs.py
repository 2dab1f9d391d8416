#!/usr/bin/python3
"""Developer benchmark (not run in CI, not a gate): time per build of our
dynamic non-bonded pair list against MDAnalysis self_capped_distance.

On protein-like synthetic systems of 1k, 5k, 20k, 50k and 100k atoms
(parallel helices about 10 A apart, 8 atoms per residue, about 0.05 atoms
per cubic angstrom), full selection, no exclusions, the whole residue span
and shells of 4 and 7.9 A, the program tools/verify/pairs_cloud.cpp (built
here against the static library of a build tree, which should be a
Release build) times routine 1 (double loop) and routine 2 (cell sorting)
per first build: each into a new, empty list that it grows, as the peer
returns new arrays on every call. The rebuild of a list that has grown
already (what a simulation's updates cost) is printed beside it. The peer
builds the same list, each pair i < j within the shell once, without
distances: self_capped_distance(xyz, max_cutoff=shell,
return_distances=False), no periodic box, default method. (capped_distance
of the cloud with itself finds every pair twice, adds the self pairs and
returns distances: more work than ours.) Both sides are timed in process:
the processor time of the process per call, median of at least three
calls, the whole script pinned to one core (--core); the spread (least and
most) of routine 2 and of the peer is printed below each table.

It prints the pair counts of both sides (they must be equal: all atoms
within the shell, d < shell for us and d <= shell for the peer, which no
pair of these clouds sits on), the times, the ratio
time(ours, routine 2, first build) / time(peer), the crossover between
routines 1 and 2 (first builds), and the exponents of routine 2 fitted on
log time against log atoms from 1k to 100k, of the rebuild (the project
aims at 1.1 or less) and of the first build.

  tools/verify/bench_pairs.py [--build BUILD_DIR] [--core K] [--sizes 1000,5000,...]
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

import pairs_common as pc

SIZES = [1000, 5000, 20000, 50000, 100000]
SHELLS = [4.0, 7.9]


def repeats_for(routine, n):
    """Enough repeats for a stable median (at least three), few for the
    quadratic loop."""
    if routine == 1:
        return max(3, min(5, int(2.0e9 / (n * n))))
    return 9 if n > 20000 else 15


def time_peer(fn, repeats):
    """((median, least, most) processor seconds of the process per call,
    the last result)."""
    seconds = []
    result = None
    for _ in range(repeats):
        t0 = time.process_time()
        result = fn()
        seconds.append(time.process_time() - t0)
    return (statistics.median(seconds), min(seconds), max(seconds)), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    pc.add_build_argument(parser)
    parser.add_argument("--core", type=int, default=7, help="core the script and our program are pinned to")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)), help="atom counts, comma-separated")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    distances = pc.mdanalysis()
    if distances is None:
        return 0
    os.sched_setaffinity(0, {args.core})
    print(f"processor time, core {args.core}; load average {os.getloadavg()[0]:.1f}")

    ok = True
    with pc.scratch_with_driver(args.build) as (tmp, driver):
        for shell in SHELLS:
            print(f"shell {shell} A (first builds; rebuild: a grown list)")
            print(f"{'atoms':>7s} {'pairs':>9s} {'routine 1 s':>12s} {'routine 2 s':>12s} {'rebuild 2 s':>12s} "
                  f"{'self_capped s':>13s} {'r2/self':>8s}")
            r1_times, r2_times, rebuilds, spreads = [], [], [], []
            for n in sizes:
                xyz, residue = pc.packed_helices(n)
                cloud = f"{tmp}/cloud"
                pc.write_cloud(cloud, xyz, residue, shell)
                np1, (t1, _, _, _), _ = pc.run_ours(driver, cloud, 1, repeats_for(1, n))
                np2, r2, _ = pc.run_ours(driver, cloud, 2, repeats_for(2, n))
                peer, _ = time_peer(lambda: distances.self_capped_distance(
                    xyz, max_cutoff=shell, return_distances=False), repeats_for(2, n))
                # The count, untimed: the pairs strictly within the shell.
                _, dist = distances.self_capped_distance(xyz, max_cutoff=shell, return_distances=True)
                npeer = int(np.count_nonzero(dist < shell))
                t2, ts = r2[0], peer[0]
                spreads.append((n, r2, peer))
                if not np1 == np2 == npeer:
                    ok = False
                    print(f"  pair counts differ: routine 1 {np1}, routine 2 {np2}, peer {npeer}")
                r1_times.append(t1)
                r2_times.append(t2)
                rebuilds.append(r2[3])
                print(f"{n:7d} {np2:9d} {t1:12.4e} {t2:12.4e} {r2[3]:12.4e} {ts:13.4e} {t2 / ts:8.3f}")
            for n, r2, peer in spreads:
                print(f"  {n} atoms: routine 2 {r2[1]:.4e}..{r2[2]:.4e} s, self_capped {peer[1]:.4e}..{peer[2]:.4e} s")
            faster = [n for n, a, b in zip(sizes, r1_times, r2_times) if b < a]
            print(f"  crossover: routine 2 faster than routine 1 from {faster[0] if faster else 'none'} of "
                  f"{', '.join(map(str, sizes))} atoms")
            if len(sizes) > 1:
                slope = [np.polyfit(np.log(sizes), np.log(t), 1)[0] for t in (rebuilds, r2_times)]
                print(f"  routine 2 fitted exponent {sizes[0]}..{sizes[-1]} atoms: rebuild {slope[0]:.3f}"
                      f" (aim <= 1.1), first build {slope[1]:.3f}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
