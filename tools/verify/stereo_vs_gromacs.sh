#!/bin/bash
# Developer check (not run in CI): stereochemical restraint energies
# against GROMACS on the same coordinates.
#
# The beta hairpin of tests/data/templates/hairpin12.pdb (heavy atoms,
# ideal geometry) gets its hydrogens and charged termini from
#   gmx pdb2gmx -ff charmm27 -nocmap -ignh
# with a copy of GROMACS' charmm27 force field whose Urey-Bradley
# constants are zeroed, so that its angle term is the plain harmonic
# angle; every coordinate is then moved by up to 0.1 Angstrom so that no
# term sits at its minimum. A zero-step "gmx mdrun -rerun" on those
# coordinates gives the Bond, U-B (angle), Proper Dih. and Improper Dih.
# energies (kJ/mol, divided by 4.184); where this machine cannot run
# GROMACS' mdrun (a build for instructions the processor lacks), the same
# terms are evaluated with GROMACS' formulas from the interactions and
# parameters that "gmx dump" lists for the run input.
#
# tools/verify/stereo_driver.cpp, built against the static library of a
# build tree, reads the same coordinates (terminal H1-H3 renamed
# HT1-HT3), generates the topology with trvlib/charmm22_protein.rtf, makes
# the stereochemical restraints with trvlib/charmm22_protein.prm and sums
# their energies by kind: a harmonic restraint of sd 0.54318464/sqrt(k) is
# k d^2, a cosine one k (1 + cos(n phi - delta)) for delta 0 or 180
# degrees, the CHARMM forms. The two must agree to 1e-3 relative (PDB
# coordinates of three decimals on both sides; about 1e-6 is expected).
# KEEP=1 keeps the work directory.
#
# Needs Debian's gromacs and gromacs-data; skipped when gmx is absent.
#   tools/verify/stereo_vs_gromacs.sh [BUILD_DIR]     (default: build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
if ! command -v gmx > /dev/null; then
  echo "gmx not found: install Debian's gromacs to run this check; skipped"
  exit 0
