#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds the example against
# the installed copy with pkg-config and with find_package(tarvesse), and runs
# both from another directory with only the prefix in the environment. Their
# output must match the in-tree example's, apart from lines with dates and
# times; a prefix without trvlib/libs.lib must fail start-up cleanly.
# Usage: install_test.sh BUILD_DIR EXAMPLE_C IN_TREE_EXAMPLE SOURCE_DIR CMAKE CC
set -euo pipefail
build=$1 example_c=$2 in_tree=$3 source=$4 cmake=$5 cc=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

for f in lib/libtarvesse.so include/tarvesse.h trvlib/libs.lib trvlib/messages.lib; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
if find "$prefix" -name '*.a' -o -name '*_test' -o -name '*.py' | grep -q .; then
  echo "installed what should stay in the build tree:"; find "$prefix" -name '*.a' -o -name '*_test' -o -name '*.py'
  exit 1
fi

mkdir "$work/run" "$work/consumer"
cp "$example_c" "$(dirname "$example_c")"/first_model.[ch] "$work/consumer/"
libdir=$(dirname "$(find "$prefix" -name 'libtarvesse.so' | head -n 1)")

# 1. pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" -o "$work/example_pc" "$work/consumer/example.c" "$work/consumer/first_model.c" \
  $(pkg-config --cflags --libs tarvesse) -lm -Wl,-rpath,"$libdir"

# 2. find_package
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(tarvesse REQUIRED)
add_executable(example example.c first_model.c)
target_link_libraries(example PRIVATE tarvesse::tarvesse m)
CMAKE
unset PKG_CONFIG_PATH
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" > "$work/consumer.log"
"$cmake" --build "$work/consumer/build" >> "$work/consumer.log"

# Runs a program with a clean environment: the installation directory only.
# The example's inputs stay in the source tree.
inputs=$source/examples/data
run_installed() {
  (cd "$work/run" && env -i PATH=/usr/bin:/bin HOME="$work" ROZOVEDAVO10v6="$1" "$2" "$inputs")
}
strip_times() { grep -viE 'time|date' || true; }

(cd "$work/run" && ROZOVEDAVO10v6=$source "$in_tree" "$inputs") | strip_times > "$work/expected.txt"
for program in "$work/example_pc" "$work/consumer/build/example"; do
  run_installed "$prefix" "$program" | strip_times > "$work/got.txt"
  diff -u "$work/expected.txt" "$work/got.txt"
done

# A prefix without trvlib/libs.lib: start-up fails and the program reports it.
status=0
run_installed "$work/run" "$work/example_pc" > "$work/bad.out" 2> "$work/bad.err" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "trv_start failed" "$work/bad.err"; then
  echo "start-up without libs.lib: status $status"; cat "$work/bad.out" "$work/bad.err"
  exit 1
fi
echo "installed copy works through pkg-config and find_package"
