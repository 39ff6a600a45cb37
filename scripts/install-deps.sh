#!/usr/bin/env bash
# Installs the Debian packages that the scripts use: the compiler and build
# tools (every script; test.sh links with lld), GoogleTest (test.sh), Google Benchmark (bench.sh),
# clang and llvm (test.sh's sanitizer trees; fuzz.sh: libFuzzer and the
# coverage report), and what
# the window stand-in draws with (found through pkg-config): cairo, libpng,
# fontconfig, FreeType and Xlib, the DejaVu fonts every machine copies into
# its fonts folder, and Xvfb, the X server of the display driver's tests;
# OpenGL, GLU and the software rasteriser the OpenGL renderer draws with;
# nettle, whose SHA-256 the machine's trust store uses.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcairo2-dev libpng-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core libx11-dev xvfb
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  nettle-dev
  clang libclang-rt-14-dev llvm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
