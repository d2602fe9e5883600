-- Assessments as JSON objects of item names and values, read as a row of a
-- table of typed cells: a string is a text cell, a number the decimal text
-- it is written in, null a missing cell, true and false logical cells.
-- Runs after records.sql, which creates the extension and the examples table.

-- The grouping columns of the items functions' rows, to compare with the
-- grouping of a record.
CREATE FUNCTION grouping_of(g rehabcmg_items_grouping) RETURNS rehabcmg_grouping LANGUAGE sql IMMUTABLE AS
  $$ SELECT g.return_code, g.result, g.tier, g.cmg, g.motor_score, g.cognitive_score, g.age, g.grouper_version,
            g.library_version, g.message $$;

-- The first example assessment as strings, and with its dates and scores as
-- numbers (a whole number is its digits: 19500302, or 4 for "4"), keys in any
-- order. Both group as the record does.
CREATE TABLE first_items AS SELECT '{
  "ASMT_SYS_CD": "IRF-PAI", "TRANS_TYPE_CD": "1", "R6": "19500302", "R12": "20191101",
  "R21A": "01.1", "R24A": "J38.01^^", "R24B": "I10^^^^^", "R24C": "E11.9^^^", "R40": "20191115",
  "GG0130A1": "05", "GG0130B1": "05", "GG0130C1": "04", "GG0130E1": "03", "GG0130F1": "04",
  "GG0130G1": "03", "GG0130H1": "04", "GG0170B1": "05", "GG0170C1": "05", "GG0170D1": "04",
  "GG0170E1": "04", "GG0170F1": "03", "GG0170I1": "04", "GG0170J1": "04", "GG0170K1": "04",
  "GG0170M1": "03", "H0350": "2", "H0400": "1"}'::jsonb AS items;
SELECT 'strings' AS items, g.* FROM first_items, LATERAL rehabcmg_group_items(first_items.items) g
UNION ALL
SELECT 'numbers', g.*
FROM first_items, LATERAL rehabcmg_group_items(first_items.items || '{
  "R6": 19500302, "R12": 20191101, "R40": 20191115, "TRANS_TYPE_CD": 1,
  "GG0130A1": 5, "GG0130B1": 5, "GG0130C1": 4, "GG0130E1": 3, "GG0130F1": 4, "GG0130G1": 3,
  "GG0130H1": 4, "GG0170B1": 5, "GG0170C1": 5, "GG0170D1": 4, "GG0170E1": 4, "GG0170F1": 3,
  "GG0170I1": 4, "GG0170J1": 4, "GG0170K1": 4, "GG0170M1": 3, "H0350": 2, "H0400": 1}') g
UNION ALL
SELECT 'record', g.*, NULL FROM examples, LATERAL rehabcmg_group(examples.record) g WHERE line = 1;

-- Each case changes the first assessment's items; every row of the one
-- statement is answered, the unusable ones with 99 and a message.
SELECT name, g.return_code, g.result, g.motor_score, g.message, g.warnings
FROM first_items, (VALUES
  ('unchanged', '{}'),
  ('keys that are no item ignored, whatever their value', '{"stay_id": "S-1", "notes": {"a": [1, 2]}, "flag": true}'),
  ('null item is blank', '{"R24A": null}'),
  ('blanks around a value dropped', '{"R21A": "  01.1  "}'),
  ('unknown impairment group', '{"R21A": "99.9"}'),
  ('score as a number written with a point', '{"GG0130A1": 5.0}'),
  ('score as a number with an exponent', '{"GG0130A1": 50e-1}'),
  ('score as a number that is not whole', '{"GG0130A1": 4.5}'),
  ('score not whole in the 21st decimal', '{"GG0130A1": 5.000000000000000000001}'),
  ('impairment group as a number', '{"R21A": 1.1}'),
  ('impairment group as a whole number', '{"R21A": 1}'),
  ('diagnosis code as a number', '{"R24A": 389}'),
  ('boolean item', '{"GG0130A1": true}'),
  ('false item', '{"H0350": false}'),
  ('object item', '{"R24A": {"code": "J38.01"}}'),
  ('array item', '{"R24A": ["J38.01^^"]}'),
  ('value one too long', '{"R24A": "J38.01^^^"}'),
  ('date with dashes', '{"R12": "2019-11-01"}'),
  ('number too long for its item', '{"R6": 1.5e20}'),
  ('number longer than any item', '{"R6": 1e400}'),
  ('10,000 characters', json_build_object('R21A', repeat('0', 10000))::text),
  ('control characters', '{"R21A": "01\t1\n\"x\""}')
) AS cases(name, change),
LATERAL rehabcmg_group_items(first_items.items || cases.change::jsonb) g;

-- Keys named like an item but not exactly are ignored, never silently: the
-- library's warning for each, in the order of the object's keys (jsonb keeps
-- them shorter first, then in byte order), and the assessment groups without
-- them.
SELECT g.return_code, g.result, g.message, w.text AS warning
FROM first_items,
     LATERAL rehabcmg_group_items(first_items.items - 'R40' || '{"r40": "20191115", "R24 B": "I10", "stays.R12": "x",
                                  "GG0130A1_x": "01", "R40.1": "20191116", "\ufeffH0350": "9"}') g,
     LATERAL unnest(g.warnings) WITH ORDINALITY AS w(text, n)
