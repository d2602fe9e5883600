#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the standing reliability
# checks: the suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, a short run of every fuzzer, and the
# examples under valgrind's memcheck; then the R package's check, the
# PostgreSQL extension's tests on a temporary server, and the Debian packages
# built, installed, used, linted and removed again, against this tree.
#
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh --quick   the ordinary build and suite only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/deps.sh all
jobs="$(nproc)"

# Each step says when it starts, and how long the run has taken so far, so
# that a slow step shows in CI's log.
started_at=$SECONDS
step() { printf '\n== %s (at %d s)\n' "$*" "$((SECONDS - started_at))"; }

step "build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The documentation's blocks, page by page: how many ran and how many not.
cat build/tests/docs_summary.txt

[ "$quick" = 1 ] && exit 0

step "clang-tidy"
scripts/tidy.sh build

# The sanitizer builds optimise less (-O1, as the sanitizers' authors advise)
# and keep only line tables (-g1), enough for the stacks of their reports:
# together that halves their compile time.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# The browser tests check what pages show, which the sanitizers do not see;
# the programs behind the pages run under them in the other tests.
step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan "${sanitized[@]}" \
  -DREHABCMG_SANITIZE=address,undefined -DREHABCMG_BUILD_BENCHMARKS=OFF -DREHABCMG_BROWSER_TESTS=OFF > /dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "ThreadSanitizer: threaded grouping and the command's workers"
cmake -S . -B build-tsan "${sanitized[@]}" \
  -DREHABCMG_SANITIZE=thread -DREHABCMG_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target concurrency_test command_test command_table_test command_check_test input_reader_test rehabcmg_cli
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure \
  -R '^(Concurrency|CommandTest|InputReaderTest|ParallelFileReader|WorkerPool)\.'

if [ -x scripts/fuzz.sh ]; then
  step "fuzzers, briefly"
  scripts/fuzz.sh "${REHABCMG_FUZZ_SECONDS:-60}"
fi

step "valgrind memcheck of the examples"
scripts/memcheck.sh build

# The R check and the PostgreSQL test build the same Release library: once.
export RELEASE_BUILD_DIR=build-release

step "R package: R CMD check against this build"
scripts/r_check.sh

step "PostgreSQL extension: pg_regress, the command's rows, parallel query"
scripts/postgres_test.sh

step "Debian packages: build, install, use, lint and remove"
scripts/debian_packages_test.sh

printf '\n== every check passed, in %d s\n' "$((SECONDS - started_at))"
