#!/usr/bin/env bash
# Installs what is missing and runs the whole test suite:
#  1. the optimised library with the example program: the check of the
#     example's model and the check of an installed copy (build/, the build
#     directory run-example.sh uses too);
#  2. the library and every test program under AddressSanitizer,
#     LeakSanitizer and UndefinedBehaviorSanitizer (Debug, build-sanitize/),
#     where all the tests run.
# The test programs are compiled once, in the sanitized build; its CTest
# summary is the last thing printed.
# Usage: bash scripts/run-tests.sh [extra cmake options for the sanitized build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)

plain=${TRV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$plain" -G Ninja -DTRV_BUILD_TESTS=ON -DTRV_BUILD_EXAMPLES=ON > /dev/null
cmake --build "$plain" -j "$jobs" --target tarvesse trv_example trv_example_check
(cd "$plain" && ctest --output-on-failure --timeout 300 -R '^(Example|Install)\.')

# Leak checking is on; .ci/lsan.supp names the third-party one-time
# allocations it may ignore, each with its reason.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
sanitized=${TRV_SANITIZE_BUILD_DIR:-$root/build-sanitize}
cmake -S "$root" -B "$sanitized" -G Ninja -DTRV_BUILD_TESTS=ON -DTRV_SANITIZE=ON \
  -DTRV_BUILD_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=Debug "$@" > /dev/null
cmake --build "$sanitized" -j "$jobs"
cd "$sanitized"
ctest --output-on-failure -j "$jobs" --timeout 300
