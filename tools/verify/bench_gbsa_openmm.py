#!/usr/bin/python3
"""Developer benchmark (not run in CI, not a gate): our GBSA score beside
OpenMM's CustomGBForce on the same atoms and the same formulas, on OpenMM's
CPU platform with one thread.

bench/solvation_bench (of a build tree configured with -DTRV_BUILD_BENCH=ON)
times, on protein-like systems of 1,000, 5,000 and 20,000 atoms (helices
about 10 A apart, charges +-0.3, one atom type of radius 1.7 and non-polar
factor 0.0072, every atom listed, cutoff 8 A),

  BM_Score          the energy at a kept neighbour list (Born radii,
                    non-polar, self and pair energies, pair gradient), and
  BM_NeighbourList  the rebuild of that list (a double loop).

With TRV_GBSA_BENCH_DIR set it writes each system and its energies
(non-polar, self, pair, total; single precision) as gbsa_<atoms>.txt. This
script puts on those atoms a CustomGBForce holding the formulas of
src/energy/e_gbsa_module.hpp as far as OpenMM can hold them:

  - Born radii by the pairwise descreening integral of Hawkins, Cramer &
    Truhlar over the neighbours closer than the cutoff, scaled radii
    rho = 1.12 r, clamped to [1, 50]. Ours weights each neighbour's term
    by its lens share of the atom's volume plus the share that all lenses
    leave free, which takes three sums over the neighbours; OpenMM allows
    one pair-summed value per force (CPU and Reference platforms alike).
    The force therefore does the same work per pair (lens volume and
    descreening term) in one sum, with the free share taken as 1: the
    "one-sum form";
  - per atom p 4 pi (rho + 0.5)^2 (rho / R)^6 - 80.89306 q^2 / R;
  - per pair with 7 <= r^2 < cutoff^2: 166.02692 qa qb / r
    - 161.78612 qa qb / sqrt(r^2 + Ra Rb exp(-r^2 / (4 Ra Rb))).

Positions go in as nm (A / 10) with the cutoff 0.8 nm (CutoffNonPeriodic);
the expressions turn r back into A, so the energies are our kcal/mol
(OpenMM labels them kJ/mol). As a sanity check it prints our energy beside
tools/verify/gbsa_reference.py (NumPy, double precision) of our form, and
OpenMM's beside the same reference of the one-sum form. Then the times
per evaluation: ours (score, and score plus list rebuild) against OpenMM's
getState(getEnergy=True) and getState(getEnergy=True, getForces=True) on
the CPU platform with Threads=1 (best of several). OpenMM's forces are
exact derivatives (the Born radii's dependence on the coordinates
included), ours hold the radii fixed, and OpenMM finds its neighbours at
every evaluation: the energy-only ratio is the closest comparison.
Nothing is asserted.

OpenMM comes from Debian (python3-simtk, for /usr/bin/python3, which runs
this script); its CPU platform is in libopenmm-plugins, installed with
apt-get when missing. Without OpenMM the script says so and stops.

  tools/verify/bench_gbsa_openmm.py [--build BUILD_DIR]
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import gbsa_reference
import verify_common
from verify_common import ROOT

SIZES = [1000, 5000, 20000]
MIN_SECONDS = 1.0                 # time spent on each OpenMM measurement
MIN_RUNS = 3

# Pair distance in A from OpenMM's r (nm).
DISTANCE = "d = 10 * r"
NEAR = "near = 1 - step(d - rho1 - rho2)"   # the spheres overlap: rho1 + rho2 > d
LENS = ("lens = near * 0.5 * 3.14159265358979 * h^2 * (rho1 * (6 * rho2 + 2 * d - 3 * rho1) "
        "+ rho2 * (2 * d - 3 * rho2) + d^2) / (12 * d); h = rho1 + rho2 - d")
TERM = ("xt = select(near, x_near, x_far);"
        " x_far = 6.28318530717959 * (rho2 / (d^2 - rho2^2) - log((rho2 + d) / abs(d - rho2)) / (2 * d));"
        " x_near = 6.28318530717959 * (1 / rho1 - 1 / (rho2 + d) - (d^2 - rho2^2) / (4 * d)"
        " * (1 / rho1^2 - 1 / (rho2 + d)^2) - log((rho2 + d) / rho1) / (2 * d))")
VOLUME1 = "4.18879020478639 * rho1^3"   # volume of the atom whose sum it is


def openmm_module():
    """OpenMM with its CPU platform, or None when OpenMM is absent."""
    try:
        import openmm
    except ImportError:
        print("skipped: OpenMM is not installed (apt-get install python3-simtk)")
        return None

    def has_cpu():
        openmm.Platform.loadPluginsFromDirectory(openmm.Platform.getDefaultPluginsDirectory())
        names = [openmm.Platform.getPlatform(i).getName() for i in range(openmm.Platform.getNumPlatforms())]
        return "CPU" in names

    verify_common.apt_install("libopenmm-plugins", has_cpu)
    if not has_cpu():
        print("skipped: OpenMM has no CPU platform")
        return None
    return openmm


def read_system(path):
    """(cutoff, our energies (non-polar, self, pair, total), atoms as
    (x, y, z, charge, radius, non-polar factor))."""
    lines = path.read_text().splitlines()
    head = lines[0].split()
    atoms = [tuple(float(v) for v in line.split()) for line in lines[1:]]
    if int(head[0]) != len(atoms):
        sys.exit(f"{path}: {head[0]} atoms announced, {len(atoms)} read")
    return float(head[1]), tuple(float(v) for v in head[2:6]), atoms


def gb_force(openmm, atoms, cutoff):
    """The CustomGBForce of the one-sum form (see the docstring)."""
    f = openmm.CustomGBForce()
    for name in ("q", "rho", "p"):
        f.addPerParticleParameter(name)
    f.addComputedValue("S", f"lens * xt / ({VOLUME1}) + xt; {LENS}; {TERM}; {NEAR}; {DISTANCE}",
                       openmm.CustomGBForce.ParticlePairNoExclusions)
    single = openmm.CustomGBForce.SingleParticle
    f.addComputedValue("B", "min(max(1 / (1 / rho - S / 12.5663706143592), 1), 50)", single)
    f.addEnergyTerm("p * 12.56637 * (rho + 0.5)^2 * (rho / B)^6 - 80.89306 * q^2 / B", single)
    f.addEnergyTerm(f"step(d2 - 7) * q1 * q2 * (166.02692 / d - 161.78612 / sqrt(d2 + bb * exp(-d2 / (4 * bb))));"
                    f" bb = B1 * B2; d2 = d^2; {DISTANCE}", openmm.CustomGBForce.ParticlePairNoExclusions)
    for _, _, _, q, radius, p in atoms:
        f.addParticle([q, 1.12 * radius, p])
    f.setNonbondedMethod(openmm.CustomGBForce.CutoffNonPeriodic)
    f.setCutoffDistance(cutoff / 10.0)
    return f


def context(openmm, atoms, cutoff):
    """A context of the force on the CPU platform with one thread."""
    system = openmm.System()
    for _ in atoms:
        system.addParticle(1.0)
    system.addForce(gb_force(openmm, atoms, cutoff))
    ctx = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("CPU"),
                         {"Threads": "1"})
    ctx.setPositions([openmm.Vec3(x / 10.0, y / 10.0, z / 10.0) for x, y, z, *_ in atoms])
    return ctx


def energy(ctx):
    return ctx.getState(getEnergy=True).getPotentialEnergy()._value


def best_of(run):
    """The shortest of at least MIN_RUNS runs filling MIN_SECONDS."""
    best, spent, runs = float("inf"), 0.0, 0
    while runs < MIN_RUNS or spent < MIN_SECONDS:
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best, spent, runs = min(best, elapsed), spent + elapsed, runs + 1
    return best


def our_times(build_dir, work):
    """Seconds of BM_Score and BM_NeighbourList of solvation_bench, by (name, atoms)."""
    program = build_dir / "bench" / "solvation_bench"
    if not program.exists():
        sys.exit(f"{program} not found: configure with -DTRV_BUILD_BENCH=ON and build")
    out = subprocess.run([str(program), "--benchmark_format=json", "--benchmark_filter=BM_(Score|NeighbourList)/"],
                         check=True, capture_output=True, text=True,
                         env=dict(os.environ, TRV_GBSA_BENCH_DIR=str(work))).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for b in json.loads(out)["benchmarks"]:
        name, atoms = b["name"].split("/")
        times[(name, int(atoms))] = b["real_time"] * scale[b["time_unit"]]
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    args = parser.parse_args()
    openmm = openmm_module()
    if openmm is None:
        return 0

    with tempfile.TemporaryDirectory(dir=ROOT) as tmp:
        work = pathlib.Path(tmp)
        ours = our_times(args.build.resolve(), work)
        print("energies (kcal/mol): ours (single precision) and OpenMM's (CPU platform, single precision), each")
        print("beside gbsa_reference.gb_energies (NumPy, double precision) of its form")
        print(f"{'atoms':>6} {'non-polar':>11} {'self':>11} {'pair':>11} {'ours':>11} {'NumPy':>11} {'ours/NumPy-1':>12}"
              f" | {'OpenMM':>11} {'NumPy':>11} {'OpenMM/NumPy-1':>14}")
        rows = []
        for size in SIZES:
            cutoff, (e_np, e_self, e_pair, total), atoms = read_system(work / f"gbsa_{size}.txt")
            xyz, charge, radius, nonpolar = (np.array(v, dtype=float) for v in
                                             ([a[:3] for a in atoms], *zip(*[a[3:] for a in atoms])))
            exact = sum(gbsa_reference.gb_energies(xyz, radius, charge, nonpolar, cutoff, cutoff))
            one_sum = sum(gbsa_reference.gb_energies(xyz, radius, charge, nonpolar, cutoff, cutoff, free_share=False))
            ctx = context(openmm, atoms, cutoff)
            e_openmm = energy(ctx)
            print(f"{len(atoms):>6} {e_np:>11.3f} {e_self:>11.3f} {e_pair:>11.3f} {total:>11.3f} {exact:>11.3f}"
                  f" {total / exact - 1:>12.1e} | {e_openmm:>11.3f} {one_sum:>11.3f} {e_openmm / one_sum - 1:>14.1e}")
            t_energy = best_of(lambda: ctx.getState(getEnergy=True))
            t_forces = best_of(lambda: ctx.getState(getEnergy=True, getForces=True))
            rows.append((len(atoms), ours[("BM_Score", size)], ours[("BM_NeighbourList", size)], t_energy, t_forces))
        print()
        print("time per evaluation (ms); OpenMM: CPU platform, Threads=1")
        print(f"{'atoms':>6} {'ours: score':>12} {'+ list':>9} | {'OpenMM: E':>10} {'E + F':>9} |"
              f" {'score/E':>8} {'(score+list)/E':>15} {'score/(E+F)':>12}")
        for n, score, nbl, t_energy, t_forces in rows:
            print(f"{n:>6} {score * 1e3:>12.2f} {(score + nbl) * 1e3:>9.2f} | {t_energy * 1e3:>10.2f}"
                  f" {t_forces * 1e3:>9.2f} | {score / t_energy:>8.2f} {(score + nbl) / t_energy:>15.2f}"
                  f" {score / t_forces:>12.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
