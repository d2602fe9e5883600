#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz, or BUILD_DIR)
# and runs each of them for SECONDS seconds (default 60), as many at a time as
# there are cores (FUZZ_PARALLEL), each from a scratch copy of its seed corpus
# so that the committed corpus does not grow. Fails when any target finds an input that breaks a property; the input
# is left in the run's folder, whose path is printed.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: BUILD_DIR (default build-fuzz), FUZZ_WORK_DIR (default a new
# temporary folder), FUZZ_TARGETS (default all six), FUZZ_PARALLEL (targets run
# at once, default the cores), FUZZ_EXTRA_ARGS (more libFuzzer options, e.g.
# "-runs=10000000").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]  (a whole number of seconds, at least 1)" >&2
  exit 2
fi

scripts/deps.sh build test
build_dir="${BUILD_DIR:-build-fuzz}"
# -O1 with line tables, as libFuzzer's own examples build: quicker to compile
# than -O2 -g, and every frame of a report still has its file and line.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DREHABCMG_FUZZERS=ON -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF
targets=(${FUZZ_TARGETS:-record_fuzzer xml_fuzzer xml_file_fuzzer table_fuzzer columns_fuzzer service_request_fuzzer})
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

work_dir="${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/rehabcmg-fuzz.XXXXXX")}"
mkdir -p "$work_dir"
echo "fuzzing ${targets[*]} for ${seconds} s each in $work_dir" >&2

dictionary_of() {
  case "$1" in
    record_fuzzer) echo fuzz/dictionaries/record.dict ;;
    table_fuzzer) echo fuzz/dictionaries/table.dict ;;
    columns_fuzzer) ;;  # its input is choices, not text
    service_request_fuzzer) echo fuzz/dictionaries/request.dict ;;
    *) echo fuzz/dictionaries/xml.dict ;;
  esac
}
max_len_of() {
  case "$1" in
    record_fuzzer) echo 2048 ;;  # a record is read up to position 1615
    table_fuzzer) echo 4096 ;;   # a few rows; the limits are tiny
    columns_fuzzer) echo 4096 ;; # up to 8 rows of 23 columns
    *) echo 8192 ;;
  esac
}

# Runs one target; its output goes to its log, and its outcome to its status
# file, so that targets run side by side do not mix their lines.
fuzz_one() {
  local target="$1" corpus="$work_dir/$1/corpus" artifacts="$work_dir/$1/artifacts" dictionary
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  dictionary="$(dictionary_of "$target")"
  # shellcheck disable=SC2086
  if "$build_dir/fuzz/$target" "$corpus" \
      -max_total_time="$seconds" ${dictionary:+-dict="$dictionary"} \
      -max_len="$(max_len_of "$target")" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" ${FUZZ_EXTRA_ARGS:-} > "$work_dir/$target/log" 2>&1; then
    echo "=== $target: no fault in ${seconds} s ($(find "$corpus" -type f | wc -l) inputs in the corpus)" >&2
    echo ok > "$work_dir/$target/status"
  else
    echo "=== $target FAILED: see $work_dir/$target/log and $artifacts" >&2
    tail -n 40 "$work_dir/$target/log" >&2
    echo failed > "$work_dir/$target/status"
  fi
}

parallel="${FUZZ_PARALLEL:-$(nproc)}"
running=0
for target in "${targets[@]}"; do
  echo "=== $target" >&2
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=()
for target in "${targets[@]}"; do
  [ "$(cat "$work_dir/$target/status" 2>/dev/null)" = ok ] || failed+=("$target")
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no fault found" >&2
