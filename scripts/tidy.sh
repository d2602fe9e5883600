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
clang-tidy -p "$build_dir" --quiet $(find src cli -name '*.cc' | sort)
echo "clang-tidy: src/ and cli/ are clean"
