-- The shared table of cases (tests/cases/table_cases.json) through the
-- extension's JSON items functions, run by scripts/postgres_test.sh:
--
--   psql -v cases_file=tests/cases/table_cases.json -f scripts/postgres_table_cases.sql
--
-- Each row of a case becomes one JSON object of items: the base items as
-- strings (all but those the case omits or names exactly), then the case's
-- columns, each cell made a JSON value by PostgreSQL as a table of that type
-- would make it (to_jsonb of a text, bigint, integer, double precision or
-- boolean; a missing cell is JSON null). The object is grouped by
-- rehabcmg_group_items and compared with the case: return code, result and
-- motor score (trimmed), message (for 99, what follows "items object could
-- not be used; "), the warnings about the keys and, for a refused table, the
-- error. Explained and checked, the object must give the same grouping and
-- the same warnings about its keys.
--
-- A case is left out only by the rule the file states for PostgreSQL, and
-- the output says which rule: an object holds one row (so each row is an
-- object of its own), unique keys, and no dates, timestamps or typed missing
-- values other than JSON null (a NaN, or an infinite number, is no JSON
-- number). Anything else that does not match, or a column type this script
-- does not know, fails the run.

\set ON_ERROR_STOP 1
\set cases_json `cat :'cases_file'`

CREATE TEMP TABLE case_file AS SELECT :'cases_json'::jsonb AS doc;

-- A cell of the file as the JSON value PostgreSQL makes of its column type.
CREATE FUNCTION pg_temp.json_cell(type text, cell jsonb) RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF cell IS NULL OR jsonb_typeof(cell) = 'null' THEN
    RETURN 'null'::jsonb;
  END IF;
  CASE type
    WHEN 'text' THEN RETURN to_jsonb(cell #>> '{}');
    WHEN 'int64' THEN RETURN to_jsonb((cell #>> '{}')::bigint);
    WHEN 'int32' THEN RETURN to_jsonb((cell #>> '{}')::integer);
    WHEN 'double' THEN RETURN to_jsonb((cell #>> '{}')::double precision);
    WHEN 'bool' THEN RETURN to_jsonb((cell #>> '{}')::boolean);
    ELSE RAISE EXCEPTION 'table cases: a column of type "%", which this script cannot hand over', type;
  END CASE;
END $$;

CREATE TEMP TABLE cases AS
SELECT n, c ->> 'name' AS name, c,
       CASE WHEN jsonb_array_length(c -> 'columns') = 0 THEN 1
            ELSE jsonb_array_length(c -> 'columns' -> 0 -> 'cells') END AS row_count,
       CASE
         WHEN EXISTS (SELECT FROM jsonb_array_elements(c -> 'columns') col
                      WHERE col ->> 'type' IN ('date', 'timestamp'))
           THEN 'a column of dates or timestamps: JSON has neither'
         WHEN EXISTS (SELECT FROM jsonb_array_elements(c -> 'columns') col, jsonb_array_elements(col -> 'cells') cell
                      WHERE col ->> 'type' = 'double' AND jsonb_typeof(cell) = 'string')
           THEN 'a NaN or infinite number: JSON numbers are finite, and JSON null is the only missing value'
         WHEN (SELECT count(*) <> count(DISTINCT col ->> 'name') FROM jsonb_array_elements(c -> 'columns') col)
           THEN 'two columns of one name: the keys of an object are unique'
       END AS not_expressible
FROM case_file, jsonb_array_elements(doc -> 'cases') WITH ORDINALITY AS e(c, n);

-- One object per row of each case that can be expressed.
CREATE TEMP TABLE objects AS
SELECT cs.n, cs.name, r.row_number,
       coalesce((SELECT jsonb_object_agg(k.key, k.value) FROM (
                   SELECT b.key, b.value
                   FROM case_file, jsonb_each(case_file.doc -> 'base') b
                   WHERE coalesce((cs.c -> 'base')::boolean, true)
                     AND NOT coalesce(cs.c -> 'omit', '[]') ? b.key
                     AND NOT EXISTS (SELECT FROM jsonb_array_elements(cs.c -> 'columns') col
                                     WHERE col ->> 'name' = b.key)
                   UNION ALL
                   SELECT col ->> 'name', pg_temp.json_cell(col ->> 'type', col -> 'cells' -> r.row_number)
                   FROM jsonb_array_elements(cs.c -> 'columns') col) k), '{}') AS items,
       CASE WHEN cs.c ? 'error'
            THEN jsonb_build_object('return_code', 99, 'result', '', 'motor_score', '', 'message', cs.c -> 'error')
            ELSE cs.c -> 'rows' -> r.row_number END AS want,
       coalesce(cs.c -> 'warnings', '[]') AS want_warnings
FROM cases cs, generate_series(0, cs.row_count - 1) AS r(row_number)
WHERE cs.not_expressible IS NULL;

-- The warnings are in column order in the file; an object gives them in the
-- order of its keys. Each is about the column it quotes first.
CREATE TEMP TABLE expected_warnings AS
SELECT o.n, o.row_number,
       coalesce(array_agg(w.text ORDER BY k.position, w.n) FILTER (WHERE w.text IS NOT NULL), '{}') AS warnings,
       count(*) FILTER (WHERE w.text IS NOT NULL AND k.position IS NULL) AS about_no_key
FROM objects o
LEFT JOIN LATERAL jsonb_array_elements_text(o.want_warnings) WITH ORDINALITY AS w(text, n) ON true
LEFT JOIN LATERAL (SELECT min(position) AS position
                   FROM jsonb_object_keys(o.items) WITH ORDINALITY AS keys(key, position)
                   WHERE starts_with(w.text, format('column "%s" ', keys.key))) k ON true
GROUP BY o.n, o.row_number;

CREATE TEMP TABLE results AS
SELECT o.n, o.name, o.row_number, o.want, e.warnings AS want_warnings, e.about_no_key, g, x, k
FROM objects o
JOIN expected_warnings e USING (n, row_number),
LATERAL rehabcmg_group_items(o.items) g,
LATERAL rehabcmg_explain_items(o.items) x,
LATERAL rehabcmg_check_items(o.items) k;

CREATE TEMP TABLE mismatches AS
WITH compared AS (
  SELECT r.name, r.row_number,
         (r.g).return_code::text AS got_code, r.want ->> 'return_code' AS want_code,
         coalesce(btrim((r.g).result), '') AS got_result, r.want ->> 'result' AS want_result,
         CASE WHEN r.want ->> 'result' = '' THEN '' ELSE coalesce(btrim((r.g).motor_score), '') END AS got_motor,
         r.want ->> 'motor_score' AS want_motor,
         CASE WHEN (r.g).return_code = 99 AND starts_with((r.g).message, 'items object could not be used; ')
              THEN substr((r.g).message, length('items object could not be used; ') + 1)
              ELSE (r.g).message END AS got_message,
         r.want ->> 'message' AS want_message,
         (r.g).warnings AS got_warnings, r.want_warnings, r.about_no_key,
         ((r.x).return_code, (r.x).result, (r.x).motor_score, (r.x).cognitive_score, (r.x).age,
          (r.x).grouper_version, (r.x).message, (r.x).warnings)
           IS NOT DISTINCT FROM
         ((r.g).return_code, (r.g).result, (r.g).motor_score, (r.g).cognitive_score, (r.g).age,
          (r.g).grouper_version, (r.g).message, (r.g).warnings) AS explained_alike,
         ((r.k).return_code, (r.k).result, (r.k).motor_score, (r.k).cognitive_score, (r.k).age,
          (r.k).grouper_version, (r.k).message,
          coalesce((SELECT array_agg(w.text ORDER BY w.n) FROM unnest((r.k).warnings) WITH ORDINALITY
                    AS w(kind, item, value, read, intended, tier_code, text, n) WHERE w.kind = 'item name'), '{}'))
           IS NOT DISTINCT FROM
         ((r.g).return_code, (r.g).result, (r.g).motor_score, (r.g).cognitive_score, (r.g).age,
          (r.g).grouper_version, (r.g).message, (r.g).warnings) AS checked_alike
  FROM results r
)
SELECT name, row_number, what, got, want FROM compared, LATERAL (VALUES
  ('return code', got_code, want_code),
  ('result', got_result, want_result),
  ('motor score', got_motor, want_motor),
  ('message', got_message, want_message),
  ('warnings', got_warnings::text, want_warnings::text),
  ('warnings about no key of the object', about_no_key::text, '0'),
  ('explained as grouped', explained_alike::text, 'true'),
  ('checked as grouped', checked_alike::text, 'true')
) AS v(what, got, want)
WHERE got IS DISTINCT FROM want
UNION ALL
SELECT name, NULL, 'expected rows', (jsonb_array_length(coalesce(c -> 'rows', '[]')))::text, row_count::text
FROM cases
WHERE not_expressible IS NULL AND NOT c ? 'error' AND jsonb_array_length(coalesce(c -> 'rows', '[]')) <> row_count
UNION ALL
SELECT name, NULL, 'rows of a refused table', (jsonb_array_length(c -> 'rows'))::text, '0'
FROM cases WHERE c ? 'error' AND jsonb_array_length(coalesce(c -> 'rows', '[]')) <> 0;

\pset format unaligned
\pset tuples_only on
SELECT CASE WHEN cs.not_expressible IS NOT NULL THEN 'not expressible  ' || cs.name || ': ' || cs.not_expressible
            WHEN EXISTS (SELECT FROM mismatches m WHERE m.name = cs.name) THEN 'MISMATCH         ' || cs.name
            ELSE format('ok               %s (%s %s)', cs.name, cs.row_count,
                        CASE cs.row_count WHEN 1 THEN 'object' ELSE 'objects' END) END
FROM cases cs ORDER BY cs.n;
SELECT format('  %s, row %s, %s: got %s, want %s', name, row_number, what, got, want) FROM mismatches;
SELECT format('table cases: %s in the file, %s run as %s objects, %s not expressible, %s mismatches',
              (SELECT count(*) FROM cases), (SELECT count(*) FROM cases WHERE not_expressible IS NULL),
              (SELECT count(*) FROM objects), (SELECT count(*) FROM cases WHERE not_expressible IS NOT NULL),
              (SELECT count(*) FROM mismatches));

DO $$
BEGIN
  IF (SELECT count(*) FROM mismatches) > 0 THEN
    RAISE EXCEPTION 'table cases: % mismatches', (SELECT count(*) FROM mismatches);
  END IF;
  IF NOT EXISTS (SELECT FROM objects) THEN
    RAISE EXCEPTION 'table cases: no case was run';
  END IF;
END $$;
