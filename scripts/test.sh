#!/usr/bin/env bash
# Checks the include arrows between the folders, builds HMOR with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then builds the Windows program and runs its
# tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHMOR_SANITIZE=ON -DHMOR_BENCH=OFF
cmake --build build-test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)"
bash scripts/test_windows.sh
