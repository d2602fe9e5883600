-- What in an assessment the grouper probably reads otherwise than meant, for
-- each kind of input; a check groups exactly as the grouping functions do.
-- Runs after items.sql, which creates first_items and grouping_of.

-- The example records and documents check clean and group as they group.
\set assessment `cat ../examples/assessment.xml`
SELECT e.line, c.result, c.warnings,
       (c.return_code, c.result, c.tier, c.cmg, c.motor_score, c.cognitive_score, c.age, c.grouper_version,
        c.library_version, c.message)::rehabcmg_grouping = rehabcmg_group(e.record) AS same_grouping
FROM examples e, LATERAL rehabcmg_check(e.record) c ORDER BY e.line;
SELECT c.result, c.warnings FROM rehabcmg_check_xml(:'assessment') c;

-- A diagnosis code typed in lower case without its filling: the same
-- warning from the record, the document and the items (whose R24B,
-- "I10^^^^^", is not in the form its rule set compares either); with
-- normalize_codes the codes are grouped in their compared form, which gives
-- tier B.
SELECT overlay(record PLACING 'j38.01  ' FROM 754 FOR 8) AS record FROM examples WHERE line = 1 \gset mistyped_
SELECT 'record' AS input, c.result, w.*
FROM rehabcmg_check(:'mistyped_record') c, unnest(c.warnings) w
UNION ALL
SELECT 'record, normalized', c.result, w.*
FROM rehabcmg_check(:'mistyped_record', normalize_codes => true) c, unnest(c.warnings) w
UNION ALL
SELECT 'document', c.result, w.*
FROM rehabcmg_check_xml(replace(:'assessment', 'J38.01^^', 'j38.01')) c, unnest(c.warnings) w
UNION ALL
SELECT 'items', c.result, w.*
FROM first_items f, rehabcmg_check_items(f.items || '{"R24A": "j38.01"}') c, unnest(c.warnings) w
UNION ALL
SELECT 'items, normalized', c.result, w.*
FROM first_items f, rehabcmg_check_items(f.items || '{"R24A": "j38.01"}', true) c, unnest(c.warnings) w;

-- Names that are not quite an item's: an XML element in lower case (the
-- library's check says so) and a key of an object (the library's warning
-- about the key, first, as an "item name" warning).
SELECT 'document' AS input, c.return_code, w.*
FROM rehabcmg_check_xml(replace(replace(:'assessment', '<R40>', '<r40>'), '</R40>', '</r40>')) c,
     unnest(c.warnings) w
UNION ALL
SELECT 'items', c.return_code, w.*
FROM first_items f, rehabcmg_check_items(f.items - 'R40' || '{"r40": "20191115", "R24A": "j38.01"}') c,
     unnest(c.warnings) w;

-- An object that cannot be used is not checked; the warnings about its keys
-- remain.
SELECT c.return_code, c.message, w.kind, w.text
FROM rehabcmg_check_items('{"r21a": "01.1"}') c, unnest(c.warnings) w;
SELECT c.return_code, c.message, c.warnings FROM rehabcmg_check_xml('<ASSESSMENT>') c;

-- A document may hold more warnings than a record: 150 elements named like
-- an item each give one, all returned.
SELECT c.return_code, cardinality(c.warnings) AS warnings,
       (SELECT count(*) FROM unnest(c.warnings) w WHERE w.kind = 'item name') AS item_names
FROM rehabcmg_check_xml(replace(:'assessment', '</ASSESSMENT>', repeat('<r40>20191115</r40>', 150) || '</ASSESSMENT>')) c;

-- The table of mistyped codes (examples/mistyped_codes.csv) as objects of
-- items: the warnings by kind, as the command counts them for the same file.
CREATE TEMP TABLE mistyped_raw (line text);
\copy mistyped_raw FROM '../examples/mistyped_codes.csv'
CREATE TEMP TABLE mistyped AS
SELECT row_number() OVER () AS line, string_to_array(line, ',') AS cells FROM mistyped_raw;
SELECT w.kind, count(*) AS warnings, count(DISTINCT d.line) AS assessments
FROM mistyped h, mistyped d, LATERAL rehabcmg_check_items(jsonb_object(h.cells, d.cells)) c, unnest(c.warnings) w
WHERE h.line = 1 AND d.line > 1
GROUP BY w.kind ORDER BY w.kind;

SELECT rehabcmg_check(NULL) IS NULL AS null_record, rehabcmg_check('', NULL) IS NULL AS null_option,
       rehabcmg_check_items(NULL) IS NULL AS null_items;
