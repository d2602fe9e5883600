#!/usr/bin/env bash
# Checks the R package in r/ against the library of this tree, from a clean
# clone: builds the library with CMake in build-r/ (Release; RELEASE_BUILD_DIR
# names another folder, e.g. one the PostgreSQL test builds too), installs it into
# a temporary prefix, builds the package tarball with the example assessments
# of examples/ copied into its inst/extdata (examples/ is their one source)
# and the shared table of cases of tests/cases/ beside its tests, and runs
# `R CMD check --no-manual` on it, with PKG_CONFIG_PATH pointing at the prefix
# and REHABCMG_COMMAND at the installed command, which the tests compare the
# package with. Shows every NOTE, and fails on an ERROR or a
# WARNING. Then runs the R blocks of README.md and docs/r.md
# (tests/docs/run_docs.py) with the checked package installed into a
# temporary library. Temporary files are removed however it ends.
#
#   scripts/r_check.sh                          check only
#   scripts/r_check.sh --install PREFIX [LIB]   also keep: the library installed
#                                               into PREFIX, and the checked
#                                               package into the R library LIB
#                                               (default: R's first library)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build r

prefix=""
r_library=""
if [ "${1:-}" = "--install" ]; then
  [ -n "${2:-}" ] || { echo "usage: scripts/r_check.sh [--install PREFIX [LIB]]" >&2; exit 2; }
  mkdir -p "$2"
  prefix="$(cd "$2" && pwd -P)"
  r_library="${3:-}"
elif [ -n "${1:-}" ]; then
  echo "usage: scripts/r_check.sh [--install PREFIX [LIB]]" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="${prefix:-$work/prefix}"

step() { printf '\n== %s\n' "$*"; }

build="${RELEASE_BUILD_DIR:-build-r}"
step "library: $build/ (Release), installed into $prefix"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build" -j 2
cmake --install "$build" --prefix "$prefix" > /dev/null
pc_file="$(find "$prefix" -name rehabcmg.pc -print -quit)"
[ -n "$pc_file" ] || { echo "r_check: no rehabcmg.pc under the install prefix" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc_file")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
export REHABCMG_COMMAND="$prefix/bin/rehabcmg"

step "R CMD build"
mkdir "$work/source"
cp -R r "$work/source/rehabcmg"
(cd "$work/source/rehabcmg" && ./cleanup)  # no objects of an earlier build in r/src
rm -rf "$work/source/rehabcmg/inst/extdata"
mkdir -p "$work/source/rehabcmg/inst/extdata"
for name in assessments.txt assessments.csv assessment.xml expected_output.txt; do
  cp "examples/$name" "$work/source/rehabcmg/inst/extdata/$name"
done
# The shared table of cases, which every host's tests run, beside the
# package's tests (tests/cases/ is its one source).
cp tests/cases/table_cases.json "$work/source/rehabcmg/tests/testthat/table_cases.json"
# The package's version is the release's, stated once in VERSION; the
# package's configure takes it as the oldest library release it accepts.
release="$(head -n 1 VERSION)"
sed -i "s/^Version: .*/Version: $release/" "$work/source/rehabcmg/DESCRIPTION"
(cd "$work" && R CMD build --no-build-vignettes source/rehabcmg)
tarball="$(find "$work" -maxdepth 1 -name 'rehabcmg_*.tar.gz' -print -quit)"

step "R CMD check --no-manual"
# Offline: no check of the clock against a time server.
status=0
(cd "$work" && _R_CHECK_SYSTEM_CLOCK_=0 R CMD check --no-manual "$tarball") || status=$?
log="$work/rehabcmg.Rcheck/00check.log"
if [ ! -f "$log" ]; then
  echo "r_check: R CMD check wrote no log (exit status $status)" >&2
  exit 1
fi

step "findings"
# Each NOTE, WARNING or ERROR with the lines that explain it.
awk '/\.\.\. (NOTE|WARNING|ERROR)$/ { show = 1; print; next }
     /^\* / { show = 0 }
     show { print }' "$log"
for failed in "$work"/rehabcmg.Rcheck/tests/*.Rout.fail; do
  [ -f "$failed" ] && { echo "--- $failed"; tail -n 60 "$failed"; }
done
# The tests' tally (tests skipped without the command would show here).
grep -h '\[ FAIL' "$work"/rehabcmg.Rcheck/tests/testthat.Rout* 2>/dev/null || true
summary="$(grep '^Status:' "$log" || true)"
echo "${summary:-Status: unknown}"
if [ "$status" -ne 0 ] || ! grep -q '^Status:' "$log" || grep -Eq '^Status:.*(ERROR|WARNING)' "$log"; then
  echo "r_check: R CMD check found an ERROR or a WARNING" >&2
  exit 1
fi

step "the R blocks of README.md and docs/r.md, with the checked package"
mkdir "$work/library"
if ! R CMD INSTALL -l "$work/library" "$tarball" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  exit 1
fi
R_LIBS="$work/library" /usr/bin/python3 tests/docs/run_docs.py --build "$build" --kinds r README.md docs/r.md

if [ -n "$r_library" ] || [ "$prefix" != "$work/prefix" ]; then
  step "R CMD INSTALL into ${r_library:-the first R library}"
  if [ -n "$r_library" ]; then
    mkdir -p "$r_library"
    R CMD INSTALL -l "$r_library" "$tarball"
  else
    R CMD INSTALL "$tarball"
  fi
fi