fi
[ -f "$BUILD/libtarvesse_static.a" ] || { echo "$BUILD/libtarvesse_static.a not found: build first"; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
cd "$WORK"

# The driver.
c++ -std=c++20 -O2 -I"$ROOT/src" -I"$ROOT/include" "$ROOT/tools/verify/stereo_driver.cpp" \
  "$BUILD/libtarvesse_static.a" $(pkg-config --cflags --libs glib-2.0) \
  -L/usr/lib/x86_64-linux-gnu/hdf5/serial -lhdf5_hl -lhdf5 -lz -lbz2 -llzma -lm -lpthread -o stereo_driver

# The force field without Urey-Bradley terms: [ angletypes ] rows of
# function 5 keep theta0 and k_theta, with ub0 and k_ub set to 0.
DATA=/usr/share/gromacs/top
cp -r "$DATA/charmm27.ff" .
awk '
  /^\[/ { section = $2 }
  section == "angletypes" && $4 == "5" && NF >= 8 { $7 = "0.0"; $8 = "0.0" }
  { print }
' "$DATA/charmm27.ff/ffbonded.itp" > charmm27.ff/ffbonded.itp

grep '^ATOM' "$ROOT/tests/data/templates/hairpin12.pdb" > in.pdb
echo END >> in.pdb
gmx -quiet pdb2gmx -f in.pdb -ff charmm27 -water none -ignh -nocmap -o conf.pdb -p topol.top > pdb2gmx.log 2>&1
gmx -quiet editconf -f conf.pdb -o boxed.pdb -box 10 10 10 -noc > editconf.log 2>&1
# Every coordinate moved by up to 0.1 Angstrom (a fixed pattern), so that
# no term sits at its minimum.
awk '/^(ATOM|HETATM)/ {
  n++
  x = substr($0, 31, 8) + 0.1 * sin(1.7 * n); y = substr($0, 39, 8) + 0.1 * sin(2.3 * n + 1)
  z = substr($0, 47, 8) + 0.1 * sin(3.1 * n + 2)
  $0 = sprintf("%s%8.3f%8.3f%8.3f%s", substr($0, 1, 30), x, y, z, substr($0, 55))
} { print }' boxed.pdb > moved.pdb
cat > rerun.mdp <<'MDP'
integrator    = md
nsteps        = 0
cutoff-scheme = Verlet
pbc           = xyz
rlist         = 1.2
rcoulomb      = 1.2
rvdw          = 1.2
MDP
gmx -quiet grompp -f rerun.mdp -c boxed.pdb -p topol.top -o rerun.tpr -maxwarn 5 > grompp.log 2>&1
# GROMACS' own bonded terms, evaluated from the run input it prepared:
# "gmx mdrun -rerun" where it runs; otherwise (an mdrun built for
# instructions this machine lacks) the interactions and parameters that
# "gmx dump" lists, with GROMACS' formulas.
if gmx -quiet mdrun -s rerun.tpr -rerun moved.pdb -nt 1 -deffnm rerun > mdrun.log 2>&1; then
  printf 'Bond\nU-B\nProper-Dih.\nImproper-Dih.\n\n' | gmx -quiet energy -f rerun.edr -o energy.xvg > energy.log 2>&1
  awk '!/^[@#]/ { print $2 / 4.184; print $3 / 4.184; print $4 / 4.184; print $5 / 4.184 }' energy.xvg > gromacs.txt
else
  echo "gmx mdrun does not run here; evaluating the interactions of gmx dump"
  gmx -quiet dump -s rerun.tpr > dump.txt 2> /dev/null
  python3 - dump.txt moved.pdb > gromacs.txt <<'PY'
import math, re, sys
dump, pdb = open(sys.argv[1]).read().splitlines(), sys.argv[2]
xyz = [[float(l[30:38]) / 10, float(l[38:46]) / 10, float(l[46:54]) / 10]
       for l in open(pdb) if l.startswith(("ATOM", "HETATM"))]
params = {}
for line in dump:
    m = re.match(r"\s*functype\[(\d+)\]=(\w+), (.*)", line)
    if m:
        params[int(m.group(1))] = dict((k, float(v)) for k, v in re.findall(r"(\w+)=\s*([-+.\deE]+)", m.group(3)))
def sub(a, b): return [a[k] - b[k] for k in range(3)]
def dot(a, b): return sum(a[k] * b[k] for k in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def angle(i, j, k):
    u, v = sub(xyz[i], xyz[j]), sub(xyz[k], xyz[j])
    return math.acos(max(-1.0, min(1.0, dot(u, v) / math.sqrt(dot(u, u) * dot(v, v)))))
def dihedral(i, j, k, l):
    b1, b2, b3 = sub(xyz[j], xyz[i]), sub(xyz[k], xyz[j]), sub(xyz[l], xyz[k])
    n1, n2 = cross(b1, b2), cross(b2, b3)
    return math.atan2(dot(cross(n1, n2), b2) / math.sqrt(dot(b2, b2)), dot(n1, n2))
energy = {"BONDS": 0.0, "UREY_BRADLEY": 0.0, "PDIHS": 0.0, "IDIHS": 0.0}
for line in dump:
    m = re.match(r"\s*\d+ type=(\d+) \((BONDS|UREY_BRADLEY|PDIHS|IDIHS)\)\s+([\d ]+)$", line)
    if not m:
        continue
    p, kind, a = params[int(m.group(1))], m.group(2), [int(v) for v in m.group(3).split()]
    if kind == "BONDS":
        r = math.sqrt(dot(sub(xyz[a[0]], xyz[a[1]]), sub(xyz[a[0]], xyz[a[1]])))
        energy[kind] += 0.5 * p["cbA"] * (r - p["b0A"]) ** 2
    elif kind == "UREY_BRADLEY":
        energy[kind] += 0.5 * p["kthetaA"] * (angle(*a) - math.radians(p["thetaA"])) ** 2
    elif kind == "PDIHS":
        energy[kind] += p["cpA"] * (1 + math.cos(p["mult"] * dihedral(*a) - math.radians(p["phiA"])))
    else:
        d = dihedral(*a) - math.radians(p["xiA"])
        d = (d + math.pi) % (2 * math.pi) - math.pi
        energy[kind] += 0.5 * p["cxA"] * d * d
for kind in ("BONDS", "UREY_BRADLEY", "PDIHS", "IDIHS"):
    print(energy[kind] / 4.184)
PY
fi

# Our side, on the same coordinates with the CHARMM terminal names.
sed -E 's/^(ATOM  .{6}) H([123]) /\1HT\2 /' moved.pdb > ours.pdb
ROZOVEDAVO10v6="$ROOT" ./stereo_driver ours.pdb "$ROOT/trvlib/charmm22_protein.rtf" "$ROOT/trvlib/charmm22_protein.prm" > ours.txt

paste <(printf 'bond\nangle\ndihedral\nimproper\n') gromacs.txt <(head -4 ours.txt | awk '{print $2}') |
  awk '
    BEGIN { printf "%-10s %14s %14s %12s\n", "term", "GROMACS", "ours", "relative" }
    {
      diff = $3 - $2; if (diff < 0) diff = -diff
      rel = ($2 == 0) ? diff : diff / ($2 < 0 ? -$2 : $2)
      printf "%-10s %14.6f %14.6f %12.2e\n", $1, $2, $3, rel
      if (rel > 1e-3) bad = 1
    }
    END { exit bad }
  ' && status=0 || status=1
tail -2 ours.txt
if [ "$status" -ne 0 ]; then echo "energies differ beyond 1e-3"; exit 1; fi
echo "stereochemical energies agree with GROMACS"
