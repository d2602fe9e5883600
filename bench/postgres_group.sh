#!/usr/bin/env bash
# Rows per second of the PostgreSQL extension, on a throw-away server set up
# as scripts/postgres_test.sh sets it up (scripts/postgres_cluster.sh):
#
#   bench/postgres_group.sh [ROWS [RUNS]]      (default 1000000 rows, 3 runs)
#
# A table of ROWS fixed-width records (the ten example records in turn) is
# grouped RUNS times by each query, serial and with two parallel workers, and
# each run is timed by the server (EXPLAIN ANALYZE, TIMING OFF: every row is
# computed, none is sent to a client). Two queries that only read the records,
# octet_length() and md5(), show what the scan itself costs. Then: the same grouping
# sent to a client (COPY to psql, written to /dev/null), JSON items and XML
# documents, how many times `(rehabcmg_group(record)).*` calls the function
# per row, and the memory of the server process over the whole table. The
# summary aggregate is timed beside the grouping.
#
# Run as root, like the test script. Uses build-pg/ and temporary folders.
set -euo pipefail

rows=${1:-1000000}
runs=${2:-3}
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
# shellcheck source=../scripts/postgres_cluster.sh
source "$repo/scripts/postgres_cluster.sh"

pgc_init
pgc_build_library build-pg
pgc_install_library build-pg
pgc_install_extension
pgc_start "shared_buffers=256MB" "max_parallel_workers_per_gather=0" "jit=off" "enable_memoize=off"

pgc_log "loading $rows records"
pgc_psql -d postgres <<EOF
CREATE EXTENSION rehabcmg;
CREATE TABLE examples (line serial PRIMARY KEY, record text);
\copy examples (record) FROM '$PGC_WORK/src/examples/assessments.txt'
CREATE TABLE t (id int PRIMARY KEY, record text NOT NULL);
INSERT INTO t SELECT i, e.record FROM generate_series(1, $rows) i JOIN examples e ON e.line = 1 + (i - 1) % 10;
VACUUM (FREEZE, ANALYZE) t;
EOF
echo "table t: $rows rows, $(pgc_psql -d postgres -At -c "SELECT pg_size_pretty(pg_table_size('t'))")"

parallel="SET max_parallel_workers_per_gather = 2; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;"

# Execution times in ms of RUNS runs of one query, after one run to warm up.
times() {
  local settings=$1 query=$2 i
  for ((i = 0; i <= runs; i++)); do
    pgc_psql -d postgres -At -c "$settings" -c "EXPLAIN (ANALYZE, TIMING OFF) $query" \
      | sed -n 's/^Execution Time: \([0-9.]*\) ms$/\1/p' | { if [ "$i" -gt 0 ]; then cat; else cat >/dev/null; fi; }
  done
}

# "<min>-<max> rows/s (<ms> ms ...)" of a list of execution times.
rates() {
  awk -v n="$1" '{ r = n / ($1 / 1000); ms = ms sprintf(" %.0f", $1); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%9.0f - %9.0f rows/s   (ms:%s)\n", lo, hi, ms }'
}

measure() {
  local name=$1 query=$2
  printf "%-44s serial    %s" "$name" "$(times "" "$query" | rates "$rows")"
  echo
  printf "%-44s 2 workers %s" "" "$(times "$parallel" "$query" | rates "$rows")"
  echo
}

pgc_log "server-side rates over $rows rows, $runs runs each"
measure "SELECT octet_length(record) FROM t" "SELECT octet_length(record) FROM t"
measure "SELECT md5(record) FROM t" "SELECT md5(record) FROM t"
measure "SELECT rehabcmg_group(record) FROM t" "SELECT rehabcmg_group(record) FROM t"
measure "SELECT g.* FROM t, LATERAL rehabcmg_group(..) g" "SELECT g.* FROM t, LATERAL rehabcmg_group(t.record) g"
measure "SELECT (rehabcmg_group(record)).* FROM t" "SELECT (rehabcmg_group(record)).* FROM t"
# The summary aggregate: each row grouped and counted, one JSON at the end
# (its rows are read in parallel workers and counted in the leader).
weights="E'rule_set,cmg,tier,relative_weight\\n4.00,0102,B,1.0530\\n4.00,0702,D,1.2377\\n'"
measure "SELECT rehabcmg_summary(record) FROM t" "SELECT rehabcmg_summary(record) FROM t"
measure "SELECT rehabcmg_summary(record, weights) FROM t" "SELECT rehabcmg_summary(record, $weights) FROM t"

pgc_log "how many calls (f(x)).* makes per row (a counting wrapper over 1,000 rows)"
pgc_psql -d postgres -At <<'EOF'
CREATE SEQUENCE calls;
CREATE FUNCTION counted_group(record text) RETURNS rehabcmg_grouping LANGUAGE plpgsql AS
  $$ BEGIN PERFORM nextval('calls'); RETURN rehabcmg_group(record); END $$;
