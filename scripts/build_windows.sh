#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 into build-windows/: hmor.exe and, without TARGET
# arguments, every other target too (the test programs); with them only those. The libraries
# come from scripts/setup_windows.sh.
#
#   bash scripts/build_windows.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(bash scripts/setup_windows.sh | tail -n1)
build=build-windows
cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DHMOR_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DHMOR_BENCH=OFF
if [ $# -gt 0 ]; then
  cmake --build $build --target "$@"
else
  cmake --build $build
fi
file $build/program/hmor.exe | grep -q 'PE32+ executable' || { echo "hmor.exe is no PE32+ executable" >&2; exit 1; }
ls -l $build/program/hmor.exe
