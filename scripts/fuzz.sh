#!/usr/bin/env bash
# Builds the scenery-file reader's libFuzzer target (tools/fuzz/) with clang and runs it.
# Usage: bash scripts/fuzz.sh [seconds]   (default 300; findings are written to build-fuzz/findings)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHMOR_FUZZ=ON -DHMOR_TESTS=OFF -DHMOR_BENCH=OFF
cmake --build build-fuzz --target fuzz_bgl_reader fuzz_make_seeds
mkdir -p build-fuzz/corpus build-fuzz/findings
build-fuzz/tools/fuzz/fuzz_make_seeds build-fuzz/corpus
build-fuzz/tools/fuzz/fuzz_bgl_reader -max_total_time="${1:-300}" -max_len=65536 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus
