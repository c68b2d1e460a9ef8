#!/usr/bin/env bash
# Checks the include arrows between the folders, builds HMOR with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that the shell also compiles for Windows, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHMOR_SANITIZE=ON -DHMOR_BENCH=OFF
cmake --build build-test
bash scripts/check_windows_build.sh
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)"
