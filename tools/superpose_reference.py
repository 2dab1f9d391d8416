#!/usr/bin/env python3
"""Reference values and peer timings for the superposition code.

    superpose_reference.py kabsch    literals for tests/numerics/fit_routines_test.cpp
    superpose_reference.py rmsd      literals for tests/numerics/fast_rmsd_module_test.cpp
    superpose_reference.py peers BENCH
                                     times the peers and the library's benchmark program
                                     (bench/superpose_bench, built with -DTRV_BUILD_BENCH=ON)
                                     on the same sizes and prints the ratios

Needs Debian's python3-numpy, python3-mdtraj and python3-gemmi (run with the
system interpreter, /usr/bin/python3).

Independent solutions:
  * least-squares superposition by the singular value decomposition of the
    covariance matrix with the determinant sign correction (W. Kabsch, Acta
    Cryst. A32 (1976) 922-923; A34 (1978) 827-828), in double precision;
  * RMSD after optimal superposition from MDTraj (R. T. McGibbon et al.,
    Biophys. J. 109 (2015) 1528-1532), whose kernel is the quaternion
    characteristic polynomial method (D. L. Theobald, Acta Cryst. A61 (2005)
    478-480).

Point sets are made by a generator that the C++ tests repeat exactly: a
64-bit linear congruential generator (multiplier 6364136223846793005,
increment 1442695040888963407), whose top 24 bits give u in [0, 1) and a
coordinate 16 u - 8, exact in single precision. Set 2 is set 1 turned by
exact quarter turns (about x, then about z), plus noise u / 4 - 1/8, plus an
integer translation, every step in single precision as the tests do it.

The peer timings use the main-chain atoms of a real structure (ubiquitin,
PDB entry 1UBI, residues 1-76: N, CA, C, O, one residue per line, as
deposited), tiled with offsets to the sizes asked for.
"""

import json
import subprocess
import sys
import timeit

import numpy as np

MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.state = seed & MASK

    def uniform(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.state >> 40) / float(1 << 24)


def point_sets(n, seed, translation=(3.0, -5.0, 7.0)):
    """Set 1 and set 2 as float32 arrays of shape (n, 3), as the tests build them."""
    g = Lcg(seed)
    p1 = np.array([[16.0 * g.uniform() - 8.0 for _ in range(3)] for _ in range(n)], dtype=np.float32)
    noise = np.array([[g.uniform() / 4.0 - 0.125 for _ in range(3)] for _ in range(n)], dtype=np.float32)
    x, y, z = p1[:, 0], p1[:, 1], p1[:, 2]
    # quarter turn about x: (x, y, z) -> (x, -z, y); then about z: (x, y, z) -> (-y, x, z)
    turned = np.stack([z, x, y], axis=1).astype(np.float32)
    t = np.array(translation, dtype=np.float32)
    p2 = (turned + noise).astype(np.float32) + t
    return p1, p2.astype(np.float32)


def kabsch(p1, p2):
    """R (3 x 3) and t moving p2 onto p1, and the RMS deviation after the move."""
    a = p1.astype(np.float64)
    b = p2.astype(np.float64)
    ca, cb = a.mean(axis=0), b.mean(axis=0)
    h = (b - cb).T @ (a - ca)
    u, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(vt.T @ u.T))
    r = vt.T @ np.diag([1.0, 1.0, d]) @ u.T
    t = ca - r @ cb
    moved = b @ r.T + t
    rms = np.sqrt(((moved - a) ** 2).sum(axis=1).mean())
    return r, t, rms


def print_kabsch():
    print("// {n, seed, R column by column, t, RMS after}")
    for n, seed in ((3, 11), (10, 12), (100, 13), (1000, 14), (20000, 15)):
        p1, p2 = point_sets(n, seed)
        r, t, rms = kabsch(p1, p2)
        col = ", ".join("%.9ff" % v for v in r.T.reshape(-1))
        tt = ", ".join("%.7ff" % v for v in t)
        print("{%d, %d, {%s}, {%s}, %.8ff}," % (n, seed, col, tt, rms))


def main_chain_trajectories(p1, p2):
    """Two one-frame MDTraj trajectories of residues N, CA, C, O."""
    import mdtraj as md

    n = p1.shape[0]
    top = md.Topology()
    chain = top.add_chain()
    for _ in range(n // 4):
        res = top.add_residue("GLY", chain)
        for name in ("N", "CA", "C", "O"):
            top.add_atom(name, md.element.get_by_symbol(name[0]), res)
    return md.Trajectory(p1.reshape(1, n, 3), top), md.Trajectory(p2.reshape(1, n, 3), top)


def mdtraj_rmsd(p1, p2):
    import mdtraj as md

    ref, other = main_chain_trajectories(p1, p2)
    return float(md.rmsd(other, ref, 0)[0])


def print_rmsd():
    print("// {residues, seed, RMSD after superposition}")
    for nres, seed in ((5, 21), (50, 22), (400, 23)):
        p1, p2 = point_sets(4 * nres, seed)
        print("{%d, %d, %.7ff}," % (nres, seed, mdtraj_rmsd(p1, p2)))


# ---- Peer timings ---------------------------------------------------------------

UBIQUITIN_MAIN_CHAIN = """
27.343 24.294 2.683 26.381 25.361 2.894 26.997 26.557 3.583 27.973 26.439 4.351
26.41 27.694 3.332 26.865 28.934 3.898 26.136 29.272 5.204 24.911 29.191 5.289
26.906 29.647 6.221 26.337 30.097 7.481 26.951 31.407 7.906 28.012 31.794 7.418
26.262 32.107 8.77 26.738 33.375 9.262 27.1 33.305 10.722 26.351 32.772 11.527
28.255 33.874 11.063 28.694 33.964 12.448 28.771 35.416 12.88 29.654 36.164 12.445
27.81 35.813 13.703 27.688 37.185 14.195 28.476 37.387 15.501 28.243 36.697 16.487
29.426 38.334 15.48 30.228 38.648 16.668 29.637 39.814 17.432 28.748 40.5 16.942
30.17 40.059 18.624 29.675 41.141 19.477 30.056 42.54 18.995 29.545 43.529 19.496
30.961 42.619 18.03 31.412 43.923 17.538 30.675 44.409 16.298 31.009 45.442 15.739
29.691 43.668 15.87 28.926 44.064 14.71 29.535 43.568 13.409 29.182 44.032 12.328
30.464 42.629 13.529 31.073 42.002 12.385 30.473 40.636 12.182 30.335 39.87 13.127
30.081 40.344 10.957 29.551 39.049 10.637 30.483 38.314 9.722 30.914 38.848 8.709
30.827 37.105 10.089 31.691 36.312 9.257 30.943 35.181 8.58 30.077 34.558 9.169
31.227 34.987 7.306 30.599 33.927 6.546 31.487 32.695 6.498 32.709 32.798 6.356
30.867 31.535 6.653 31.574 30.268 6.659 30.953 29.293 5.693 29.749 29.268 5.515
31.767 28.43 5.142 31.26 27.362 4.332 31.403 26.059 5.072 32.506 25.657 5.43
30.263 25.457 5.411 30.253 24.247 6.217 29.27 23.198 5.712 28.4 23.475 4.885
29.41 21.991 6.261 28.491 20.905 6.022 27.816 20.529 7.335 28.434 20.577 8.386
26.546 20.196 7.279 25.827 19.832 8.486 26.501 18.682 9.25 26.253 18.471 10.44
27.372 17.959 8.558 28.083 16.845 9.162 29.309 17.29 9.92 29.978 16.495 10.557
29.601 18.561 9.843 30.742 19.106 10.536 30.49 19.21 12.01 29.387 19.521 12.443
31.516 18.965 12.777 31.429 19.08 14.193 31.597 20.533 14.627 32.104 21.368 13.865
31.166 20.829 15.852 31.309 22.163 16.418 32.789 22.53 16.583 33.198 23.657 16.359
33.571 21.535 16.965 35.016 21.659 17.115 35.662 22.129 15.806 36.56 22.959 15.803
35.156 21.581 14.682 35.65 21.912 13.347 35.266 23.316 12.924 36.051 24.024 12.286
34.05 23.727 13.292 33.588 25.077 12.998 34.46 26.105 13.699 34.836 27.126 13.13
34.774 25.82 14.953 35.603 26.695 15.743 36.998 26.843 15.139 37.621 27.903 15.225
37.481 25.756 14.53 38.776 25.755 13.871 38.75 26.621 12.638 39.717 27.325 12.324
37.616 26.576 11.939 37.419 27.377 10.758 37.439 28.848 11.101 38.024 29.659 10.393
36.784 29.184 12.203 36.734 30.553 12.667 38.118 31.046 13.042 38.485 32.184 12.766
38.892 30.17 13.679 40.243 30.512 14.064 41.083 30.752 12.852 41.832 31.719 12.767
40.921 29.888 11.898 41.628 29.992 10.683 41.354 31.315 9.975 42.253 31.92 9.391
40.108 31.77 10.026 39.753 32.958 9.297 39.805 34.293 10.048 40.056 35.325 9.446
39.602 34.266 11.36 39.606 35.502 12.148 40.68 35.534 13.214 40.911 36.563 13.844
41.302 34.387 13.442 42.389 34.276 14.387 41.963 34.077 15.836 42.803 34.061 16.728
40.659 33.906 16.075 40.166 33.697 17.447 40.374 32.262 17.905 39.848 31.33 17.304
41.16 32.085 18.987 41.409 30.762 19.523 40.11 30.091 19.935 39.236 30.723 20.526
39.977 28.814 19.593 38.759 28.075 19.865 38.336 28.062 21.342 37.141 28.091 21.662
39.305 28.034 22.225 39.029 28.011 23.651 38.322 29.301 24.157 37.698 29.314 25.225
38.405 30.365 23.366 37.748 31.621 23.714 36.34 31.704 23.106 35.555 32.593 23.436
36.043 30.752 22.205 34.788 30.73 21.464 33.609 30.061 22.184 33.666 28.914 22.584
32.509 30.776 22.2 31.247 30.297 22.713 30.179 30.538 21.646 29.879 31.692 21.302
29.731 29.456 21.013 28.748 29.558 19.917 27.33 29.341 20.395 27.04 28.379 21.109
26.441 30.258 19.994 25.047 30.216 20.403 24.109 30.162 19.217 24.198 30.978 18.301
23.17 29.222 19.273 22.139 29.068 18.249 20.823 28.654 18.882 20.765 27.7 19.646
19.78 29.372 18.563 18.464 29.066 19.098 18.477 28.916 20.626 17.889 27.99 21.181
19.172 29.836 21.285 19.249 29.873 22.74 20.084 28.748 23.35 20.1 28.568 24.561
20.784 28.014 22.512 21.606 26.914 22.987 23.09 27.168 22.803 23.524 27.629 21.758
23.876 26.773 23.799 25.299 26.807 23.661 25.739 25.537 22.977 25.397 24.439 23.415
26.412 25.685 21.852 26.835 24.541 21.052 28.028 23.8 21.653 28.992 24.405 22.075
27.915 22.449 21.687 28.939 21.563 22.245 29.878 21.024 21.16 29.431 20.554 20.111
31.19 21.087 21.45 32.278 20.694 20.511 32.068 19.381 19.769 32.364 19.279 18.576
31.649 18.354 20.503 31.512 17.006 19.955 30.302 16.793 19.06 30.228 15.806 18.337
29.338 17.685 19.134 28.153 17.556 18.304 28.389 18.104 16.923 29.334 18.853 16.695
27.501 17.745 16.005 27.542 18.258 14.643 26.478 19.318 14.456 25.573 19.442 15.27
26.581 20.071 13.368 25.596 21.096 13.071 24.215 20.492 12.864 23.215 21.096 13.19
24.184 19.269 12.312 22.923 18.586 12.051 22.177 18.227 13.334 20.944 18.209 13.367
22.938 17.958 14.397 22.354 17.631 15.704 21.451 18.738 16.185 20.486 18.509 16.908
21.82 19.956 15.816 21.117 21.151 16.225 20.116 21.642 15.177 19.454 22.66 15.365
20.032 20.937 14.073 19.105 21.318 13.019 19.437 22.685 12.415 18.552 23.451 12.044
20.729 22.965 12.32 21.226 24.198 11.711 21.15 24.091 10.183 21.827 23.264 9.585
20.268 24.899 9.563 20.07 24.848 8.104 20.831 25.952 7.357 21.364 26.871 7.96
20.874 25.846 6.031 21.577 26.821 5.238 21.122 28.251 5.533 19.945 28.511 5.749
22.109 29.165 5.58 21.885 30.597 5.817 21.5 30.967 7.255 21.026 32.076 7.528
21.771 30.053 8.165 21.541 30.274 9.573 22.587 31.214 10.147 23.698 31.335 9.614
22.243 31.855 11.249 23.162 32.73 11.929 23.486 32.226 13.328 22.582 31.999 14.154
24.786 32.007 13.579 25.264 31.638 14.903 25.768 32.869 15.583 26.232 33.786 14.926
25.681 32.891 16.894 26.193 34.002 17.667 27.495 33.625 18.351 27.595 32.581 18.995
28.502 34.464 18.176 29.8 34.225 18.782 30.039 35.139 19.964 30.077 36.369 19.824
30.179 34.534 21.136 30.51 35.255 22.331 31.902 34.849 22.801 32.261 33.673 22.77
32.71 35.821 23.137 34.069 35.539 23.55 34.212 35.373 25.033 33.655 36.122 25.821
34.981 34.4 25.4 35.263 34.138 26.768 36.744 34.18 26.998 37.457 33.22 26.715
37.221 35.316 27.458 38.637 35.489 27.701 39.071 34.904 29.027 38.318 34.903 30.013
40.295 34.412 29.045 40.874 33.802 30.253 41.766 34.829 30.944 42.946 34.994 30.583
41.166 35.531 31.898 41.846 36.55 32.686 41.252 37.941 32.588 41.103 38.523 31.5
40.947 38.472 33.757 40.374 39.813 33.944 40.032 39.992 35.432 38.934 40.525 35.687
"""


def ubiquitin_points():
    values = np.array(UBIQUITIN_MAIN_CHAIN.split(), dtype=np.float32)
    return values.reshape(-1, 3)


def tiled(n):
    """n points: copies of the real coordinates, each copy shifted by 40 A."""
    base = ubiquitin_points()
    copies = -(-n // base.shape[0])
    shifts = np.arange(copies, dtype=np.float32)[:, None, None] * np.float32(40.0)
    return (base[None, :, :] + shifts).reshape(-1, 3)[:n].astype(np.float32)


def moved_copy(p):
    a = np.radians(30.0)
    r = np.array([[np.cos(a), -np.sin(a), 0.0], [np.sin(a), np.cos(a), 0.0], [0.0, 0.0, 1.0]])
    rng = np.random.default_rng(7)
    return (p @ r.T + np.array([1.0, 2.0, 3.0]) + rng.normal(0.0, 0.2, p.shape)).astype(np.float32)


def best_of(f, repeat=5):
    number = 1
    while timeit.timeit(f, number=number) < 0.2:
        number *= 2
    return min(timeit.repeat(f, number=number, repeat=repeat)) / number


def peers(bench):
    import gemmi

    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_filter=Fitr|FastRmsd"],
                         check=True, capture_output=True, text=True).stdout
    ours = {b["name"]: b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            for b in json.loads(out)["benchmarks"]}
    print("%-28s %14s %14s %8s" % ("case", "library [s]", "peer [s]", "ratio"))
    for n in (10**4, 10**5, 10**6):
        p1 = tiled(n)
        p2 = moved_copy(p1)
        pos1 = [gemmi.Position(*map(float, v)) for v in p1]
        pos2 = [gemmi.Position(*map(float, v)) for v in p2]
        peer = best_of(lambda: gemmi.superpose_positions(pos1, pos2))
        mine = ours.get("Fitr/%d" % n)
        if mine:
            print("%-28s %14.6g %14.6g %8.3f" % ("fitr vs gemmi, %d" % n, mine, peer, mine / peer))
    for nres in (1000, 2500, 25000):
        p1 = tiled(4 * nres)
        p2 = moved_copy(p1)
        import mdtraj as md

        ref, other = main_chain_trajectories(p1, p2)
        peer = best_of(lambda: md.rmsd(other, ref, 0))
        mine = ours.get("FastRmsd/%d" % nres)
        if mine:
            print("%-28s %14.6g %14.6g %8.3f" % ("fast_rmsd vs MDTraj, %d" % (4 * nres), mine, peer, mine / peer))


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "kabsch":
        print_kabsch()
    elif len(sys.argv) >= 2 and sys.argv[1] == "rmsd":
        print_rmsd()
    elif len(sys.argv) >= 3 and sys.argv[1] == "peers":
        peers(sys.argv[2])
    else:
        sys.exit(__doc__)
