#!/usr/bin/env bash
# Tests the PostgreSQL extension (postgres/) on a real, throw-away server:
#
# 1. builds the library and the command (build-pg/, Release; RELEASE_BUILD_DIR
#    names another folder, e.g. the one the R check builds), installs the
#    library into a temporary prefix, and builds and installs the extension
#    against it with PGXS;
# 2. creates a cluster owned by the `postgres` user, listening on a Unix
#    socket in a temporary folder only;
# 3. runs the expected-output tests of postgres/sql with pg_regress
#    (make installcheck), the update from version 1.0 among them;
# 4. runs the shared table of cases (tests/cases/table_cases.json) through
#    the JSON items functions (scripts/postgres_table_cases.sql): every case
#    an object of items can express, each row as an object of its own;
# 5. checks the example table of mistyped codes as JSON items and compares
#    each row, warnings included, with the command's --check;
# 6. groups 200,000 records through the extension and through the command and
#    compares them row by row, and groups them again with two parallel workers,
#    which must give the same rows;
# 7. compares the JSON of the summary aggregate with the library's summary of
#    the same records made through the C interface
#    (tests/postgres/summary_of_records.c), and checks that aggregates
#    stopped by an error leave the server process's memory as it was;
# 8. runs the SQL blocks of README.md and docs/postgres.md
#    (tests/docs/run_docs.py), each page in a new database;
# 9. checks that the server log holds nothing but the server's own LOG lines:
#    the functions print nothing and raise nothing.
#
# The server is stopped, the extension uninstalled (make uninstall) and every
# temporary file removed on any exit. Run as root (the server runs as
# `postgres`, which must exist: Debian's postgresql-15 package creates it).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
"$repo/scripts/deps.sh" build postgres
# shellcheck source=postgres_cluster.sh
source "$repo/scripts/postgres_cluster.sh"

build="${RELEASE_BUILD_DIR:-build-pg}"
pgc_init
pgc_build_library "$build"
pgc_install_library "$build"
pgc_install_extension
pgc_start
ext="$PGC_WORK/src/postgres"
command="$repo/$build/cli/rehabcmg"

pgc_log "pg_regress: $(cd "$ext" && ls sql | tr '\n' ' ')"
if ! PKG_CONFIG_PATH=$PGC_PREFIX/lib/pkgconfig make -s -C "$ext" PG_CONFIG=pg_config installcheck; then
  cat "$ext/regression.diffs" >&2 || true
  exit 1
fi

pgc_log "the shared table of cases through rehabcmg_group_items, _explain_items and _check_items"
pgc_psql -d postgres -c "CREATE DATABASE rehabcmg_cases"
pgc_psql -d rehabcmg_cases -c "CREATE EXTENSION rehabcmg"
pgc_psql -d rehabcmg_cases -v cases_file="$repo/tests/cases/table_cases.json" \
  -f "$repo/scripts/postgres_table_cases.sql" | sed 's/^/  /'

# The table of mistyped codes, each row as an object of items (the CSV holds
# no quoted cell), checked by the extension and by the command: the same
# grouping, message and warnings, field by field.
pgc_log "examples/mistyped_codes.csv: rehabcmg_check_items against the command's --check"
"$command" group -q --check --format jsonl --keep stay_id examples/mistyped_codes.csv >"$PGC_WORK/mistyped.jsonl"
pgc_psql -d rehabcmg_cases -At >"$PGC_WORK/mistyped.txt" <<EOF
CREATE TABLE csv_raw (n serial, line text);
\copy csv_raw (line) FROM '$repo/examples/mistyped_codes.csv'
CREATE TABLE command_rows (n serial, line jsonb);
\copy command_rows (line) FROM '$PGC_WORK/mistyped.jsonl' WITH (FORMAT csv, QUOTE e'\x01', DELIMITER e'\x02')
CREATE TABLE sql_rows AS
SELECT d.n - 1 AS n, c.*
FROM csv_raw h, csv_raw d,
     LATERAL rehabcmg_check_items(jsonb_object(string_to_array(h.line, ','), string_to_array(d.line, ','))) c