SELECT count(*) FROM (SELECT (counted_group(record)).* FROM t WHERE id <= 1000) s;
SELECT '(f(record)).*:             ' || (SELECT last_value FROM calls) / 1000.0 || ' calls per row';
SELECT setval('calls', 1, false);
SELECT count(*) FROM (SELECT g.* FROM t, LATERAL counted_group(t.record) g WHERE id <= 1000) s;
SELECT 'LATERAL f(record) g, g.*: ' || (SELECT last_value FROM calls) / 1000.0 || ' calls per row';
EOF

pgc_log "sent to a client: COPY (SELECT ...) TO STDOUT into /dev/null, serial, $runs runs"
for query in "SELECT id, octet_length(record) FROM t" "SELECT t.id, g.* FROM t, LATERAL rehabcmg_group(t.record) g"; do
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    pgc_psql -d postgres -c "COPY ($query) TO STDOUT" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  done | rates "$rows" | sed "s|^|$(printf '%-62s' "$query") |"
done

# The same assessments as JSON objects of items (from examples/assessments.csv)
# and as XML documents (examples/assessment.xml and assessment_pair.xml), on a
# tenth of the rows.
items_rows=$((rows / 10))
pgc_log "JSON items and XML documents, $items_rows rows each, serial"
pgc_psql -d postgres <<EOF
CREATE TEMP TABLE csv_raw (line text);
\copy csv_raw FROM '$PGC_WORK/src/examples/assessments.csv'
CREATE TABLE csv_lines AS SELECT row_number() OVER () AS line, string_to_array(line, ',') AS cells FROM csv_raw;
CREATE TABLE items AS
SELECT i AS id, jsonb_object(h.cells, d.cells) - 'stay_id' AS items
FROM generate_series(1, $items_rows) i JOIN csv_lines d ON d.line = 2 + (i - 1) % 10, csv_lines h WHERE h.line = 1;
\set one \`cat $PGC_WORK/src/examples/assessment.xml\`
\set two \`cat $PGC_WORK/src/examples/assessment_pair.xml\`
CREATE TABLE documents AS
SELECT i AS id, CASE WHEN i % 2 = 0 THEN :'one' ELSE :'two' END AS document FROM generate_series(1, $items_rows) i;
VACUUM (FREEZE, ANALYZE) items, documents;
EOF
printf "%-44s serial    %s\n" "SELECT g.* FROM items, LATERAL rehabcmg_group_items(..) g" \
  "$(times "" "SELECT g.* FROM items, LATERAL rehabcmg_group_items(items.items) g" | rates "$items_rows")"
printf "%-44s serial    %s\n" "SELECT g.* FROM documents, LATERAL rehabcmg_group_xml(..) g" \
  "$(times "" "SELECT g.* FROM documents, LATERAL rehabcmg_group_xml(documents.document) g" | rates "$items_rows")"

# The server process's own memory (RssAnon: its heap, not the shared buffers)
# sampled ten times a second while it groups every row; it must not grow
# with the rows. The items and documents are grouped ten times over, each
# time with a key or a comment of its own, so that every call is made.
peak_memory() {
  local query=$1 pid="" peak=0 first="" last="" kb
  PGAPPNAME=rehabcmg_memory pgc_psql -d postgres -c "$query" >/dev/null &
  local client=$!
  while [ -z "$pid" ] && kill -0 "$client" 2>/dev/null; do
    pid=$(pgc_psql -d postgres -At -c "SELECT pid FROM pg_stat_activity WHERE application_name = 'rehabcmg_memory'")
  done
  while [ -n "$pid" ] && kill -0 "$client" 2>/dev/null; do
    kb=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$kb" ]; then
      [ -z "$first" ] && first=$kb
      [ "$kb" -gt "$peak" ] && peak=$kb
      last=$kb
    fi
    sleep 0.1
  done
  wait "$client"
  echo "RssAnon first sample ${first:-?} kB, last ${last:-?} kB, peak ${peak} kB"
}
pgc_log "memory of the server process while it groups"
echo "records, $rows rows: $(peak_memory "SELECT count(*) FROM t, LATERAL rehabcmg_group(t.record) g WHERE g.message IS NOT NULL")"
echo "items, $((items_rows * 10)) rows: $(peak_memory "SELECT count(*) FROM generate_series(1, 10) k, items,
  LATERAL rehabcmg_group_items(items.items || jsonb_build_object('k', k)) g WHERE g.message IS NOT NULL")"
echo "XML, $((items_rows * 10)) rows: $(peak_memory "SELECT count(*) FROM generate_series(1, 10) k, documents d,
  LATERAL rehabcmg_group_xml(d.document || '<!-- ' || k || ' -->') g WHERE g.message IS NOT NULL")"
echo "summary, $rows rows: $(peak_memory "SELECT rehabcmg_summary(record) IS NOT NULL FROM t")"
echo "explain, $rows rows: $(peak_memory "SELECT count(*) FROM t, LATERAL rehabcmg_explain(t.record) x WHERE x.tier_codes IS NOT NULL")"
