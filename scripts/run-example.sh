#!/usr/bin/env bash
# Installs what is missing, builds the library and the example program, and
# runs the example against the repository's own trvlib/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${TRV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DTRV_BUILD_EXAMPLES=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target trv_example
cd "$build" && ROZOVEDAVO10v6="$root" "$build/examples/trv_example" "$root/examples/data"
