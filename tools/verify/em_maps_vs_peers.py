#!/usr/bin/env python3
"""Developer check and timing (not run in CI): the library's EM maps beside
python3-mrcfile and python3-gemmi.

Checks (each prints PASS/FAIL and the figures):
- mrcfile.validate on a map the library wrote (only the warnings about the
  fields the library leaves 0 are expected); mrcfile.open(...).data equals
  the written grid transposed to (z, y, x), and gemmi sees the same values.
- Maps written by mrcfile little- and big-endian ('<f4', '>f4') with an
  origin, read by the library (trv_density_read through em_maps_driver):
  same counts, voxel size and origin, and the copy EM_map.MRC it writes
  holds the same values; gemmi's statistics (mean, rms) of the map agree
  with the library's grid_sqr_sum (rms^2 * N, single-precision sum).
- The GAUSS model density of 1tii (pymol-data) correlates with gemmi's
  density of the same atoms (DensityCalculatorX, blur 8 pi^2 sigma^2,
  sigma = 0.4246609 * resolution) on the same grid.

Timing, in one run: bench/em_maps_bench (with TRV_EM_BENCH_DIR set, which
keeps its maps and atoms) beside mrcfile and gemmi reading the same maps
(best of 5), and gemmi's density calculator on the benchmark's 10,000
atoms at the same spacings (best of 3), with ratios peer time / library
time (above 1: the library is faster).

    /usr/bin/python3 tools/verify/em_maps_vs_peers.py BENCH_BUILD_DIR

BENCH_BUILD_DIR: a Release build with -DTRV_BUILD_BENCH=ON in which
em_maps_bench and libtarvesse_static.a are built.
"""
import contextlib
import io
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import warnings

try:
    import gemmi
    import mrcfile
    import numpy as np
except ImportError as missing:
    print(f"SKIP: {missing.name} is not installed (python3-gemmi, python3-mrcfile, python3-numpy)")
    sys.exit(0)

import verify_common
from verify_common import ROOT

SIGMA_FACTOR = 0.4246609
ONE_TII = pathlib.Path("/usr/share/pymol/data/demo/1tii.pdb")
failures = []
DRIVER_ENV = dict(os.environ, LIBS_LIB10v6=str(ROOT / "trvlib" / "libs.lib"), ROZOVEDAVO10v6=str(ROOT))


