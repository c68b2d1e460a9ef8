#!/usr/bin/env bash
# Builds the Windows program and its test programs with MinGW-w64 (build-windows/) and runs the
# tests under Wine on a virtual X display. The libraries come from scripts/setup_windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(bash scripts/setup_windows.sh | tail -n1)
build=build-windows
cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DHMOR_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DHMOR_BENCH=OFF
cmake --build $build
file $build/program/hmor.exe | grep -q 'PE32+ executable' || { echo "hmor.exe is no PE32+ executable" >&2; exit 1; }
ls -l $build/program/hmor.exe

# One Wine prefix per build folder, started once for the whole suite. The Wine server is made
# persistent before the first Wine process: that process starts Wine's own services, which
# inherit its output and live as long as the server. Started by wineboot with its output
# discarded they hold no test's output open (CTest would wait for it until the time-out).
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  /usr/lib/wine/wineserver -p
  '"$wine"' wineboot -i >/dev/null 2>&1
  ctest --test-dir '"$build"' --output-on-failure -j "$(nproc)"
  status=$?
  /usr/lib/wine/wineserver -k
  exit $status'
