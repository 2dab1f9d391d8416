#!/usr/bin/env python3
"""Developer check (not run in CI): the all-atom SAXS form factors that the
library reads from the shipped trvlib/saxs_atoms.lib (solvent density 0)
against python3-xraydb's f0 (Waasmaier & Kirfel 1995) at q = s/(4 pi),
0 <= s <= 1 1/A, for the fifteen elements of the file.

Agreement is expected to the printed precision of the file's coefficients
(six decimals, about 1e-5 relative after the sums).

Usage: saxs_formfactors_check.py [build directory with libtarvesse_static.a]
"""

import importlib.util
import math
import subprocess
import sys
import tempfile

import verify_common
from verify_common import ROOT


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build")
    verify_common.apt_install("python3-xraydb", lambda: importlib.util.find_spec("xraydb") is not None)
    import xraydb
    elements = []
    for line in (ROOT / "trvlib" / "saxs_atoms.lib").read_text().splitlines():
        if line and not line.startswith("#"):
            elements.append(line.split()[0])
    with tempfile.TemporaryDirectory() as tmp:
        driver = verify_common.build_driver(build_dir, tmp, "saxs_formfactors_driver.cpp", hdf5=True)
        out = subprocess.run([str(driver), str(ROOT / "trvlib" / "saxs_atoms.lib"), str(len(elements))],
                             check=True, capture_output=True, text=True).stdout
    worst = 0.0
    for line in out.splitlines():
        values = [float(v) for v in line.split()]
        s, rows = values[0], values[1:]
        q = s / (4.0 * math.pi)
        for element, ours in zip(elements, rows):
            peer = float(xraydb.f0(element, q)[0])
            worst = max(worst, abs(ours - peer) / max(abs(peer), 1e-3))
    print(f"largest relative difference to xraydb f0: {worst:.2e}")
    sys.exit(0 if worst < 1e-5 else 1)


if __name__ == "__main__":
    main()