def report(ok, what):
    print(("PASS " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def best_of(f, n=5):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def blob_map(n):
    """The benchmark's map (em_maps_bench.cpp blob_map), in (x, y, z) order."""
    i = np.arange(n, dtype=np.float64)
    x, y, z = np.meshgrid(i, i, i, indexing="ij")

    def g(cx, cy, cz):
        return np.exp(-((x - cx * n) ** 2 + (y - cy * n) ** 2 + (z - cz * n) ** 2) / (0.02 * n * n))

    return (g(0.3, 0.4, 0.5) + g(0.6, 0.5, 0.4) + 0.5 * g(0.5, 0.7, 0.6)).astype(np.float32)


def gemmi_density(model, n, spacing, resolution):
    """gemmi's X-ray density of `model` on an n^3 P1 grid of the given spacing."""
    dc = gemmi.DensityCalculatorX()
    dc.d_min = resolution
    cell = gemmi.UnitCell(n * spacing, n * spacing, n * spacing, 90, 90, 90)
    dc.grid.set_unit_cell(cell)
    dc.grid.spacegroup = gemmi.SpaceGroup("P 1")
    dc.grid.set_size(n, n, n)
    sigma = SIGMA_FACTOR * resolution
    dc.blur = 8 * math.pi ** 2 * sigma ** 2
    dc.add_model_density_to_grid(model)
    return dc


def check_written_maps(work):
    """Library-written maps: mrcfile.validate, data layout, gemmi agreement."""
    path = os.path.join(work, "map_64.mrc")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = io.StringIO()
        with contextlib.redirect_stdout(text):
            valid = mrcfile.validate(path)
    lines = [l for l in text.getvalue().splitlines() if l.strip() and not l.startswith("Checking if")]
    print("mrcfile.validate(map_64.mrc) ->", valid, "; messages:", lines or "none",
          "; warnings:", [str(w.message) for w in caught] or "none")
    unexpected = [l for l in lines if not any(k in l.lower() for k in ("rms", "dmin", "dmax", "dmean", "exttyp",
                                                                            "nversion", "version"))]
    report(not unexpected, "mrcfile.validate finds nothing beyond the statistics and version fields left 0"
           + ("" if not unexpected else ": " + "; ".join(unexpected)))
    want = blob_map(64)
    with mrcfile.open(path, permissive=True) as m:
        data = np.array(m.data)
    report(data.shape == (64, 64, 64) and np.allclose(data, want.transpose(2, 1, 0), rtol=1e-6, atol=1e-7),
           "mrcfile data equal the written grid transposed to (z, y, x)")
    g = np.array(gemmi.read_ccp4_map(path).grid, copy=False)
    report(np.allclose(g, want, rtol=1e-6, atol=1e-7), "gemmi reads the written grid in (x, y, z)")


def check_peer_written_maps(driver, work):
    """Maps written by mrcfile in both byte orders, read by the library."""
    rng = np.random.default_rng(11)
    nx, ny, nz = 24, 20, 18
    data = rng.normal(1.0, 2.0, size=(nz, ny, nx)).astype(np.float32)  # (z, y, x)
    data[0, 0, :4] = [0.0, 1.0, 0.0, 1.0]
    for order in ("<f4", ">f4"):
        path = os.path.join(work, "peer%s.mrc" % ("_le" if order[0] == "<" else "_be"))
        with mrcfile.new(path, overwrite=True) as m:
            m.set_data(data.astype(order))
            m.voxel_size = 1.25
            m.header.origin = (3.5, -2.0, 10.25)
            m.update_header_stats()
        here = os.path.join(work, "read" + order[0].replace("<", "le").replace(">", "be"))
        os.makedirs(here, exist_ok=True)
        out = subprocess.run([str(driver), "read", path, "MRC"], check=True, capture_output=True, text=True,
                             cwd=here, env=DRIVER_ENV).stdout.split()
        counts = tuple(int(w) for w in out[:3])
        voxel, ox, oy, oz, sumsq = (float(w) for w in out[3:8])
        with mrcfile.open(os.path.join(here, "EM_map.MRC"), permissive=True) as copy:
            back = np.array(copy.data)
        report(counts == (nx, ny, nz) and abs(voxel - 1.25) < 1e-6 and (ox, oy, oz) == (3.5, -2.0, 10.25),
               "%s map by mrcfile: counts %s, voxel %.6g, origin (%g, %g, %g)" % (order, counts, voxel, ox, oy, oz))
        report(np.array_equal(back, data), "%s map by mrcfile: the library's copy holds the same values" % order)
        ccp4 = gemmi.read_ccp4_map(path)
        values = np.array(ccp4.grid, copy=False).astype(np.float64)
        mean, rms = values.mean(), math.sqrt((values ** 2).mean())
        expect = rms * rms * values.size
        report(abs(sumsq - expect) <= 1e-5 * expect,
               "%s map: gemmi mean %.6f rms %.6f -> sum of squares %.6f, library grid_sqr_sum %.6f"
               % (order, mean, rms, expect, sumsq))


def check_one_tii(driver, work):
    if not ONE_TII.exists():
        print("SKIP 1tii correlation:", ONE_TII, "not found (Debian package pymol-data)")
        return
    st = gemmi.read_structure(str(ONE_TII))
    st.remove_hydrogens()
    st.remove_ligands_and_waters()
    st.remove_alternative_conformations()
    pdb = os.path.join(work, "1tii_protein.pdb")
    st.write_pdb(pdb)
    xyz = np.array([[a.pos.x, a.pos.y, a.pos.z] for ch in st[0] for res in ch for a in res])
    for resolution, voxel in ((4.0, 1.0), (8.0, 2.0)):
        margin = 3 * SIGMA_FACTOR * resolution + 2 * voxel
        lo = np.floor(xyz.min(axis=0) - margin)
        n = int(math.ceil((xyz.max(axis=0) - lo + margin).max() / voxel))
        n += n % 2
        out = os.path.join(work, "1tii_%g.mrc" % resolution)
        took, natoms = subprocess.run([str(driver), "model", pdb, repr(resolution), repr(voxel), str(n),
                                       repr(lo[0]), repr(lo[1]), repr(lo[2]), "2", out],
                                      check=True, capture_output=True, text=True, cwd=work,
                                      env=DRIVER_ENV).stdout.split()
        with mrcfile.open(out, permissive=True) as m:
            ours = np.array(m.data).transpose(2, 1, 0).astype(np.float64)  # (x, y, z)
        shifted = gemmi.read_structure(pdb)
        shifted.setup_entities()
        for ch in shifted[0]:
            for res in ch:
                for a in res:
                    a.pos = gemmi.Position(a.pos.x - lo[0], a.pos.y - lo[1], a.pos.z - lo[2])
        t0 = time.perf_counter()
        dc = gemmi_density(shifted[0], n, voxel, resolution)
        t_gemmi = time.perf_counter() - t0
        theirs = np.array(dc.grid, copy=False).astype(np.float64)
        cc = np.corrcoef(ours.ravel(), theirs.ravel())[0, 1]
        report(cc > 0.95, "1tii (%s atoms) GAUSS %g A on %g A voxels, %d^3: correlation with gemmi %.4f "
               "(set-up %.3f s, gemmi %.3f s)" % (natoms, resolution, voxel, n, cc, float(took), t_gemmi))


def timings(bench, work):
    out = subprocess.run([str(bench), "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_filter=KernelPass/2/.*|ReadMrcFile|ReadMrc/.*/0|WriteMrc"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, TRV_EM_BENCH_DIR=work)).stdout
    median = {b["run_name"]: b["real_time"] / 1000.0 for b in json.loads(out)["benchmarks"]
              if b.get("aggregate_name") == "median"}
    print("\nMap files (seconds, medians of the library, best of 5 for the peers; loaded machine):")
    for n in (64, 128, 256):
        path = os.path.join(work, "map_%d.mrc" % n)
        t_mrc = best_of(lambda: np.array(mrcfile.open(path, permissive=True).data))
        t_gemmi = best_of(lambda: np.array(gemmi.read_ccp4_map(path).grid, copy=True))
        ours = median["ReadMrcFile/%d" % n]
        print("%3d^3: write %.4f; read %.4f (trv_density_read with copy and sum %.4f); mrcfile %.4f (ratio %.2f); "
              "gemmi %.4f (ratio %.2f)" % (n, median["WriteMrc/%d" % n], ours, median["ReadMrc/%d/0" % n], t_mrc,
                                           t_mrc / ours, t_gemmi, t_gemmi / ours))
    print("\nKernel pass, 10,000 atoms (seconds):")
    st = gemmi.read_structure(os.path.join(work, "atoms_10000.pdb"))
    for flag, resolution, voxel, n in ((0, 3.0, 1.0, 96), (1, 8.0, 2.0, 48)):
        model = st[0]
        # The library's cell i (from 0) lies at i * voxel: gemmi's grid point i.
        t_gemmi = best_of(lambda: gemmi_density(model, n, voxel, resolution), 3)
        ours = median["KernelPass/2/%d" % flag]
        theirs = np.array(gemmi_density(model, n, voxel, resolution).grid, copy=False).astype(np.float64)
        with mrcfile.open(os.path.join(work, "gauss_%d.mrc" % int(resolution)), permissive=True) as m:
            mine = np.array(m.data).transpose(2, 1, 0).astype(np.float64)
        cc = np.corrcoef(mine.ravel(), theirs.ravel())[0, 1]
        print("GAUSS %g A / %g A: library %.4f s (%.0f atoms/s), gemmi %.4f s (ratio %.2f), correlation %.4f"
              % (resolution, voxel, ours, 10000 / ours, t_gemmi, t_gemmi / ours, cc))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1])
    bench = build / "bench" / "em_maps_bench"
    if not bench.exists():
        sys.exit(f"{bench} not found: configure with -DTRV_BUILD_BENCH=ON and build em_maps_bench")
    with tempfile.TemporaryDirectory() as work:
        driver = verify_common.build_driver(build, work, "em_maps_driver.cpp", hdf5=True)
        timings(bench, work)
        print()
        check_written_maps(work)
        check_peer_written_maps(driver, work)
        check_one_tii(driver, work)
    print("\n%s" % ("all checks passed" if not failures else "%d check(s) failed" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
