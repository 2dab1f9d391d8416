#!/usr/bin/env python3
"""Developer check (not run in CI): the grid search recovers a known pose.

No packaged program fits models into density maps, so the check is a
recovery test: for single chains of 1tii and 1hpv (Debian's pymol-data),
a map is simulated from the chain at its true pose (the library's GAUSS
model density, through em_maps_driver "model") at 6, 8 and 10 A on 2 A
voxels, with added Gaussian noise of signal-to-noise 3 and 1 (the standard
deviation of the density over the cells where it exceeds 1 % of its
maximum, divided by that of the noise); the chain is then turned by 40
degrees about a seeded random axis through its centre and moved 4 A, and
the grid search (SPECIFIC start, EXHAUSTIVE steps, 5 steps, 30 degree
start, CCF) fits it back. Printed per case: the best solution's RMSD to the
true pose, its centre error and its rotation error (degrees, from the
Kabsch fit of the solution onto the truth), and the seconds taken.
Wanted: within one voxel (2 A) of centre and 10 degrees.

    /usr/bin/python3 tools/verify/em_fit_recovery.py BUILD_DIR

BUILD_DIR: a build tree holding libtarvesse_static.a (Release preferred).
"""
import math
import os
import pathlib
import subprocess
import sys
import tempfile

try:
    import mrcfile
    import numpy as np
except ImportError as missing:
    print(f"SKIP: {missing.name} is not installed (python3-mrcfile, python3-numpy)")
    sys.exit(0)

import verify_common
from verify_common import ROOT

PYMOL_DATA = pathlib.Path("/usr/share/pymol/data")
CHAINS = [(PYMOL_DATA / "demo" / "1tii.pdb", "D"), (PYMOL_DATA / "tut" / "1hpv.pdb", "A")]
VOXEL = 2.0
DRIVER_ENV = dict(os.environ, LIBS_LIB10v6=str(ROOT / "trvlib" / "libs.lib"), ROZOVEDAVO10v6=str(ROOT))


def read_chain(path, chain):
    """ATOM records of one chain (first model, first alternate location,
    no hydrogens): list of (line, xyz)."""
    atoms = []
    for line in path.read_text().splitlines():
        if line.startswith("ENDMDL"):
            break
        if not line.startswith("ATOM") or line[21] != chain or line[16] not in " A":
            continue
        element = line[76:78].strip() or line[12:14].strip()[0]
        if element.upper() in ("H", "D"):
            continue
        atoms.append((line[:30], np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])))
    return atoms


def write_pdb(path, atoms, xyz):
    with open(path, "w") as f:
        for (head, _), p in zip(atoms, xyz):
            f.write("%s%8.3f%8.3f%8.3f  1.00  0.00\n" % (head[:16] + " " + head[17:30], p[0], p[1], p[2]))
        f.write("END\n")


def read_xyz(path):
    return np.array([[float(l[30:38]), float(l[38:46]), float(l[46:54])]
                     for l in pathlib.Path(path).read_text().splitlines() if l.startswith("ATOM")])


def rotation(axis, angle):
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


def kabsch_angle(moving, target):
    """Rotation angle (degrees) of the best superposition of moving onto target."""
    a = moving - moving.mean(axis=0)
    b = target - target.mean(axis=0)
    u, _, vt = np.linalg.svd(a.T @ b)
    d = np.sign(np.linalg.det(u @ vt))
    r = u @ np.diag([1, 1, d]) @ vt
    return math.degrees(math.acos(max(-1.0, min(1.0, (np.trace(r) - 1) / 2))))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    missing = [str(p) for p, _ in CHAINS if not p.exists()]
    if missing:
        print("SKIP: not found (Debian package pymol-data):", ", ".join(missing))
        return
    rng = np.random.default_rng(2024)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        driver = verify_common.build_driver(sys.argv[1], work, "em_maps_driver.cpp", hdf5=True)
        print("%-9s %5s %4s %4s  %7s %8s %8s %7s" % ("chain", "atoms", "res", "SNR", "RMSD", "centre", "angle",
                                                      "seconds"))
        for path, chain in CHAINS:
            atoms = read_chain(path, chain)
            true_xyz = np.array([p for _, p in atoms])
            centre = true_xyz.mean(axis=0)
            for resolution in (6.0, 8.0, 10.0):
                for snr in (3.0, 1.0):
                    case = os.path.join(work, "%s%s_%g_%g" % (path.stem, chain, resolution, snr))
                    os.makedirs(case)
                    truth = os.path.join(case, "truth.pdb")
                    write_pdb(truth, atoms, true_xyz)
                    # A cubic box with room for the moved chain and the kernels.
                    half = np.abs(true_xyz - centre).max() + 12.0 + 2 * resolution
                    n = int(math.ceil(2 * half / VOXEL))
                    n += n % 2
                    lo = centre - 0.5 * n * VOXEL
                    clean = os.path.join(case, "clean.mrc")
                    subprocess.run([str(driver), "model", truth, repr(resolution), repr(VOXEL), str(n),
                                    repr(lo[0]), repr(lo[1]), repr(lo[2]), "2", clean], check=True, cwd=case,
                                   capture_output=True, env=DRIVER_ENV)
                    with mrcfile.open(clean) as m:
                        signal = np.array(m.data, dtype=np.float64)
                    strong = signal > 0.01 * signal.max()
                    noisy = signal + rng.normal(0.0, signal[strong].std() / snr, size=signal.shape)
                    target = os.path.join(case, "target.mrc")
                    with mrcfile.new(target) as m:
                        m.set_data(noisy.astype(np.float32))
                        m.voxel_size = VOXEL
                        m.header.origin = tuple(float(v) for v in lo)
                    axis = rng.normal(size=3)
                    moved_xyz = (true_xyz - centre) @ rotation(axis, math.radians(40.0)).T + centre
                    shift = rng.normal(size=3)
                    moved_xyz += 4.0 * shift / np.linalg.norm(shift)
                    write_pdb(os.path.join(case, "comp.pdb"), atoms, moved_xyz)
                    took = subprocess.run([str(driver), "search", target, repr(resolution), "CCF", "comp.pdb",
                                           "SPECIFIC", "EXHAUSTIVE", "5", "30", "1"], check=True, cwd=case,
                                          capture_output=True, text=True, env=DRIVER_ENV).stdout.strip()
                    found = read_xyz(os.path.join(case, "comp_1_1.pdb"))
                    rmsd = math.sqrt(((found - true_xyz) ** 2).sum(axis=1).mean())
                    centre_error = np.linalg.norm(found.mean(axis=0) - centre)
                    angle = kabsch_angle(found, true_xyz)
                    ok = centre_error <= VOXEL and angle <= 10.0
                    failures += not ok
                    print("%-9s %5d %4g %4g  %7.2f %8.2f %8.2f %7s %s" % (
                        path.stem + ":" + chain, len(atoms), resolution, snr, rmsd, centre_error, angle, took,
                        "" if ok else "  <- outside one voxel / 10 degrees"))
    print("\n%s" % ("all poses recovered" if not failures else "%d pose(s) not recovered" % failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