WHERE h.n = 1 AND d.n > 1;
CREATE TABLE compared AS
SELECT n, (s.return_code, btrim(s.result), coalesce(s.tier, ''), coalesce(s.cmg, ''), btrim(s.motor_score),
           s.cognitive_score, s.age, btrim(s.grouper_version), btrim(s.library_version), s.message, s.warnings)
          IS NOT DISTINCT FROM
          ((c.line->>'return_code')::int, c.line->>'result', c.line->>'tier', c.line->>'cmg',
           c.line->>'motor_score', (c.line->>'cognitive_score')::int, (c.line->>'age')::int,
           c.line->>'grouper_version', c.line->>'library_version', c.line->>'message',
           ARRAY(SELECT w FROM jsonb_populate_recordset(NULL::rehabcmg_warning, c.line->'warnings') w)) AS same,
       cardinality(s.warnings) AS warnings
FROM sql_rows s FULL JOIN command_rows c USING (n);
SELECT 'rows ' || count(*) || ', same ' || count(*) FILTER (WHERE same) || ', warnings ' || sum(warnings)
FROM compared;
EOF
sed 's/^/  /' "$PGC_WORK/mistyped.txt"
if ! grep -qx "rows 8, same 8, warnings 12" "$PGC_WORK/mistyped.txt"; then
  echo "the extension and the command check examples/mistyped_codes.csv differently" >&2
  exit 1
fi

# The command's rows (source,line,return_code,...,message) as SQL writes them:
# texts without their padding blanks, NULL as empty.
command_columns="r.source, r.id::text, g.return_code::text, btrim(g.result), coalesce(g.tier, ''),
  coalesce(g.cmg, ''), btrim(g.motor_score), g.cognitive_score::text, g.age::text, btrim(g.grouper_version),
  btrim(g.library_version), g.message"

pgc_log "the example records: the extension's rows against the command's"
pgc_psql -d postgres -c "CREATE DATABASE rehabcmg_check"
pgc_psql -d rehabcmg_check <<EOF
CREATE EXTENSION rehabcmg;
CREATE TABLE examples (id serial PRIMARY KEY, source text DEFAULT 'examples/assessments.txt', record text);
\copy examples (record) FROM '$PGC_WORK/src/examples/assessments.txt'
EOF
"$command" group examples/assessments.txt >"$PGC_WORK/examples_command.csv"
pgc_psql -d rehabcmg_check -At -c "SELECT 'source,line,return_code,result,tier,cmg,motor_score,cognitive_score,age,grouper_version,library_version,message'
  UNION ALL (SELECT concat_ws(',', $command_columns)
  FROM examples r, LATERAL rehabcmg_group(r.record) g ORDER BY r.id)" >"$PGC_WORK/examples_sql.csv"
diff -u "$PGC_WORK/examples_command.csv" "$PGC_WORK/examples_sql.csv"
echo "10 example records: same rows as the command"

# 200,000 records: the ten examples in turn, and every 400th line one of five
# kinds the grouper must survive (short, over-long, not a record, non-ASCII,
# blank).
pgc_log "200,000 records: the extension against the command, serial against parallel"
awk -v n=200000 '
  { example[NR] = $0 }
  END {
    for (i = 1; i <= n; i++) {
      if (i % 400 == 0) {
        kind = (i / 400) % 5
        if (kind == 0) print substr(example[1], 1, 1000)
        else if (kind == 1) print example[2] sprintf("%0500d", i)
        else if (kind == 2) print "not a record " i
        else if (kind == 3) print "IRF-PA\303\251" substr(example[3], 8)
        else printf "%1615s\n", ""
      } else {
        print example[1 + (i - 1) % 10]
      }
    }
  }' examples/assessments.txt >"$PGC_WORK/records.txt"
chmod a+r "$PGC_WORK/records.txt"
"$command" group "$PGC_WORK/records.txt" | tail -n +2 | cut -d, -f2-11 >"$PGC_WORK/records_command.csv"

