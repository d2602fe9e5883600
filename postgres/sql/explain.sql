-- Why an assessment got its group.
-- Runs after records.sql, which creates the extension and the examples table.

SELECT e.line, x.result, x.rule_set, x.ric, x.cmg_table, x.cmg_row, x.tier_rule, x.tier_row, x.tier_codes,
       x.return_code, x.message
FROM examples e, LATERAL rehabcmg_explain(e.record) x
ORDER BY e.line;

-- The grouping columns of an explanation are those of rehabcmg_group.
SELECT count(*) AS records,
       count(*) FILTER (WHERE (x.return_code, x.result, x.tier, x.cmg, x.motor_score, x.cognitive_score, x.age,
                               x.grouper_version, x.library_version, x.message)
                              IS NOT DISTINCT FROM
                              (g.return_code, g.result, g.tier, g.cmg, g.motor_score, g.cognitive_score, g.age,
                               g.grouper_version, g.library_version, g.message)) AS same_grouping
FROM (SELECT record FROM examples
      UNION ALL SELECT '' UNION ALL SELECT left(record, 1000) FROM examples
      UNION ALL SELECT record || repeat('x', 3000) FROM examples) r,
     LATERAL rehabcmg_explain(r.record) x, LATERAL rehabcmg_group(r.record) g;

-- Tier A (no code gave a tier): rule "none", no row, no codes.
SELECT x.result, x.tier_rule, x.tier_row, x.tier_codes, cardinality(x.tier_codes) AS codes
FROM examples e, LATERAL rehabcmg_explain(e.record) x WHERE x.tier = 'A';

SELECT rehabcmg_explain(NULL) IS NULL AS null_row;
SELECT (rehabcmg_explain('')).*;

-- XML documents and JSON items are explained as they are grouped: the
-- example documents and the first assessment's items as their records, and
-- what cannot be used with its message and no explanation.
\set assessment `cat ../examples/assessment.xml`
\set pair `cat ../examples/assessment_pair.xml`
SELECT e.line, x = rehabcmg_explain(e.record) AS same_as_record, x.result, x.tier_codes
FROM examples e, LATERAL rehabcmg_explain_xml(CASE e.line WHEN 1 THEN :'assessment' ELSE :'pair' END) x
WHERE e.line <= 2 ORDER BY e.line;
SELECT (x.return_code, x.result, x.tier, x.cmg, x.motor_score, x.cognitive_score, x.age, x.grouper_version,
        x.library_version, x.message, x.rule_set, x.ric, x.cmg_table, x.cmg_row, x.tier_rule, x.tier_row,
        x.tier_codes)::rehabcmg_explanation = rehabcmg_explain(e.record) AS same_as_record,
       x.tier_codes, x.warnings
FROM examples e, first_items f, LATERAL rehabcmg_explain_items(f.items) x WHERE e.line = 1;
SELECT x.return_code, x.message, x.rule_set, x.tier_codes, x.warnings
FROM first_items f, LATERAL rehabcmg_explain_items(f.items || '{"R21A": 1.1, "r40": "20191115"}') x;
SELECT x.return_code, x.message, x.rule_set, x.tier_codes
FROM rehabcmg_explain_xml('<ASSESSMENT><R6>1950</ASSESSMENT>') x;
SELECT rehabcmg_explain_xml(NULL) IS NULL AS null_xml, rehabcmg_explain_items(NULL) IS NULL AS null_items;
