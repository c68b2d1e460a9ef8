#!/usr/bin/env bash
# Checks the option -DHMOR_MSFS_SDK of the Windows build against an SDK folder made here: its
# SimConnect.h includes the project's own declarations, its SimConnect.lib is an empty archive
# and its SimConnect.dll a few bytes. The real SDK is not needed and not used.
# Usage: check_msfs_sdk_option.sh <prefix of the Windows libraries> <work folder>
set -euo pipefail
deps=$1
work=$2
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$work"
sdk="$work/sdk/SimConnect SDK"
mkdir -p "$sdk/include" "$sdk/lib"
printf '#pragma once\n// Made by the option check: the project'"'"'s own declarations.\n#include "platform/emulation/simconnect.h"\n' \
  >"$sdk/include/SimConnect.h"
x86_64-w64-mingw32-ar rc "$sdk/lib/SimConnect.lib"
echo "SimConnect.dll of the option check" >"$sdk/lib/SimConnect.dll"

build="$work/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DHMOR_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DHMOR_MSFS_SDK="$work/sdk" >"$work/configure.log"

lf_fail() {
  echo "HMOR_MSFS_SDK: $1" >&2
  exit 1
}
grep -q "the test programs and benchmarks are not built" "$work/configure.log" || lf_fail "no note on the tests"
! ninja -C "$build" -t targets all | grep -qE '^(test_[a-z_]+|libhmor_sim_emulation\.a):' ||
  lf_fail "the emulated simulator or a test program is still built"

# Every unit that calls SimConnect (the simulator link, the shell's request) compiles against
# the SDK folder's SimConnect.h.
objects=()
for source in $(grep -lE 'SimConnect_|SIMCONNECT_' "$root"/simlink/*.cpp "$root"/app/*.cpp); do
  folder=$(basename "$(dirname "$source")")
  objects+=("$folder/CMakeFiles/hmor_$folder.dir/$(basename "$source").obj")
done
ninja -C "$build" "${objects[@]}" hmor_simconnect_dll >/dev/null
# The program's own start compiles without the emulated simulator, which is not built.
! ninja -C "$build" -t targets all | grep -q 'emulated_simulator\.cpp\.obj' || lf_fail "the emulated simulator's start is still built"
ninja -C "$build" app/CMakeFiles/hmor.dir/main.cpp.obj >/dev/null
for object in "${objects[@]}"; do
  ninja -C "$build" -t deps "$object" | grep -qF "$sdk/include/SimConnect.h" ||
    lf_fail "$object was not compiled against the SDK's SimConnect.h"
done

# hmor.exe links SimConnect.lib, not the emulated simulator, and finds SimConnect.dll beside it.
link=$(ninja -C "$build" -t commands hmor | tail -n1)
grep -qF "$sdk/lib/SimConnect.lib" <<<"$link" || lf_fail "hmor.exe does not link SimConnect.lib"
! grep -q "hmor_sim_emulation" <<<"$link" || lf_fail "hmor.exe links the emulated simulator"
cmp -s "$sdk/lib/SimConnect.dll" "$build/program/SimConnect.dll" || lf_fail "SimConnect.dll is not beside hmor.exe"
echo "HMOR_MSFS_SDK: SimConnect.h, SimConnect.lib and SimConnect.dll of the SDK folder are used"
