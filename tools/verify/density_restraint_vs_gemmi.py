#!/usr/bin/env python3
"""Developer timing (not run in CI): the set-up of the density restraint
(allocate_em: the GAUSS model density of all atoms on the map's grid) of
bench/density_restraint_bench beside gemmi's density calculator
(python3-gemmi, DensityCalculatorX) on the same 5,000 atoms and grids
(64^3, 128^3 and 256^3 points of 1.5 A, resolution 5 A, blur 8 pi^2 sigma^2
with sigma = 0.4246609 * resolution), in one run. No packaged program
computes the restraint itself, so gemmi's calculator is an order-of-
magnitude reference for the kernel pass; the ratio gemmi / library is
printed (above 1: the library is faster). The densities themselves are
compared in em_maps_vs_peers.py. Also prints the benchmark's
density_forces and LCCF figures. Times are CPU times.

    /usr/bin/python3 tools/verify/density_restraint_vs_gemmi.py BENCH_BUILD_DIR
"""
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time

try:
    import gemmi
    import numpy as np
except ImportError as missing:
    print(f"SKIP: {missing.name} is not installed (python3-gemmi, python3-numpy)")
    sys.exit(0)

SIGMA_FACTOR = 0.4246609
VOXEL, RESOLUTION = 1.5, 5.0


def gemmi_density(model, n):
    dc = gemmi.DensityCalculatorX()
    dc.d_min = RESOLUTION
    dc.grid.set_unit_cell(gemmi.UnitCell(n * VOXEL, n * VOXEL, n * VOXEL, 90, 90, 90))
    dc.grid.spacegroup = gemmi.SpaceGroup("P 1")
    dc.grid.set_size(n, n, n)
    dc.blur = 8 * math.pi ** 2 * (SIGMA_FACTOR * RESOLUTION) ** 2
    dc.add_model_density_to_grid(model)
    return dc


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = pathlib.Path(sys.argv[1]) / "bench" / "density_restraint_bench"
    if not bench.exists():
        sys.exit(f"{bench} not found: configure with -DTRV_BUILD_BENCH=ON and build density_restraint_bench")
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run([str(bench), "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], check=True, capture_output=True,
                             text=True, env=dict(os.environ, TRV_EM_BENCH_DIR=work)).stdout
        median = {b["run_name"]: b["cpu_time"] / 1000.0 for b in json.loads(out)["benchmarks"]
                  if b.get("aggregate_name") == "median"}
        print("density_forces with derivatives, 96^3 map (CPU seconds per evaluation, median; loaded machine):")
        for n in (1000, 5000, 20000):
            t = median["DensityForces/%d" % n]
            print("  %5d atoms: %.4f s (%.1f evaluations/s, %.2f us per atom)" % (n, t, 1 / t, 1e6 * t / n))
        print("LCCF evaluation, 5,000 atoms:", ", ".join("%d^3 %.4f s" % (n, median["LccfEvaluation/%d" % n])
                                                         for n in (64, 128, 256)))
        print("Set-up (allocate_em), 5,000 atoms, beside gemmi's density calculator:")
        for n in (64, 128, 256):
            st = gemmi.read_structure(os.path.join(work, "restraint_5000_%d.pdb" % n))
            times = []
            for _ in range(3):
                t0 = time.process_time()
                dc = gemmi_density(st[0], n)
                times.append(time.process_time() - t0)
            ours = median["SetUp/%d" % n]
            print("  %3d^3: library %.4f s, gemmi %.4f s (ratio %.2f)" % (n, ours, min(times), min(times) / ours))


if __name__ == "__main__":
    main()
