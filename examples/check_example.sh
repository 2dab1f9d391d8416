#!/usr/bin/env bash
# Runs the example program on its shipped inputs in a scratch directory and
# checks the model it writes (check_model.c).
# Usage: check_example.sh EXAMPLE CHECKER INPUT_DIR
set -euo pipefail
example=$1 checker=$2 inputs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$example" "$inputs") > "$work/example.out"
cat "$work/example.out"
"$checker" "$work/target_model.pdb" "$work/example.out" "$inputs"
