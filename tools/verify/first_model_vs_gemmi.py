#!/usr/bin/python3
"""Developer check (not run in CI): the example's first comparative model
against the target's own structure, superposed by gemmi.

The example program (examples/example.c, built in a build tree) models a
zinc finger of Sp1 on the first finger of Zif268 (examples/data). The
target's experimental structure, PDB entry 1SP2, comes with Debian's
mustang-testdata (/usr/share/doc/mustang-testdata/examples/pdbs/1sp2.pdb;
it is not shipped in the repository). The script runs the example in a
scratch directory, then superposes, with gemmi's least-squares fit of CA
atoms, the model on 1SP2 (residue i on residue i) and the template on 1SP2
(along the gap-free alignment: template residue i on target residue i).

A model that follows its template is as far from the true structure as the
template is: the two CA RMS deviations should be about equal (the check
asserts they differ by less than 0.5 A), and the model's CA atoms should
lie within 0.5 A RMS of the template's.

Skips (exit status 0) when python3-gemmi or 1sp2.pdb is absent.

  tools/verify/first_model_vs_gemmi.py [--build BUILD_DIR]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from verify_common import ROOT  # noqa: E402

TARGET_STRUCTURE = pathlib.Path("/usr/share/doc/mustang-testdata/examples/pdbs/1sp2.pdb")
INPUTS = ROOT / "examples" / "data"
TEMPLATE = INPUTS / "zif268f1.pdb"


def ca_positions(gemmi, path):
    """CA positions of the first chain of the first model, in residue order
    (copies: gemmi's own positions go with the structure)."""
    structure = gemmi.read_structure(str(path))
    chain = structure[0][0]
    return [gemmi.Position(*residue["CA"][0].pos.tolist()) for residue in chain if residue.find_atom("CA", "*")]


def rmsd(gemmi, fixed, moving):
    """CA RMS deviation after the least-squares superposition of equal-length
    lists."""
    if len(fixed) != len(moving):
        sys.exit(f"CA counts differ: {len(fixed)} and {len(moving)}")
    return gemmi.superpose_positions(fixed, moving).rmsd


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build tree holding examples/trv_example")
    args = parser.parse_args()
    try:
        import gemmi
    except ImportError:
        print("skipped: python3-gemmi is not installed")
        return 0
    if not TARGET_STRUCTURE.exists():
        print(f"skipped: {TARGET_STRUCTURE} is absent (Debian package mustang-testdata)")
        return 0
    example = pathlib.Path(args.build) / "examples" / "trv_example"
    if not example.exists():
        sys.exit(f"{example} not found: build with -DTRV_BUILD_EXAMPLES=ON")

    with tempfile.TemporaryDirectory(dir=ROOT) as work:
        subprocess.run([str(example), str(INPUTS)], cwd=work, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, ROZOVEDAVO10v6=str(ROOT)))
        model = ca_positions(gemmi, pathlib.Path(work) / "target_model.pdb")
    target = ca_positions(gemmi, TARGET_STRUCTURE)
    template = ca_positions(gemmi, TEMPLATE)

    model_vs_target = rmsd(gemmi, target, model)
    template_vs_target = rmsd(gemmi, target, template)
    model_vs_template = rmsd(gemmi, template, model)
    print(f"CA atoms: {len(model)}")
    print(f"model    on 1SP2:     {model_vs_target:.3f} A RMS")
    print(f"template on 1SP2:     {template_vs_target:.3f} A RMS")
    print(f"model    on template: {model_vs_template:.3f} A RMS")
    ok = abs(model_vs_target - template_vs_target) < 0.5 and model_vs_template < 0.5
    print("agree" if ok else "DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
