#!/usr/bin/env python3
"""Speed of other aligners on the pairs of bench/alignment_bench.

Times needle and water (Debian package emboss) and the SIMD scan of
parasail (python3-parasail) on random protein pairs of 300, 1,000 and 5,000
residues, the second sequence a copy of the first with a third of its
positions replaced, as the benchmark makes them, and prints cells per
second to set beside the benchmark's counters. Developer tool: nothing in
the build or the tests needs it. The score check against needle and water
is the test AlignLingp.ScoresEqualThoseOfNeedleAndWater.

Gap conventions: needle, water and parasail charge open + (k - 1) * extend
for a gap of k; the kernel charges g_o + k * g_e. The script first checks
on a hand case that parasail's open 10, extend 1 is the kernel's g_o = -9,
g_e = -1 (needle's and water's 10 and 0.5 are g_o = -9.5, g_e = -0.5).

Usage: tools/peer_align.py [--sizes 300 1000 5000] [--repeat 3]
"""

import argparse
import os
import random
import shutil
import subprocess
import tempfile
import time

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


def time_program(program, a_file, b_file, repeat):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run([program, "-asequence", a_file, "-bsequence", b_file, "-gapopen", "10",
                        "-gapextend", "0.5", "-outfile", os.devnull, "-auto"], check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def time_call(function, repeat):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[300, 1000, 5000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    try:
        import parasail
    except ImportError:
        parasail = None
    if parasail:
        check_parasail_gaps(parasail)

    with tempfile.TemporaryDirectory() as work:
        for n in args.sizes:
            a, b = make_pair(n, n)
            cells = n * n
            a_file, b_file = os.path.join(work, "a.fa"), os.path.join(work, "b.fa")
            with open(a_file, "w") as f:
                f.write(f">a\n{a}\n")
            with open(b_file, "w") as f:
                f.write(f">b\n{b}\n")
            rows = []
            for program in ("needle", "water"):
                if shutil.which(program):
                    rows.append((f"{program} (whole run)", time_program(program, a_file, b_file, args.repeat)))
            if parasail:
                for name in ("nw_scan_32", "nw_trace_scan_32", "sw_trace_scan_32"):
                    function = getattr(parasail, name)
                    rows.append((f"parasail {name}",
                                 time_call(lambda: function(a, b, 10, 1, parasail.blosum62), args.repeat)))
            for label, seconds in rows:
                print(f"{n:6d} x {n:<6d} {label:32s} {cells / seconds / 1e6:10.1f} M cells/s")


if __name__ == "__main__":
    main()
