-- Fixed-width records: the example assessments, and records that are empty,
-- short, over-long, huge or hold non-ASCII bytes.
CREATE EXTENSION rehabcmg;

-- The declared properties the planner relies on: every grouping function is
-- immutable, strict and safe in parallel workers. (The summary aggregates and
-- their functions are summary.sql's.)
SELECT proname, pg_get_function_arguments(oid) AS arguments, provolatile, proisstrict, proparallel
FROM pg_proc WHERE proname LIKE 'rehabcmg%' AND proname NOT LIKE 'rehabcmg\_summary%' ORDER BY proname;

SELECT rehabcmg_version() ~ '^[0-9]+\.[0-9]+\.[0-9]+$' AS release_version;
SELECT code, rehabcmg_return_code_text(code)
FROM unnest(ARRAY[0, 1, 7, 9, 99, 4, -1, 2147483647]) AS code;

CREATE TABLE examples (line serial PRIMARY KEY, record text NOT NULL);
\copy examples (record) FROM '../examples/assessments.txt'

-- The ten examples, as the command groups them (examples/expected_output.txt).
SELECT e.line, g.*
FROM examples e, LATERAL rehabcmg_group(e.record) g
ORDER BY e.line;

-- Strict: a NULL record is a NULL row.
SELECT rehabcmg_group(NULL) IS NULL AS null_row, (rehabcmg_group(NULL)).return_code;

-- Texts of other lengths. The grouper reads positions 1 to 1615: a shorter
-- text reads as blank from its end on, and a longer one is grouped as its
-- first 1615 positions.
WITH first AS (SELECT record FROM examples WHERE line = 1),
cases(name, record) AS (
  SELECT 'empty', '' UNION ALL
  SELECT 'blank', repeat(' ', 1615) UNION ALL
  SELECT 'system code only', 'IRF-PAI' UNION ALL
  SELECT 'first 1000 positions', left(record, 1000) FROM first UNION ALL
  SELECT 'first 1614 positions', left(record, 1614) FROM first UNION ALL
  SELECT 'whole record', record FROM first UNION ALL
  SELECT 'record and 20 more', record || repeat('Z', 20) FROM first UNION ALL
  SELECT 'non-ASCII system code', 'IRF-PAé' || substr(record, 8) FROM first UNION ALL
  SELECT 'non-ASCII after 1615', record || 'ééé' FROM first UNION ALL
  SELECT 'line break inside', 'IRF-PAI' || E'\n' || substr(record, 9) FROM first
)
SELECT name, length(record) AS length, g.*
FROM cases, LATERAL rehabcmg_group(cases.record) g;

-- Text past position 1615 is never read, however long: a value stored out of
-- line (compressed or not) is fetched only up to the positions read.
CREATE TABLE long_records (name text, record text);
INSERT INTO long_records
SELECT '2 MB of digits', record || repeat('9', 2000000) FROM examples WHERE line = 2 UNION ALL
SELECT '64 kB of hex digits', record || (SELECT string_agg(md5(i::text), '') FROM generate_series(1, 2000) i)
FROM examples WHERE line = 3;
SELECT name, pg_column_size(record) < length(record) AS compressed,
       rehabcmg_group(record) = rehabcmg_group(left(record, 1615)) AS same_as_first_1615,
       (rehabcmg_group(record)).result
FROM long_records ORDER BY name;
