#!/usr/bin/env bash
# The package's demo on an emulated machine: installs what is needed, builds,
# boots a machine in a fresh system root, installs the programs by copying
# them under C:\, runs them, and shows what they printed and what the machine
# logged.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRA_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target emhost emhostd FrameworkTour

bin=$PWD/build/demo/bin
root=$(mktemp -d /tmp/tavra-demo-XXXXXX)
export TAVRA_MACHINE_ROOT=$root
trap '"$bin/emhost" stop >/dev/null 2>&1 || true; rm -rf "$root"' EXIT

step() { printf '\n== %s\n' "$*"; }

step "Boot an emulated machine in $root"
"$bin/emhost" boot

step "Install the package under C:\\Program Files\\Tavra (programs are installed by copying)"
"$bin/emhost" install "$bin/FrameworkTour" 'C:\Program Files\Tavra\FrameworkTour.exe'
ls "$root/drive_c/Program Files/Tavra"

step "Run FrameworkTour.exe inside the machine"
"$bin/emhost" run '"c:/program files/TAVRA/FrameworkTour.exe" DeviceID="DeviceID0102030405060708"'
cat "$root/Logs/console.log"

step "The machine's launch log"
cat "$root/Logs/launches.log"

step "Stop the machine"
"$bin/emhost" stop
