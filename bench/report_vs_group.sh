#!/usr/bin/env bash
# `rehabcmg report` beside `rehabcmg group` on the same file of 1,000,000
# realistic records held in the page cache, both with 2 jobs: time and peak
# memory of each (best of RUNS), and the size of the report.
#
#   bench/report_vs_group.sh [BUILD_DIR] [RECORDS] [RUNS]
#
# Writes the file to a temporary folder (1.6 GB for a million records) with
# bench/write_records and reads it once to bring it into the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
records="${2:-1000000}"
runs="${3:-3}"

cmake --build "$build_dir" --target write_records rehabcmg_cli > /dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/records.txt"
"$build_dir/bench/write_records" "$records" "$input"
cat "$input" > /dev/null

best_run() {  # command arguments... -> "seconds peak_kib" of the fastest run
  local best="" line
  for _ in $(seq "$runs"); do
    line="$( { /usr/bin/time -f '%e %M' "$build_dir/cli/rehabcmg" "$@" > /dev/null; } 2>&1 )"
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
      best="$line"
    fi
  done
  echo "$best"
}

group="$(best_run group -q -j 2 "$input")"
report="$(best_run report -q -j 2 "$input" -o "$work/report.html" --json "$work/summary.json")"
html="$(wc -c < "$work/report.html")"
json="$(wc -c < "$work/summary.json")"
awk -v n="$records" -v group="$group" -v report="$report" -v html="$html" -v json="$json" 'BEGIN {
  split(group, g, " "); split(report, r, " ");
  printf "assessments: %d, 2 jobs, best of the runs\n", n;
  printf "group  > /dev/null: %6.2f s  %10.0f records/s  peak %6.1f MiB\n", g[1], n / g[1], g[2] / 1024;
  printf "report -o, --json:  %6.2f s  %10.0f records/s  peak %6.1f MiB\n", r[1], n / r[1], r[2] / 1024;
  printf "report.html %.0f kB, summary.json %.0f kB\n", html / 1024, json / 1024;
}'
