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
