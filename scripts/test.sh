#!/usr/bin/env bash
# Builds everything (library, examples, tests, benchmarks) and runs the whole
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
