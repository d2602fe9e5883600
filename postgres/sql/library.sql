-- What the library reads: its items and its rule sets, as the grouping
-- functions use them.
-- Runs after items.sql, which creates first_items.

SELECT count(*) AS items, count(DISTINCT name) AS names, count(*) FILTER (WHERE kind = 'score') AS scores,
       string_agg(DISTINCT kind, ', ' ORDER BY kind) AS kinds
FROM rehabcmg_items();
SELECT name, label, kind, position, length, value_position, value_length
FROM rehabcmg_items() WHERE name IN ('ASMT_SYS_CD', 'R6', 'R21A', 'R24Y', 'R40', 'GG0130A1', 'H0400');

-- Every item the library lists is an item key of an object: grouped without
-- a warning, while its name in lower case is a near miss of that very item,
-- which alone leaves the object without any item.
SELECT count(*) AS items,
       count(*) FILTER (WHERE exact.return_code <> 99 AND exact.warnings = '{}') AS read_as_items,
       count(*) FILTER (WHERE lower.return_code = 99
                        AND lower.warnings = ARRAY[format('column "%s" is not the item %s (names must match '
                                                          'exactly, case and blanks included); it is ignored',
                                                          lower(i.name), i.name)]) AS lower_case_near_misses
FROM rehabcmg_items() i,
     LATERAL rehabcmg_group_items(jsonb_build_object(i.name, '')) exact,
     LATERAL rehabcmg_group_items(jsonb_build_object(lower(i.name), '')) lower;

-- Each item takes a value of value_length bytes, and refuses one byte more
-- with a message that names that length.
SELECT count(*) AS items,
       count(*) FILTER (WHERE fits.message NOT LIKE '%bytes long%') AS longest_value_fits,
       count(*) FILTER (WHERE longer.return_code = 99
                        AND longer.message LIKE format('%%"%s" is %s bytes long; the grouper reads %s for this item',
                                                       repeat('1', i.value_length + 1), i.value_length + 1,
                                                       i.value_length)) AS one_more_refused
FROM rehabcmg_items() i, first_items f,
     LATERAL rehabcmg_group_items(f.items || jsonb_build_object(i.name, repeat('1', i.value_length))) fits,
     LATERAL rehabcmg_group_items(f.items || jsonb_build_object(i.name, repeat('1', i.value_length + 1))) longer;

-- The record that holds each item's value at its value_position groups as
-- the object of items does.
WITH item_values AS (
  SELECT i.value_position, v.value
  FROM first_items f, jsonb_each_text(f.items) v JOIN rehabcmg_items() i ON i.name = v.key
),
record AS (
  SELECT string_agg(coalesce(substr(v.value, p - v.value_position + 1, 1), ' '), '' ORDER BY p) AS record
  FROM generate_series(1, 1615) p
  LEFT JOIN item_values v ON p BETWEEN v.value_position AND v.value_position + length(v.value) - 1
)
SELECT length(r.record) AS length, (rehabcmg_group(r.record)).result,
       rehabcmg_group(r.record) = grouping_of(rehabcmg_group_items(f.items)) AS same_as_items
FROM record r, first_items f;

SET datestyle = ISO;
SELECT * FROM rehabcmg_rule_sets();

-- The bands follow each other without a gap, the newest is open-ended, and
-- a stay discharged on a band's first or last day is grouped by its rule set.
SELECT count(*) AS rule_sets,
       count(*) FILTER (WHERE first_discharge = previous_last + 1) AS follow_the_one_before,
       count(*) FILTER (WHERE last_discharge IS NULL) AS open_ended,
       count(*) FILTER (WHERE (SELECT bool_and((rehabcmg_group_items(f.items ||
                                 jsonb_build_object('R12', to_char(d, 'YYYYMMDD'), 'R40', to_char(d, 'YYYYMMDD'))))
                                 .grouper_version = s.version)
                               FROM first_items f,
                                    unnest(ARRAY[first_discharge, coalesce(last_discharge, first_discharge + 1000)]) d))
         AS grouped_by_their_dates
FROM (SELECT *, lag(last_discharge) OVER (ORDER BY first_discharge) AS previous_last FROM rehabcmg_rule_sets()) s;
-- The day before the first band is too early.
SELECT g.return_code, g.message
FROM first_items f, (SELECT min(first_discharge) - 1 AS d FROM rehabcmg_rule_sets()) s,
     LATERAL rehabcmg_group_items(f.items || jsonb_build_object('R12', to_char(s.d, 'YYYYMMDD'),
                                                                'R40', to_char(s.d, 'YYYYMMDD'))) g;
