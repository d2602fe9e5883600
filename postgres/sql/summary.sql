-- The summary aggregates: the library's summary of the rows of a query, each
-- row grouped as the grouping function of its kind groups it. The counting
-- and its JSON are the library's (scripts/postgres_test.sh compares the JSON
-- with the library's own for the same records); this checks what the
-- extension hands over: the rows, their kind and messages, min_cell, weights,
-- NULL rows, no rows, groups and errors.
-- Runs after records.sql, which creates the extension and the examples table.

-- The aggregates and their functions: a transition function that takes
-- NULL rows (to skip them), no combine function, the size of a summary.
SELECT a.aggfnoid::regprocedure AS aggregate, a.aggtransfn, a.aggfinalfn, a.aggcombinefn, a.aggtransspace,
       p.proparallel, t.proisstrict AS strict_transition, f.proisstrict AS strict_final
FROM pg_aggregate a JOIN pg_proc p ON p.oid = a.aggfnoid JOIN pg_proc t ON t.oid = a.aggtransfn
     JOIN pg_proc f ON f.oid = a.aggfinalfn
WHERE p.proname LIKE 'rehabcmg%' ORDER BY 1::text;

-- The ten examples, nothing suppressed: 7 grouped, codes 1, 7 and 9 once.
SELECT s->'assessments' AS assessments, s->'by_input_kind' AS by_input_kind,
       jsonb_path_query_array(s, '$.by_return_code[*].return_code') AS return_codes,
       s->'by_tier' AS by_tier, s->'weights' AS weights, s->'suppressed_below' AS suppressed_below
FROM (SELECT rehabcmg_summary(record, NULL, 1) AS s FROM examples) x;

-- min_cell: each example twelve times, so every count is 12 or more; NULL and
-- 0 are the library's default, 11.
CREATE TABLE twelve_times AS SELECT e.line, e.record FROM examples e, generate_series(1, 12);
SELECT min_cell, s->'suppressed_below' AS suppressed_below, s->'assessments' AS assessments,
       s->'by_tier' AS by_tier
FROM (VALUES (NULL::int), (0), (1), (11), (12), (13), (61), (100)) AS m(min_cell),
     LATERAL (SELECT rehabcmg_summary(record, NULL, m.min_cell) AS s FROM twelve_times) x
ORDER BY min_cell NULLS FIRST;
-- Without min_cell the default applies: the ten examples show no count.
SELECT s->'assessments' AS assessments, s->'by_tier' AS by_tier
FROM (SELECT rehabcmg_summary(record) AS s FROM examples) x;

-- Weights: three CMGs weighed, B0102 (line 1) 1.0530, D0702 (line 2) 1.2377
-- and A0103 (line 6) 0.8000; D0102, D0502, B0103 and D0103 have none. By
-- hand: 3 stays weigh 3.0907, a case-mix index of 1.030233.. = 1.0302.
\set weights 'cmg,tier,relative_weight\n0102,B,1.0530\n0702,D,1.2377\n0103,A,0.8000\n'
SELECT w->'rows' AS rows, w->'weighted_stays' AS weighted_stays, w->'weight_sum' AS weight_sum,
       w->'case_mix_index' AS case_mix_index, w->'missing_weights' AS missing_weights
FROM (SELECT rehabcmg_summary(record, :'weights', 1)->'weights' AS w FROM examples) x;
-- Twelve times over, at the default min_cell: 36 stays, the same index.
SELECT w->'weighted_stays' AS weighted_stays, w->'weight_sum' AS weight_sum, w->'case_mix_index' AS case_mix_index
FROM (SELECT rehabcmg_summary(record, :'weights')->'weights' AS w FROM twelve_times) x;

