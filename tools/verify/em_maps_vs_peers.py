#!/usr/bin/env python3
"""Developer timing (not run in CI): reading the MRC maps of bench/em_maps_bench
with python3-mrcfile and python3-gemmi, beside the benchmark's own reading,
in one run.

Runs build-bench/bench/em_maps_bench with TRV_EM_BENCH_DIR set to a temporary
directory (which keeps its maps map_64.mrc, map_128.mrc and map_256.mrc),
then times mrcfile.open(...).data and gemmi.read_ccp4_map on each map (best
of 5), checks that both see the values the benchmark wrote (the grid
transposed to (z, y, x) for mrcfile), and prints the library's MiB/s for
ReadMrc with filter NONE (which also writes the copy EM_map.MRC and sums
the squares, so the ratios are conservative) and the ratios peer time /
library time.

    /usr/bin/python3 tools/verify/em_maps_vs_peers.py BENCH_BUILD_DIR
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import gemmi
import mrcfile
import numpy as np


def best_of(f, n=5):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = pathlib.Path(sys.argv[1]) / "bench" / "em_maps_bench"
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run([str(bench), "--benchmark_format=json", "--benchmark_filter=ReadMrc/.*/0"],
                             check=True, capture_output=True, text=True,
                             env=dict(os.environ, TRV_EM_BENCH_DIR=work)).stdout
        ours = {int(b["name"].split("/")[1]): b["real_time"] / 1000.0 for b in json.loads(out)["benchmarks"]}
        for n in sorted(ours):
            path = os.path.join(work, "map_%d.mrc" % n)
            with mrcfile.open(path, permissive=True) as m:
                data = np.array(m.data)
            g = gemmi.read_ccp4_map(path)
            same = np.allclose(np.array(g.grid, copy=False), data.transpose(2, 1, 0)) if data.ndim == 3 else False
            t_mrc = best_of(lambda: np.array(mrcfile.open(path, permissive=True).data))
            t_gemmi = best_of(lambda: gemmi.read_ccp4_map(path))
            print("%3d^3: library %.4f s, mrcfile %.4f s (ratio %.2f), gemmi %.4f s (ratio %.2f), peers agree: %s"
                  % (n, ours[n], t_mrc, t_mrc / ours[n], t_gemmi, t_gemmi / ours[n], same))


if __name__ == "__main__":
    main()
