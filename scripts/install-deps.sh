#!/usr/bin/env bash
# Installs the Debian packages the scripts use: the outside libraries that
# cmake/TavraDependencies.cmake finds (one package each, named there), and
# the tools and run-time pieces beside them.
set -euo pipefail
# Build tools: compiler, CMake and Ninja, pkg-config, lld (test.sh links with
# it); clang and its sanitizer and libFuzzer runtimes, llvm's coverage tools
# (test.sh's sanitizer trees, fuzz.sh).
tools=(build-essential cmake ninja-build pkg-config lld clang libclang-rt-14-dev llvm)
# The libraries of cmake/TavraDependencies.cmake.
libraries=(
  libcairo2-dev libpng-dev libfontconfig-dev libx11-dev nettle-dev libfreetype-dev libexpat1-dev zlib1g-dev nlohmann-json3-dev
  libgl-dev libglu1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# At run time: the DejaVu fonts every machine copies into its fonts folder,
# Mesa's software rasteriser (the OpenGL renderer), Xvfb (the display tests).
runtime=(fonts-dejavu-core libgl1-mesa-dri xvfb)
packages=("${tools[@]}" "${libraries[@]}" "${runtime[@]}")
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
