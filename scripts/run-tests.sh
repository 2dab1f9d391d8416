#!/usr/bin/env bash
# Installs what is missing, builds the library and its tests, and runs them
# with CTest. Usage: bash scripts/run-tests.sh [extra cmake options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${TRV_BUILD_DIR:-$root/build}
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DTRV_BUILD_TESTS=ON "$@" > /dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
