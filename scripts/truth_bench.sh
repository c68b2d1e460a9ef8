#!/usr/bin/env bash
# Builds the benchmark that plays realistic tracks through the live motion and compares the
# played path with the truth (Release, build-bench), runs it and prints its table in Markdown.
# Arguments go to the benchmark, e.g. --benchmark_filter=Parked.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHMOR_BENCH=ON -DHMOR_SANITIZE=OFF > /dev/null
cmake --build build-bench --target ai_traffic_truth
build-bench/bench/ai_traffic_truth "$@"
