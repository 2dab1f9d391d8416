#!/usr/bin/python3
"""Peer check of the score statistics with scipy and numpy
(python3-scipy, python3-numpy).

    profile_stats_scipy.py BUILD_DIR

BUILD_DIR holds tests/profiles_tests (a build with TRV_BUILD_TESTS=ON). The
script writes seeded z-scores, asks the library for e-values, D and Q
through a small C++ driver built from this file's neighbour
profile_stats_driver.cpp (compiled on the fly against the static library)
and compares:
  - scipy.stats.gumbel_r(loc=-gamma*sqrt6/pi, scale=sqrt6/pi).sf(z)*n and
    get_evalue (relative 1e-6);
  - scipy.stats.kstest(z, cdf).statistic and D (1e-6);
  - scipy.special.kolmogorov((sqrt(N) + 0.12 + 0.11/sqrt(N)) D) and probks
    (about 1e-3: probks stops its series early);
  - numpy.polyfit(x, y, 1, w=1/sigma) and fit's a and b.
Developer-run only."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import special, stats

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))


def main():
    build = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="trv-stats-")
    driver = os.path.join(tmp, "driver")
    subprocess.check_call(["g++", "-std=c++20", "-O1", "-I", os.path.join(SRC, "src"), "-I",
                           os.path.join(SRC, "include"), "-I", "/usr/include/hdf5/serial",
                           os.path.join(HERE, "profile_stats_driver.cpp"), "-o", driver,
                           os.path.join(build, "libtarvesse_static.a")] +
                          subprocess.check_output(["pkg-config", "--cflags", "--libs", "glib-2.0"], text=True).split() +
                          ["-lhdf5_serial_hl", "-lhdf5_serial", "-lm", "-lpthread"])
    rng = np.random.default_rng(5)
    z = rng.gumbel(size=2000) * math.sqrt(6) / math.pi - 0.5772157 * math.sqrt(6) / math.pi
    x = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
    y = 2.0 + 0.5 * x + rng.normal(size=5) * 0.1
    sig = np.array([0.1, 0.2, 0.1, 0.3, 0.2])
    inp = os.path.join(tmp, "in.txt")
    with open(inp, "w") as f:
        f.write("%d\n" % len(z) + "\n".join("%.17g" % v for v in z) + "\n")
        f.write("5\n" + "\n".join("%.9g %.9g %.9g" % t for t in zip(x, y, sig)) + "\n")
    out = subprocess.check_output([driver, inp], text=True).split()
    evals = np.array([float(v) for v in out[:len(z)]])
    d, q, a, b = (float(v) for v in out[len(z):len(z) + 4])
    loc, scale = -0.5772156715393066 * 2.4494898319244385 / 3.1415927410125732, 2.4494898319244385 / 3.1415927410125732
    ref_e = stats.gumbel_r(loc=loc, scale=scale).sf(z) * len(z)
    print("e-values: max relative difference %.2e" % np.max(np.abs(evals - ref_e) / ref_e))
    ks = stats.kstest(z, stats.gumbel_r(loc=loc, scale=scale).cdf).statistic
    print("D: library %.7f scipy %.7f" % (d, ks))
    n = len(z)
    print("Q: library %.6f scipy %.6f" % (q, special.kolmogorov((math.sqrt(n) + 0.12 + 0.11 / math.sqrt(n)) * d)))
    pb, pa = np.polyfit(x, y, 1, w=1 / sig)
    print("fit: library a %.6f b %.6f, numpy a %.6f b %.6f" % (a, b, pa, pb))


if __name__ == "__main__":
    main()
