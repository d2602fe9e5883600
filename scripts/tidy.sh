#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the library's and the
# command's sources, and over the headers of src/, cli/ and include/rehabcmg/
# that they include (HeaderFilterRegex in .clang-tidy).
#
#   scripts/tidy.sh [BUILD_DIR]   (the build folder holds compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
scripts/deps.sh test
# One clang-tidy per core, a few files each: the files are independent.
find src cli -name '*.cc' | sort | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet
echo "clang-tidy: src/ and cli/ are clean"
