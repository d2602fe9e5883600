#!/usr/bin/env bash
# Builds the library and groups the bundled example assessments.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target group_records > /dev/null
"$build_dir/examples/group_records" examples/assessments.txt
