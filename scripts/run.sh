#!/usr/bin/env bash
# Builds HMOR (optimised, with benchmarks) and runs it in its program folder build/program against
# the sample world: the emulated simulator with the user aircraft parked at the sample airport,
# and the local stand-in for the live traffic service playing a scenario around it.
#
#   bash scripts/run.sh [MINUTES]
#
# Without MINUTES the run lasts until the main window is closed (or Ctrl-C); with it, the run
# is ended through the close request after that many minutes. The main window is shown when
# DISPLAY names an X display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; }; then
  echo "usage: bash scripts/run.sh [MINUTES]" >&2
  exit 2
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
exec bash scripts/run_sample_world.sh --build build ${1:+--minutes "$1"}