pgc_psql -d rehabcmg_check <<EOF
CREATE TABLE records (id serial PRIMARY KEY, source text DEFAULT '', record text NOT NULL);
\copy records (record) FROM '$PGC_WORK/records.txt'
ANALYZE records;
EOF
pgc_psql -d rehabcmg_check -At -c "SELECT concat_ws(',', $command_columns)
  FROM records r, LATERAL rehabcmg_group(r.record) g ORDER BY r.id" \
  | cut -d, -f2-11 >"$PGC_WORK/records_sql.csv"
if [ "$(wc -l <"$PGC_WORK/records_command.csv")" -ne 200000 ] \
  || ! cmp -s "$PGC_WORK/records_command.csv" "$PGC_WORK/records_sql.csv"; then
  diff "$PGC_WORK/records_command.csv" "$PGC_WORK/records_sql.csv" | head -20 >&2
  echo "the extension and the command group the 200,000 records differently" >&2
  exit 1
fi
echo "$(wc -l <"$PGC_WORK/records_sql.csv") records: same outputs as the command (return code to library version)"

pgc_psql -d rehabcmg_check -At >"$PGC_WORK/parallel.txt" <<'EOF'
SET max_parallel_workers_per_gather = 0;
CREATE TABLE serial_groups AS SELECT id, rehabcmg_group(record) AS g FROM records;
SET max_parallel_workers_per_gather = 2;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
EXPLAIN (ANALYZE, VERBOSE, COSTS OFF, TIMING OFF, SUMMARY OFF)
  CREATE TABLE parallel_groups AS SELECT id, rehabcmg_group(record) AS g FROM records;
SELECT 'rows ' || (SELECT count(*) FROM serial_groups) || ' ' || (SELECT count(*) FROM parallel_groups);
SELECT 'only serial ' || count(*) FROM (TABLE serial_groups EXCEPT ALL TABLE parallel_groups) d;
SELECT 'only parallel ' || count(*) FROM (TABLE parallel_groups EXCEPT ALL TABLE serial_groups) d;
SELECT 'not grouped ' || count(*) FILTER (WHERE (g).return_code <> 0) FROM parallel_groups;
EOF
sed 's/^/  /' "$PGC_WORK/parallel.txt"
grep -q "Workers Planned: 2" "$PGC_WORK/parallel.txt"
grep -q "Workers Launched: 2" "$PGC_WORK/parallel.txt"
# The grouping runs in the workers: below Gather, in the parallel scan's output.
grep -A1 "Parallel Seq Scan on public.records" "$PGC_WORK/parallel.txt" | grep -q "Output: id, rehabcmg_group(record)"
grep -qx "rows 200000 200000" "$PGC_WORK/parallel.txt"
grep -qx "only serial 0" "$PGC_WORK/parallel.txt"
grep -qx "only parallel 0" "$PGC_WORK/parallel.txt"
echo "200000 records with 2 parallel workers: same rows as serial"

# The summary aggregate against the library's own summary of the same lines,
# made through the C interface alone (tests/postgres/summary_of_records.c):
# the same JSON, for the example records and the 200,000 above, with and
# without weights, nothing suppressed and at the default min_cell.
pgc_log "rehabcmg_summary against the library's summary of the same records through the C interface"
cc -std=c11 -Wall -Werror -I"$PGC_PREFIX/include" tests/postgres/summary_of_records.c \
  -L"$PGC_PREFIX/lib" -lrehabcmg -Wl,-rpath,"$PGC_PREFIX/lib" -o "$PGC_WORK/summary_of_records"
printf 'rule_set,cmg,tier,relative_weight\n4.00,0102,B,1.0530\n4.00,0702,D,1.2377\n2.60,0103,A,0.8000\n3.10,0102,D,1.4125\n' \
  >"$PGC_WORK/weights.csv"