-- Errors, each with the library's words where they are the library's: a
-- weights text it cannot read, a negative min_cell, and rows of one summary
-- that give different weights, min_cell or title. (Kept out of the server's log,
-- which the test script reads for errors.)
SET log_min_messages = FATAL;
SELECT rehabcmg_summary(record, E'cmg,tier,relative_weight\n0102,B,1.0530\n0101,E,1.0\n') FROM examples;
SELECT rehabcmg_summary(record, 'cmg,tier\n0102,B\n') FROM examples;
SELECT rehabcmg_summary(record, '') FROM examples;
SELECT rehabcmg_summary(record, NULL, -1) FROM examples;
SELECT rehabcmg_summary(record, CASE WHEN line < 5 THEN :'weights' END) FROM examples;
SELECT rehabcmg_summary(record, :'weights', line) FROM examples;
SELECT rehabcmg_summary_html(record, NULL, 1, CASE WHEN line < 5 THEN 'Stays' ELSE 'Other stays' END) FROM examples;
-- The same weights on every row but written out anew on each is one weights text.
SELECT rehabcmg_summary(record, 'cmg,tier,relative_weight' || chr(10) || '0102,B,1.0530', 1)->'weights'->'weighted_stays'
  AS weighted_stays
FROM examples;
RESET log_min_messages;

-- NULL rows are skipped; no rows, or only NULL rows, give NULL.
SELECT (SELECT rehabcmg_summary(r, NULL, 1) FROM (SELECT record FROM examples UNION ALL
                                                  SELECT NULL FROM generate_series(1, 5)) n(r))
       = (SELECT rehabcmg_summary(record, NULL, 1) FROM examples) AS nulls_skipped;
SELECT rehabcmg_summary(record) IS NULL AS no_rows, rehabcmg_summary_html(record) IS NULL AS no_page
FROM examples WHERE false;
SELECT rehabcmg_summary(NULL::text, :'weights', 1) IS NULL AS only_null_rows
FROM generate_series(1, 3);

-- One summary per group, by sorting and by hashing: the groups' counts add up
-- to the whole.
SET enable_hashagg = off;
SELECT line % 3 AS part, s->'assessments' AS assessments, s->'by_tier' AS by_tier
FROM (SELECT line, rehabcmg_summary(record, NULL, 1) OVER (PARTITION BY line % 3) AS s FROM examples) x
GROUP BY 1, 2, 3 ORDER BY 1;
SELECT line % 3 AS part, rehabcmg_summary(record, NULL, 1)->'assessments' AS assessments
FROM examples GROUP BY 1 ORDER BY 1;
SET enable_hashagg = on;
SET enable_sort = off;
EXPLAIN (COSTS OFF) SELECT line % 3, rehabcmg_summary(record, NULL, 1) FROM examples GROUP BY 1;
SELECT line % 3 AS part, rehabcmg_summary(record, NULL, 1)->'assessments' AS assessments
FROM examples GROUP BY 1 ORDER BY 1;
RESET enable_sort;

-- Not split across parallel workers (no combine function): the aggregate
-- sits above Gather, and gives what a serial plan gives.
CREATE TABLE many AS SELECT e.line, e.record FROM examples e, generate_series(1, 300);
ANALYZE many;
SET max_parallel_workers_per_gather = 2;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
EXPLAIN (COSTS OFF) SELECT rehabcmg_summary(record, :'weights') FROM many;
CREATE TABLE parallel_summary AS SELECT rehabcmg_summary(record, :'weights') AS s FROM many;
RESET max_parallel_workers_per_gather;
RESET parallel_setup_cost;
RESET parallel_tuple_cost;
RESET min_parallel_table_scan_size;
SET max_parallel_workers_per_gather = 0;
SELECT s = (SELECT rehabcmg_summary(record, :'weights') FROM many) AS same_as_serial,
       s->'assessments' AS assessments, s->'weights'->'case_mix_index' AS case_mix_index
FROM parallel_summary;
RESET max_parallel_workers_per_gather;

