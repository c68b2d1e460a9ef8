#!/usr/bin/env bash
# Builds HMOR (optimised, with benchmarks) and runs it in its program folder build/program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
./build/program/hmor "$@"
