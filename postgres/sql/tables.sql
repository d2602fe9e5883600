-- A table of stays grouped as the documentation shows it: the results stored
-- with UPDATE ... FROM, and a view that groups on every read.
-- Runs after records.sql, which creates the extension and the examples table.

CREATE TABLE stays (
  stay_id text PRIMARY KEY,
  record text NOT NULL,
  cmg text,
  tier text,
  grouped_with text
);
INSERT INTO stays (stay_id, record)
SELECT format('stay-%s', to_char(line, 'FM00')), record FROM examples;

UPDATE stays s
SET cmg = g.cmg, tier = g.tier, grouped_with = g.grouper_version
FROM stays t, LATERAL rehabcmg_group(t.record) g
WHERE s.stay_id = t.stay_id AND g.return_code = 0;
SELECT stay_id, cmg, tier, grouped_with FROM stays ORDER BY stay_id;

CREATE VIEW stay_groups AS
SELECT s.stay_id, g.return_code, g.result, g.motor_score, g.age, g.message
FROM stays s, LATERAL rehabcmg_group(s.record) g;
SELECT * FROM stay_groups WHERE return_code <> 0 ORDER BY stay_id;

-- The example table (examples/assessments.csv: a stay number, then one column
-- per item) as JSON objects: each stay groups as its record does.
CREATE TABLE csv_lines (line serial, cells text[]);
CREATE TEMP TABLE csv_raw (line text);
\copy csv_raw FROM '../examples/assessments.csv'
INSERT INTO csv_lines (cells) SELECT string_to_array(line, ',') FROM csv_raw;
CREATE TABLE stay_items AS
SELECT d.cells[1] AS stay_id, jsonb_object(h.cells, d.cells) AS items
FROM csv_lines h, csv_lines d WHERE h.line = 1 AND d.line > 1;
SELECT i.stay_id, g.result, g.return_code,
       grouping_of(g) = rehabcmg_group(s.record) AS same_as_record, g.warnings
FROM stay_items i JOIN stays s USING (stay_id), LATERAL rehabcmg_group_items(i.items) g
ORDER BY i.stay_id;