ORDER BY w.n;

-- The rows of one statement share what the library said of their keys: it is
-- asked again only about keys the row before did not have. Each row must
-- still get the warnings of its own keys, whatever the rows before it held.
SELECT n, g.return_code, g.message, g.warnings
FROM first_items f, (VALUES
  (1, '{"r40": "20191115"}'),
  (2, '{"r40": "20191115", "R40.1": "20191115"}'),
  (3, '{}'),
  (4, '{"R40.1": "20191115", "x": 1}'),
  (5, '{"R40.1": "20191115", "x": 1}'),
  (6, NULL),
  (7, '{"r40": "20191115"}')
) AS cases(n, change),
LATERAL rehabcmg_group_items(CASE WHEN n = 6 THEN '{"r21a": "01.1"}' ELSE f.items || change::jsonb END) g
ORDER BY n;

-- The same over 400 objects of keys drawn at random (items left out, near
-- misses, other keys added): one statement, where each row follows another,
-- gives what each object gives in a statement of its own.
SELECT setseed(0.5) \gset
CREATE TEMP TABLE drawn AS
SELECT n, (f.items - ARRAY(SELECT k FROM jsonb_object_keys(f.items) k WHERE random() < 0.2 OR n % 40 = 0))
          || coalesce((SELECT jsonb_object_agg(k, coalesce(f.items -> upper(k), '"20191115"'))
                       FROM unnest(ARRAY['r40', 'R40.1', 'GG0130A1_x', 'R24 B', 'r21a', 'stay_id', 'R40',
                                         'k' || (random() * 9)::int]) k
                       WHERE random() < 0.3 AND n > 0), '{}') AS items
FROM first_items f, generate_series(1, 400) n;
CREATE TEMP TABLE alone (n int, grouped text, checked text);
DO $$
DECLARE
  o record;
BEGIN
  FOR o IN SELECT * FROM drawn LOOP
    EXECUTE 'INSERT INTO alone SELECT $1, rehabcmg_group_items($2)::text, rehabcmg_check_items($2)::text'
      USING o.n, o.items;
  END LOOP;
END $$;
SELECT count(*) AS objects, count(DISTINCT d.items) AS different,
       count(*) FILTER (WHERE cardinality(g.warnings) > 0) AS with_warnings,
       count(*) FILTER (WHERE g.return_code = 99) AS unusable,
       count(*) FILTER (WHERE g::text = a.grouped AND rehabcmg_check_items(d.items)::text = a.checked) AS as_alone
FROM drawn d JOIN alone a USING (n), LATERAL rehabcmg_group_items(d.items) g;

-- Items that are not an object of names and values, and objects without any
-- item key, which cannot be used.
SELECT items, g.return_code, g.message, g.warnings
FROM (VALUES ('[]'::jsonb), ('[{"R21A": "01.1"}]'), ('"IRF-PAI"'), ('3'), ('true'), ('null'), ('{}'),
             ('{"stay_id": "S-1"}'), ('{"r21a": "01.1"}'), ('{"r21a": "01.1", "r40": "20191115"}'))
  AS cases(items), LATERAL rehabcmg_group_items(cases.items) g;
SELECT rehabcmg_group_items(NULL) IS NULL AS null_row;

-- A message shows an unusable value cut after at most 48 bytes, before a
-- whole UTF-8 character, and is valid text.
SELECT g.return_code, g.message, convert_to(g.message, getdatabaseencoding()) IS NOT NULL AS valid_text
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'x' || repeat('é', 30))) g;

-- The same in databases of other encodings: messages and warnings must be
-- valid there too, or they could not be converted for the client. In EUC_JP,
-- 漢 is the bytes B4 C1, which a cut made for UTF-8 may split: the lone byte
-- left at the end of the value or key shown becomes "?".
CREATE DATABASE rehabcmg_euc_jp ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
CREATE DATABASE rehabcmg_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c rehabcmg_euc_jp
SET client_encoding = 'UTF8';
CREATE EXTENSION rehabcmg;
SELECT getdatabaseencoding(), g.return_code, g.message
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'x' || repeat('漢', 30))) g;
SELECT getdatabaseencoding(), g.return_code, g.warnings
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'J38.01^^', 'x' || repeat('漢', 30) || '.R12', '20191101')) g;
SELECT getdatabaseencoding(), g.return_code, octet_length(g.message) > 1000 AS long_message,
       convert_to(g.message, getdatabaseencoding()) IS NOT NULL AS valid_text
FROM rehabcmg_group_xml('<ASSESSMENT><' || repeat('漢', 700) || '>1</ASSESSMENT>') g;
\c rehabcmg_latin1
SET client_encoding = 'UTF8';
CREATE EXTENSION rehabcmg;
SELECT getdatabaseencoding(), g.return_code, g.message
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'x' || repeat('é', 30))) g;
\c contrib_regression
DROP DATABASE rehabcmg_euc_jp;
DROP DATABASE rehabcmg_latin1;
