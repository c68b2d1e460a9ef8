#!/usr/bin/env bash
# Builds HMOR (optimised, with benchmarks) and runs it in its program folder build/program against
# the sample world: the emulated simulator with the user aircraft parked at the sample airport,
# and the local stand-in for the live traffic service playing a scenario around it.
#
#   bash scripts/run.sh [MINUTES]
#   bash scripts/run.sh --windows [MINUTES]
#
# Without MINUTES the run lasts until the main window is closed (or Ctrl-C); with it, the run
# is ended through the close request after that many minutes. The main window is shown when
# DISPLAY names an X display.
#
# With --windows the Windows program is built (build-windows/, as scripts/test.sh builds it) and
# runs under Wine against the same sample world, the local service of the Linux build and the
# emulated simulator, in a Wine prefix of its own (build-windows/sample-prefix): its program
# folder C:\HMOR holds Log.txt, the settings are %APPDATA%\HMOR\parameters.xml and the simulator
# is C:\MSFS. Without a display the window is shown on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; }; then
  echo "usage: bash scripts/run.sh [--windows] [MINUTES]" >&2
  exit 2
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
if [ "$windows" = 1 ]; then
  # The sample world's tools and the local service run here; the program is the Windows one.
  cmake --build build --target hmor_encrypt make_community make_scenario hmor_local_service_main
  bash scripts/build_windows.sh hmor
  exec bash scripts/run_sample_world.sh --build build --windows build-windows ${1:+--minutes "$1"}
fi
cmake --build build
exec bash scripts/run_sample_world.sh --build build ${1:+--minutes "$1"}
