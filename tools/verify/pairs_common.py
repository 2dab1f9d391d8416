"""Shared parts of tools/verify/pairs_vs_mdanalysis.py and bench_pairs.py:
the clouds, the build of tools/verify/pairs_cloud.cpp against the static
library of a build tree, and the peer's pair search. Developer tools, not
run in CI."""

import contextlib
import subprocess
import tempfile

import numpy as np

import verify_common
from verify_common import ROOT

DENSITY = 0.05        # atoms per cubic angstrom, as in proteins
ATOMS_PER_RESIDUE = 8


def add_build_argument(parser):
    parser.add_argument("--build", default=str(ROOT / "build"), help="build tree holding libtarvesse_static.a")


def mdanalysis():
    """The MDAnalysis distance module, or None, with a note that the check
    is skipped, when it is not installed (Debian package
    python3-mdanalysis)."""
    try:
        from MDAnalysis.lib import distances
    except ImportError:
        print("skipped: MDAnalysis is not installed (apt-get install python3-mdanalysis)")
        return None
    return distances


@contextlib.contextmanager
def scratch_with_driver(build_dir):
    """(scratch directory under the worktree, built driver), removed on exit."""
    with tempfile.TemporaryDirectory(dir=ROOT) as tmp:
        yield tmp, verify_common.build_driver(build_dir, tmp, "pairs_cloud.cpp", hdf5=True)


def random_cloud(n, seed):
    """n atoms uniform in a cube at protein density, in residues of
    ATOMS_PER_RESIDUE consecutive atoms; float32 like the library."""
    rng = np.random.default_rng(seed)
    edge = (n / DENSITY) ** (1.0 / 3.0)
    xyz = (rng.random((n, 3)) * edge).astype(np.float32)
    residue = np.arange(n) // ATOMS_PER_RESIDUE + 1
    return xyz, residue


def packed_helices(n):
    """About n atoms as parallel helices on a square lattice 10 A apart:
    rise 1.5 A and 100 degrees per residue, ATOMS_PER_RESIDUE atoms per
    residue at radii 1.5 to 5 A (about 0.05 atoms per cubic angstrom)."""
    nres = -(-n // ATOMS_PER_RESIDUE)
    per_helix = 40
    nhelix = -(-nres // per_helix)
    side = int(np.ceil(np.sqrt(nhelix)))
    r = np.arange(nres)
    helix, k = r // per_helix, r % per_helix
    cx, cy = (helix % side) * 10.0, (helix // side) * 10.0
    a = np.arange(ATOMS_PER_RESIDUE)
    radius = 1.5 + 3.5 * a / (ATOMS_PER_RESIDUE - 1)
    angle = np.radians(100.0) * k[:, None] + np.radians(45.0) * a[None, :]
    x = cx[:, None] + radius[None, :] * np.cos(angle)
    y = cy[:, None] + radius[None, :] * np.sin(angle)
    z = 1.5 * k[:, None] + 0.15 * a[None, :] + np.zeros_like(x)
    xyz = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)[:n].astype(np.float32)
    residue = np.arange(n) // ATOMS_PER_RESIDUE + 1
    return xyz, residue


def write_cloud(path, xyz, residue, shell, span=(0, 1000000), excluded=()):
    with open(path, "w") as f:
        f.write(f"{len(xyz)} {span[0]} {span[1]} {shell!r} {len(excluded)}\n")
        f.writelines(f"{x!r} {y!r} {z!r} {r}\n" for (x, y, z), r in zip(xyz.tolist(), residue.tolist()))
        f.writelines(f"{i} {j}\n" for i, j in excluded)


def run_ours(driver, cloud, routine, repeats, pairs_out=None):
    """(number of pairs, processor seconds per first build into an empty
    list as (median, least, most) and the median per rebuild of a grown
    list, pairs as a set of 1-based (i, j), i < j, when pairs_out is
    given)."""
    args = [str(driver), str(cloud), str(routine), str(repeats)] + ([str(pairs_out)] if pairs_out else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
    npairs, seconds = int(out[1]), (float(out[3]), float(out[5]), float(out[7]), float(out[9]))
    pairs = None
    if pairs_out:
        data = np.loadtxt(pairs_out, dtype=np.int64, ndmin=2)
        pairs = set(map(tuple, data.tolist()))
    return npairs, seconds, pairs


def peer_pairs(distances, xyz, shell):
    """0-based (i, j), i < j, of the atoms within `shell` by MDAnalysis
    capped_distance (no periodic box), with their distances."""
    idx, dist = distances.capped_distance(xyz, xyz, max_cutoff=shell, return_distances=True)
    keep = idx[:, 0] < idx[:, 1]
    return idx[keep], dist[keep]
