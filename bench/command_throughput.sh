#!/usr/bin/env bash
# End-to-end throughput and peak memory of `rehabcmg group` on a file of
# 1,000,000 realistic records held in the page cache, with 1 and with 2 jobs.
#
#   bench/command_throughput.sh [--table] [BUILD_DIR] [RECORDS] [RUNS]
#
# Writes the file to a temporary folder (1.6 GB for a million records; with
# --table the same assessments as a CSV table, about 200 MB), reads it once to
# bring it into the page cache, then reports the best of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/.."
table=""
if [ "${1:-}" = "--table" ]; then
  table="--table"
  shift
fi
build_dir="${1:-build}"
records="${2:-1000000}"
runs="${3:-5}"

cmake --build "$build_dir" --target write_records rehabcmg_cli > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/records.txt"
[ -n "$table" ] && input="$work/records.csv"
"$build_dir/bench/write_records" $table "$records" "$input"
cat "$input" > /dev/null

best_run() {  # jobs -> "seconds peak_kib" of the fastest run
  local jobs="$1" best="" line
  for _ in $(seq "$runs"); do
    line="$( { /usr/bin/time -f '%e %M' "$build_dir/cli/rehabcmg" group -q -j "$jobs" \
      "$input" -o "$work/rows.csv"; } 2>&1 )"
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
      best="$line"
    fi
  done
  echo "$best"
}

one="$(best_run 1)"
two="$(best_run 2)"
rows="$(($(wc -l < "$work/rows.csv") - 1))"
awk -v n="$records" -v rows="$rows" -v one="$one" -v two="$two" 'BEGIN {
  split(one, a, " "); split(two, b, " ");
  printf "assessments: %d, rows written: %d\n", n, rows;
  printf "1 job:  %6.2f s  %10.0f records/s  peak %6.1f MiB\n", a[1], n / a[1], a[2] / 1024;
  printf "2 jobs: %6.2f s  %10.0f records/s  peak %6.1f MiB\n", b[1], n / b[1], b[2] / 1024;
  printf "2 jobs / 1 job: %.2fx\n", a[1] / b[1];
}'
