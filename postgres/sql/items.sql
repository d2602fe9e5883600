-- Assessments as JSON objects of item names and values.
-- Runs after records.sql, which creates the extension and the examples table.

-- The first example assessment as strings, and with its dates and scores as
-- numbers (a number is its text: 19500302, or 4 for "4"), keys in any order.
-- Both group as the record does.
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
SELECT 'record', g.* FROM examples, LATERAL rehabcmg_group(examples.record) g WHERE line = 1;

-- Each case changes the first assessment's items; every row of the one
-- statement is answered, the unusable ones with 99 and a message.
SELECT name, g.return_code, g.result, g.motor_score, g.message
FROM first_items, (VALUES
  ('unchanged', '{}'),
  ('unknown keys of any type ignored', '{"stay_id": "S-1", "notes": {"a": [1, 2]}, "flag": true, "r21a": "99"}'),
  ('null item is blank', '{"R24A": null}'),
  ('blanks around a value dropped', '{"R21A": "  01.1  "}'),
  ('impairment group as a number', '{"R21A": 1.1}'),
  ('unknown impairment group', '{"R21A": "99.9"}'),
  ('score as a decimal number', '{"GG0130A1": 5.0}'),
  ('boolean item', '{"GG0130A1": true}'),
  ('object item', '{"R24A": {"code": "J38.01"}}'),
  ('array item', '{"R24A": ["J38.01^^"]}'),
  ('value one too long', '{"R24A": "J38.01^^^"}'),
  ('date with dashes', '{"R12": "2019-11-01"}'),
  ('number too long', '{"R6": 1.5e20}'),
  ('10,000 characters', json_build_object('R21A', repeat('0', 10000))::text),
  ('control characters', '{"R21A": "01\t1\n\"x\""}')
) AS cases(name, change),
LATERAL rehabcmg_group_items(first_items.items || cases.change::jsonb) g;

-- Items that are not an object of names and values.
SELECT items, g.return_code, g.message
FROM (VALUES ('[]'::jsonb), ('[{"R21A": "01.1"}]'), ('"IRF-PAI"'), ('3'), ('true'), ('null'), ('{}'))
  AS cases(items), LATERAL rehabcmg_group_items(cases.items) g;
SELECT rehabcmg_group_items(NULL) IS NULL AS null_row;

-- A message shows an unusable value cut after at most 48 bytes, before a
-- whole UTF-8 character, and is valid text.
SELECT g.return_code, g.message, convert_to(g.message, getdatabaseencoding()) IS NOT NULL AS valid_text
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'x' || repeat('é', 30))) g;

-- The same in databases of other encodings: the message must be valid there
-- too, or it could not be converted for the client. In EUC_JP, 漢 is the
-- bytes B4 C1, which a cut made for UTF-8 may split: the lone byte left at
-- the end of the value shown becomes "?".
CREATE DATABASE rehabcmg_euc_jp ENCODING 'EUC_JP' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
CREATE DATABASE rehabcmg_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c rehabcmg_euc_jp
SET client_encoding = 'UTF8';
CREATE EXTENSION rehabcmg;
SELECT getdatabaseencoding(), g.return_code, g.message
FROM rehabcmg_group_items(jsonb_build_object('R24A', 'x' || repeat('漢', 30))) g;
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
