#!/usr/bin/env bash
# Checks the include arrows between the folders, builds HMOR with AddressSanitizer and
# UndefinedBehaviorSanitizer, its tests, tools and benchmarks (the benchmarks are built, not
# run), and runs every test; then builds the Windows program and runs its tests under Wine.
# The Windows libraries are built from their sources (once per machine) while the Linux build
# runs, and the Windows program after them at the lowest priority: until the Linux tests end it
# takes only the time they and the Linux build leave idle (tests that wait on a clock, the
# whole program's minute), then it has the machine to itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh

# A session of its own, so that an early end stops the whole background build. Where the
# scheduler groups processes by session, a nice value counts only within its group: the group's
# own is lowered as well (the libraries are built at the usual priority).
windowsLog=$(mktemp)
setsid bash -c 'bash scripts/setup_windows.sh >/dev/null || exit 1
  echo 19 2>/dev/null >/proc/self/autogroup || true
  nice -n 19 bash scripts/build_windows.sh' >"$windowsLog" 2>&1 &
windows=$!
lf_stopWindows() { kill -- -"$windows" 2>/dev/null || true; }
trap lf_stopWindows EXIT
lf_waitForWindows() {
  if ! wait "$windows"; then
    cat "$windowsLog" >&2
    echo "test.sh: the Windows libraries or program could not be built" >&2
    exit 1
  fi
}

# Line tables are enough for the sanitizers' stack traces; gold links the large instrumented
# programs in a fraction of the default linker's time.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHMOR_SANITIZE=ON -DHMOR_BENCH=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold
cmake --build build-test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)"

lf_waitForWindows
cat "$windowsLog"
rm -f "$windowsLog"
bash scripts/test_windows.sh
