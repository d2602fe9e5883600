#!/usr/bin/env bash
# Measures the R package's rates (bench/r_group.R) against the library of this
# tree: builds it in build-r/ (Release), installs it and the package into
# temporary folders, which are removed afterwards, and runs the script.
#
#   bench/r_group.sh [ROWS [RUNS]]      (default 1000000 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

{
  cmake -S . -B build-r -DCMAKE_BUILD_TYPE=Release \
    -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF &&
    cmake --build build-r -j 2 &&
    cmake --install build-r --prefix "$work/prefix"
} > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
pc_file="$(find "$work/prefix" -name rehabcmg.pc -print -quit)"
export PKG_CONFIG_PATH="$(dirname "$pc_file")"

# The package from a copy of r/ beside a copy of examples/, as in the
# repository, so that its configure copies the example assessments in.
mkdir -p "$work/tree" "$work/library"
cp -R r examples "$work/tree/"
(cd "$work/tree/r" && ./cleanup)  # no objects of an earlier build in r/src
mkdir -p "$work/tree/include/rehabcmg"
cp include/rehabcmg/rehabcmg.h "$work/tree/include/rehabcmg/"
R CMD INSTALL --no-test-load -l "$work/library" "$work/tree/r" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }

R_LIBS="$work/library" Rscript bench/r_group.R "$@"