summaries=0
for input in "examples $PGC_WORK/src/examples/assessments.txt" "records $PGC_WORK/records.txt"; do
  table=${input%% *}
  file=${input#* }
  for min_cell in 1 0; do
    for weights in "" "$PGC_WORK/weights.csv"; do
      arguments=("$file" "$min_cell")
      if [ -n "$weights" ]; then arguments+=("$weights"); fi
      "$PGC_WORK/summary_of_records" "${arguments[@]}" >"$PGC_WORK/summary_c.json"
      same=$(pgc_psql -d rehabcmg_check -At -v expected="$(cat "$PGC_WORK/summary_c.json")" \
        -v weights="$(if [ -n "$weights" ]; then cat "$weights"; fi)" -v min_cell="$min_cell" <<EOF
SELECT rehabcmg_summary(record, NULLIF(:'weights', ''), :min_cell) = :'expected'::jsonb FROM $table;
EOF
      )
      if [ "$same" != t ]; then
        echo "rehabcmg_summary over $table (min_cell $min_cell${weights:+, weights}) is not the library's summary:" >&2
        cat "$PGC_WORK/summary_c.json" >&2
        exit 1
      fi
      summaries=$((summaries + 1))
    done
  done
done
echo "$summaries summaries: the aggregate's JSON is the library's for the same records"

# A summary and its weights are the library's (malloc'd), freed by reset
# callbacks of the aggregate's and the query's memory contexts: aggregates
# stopped by an error after their summary was made (a row with another
# min_cell), 2,000 times in one session, must leave the server process's
# memory as it was. Were they not freed, it would grow by some 280 MB.
pgc_log "summaries freed when an error stops their aggregate: the server process's memory"
pgc_psql -d rehabcmg_check -At >"$PGC_WORK/aborted.txt" <<'EOF'
CREATE FUNCTION pg_temp.rss_kb() RETURNS int LANGUAGE sql
  AS $$ SELECT substring(pg_read_file('/proc/self/status') FROM 'RssAnon:\s+(\d+)')::int $$;
CREATE FUNCTION pg_temp.aborted_summaries(n int) RETURNS int LANGUAGE plpgsql AS $$
DECLARE
  stopped int := 0;
BEGIN
  FOR i IN 1..n LOOP
    BEGIN
      PERFORM rehabcmg_summary(record, E'cmg,tier,relative_weight\n0102,B,1.0530\n', CASE WHEN id < 10 THEN 1 ELSE 2 END)
      FROM examples;
    EXCEPTION WHEN invalid_parameter_value THEN
      stopped := stopped + 1;
    END;
  END LOOP;
  RETURN stopped;
END $$;
SELECT pg_temp.aborted_summaries(50);
SELECT pg_temp.rss_kb() AS before_kb \gset
SELECT 'stopped ' || pg_temp.aborted_summaries(2000);
SELECT 'grown kB ' || (pg_temp.rss_kb() - :before_kb);
EOF
sed 's/^/  /' "$PGC_WORK/aborted.txt"
grep -qx "stopped 2000" "$PGC_WORK/aborted.txt"
grown=$(sed -n 's/^grown kB //p' "$PGC_WORK/aborted.txt")
if [ "$grown" -gt 4096 ]; then
  echo "the server process grew by $grown kB over 2,000 aggregates stopped by an error" >&2
  exit 1
fi
echo "2000 aggregates stopped by an error: the server process grew by $grown kB"

# The SQL blocks of the pages, each page in a database of its own that holds
# nothing yet, run from the repository as the pages are.
pgc_log "the SQL blocks of README.md and docs/postgres.md"
for page in README.md docs/postgres.md; do
  database="rehabcmg_docs_$(basename "$page" .md | tr 'A-Z' 'a-z')"
  pgc_psql -d postgres -c "CREATE DATABASE $database"
  /usr/bin/python3 tests/docs/run_docs.py --build "$build" --kinds sql --database "$database" "$page"
done

pgc_log "the server log: nothing but the server's own LOG lines"
if grep -v -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ [A-Z]+ \[[0-9]+\] LOG:  ' "$PGC_WORK/server.log" >&2; then
  echo "the lines above are in the server log" >&2
  exit 1
fi
echo "server log: $(wc -l <"$PGC_WORK/server.log") lines, all the server's own LOG lines"
pgc_log "PostgreSQL extension: all checks passed"
