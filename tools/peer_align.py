#!/usr/bin/env python3
"""Speed of the kernel's score-only fill beside parasail and other aligners.

Times parasail (Debian python3-parasail: nw_scan_16/32 and
nw_striped_16/32 for the global, sw_scan_16/32 and sw_striped_16/32 for
the local mode), and needle and water (Debian package emboss, whole runs)
when installed, on random protein pairs of 300, 1,000 and 5,000 residues
(the second sequence a copy of the first with a third of its positions
replaced, as bench/alignment_bench makes them). In the same run,
tools/verify/peer_align_driver.cpp (built here against the static library
of a build tree) times score-only calls of the kernel on the same pairs
with BLOSUM62 (trvlib/blosum62.sim.mat), with its SIMD lanes (16-bit
integer lanes here: the scores and gap costs are small integers) and with
the scalar column fill, checks that its score equals parasail's, and the
script prints cells per second and the ratio of our time to parasail's.
Both sides start from the two sequences inside the timed region: parasail
builds its query profile in each call, the driver builds the kernel's
position-position matrix in each timed run. Every figure is the median of
--repeat runs with the least and the most beside it; pin the script to
one core with taskset. A missing peer is reported as a skip.

Gap conventions: needle, water and parasail charge open + (k - 1) * extend
for a gap of k; the kernel charges g_o + k * g_e. The script first checks
on a hand case that parasail's open 10, extend 1 is the kernel's g_o = -9,
g_e = -1 (needle's and water's 10 and 0.5 are g_o = -9.5, g_e = -0.5).
The kernel reads a position-position matrix (4 bytes a cell), which the
driver fills from the sequences inside the timed region.

Usage: tools/peer_align.py [--build BUILD_DIR] [--sizes 300 1000 5000] [--repeat 5]
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "verify"))
from verify_common import ROOT, build_driver  # noqa: E402

AMINO = "ARNDCQEGHILKMFPSTWYV"


def make_pair(n, seed):
    rng = random.Random(seed)
    a = "".join(rng.choice(AMINO) for _ in range(n))
    b = "".join(rng.choice(AMINO) if rng.randrange(3) == 0 else c for c in a)
    return a, b


def check_parasail_gaps(parasail):
    # "AAAA" against "AA": BLOSUM62 A-A is 4, so two pairs and a gap of two
    # score 8 - (open + extend) = 8 - 11 = -3 under open 10, extend 1,
    # which is the kernel's 8 + g_o + 2 g_e with g_o = -9, g_e = -1.
    score = parasail.nw_scan_32("AAAA", "AA", 10, 1, parasail.blosum62).score
    if score != -3:
        raise SystemExit(f"parasail gap convention not as expected: score {score}, expected -3")


def spread(times):
    return statistics.median(times), min(times), max(times)


def time_program(program, a_file, b_file, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run([program, "-asequence", a_file, "-bsequence", b_file, "-gapopen", "10",
                        "-gapextend", "0.5", "-outfile", os.devnull, "-auto"], check=True)
        times.append(time.perf_counter() - start)
    return spread(times)


def time_call(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return spread(times)


def rate(cells, timing):
    median, least, most = timing
    return f"{cells / median / 1e6:10.1f} M cells/s (median {median:.4f} s, {least:.4f}..{most:.4f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build tree with libtarvesse_static.a")
    parser.add_argument("--sizes", type=int, nargs="+", default=[300, 1000, 5000])
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    try:
        import parasail
    except ImportError:
        parasail = None
    if parasail:
        check_parasail_gaps(parasail)
    else:
        print("parasail: skipped (python3-parasail is not installed)")
    for program in ("needle", "water"):
        if not shutil.which(program):
            print(f"{program}: skipped (emboss is not installed)")

    with tempfile.TemporaryDirectory() as work:
        driver = build_driver(args.build, work, "peer_align_driver.cpp", hdf5=True)
        pairs = [make_pair(n, n) for n in args.sizes]
        pair_file = os.path.join(work, "pairs.txt")
        with open(pair_file, "w") as f:
            for a, b in pairs:
                f.write(f"{a}\n{b}\n")
        out = subprocess.run([str(driver), str(ROOT / "trvlib" / "blosum62.sim.mat"), pair_file, str(args.repeat)],
                             check=True, capture_output=True, text=True).stdout.split("\n")
        ours = {}
        for line in out:
            if line.strip():
                mode, l1, _, score, *times = line.split()
                times = [float(t) for t in times]
                ours[(mode, int(l1))] = (float(score), tuple(times[:3]), tuple(times[3:]))

        for n, (a, b) in zip(args.sizes, pairs):
            cells = n * n
            a_file, b_file = os.path.join(work, "a.fa"), os.path.join(work, "b.fa")
            with open(a_file, "w") as f:
                f.write(f">a\n{a}\n")
            with open(b_file, "w") as f:
                f.write(f">b\n{b}\n")
            for program in ("needle", "water"):
                if shutil.which(program):
                    timing = time_program(program, a_file, b_file, args.repeat)
                    print(f"{n:6d} x {n:<6d} {program + ' (whole run)':30s} {rate(cells, timing)}")
            for mode, names in (("global", ("nw_scan_16", "nw_scan_32", "nw_striped_16", "nw_striped_32")),
                                ("local", ("sw_scan_16", "sw_scan_32", "sw_striped_16", "sw_striped_32"))):
                score, lanes, scalar = ours[(mode, n)]
                print(f"{n:6d} x {n:<6d} {'kernel ' + mode + ', SIMD lanes':30s} {rate(cells, lanes)}"
                      f"   score {score:.0f}")
                print(f"{n:6d} x {n:<6d} {'kernel ' + mode + ', scalar fill':30s} {rate(cells, scalar)}"
                      f"   lanes {scalar[0] / lanes[0]:.2f} times faster")
                if not parasail:
                    continue
                for name in names:
                    function = getattr(parasail, name)
                    result = function(a, b, 10, 1, parasail.blosum62)
                    timing = time_call(lambda: function(a, b, 10, 1, parasail.blosum62), args.repeat)
                    agree = "same score" if result.score == score else f"SCORE DIFFERS: {result.score}"
                    if getattr(result, "saturated", False):
                        agree = "saturated (16-bit lanes overflowed; the score is not comparable)"
                    print(f"{n:6d} x {n:<6d} {'parasail ' + name:30s} {rate(cells, timing)}"
                          f"   ours/parasail time {lanes[0] / timing[0]:.2f}   {agree}")


if __name__ == "__main__":
    main()