-- XML documents and JSON items: the kind of input, and the messages of the
-- 99s, counted as rehabcmg_row_message writes them from the grouping's words.
\set assessment `cat ../examples/assessment.xml`
SELECT s->'assessments' AS assessments, s->'by_input_kind' AS by_input_kind, s->'by_tier' AS by_tier,
       s->'unusable_messages' AS unusable_messages
FROM (SELECT rehabcmg_summary_xml(d, NULL, 1) AS s
      FROM (VALUES (:'assessment'), (:'assessment'), (''), ('<OTHER/>'), (NULL)) AS docs(d)) x;
SELECT count(*) FILTER (WHERE m->>'message' = g.message) AS messages_as_grouped
FROM (SELECT rehabcmg_summary_xml(d, NULL, 1) AS s FROM (VALUES (''), ('<OTHER/>')) AS docs(d)) x,
     jsonb_array_elements(s->'unusable_messages'->'messages') m,
     (VALUES (''), ('<OTHER/>')) AS docs(d), LATERAL rehabcmg_group_xml(docs.d) g;
SELECT s->'assessments' AS assessments, s->'by_input_kind' AS by_input_kind, s->'by_tier' AS by_tier,
       s->'unusable_messages' AS unusable_messages
FROM (SELECT rehabcmg_summary_items(i, NULL, 1) AS s
      FROM (VALUES ('{"ASMT_SYS_CD": "IRF-PAI", "R21A": "01.1", "R6": "19500302", "R12": "20191101",
                      "R40": "20191115"}'::jsonb),
                   ('[]'), ('{"stay_id": "S-1"}'), ('{"R21A": 1.1}'), (NULL)) AS objects(i)) x;

-- The page: the library's HTML, its title and JSON inside, no script.
SELECT left(p, 15) AS starts, position('<title>Example stays</title>' IN p) > 0 AS titled,
       position('<script type="application/json" id="summary-json">' IN p) > 0 AS holds_json,
       (length(p) - length(replace(p, '<script', ''))) / length('<script') AS script_elements
FROM (SELECT rehabcmg_summary_html(record, :'weights', 1, 'Example stays') AS p FROM examples) x;
SELECT position('<title>Case-mix report</title>' IN rehabcmg_summary_html(record)) > 0 AS default_title
FROM examples;

-- In a LATIN1 database the messages in the JSON are those of the grouping
-- function, byte for byte, where the library wrote them as they came: the
-- bytes C3 A9 (LATIN1 "Ã©", which the library reads as UTF-8 "é") and E2 82 AC
-- alike; the byte E9 (LATIN1 "é") is no UTF-8, and the JSON writes it \xe9.
-- The page is UTF-8, converted: its title comes back as it went in.
CREATE DATABASE rehabcmg_summary_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c rehabcmg_summary_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION rehabcmg;
CREATE TABLE values_of (name text, bytes bytea);
INSERT INTO values_of VALUES ('C3 A9', '\xc3a9c3a9c3a9c3a9c3a9'), ('E2 82 AC', '\xe282ace282ace282ac'),
                             ('E9', '\xe9e9e9e9e9e9e9e9e9e9');
SELECT v.name, g.message AS grouped, m->>'message' AS counted, m->>'message' = g.message AS same
FROM values_of v,
     LATERAL (SELECT jsonb_build_object('R24A', convert_from(v.bytes, 'LATIN1')) AS items) o,
     LATERAL rehabcmg_group_items(o.items) g,
     LATERAL (SELECT rehabcmg_summary_items(one.i, NULL, 1) AS s FROM (SELECT o.items) AS one(i)) x,
     jsonb_array_elements(x.s->'unusable_messages'->'messages') m
ORDER BY 1;
SELECT getdatabaseencoding(), position('<title>Stays of café</title>' IN p) > 0 AS titled
FROM (SELECT rehabcmg_summary_html(record, NULL, 1, 'Stays of café') AS p
      FROM (VALUES (repeat(' ', 1615))) AS r(record)) x;
\c contrib_regression
DROP DATABASE rehabcmg_summary_latin1;
