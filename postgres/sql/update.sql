-- ALTER EXTENSION rehabcmg UPDATE from 1.0 and from 1.1, in a database of its own: what
-- 1.0 made keeps working with this module before and after the update, and
-- the update gives what CREATE EXTENSION gives.
CREATE DATABASE rehabcmg_update;
\c rehabcmg_update
CREATE EXTENSION rehabcmg VERSION '1.0';
CREATE TABLE stays (id serial, record text);
\copy stays (record) FROM '../examples/assessments.txt'
CREATE TABLE stay_items (id int, items jsonb);
INSERT INTO stay_items VALUES (1, '{"ASMT_SYS_CD": "IRF-PAI", "R21A": 1.1, "r40": "20191115"}');
CREATE VIEW stay_groups AS SELECT s.id, g.* FROM stays s, LATERAL rehabcmg_group(s.record) g;
CREATE VIEW stay_item_groups AS SELECT s.id, g.* FROM stay_items s, LATERAL rehabcmg_group_items(s.items) g;

-- Before the update, 1.0's items function (no warnings column) runs on this
-- module, with the library's reading and words.
SELECT * FROM stay_item_groups;

-- A view over the items function, whose row gains a column, stops the
-- update, which then changes nothing. (The error is kept out of the server's
-- log, which the test script reads for errors.)
SET log_min_messages = FATAL;
ALTER EXTENSION rehabcmg UPDATE;
RESET log_min_messages;
SELECT extversion FROM pg_extension WHERE extname = 'rehabcmg';
DROP VIEW stay_item_groups;
ALTER EXTENSION rehabcmg UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'rehabcmg';
SELECT id, result, message FROM stay_groups WHERE id IN (1, 8);
SELECT g.return_code, g.message, g.warnings FROM stay_items s, LATERAL rehabcmg_group_items(s.items) g;

-- The extension's functions and types, as the update left them and as a new
-- installation makes them: the same.
CREATE VIEW extension_objects AS
SELECT format('function %s(%s) %s %s %s%s%s cost %s rows %s %s: %s', p.proname, pg_get_function_arguments(p.oid),
              pg_get_function_result(p.oid), p.prokind, p.provolatile, p.proisstrict, p.proparallel, p.procost,
              p.prorows, p.prosrc, obj_description(p.oid, 'pg_proc')) AS object
FROM pg_proc p JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
     JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'rehabcmg'
UNION ALL
SELECT format('aggregate %s: %s, %s, %s, %s', a.aggfnoid::regprocedure, a.aggtransfn::regprocedure,
              a.aggfinalfn::regprocedure, a.aggcombinefn, a.aggtransspace)
FROM pg_aggregate a JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = a.aggfnoid AND d.deptype = 'e'
     JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'rehabcmg'
UNION ALL
SELECT format('type %s (%s)', t.typname,
              string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ', ' ORDER BY a.attnum))
FROM pg_type t JOIN pg_depend d ON d.classid = 'pg_type'::regclass AND d.objid = t.oid AND d.deptype = 'e'
     JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'rehabcmg'
     JOIN pg_attribute a ON a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped
GROUP BY t.typname;
CREATE TABLE updated_objects AS TABLE extension_objects;
DROP VIEW stay_groups;
DROP EXTENSION rehabcmg;
CREATE EXTENSION rehabcmg;
SELECT extversion FROM pg_extension WHERE extname = 'rehabcmg';
CREATE TABLE installed_objects AS TABLE extension_objects;
SELECT (SELECT count(*) FROM installed_objects) AS installed,
       (SELECT count(*) FROM (TABLE updated_objects EXCEPT TABLE installed_objects) o) AS only_after_update,
       (SELECT count(*) FROM (TABLE installed_objects EXCEPT TABLE updated_objects) o) AS only_when_installed;

-- From 1.1, the update adds the summary aggregates and changes nothing else:
-- views over 1.1's functions, the items function among them, stay in place.
DROP EXTENSION rehabcmg;
CREATE EXTENSION rehabcmg VERSION '1.1';
CREATE VIEW stay_groups AS SELECT s.id, g.* FROM stays s, LATERAL rehabcmg_group(s.record) g;
CREATE VIEW stay_item_groups AS SELECT s.id, g.* FROM stay_items s, LATERAL rehabcmg_group_items(s.items) g;
ALTER EXTENSION rehabcmg UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'rehabcmg';
SELECT id, result, message FROM stay_groups WHERE id IN (1, 8);
SELECT return_code, warnings FROM stay_item_groups;
SELECT rehabcmg_summary(record, NULL, 1)->'assessments' AS assessments FROM stays;
CREATE TABLE updated_from_1_1 AS TABLE extension_objects;
SELECT (SELECT count(*) FROM updated_from_1_1) AS updated,
       (SELECT count(*) FROM (TABLE updated_from_1_1 EXCEPT TABLE installed_objects) o) AS only_after_update,
       (SELECT count(*) FROM (TABLE installed_objects EXCEPT TABLE updated_from_1_1) o) AS only_when_installed;
\c contrib_regression
DROP DATABASE rehabcmg_update;
