#!/usr/bin/env bash
# Installs the Debian packages the library, its tests and its benchmarks need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config ccache
      libglib2.0-dev libhdf5-dev zlib1g-dev libbz2-dev liblzma-dev libgtest-dev libgmock-dev libbenchmark-dev
      gzip bzip2 xz-utils ncompress p7zip-full valgrind python3
      mustang-testdata)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
