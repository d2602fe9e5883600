#!/usr/bin/env bash
# `rehabcmg serve` under load on loopback, with wrk (scripts/deps.sh test) and
# the clients of tests/cli/serve/load_clients.py; prints a table of figures.
#
#   bench/serve_load.sh [BUILD_DIR] [SECONDS] [SOAK_SECONDS]
#
# SECONDS (default 10) is the length of each wrk run, SOAK_SECONDS (default
# 120) that of the soak. WRK_THREADS (default 1) is wrk's threads; CONNECTIONS
# (default "8 32 128") the connection counts of part (a); BATCHES (default
# "100000 1000000") the sizes of part (b); RUNS (default 3) the runs of each
# in (b), the best kept; SOAK_CONNECTIONS (default 8) wrk's connections in
# (d); PARTS (default "a b c d") the parts run. Every server has its default
# threads and jobs (all cores); wrk and curl run on the same cores as the
# server.
#
#   (a) one assessment per request (POST /v1/group), keep-alive, beside
#       GET /healthz, the ceiling of the HTTP layer alone: requests/s, p50, p99
#   (b) uploads of generated records to /v1/group/batch beside `rehabcmg group`
#       on the same file: records/s and MB/s of body, rows compared, the
#       server's peak RSS (VmHWM) for each size (a server of its own)
#   (c) 1,000 idle keep-alive connections and a client sending its request a
#       byte a second (--request-timeout 10) while wrk measures others
#   (d) a soak of mixed requests with the server's RSS sampled every 5 s
#
# The files are written to a temporary folder (1.6 GB for a million records).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
seconds="${2:-10}"
soak="${3:-120}"
wrk_threads="${WRK_THREADS:-1}"
connections="${CONNECTIONS:-8 32 128}"
batches="${BATCHES:-100000 1000000}"
runs="${RUNS:-3}"
soak_connections="${SOAK_CONNECTIONS:-8}"
parts=" ${PARTS:-a b c d} "
rehabcmg="$build_dir/cli/rehabcmg"
clients=tests/cli/serve/load_clients.py
command -v wrk > /dev/null || { echo "serve_load: wrk not found (scripts/deps.sh test)" >&2; exit 1; }

cmake --build "$build_dir" --target write_records rehabcmg_cli > /dev/null
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2> /dev/null || true; wait "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {  # serve options... -> server_pid, port, url
  : > "$work/server.err"
  "$rehabcmg" serve --port 0 -q "$@" 2> "$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do
    port="$(sed -n 's|.*serving on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server.err")"
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$port" ] || { echo "serve_load: the server did not start" >&2; exit 1; }
  url="http://127.0.0.1:$port"
}
stop_server() {
  kill -TERM "$server_pid"
  local status=0
  wait "$server_pid" || status=$?
  server_pid=""
  [ "$status" -eq 0 ] || { echo "serve_load: the server exited with $status" >&2; cat "$work/server.err" >&2; exit 1; }
}
status_kib() {  # field of /proc/PID/status -> KiB
  awk -v f="$1:" '$1 == f { print $2 }' "/proc/$server_pid/status"
}
metric() {  # the sum of the server's metric lines starting with $1
  curl -s "$url/metrics" | awk -v m="$1" 'index($0, m) == 1 { n += $NF } END { printf "%d\n", n }'
}

# One wrk run -> "requests/s p50_ms p99_ms requests non2xx socket_errors"
run_wrk() {  # connections url [wrk options...]
  local c="$1" target="$2"
  shift 2
  wrk -t"$wrk_threads" -c"$c" -d"${seconds}s" --latency "$@" "$target" > "$work/wrk.out"
  awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000;
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0;
      if (v ~ /m$/) return substr(v, 1, length(v) - 1) * 60000;
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000;
      return v + 0;
    }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    / requests in / { n = $1 }
    /Non-2xx or 3xx responses:/ { bad = $NF }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%.0f %.2f %.2f %d %d %d\n", rps, p50, p99, n, bad, errors }' "$work/wrk.out"
}
wrk_row() {  # label connections "wrk figures"
  read -r rps p50 p99 n bad errors <<< "$3"
  printf "  %-28s %5s %12s %9s %9s %10s %8s %7s\n" "$1" "$2" "$rps" "$p50" "$p99" "$n" "$bad" "$errors"
}
wrk_head() {
  printf "  %-28s %5s %12s %9s %9s %10s %8s %7s\n" "" "conns" "requests/s" "p50 ms" "p99 ms" "requests" "non-2xx" "sock err"
}

echo "rehabcmg serve under load: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
echo "wrk: $wrk_threads thread(s), ${seconds} s a run; one record a request from examples/assessments.txt"
export SERVE_RECORDS=examples/assessments.txt

# ---- (a) one assessment per request, beside /healthz
if [[ "$parts" == *" a "* ]]; then
start_server
echo
echo "(a) keep-alive, server with its default threads ($(awk '$1 == "Threads:" { print $2 }' "/proc/$server_pid/status") threads)"
wrk_head
for c in $connections; do
  wrk_row "POST /v1/group (1 record)" "$c" "$(run_wrk "$c" "$url/v1/group" -s bench/serve_group.lua)"
  wrk_row "GET /healthz" "$c" "$(run_wrk "$c" "$url/healthz")"
done
echo "  server RSS after (a): $(status_kib VmRSS) KiB, peak $(status_kib VmHWM) KiB"
stop_server
fi

# ---- (b) uploads beside the command on the same file
if [[ "$parts" == *" b "* ]]; then
echo
echo "(b) /v1/group/batch (curl -T, streamed) beside rehabcmg group - on the same file, best of $runs"
printf "  %-9s %-26s %8s %12s %8s %14s\n" "records" "" "seconds" "records/s" "MB/s" "peak RSS MiB"
for n in $batches; do
  input="$work/records_$n.txt"
  "$build_dir/bench/write_records" "$n" "$input"
  cat "$input" > /dev/null
  bytes="$(stat -c %s "$input")"
  best_command="" best_served=""
  start_server
  for _ in $(seq "$runs"); do
    line="$( { /usr/bin/time -f '%e %M' "$rehabcmg" group -q - < "$input" > "$work/command.csv"; } 2>&1 )"
    if [ -z "$best_command" ] || awk -v a="${line% *}" -v b="${best_command% *}" 'BEGIN { exit !(a < b) }'; then
      best_command="$line"
    fi
    answer="$(curl -sS -o "$work/served.csv" -w '%{http_code} %{time_total}' -T "$input" -X POST \
              -H 'Content-Type: text/plain' -H 'Expect:' "$url/v1/group/batch")"
    [ "${answer% *}" = 200 ] || { echo "serve_load: the upload was answered ${answer% *}" >&2; exit 1; }
    cmp -s "$work/command.csv" "$work/served.csv" || { echo "serve_load: the served rows differ from the command's" >&2; exit 1; }
    if [ -z "$best_served" ] || awk -v a="${answer#* }" -v b="$best_served" 'BEGIN { exit !(a < b) }'; then
      best_served="${answer#* }"
    fi
  done
  served_peak="$(status_kib VmHWM)"
  stop_server
  awk -v n="$n" -v bytes="$bytes" -v c="$best_command" -v s="$best_served" -v peak="$served_peak" 'BEGIN {
    split(c, g, " ");
    printf "  %-9d %-26s %8.2f %12.0f %8.0f %14.1f\n", n, "rehabcmg group - < file", g[1], n / g[1], bytes / g[1] / 1e6, g[2] / 1024;
    printf "  %-9d %-26s %8.2f %12.0f %8.0f %14.1f\n", n, "POST /v1/group/batch", s, n / s, bytes / s / 1e6, peak / 1024;
    printf "  %-9d the upload takes %.2f times the command'"'"'s time\n", n, s / g[1];
  }'
  echo "  $n records ($((bytes / 1000000)) MB): the rows served are the command's, byte for byte"
  rm -f "$input"
done
fi

# ---- (c) idle connections and a slow client beside the others
if [[ "$parts" == *" c "* ]]; then
echo
echo "(c) 1,000 idle keep-alive connections and one client sending a byte a second; --request-timeout 10"
start_server --request-timeout 10
wrk_head
wrk_row "POST /v1/group, alone" 32 "$(run_wrk 32 "$url/v1/group" -s bench/serve_group.lua)"
/usr/bin/python3 "$clients" hold --port "$port" --idle 1000 --seconds "$((seconds + 2))" > "$work/hold.out" &
holder=$!
for _ in $(seq 600); do
  grep -q '^ready' "$work/hold.out" && break
  kill -0 "$holder" 2> /dev/null || { echo "serve_load: the idle clients failed" >&2; exit 1; }
  sleep 0.05
done
open_now="$(metric rehabcmg_http_connections\ )"
wrk_row "POST /v1/group, with them" 32 "$(run_wrk 32 "$url/v1/group" -s bench/serve_group.lua)"
wait "$holder"
echo "  connections open at the server while wrk ran: $open_now (1,000 idle, the slow one, wrk's)"
sed -n 's/^\(idle_opened\|idle_still_open\|slow_status\|slow_seconds\|slow_bytes_sent\): /  \1: /p' "$work/hold.out"
echo "  server RSS: $(status_kib VmRSS) KiB, peak $(status_kib VmHWM) KiB"
stop_server
fi

# ---- (d) soak
if [[ "$parts" == *" d "* ]]; then
echo
echo "(d) soak: ${soak} s of group, explain, check (1 record), GET /v1/items and one upload of 1,000 records in 100; wrk $soak_connections connections"
"$build_dir/bench/write_records" 1000 "$work/batch_1000.txt"
export SERVE_BATCH="$work/batch_1000.txt"
start_server
wrk -t"$wrk_threads" -c"$soak_connections" -d"${soak}s" --timeout 10s --latency -s bench/serve_mixed.lua "$url/v1/group" > "$work/soak.out" &
soaker=$!
: > "$work/rss.txt"
while kill -0 "$soaker" 2> /dev/null; do
  status_kib VmRSS >> "$work/rss.txt"
  sleep 5
done
wait "$soaker"
grep -E 'requests in|Requests/sec|Non-2xx|Socket errors|^ +(50|99)%' "$work/soak.out" | sed 's/^ */  wrk: /'
curl -s "$url/metrics" | awk '/^rehabcmg_http_requests_total/ && $NF > 0 { print "  " $0 }'
echo "  refused: $(metric rehabcmg_refused_total)"
echo "  RSS samples (KiB, every 5 s): $(tr '\n' ' ' < "$work/rss.txt")"
awk '{ rss[NR] = $1 } END {
  half = int(NR / 2);
  for (i = 1; i <= NR; ++i) { if (rss[i] > max) max = rss[i]; if (i <= half && rss[i] > first_max) first_max = rss[i]; if (i > half && rss[i] > second_max) second_max = rss[i]; }
  printf "  RSS first %d KiB, last %d KiB, max %d KiB; max of the first half %d KiB, of the second %d KiB: %s\n",
         rss[1], rss[NR], max, first_max, second_max, second_max <= first_max * 1.05 ? "flat" : "GROWING";
}' "$work/rss.txt"
stop_server
fi
echo
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
