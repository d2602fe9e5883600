-- rehabcmg: SQL functions over librehabcmg, which groups IRF-PAI assessments
-- into case-mix groups. Every function is a thin door to public C functions
-- of rehabcmg.h; bad input gives a row with a return code and a message,
-- never an error. The verbs group, explain and check take each kind of input:
-- a fixed-width record (rehabcmg_group, rehabcmg_explain, rehabcmg_check),
-- an XML document (..._xml) and a JSON object of items (..._items); the
-- summary aggregates count a batch of each kind (rehabcmg_summary, ...).

\echo Use "CREATE EXTENSION rehabcmg" to load this file. \quit

-- The outputs of one grouping. Texts are as the library writes them (result
-- five blanks when not grouped); tier and cmg are NULL when not grouped; for
-- return code 99 (unusable input) every column but return_code and message is
-- NULL. message is the library's message for the kind of input: '' or a note
-- for return code 0, the code in words otherwise, and for 99 the kind's words
-- then '; ' and why the input could not be used.
CREATE TYPE rehabcmg_grouping AS (
  return_code int,
  result text,
  tier text,
  cmg text,
  motor_score text,
  cognitive_score int,
  age int,
  grouper_version text,
  library_version text,
  message text
);

-- A grouping with the rules behind it; the explanation columns are NULL when
-- the assessment was not grouped.
CREATE TYPE rehabcmg_explanation AS (
  return_code int,
  result text,
  tier text,
  cmg text,
  motor_score text,
  cognitive_score int,
  age int,
  grouper_version text,
  library_version text,
  message text,
  rule_set text,
  ric text,
  cmg_table text,
  cmg_row int,
  tier_rule text,
  tier_row int,
  tier_codes text[]
);

-- The grouping of a JSON object of items, with the library's warnings about
-- its keys (keys named like an item but not exactly, which are ignored), in
-- key order; '{}' when there are none.
CREATE TYPE rehabcmg_items_grouping AS (
  return_code int,
  result text,
  tier text,
  cmg text,
  motor_score text,
  cognitive_score int,
  age int,
  grouper_version text,
  library_version text,
  message text,
  warnings text[]
);

-- The explanation of a JSON object of items, with the warnings about its keys.
CREATE TYPE rehabcmg_items_explanation AS (
  return_code int,
  result text,
  tier text,
  cmg text,
  motor_score text,
  cognitive_score int,
  age int,
  grouper_version text,
  library_version text,
  message text,
  rule_set text,
  ric text,
  cmg_table text,
  cmg_row int,
  tier_rule text,
  tier_row int,
  tier_codes text[],
  warnings text[]
);

-- One thing in an assessment that the grouper probably reads otherwise than
-- its writer meant, as the library's check functions say it.
CREATE TYPE rehabcmg_warning AS (
  kind text,
  item text,
  value text,
  read text,
  intended text,
  tier_code boolean,
  text text
);

-- A grouping with its warnings.
CREATE TYPE rehabcmg_checked_grouping AS (
  return_code int,
  result text,
  tier text,
  cmg text,
  motor_score text,
  cognitive_score int,
  age int,
  grouper_version text,
  library_version text,
  message text,
  warnings rehabcmg_warning[]
);

-- An item the library reads, and where.
CREATE TYPE rehabcmg_item AS (
  name text,
  label text,
  kind text,
  position int,
  length int,
  value_position int,
  value_length int
);

-- A rule set the library groups by; last_discharge is NULL for the newest.
CREATE TYPE rehabcmg_rule_set AS (
  version text,
  code_system text,
  scoring text,
  first_discharge date,
  last_discharge date,
  diagnosis_fields int,
  caret_ends_list boolean
);

CREATE FUNCTION rehabcmg_group(record text) RETURNS rehabcmg_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 10;
COMMENT ON FUNCTION rehabcmg_group(text) IS
  'groups one fixed-width IRF-PAI record (positions 1 to 1615 are read)';

CREATE FUNCTION rehabcmg_explain(record text) RETURNS rehabcmg_explanation
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_explain'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 10;
COMMENT ON FUNCTION rehabcmg_explain(text) IS
  'groups one fixed-width record and says which rule set, RIC, CMG row and tier rule gave the result';

CREATE FUNCTION rehabcmg_check(record text, normalize_codes boolean DEFAULT false) RETURNS rehabcmg_checked_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 20;
COMMENT ON FUNCTION rehabcmg_check(text, boolean) IS
  'groups one fixed-width record and lists what the grouper probably reads otherwise than meant; normalize_codes groups with the diagnosis codes in their compared form';

CREATE FUNCTION rehabcmg_group_xml(document text) RETURNS rehabcmg_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 500;
COMMENT ON FUNCTION rehabcmg_group_xml(text) IS
  'groups one assessment given as an XML document (an ASSESSMENT element of items)';

CREATE FUNCTION rehabcmg_explain_xml(document text) RETURNS rehabcmg_explanation
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_explain_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 500;
COMMENT ON FUNCTION rehabcmg_explain_xml(text) IS
  'groups one XML document and says which rule set, RIC, CMG row and tier rule gave the result';

CREATE FUNCTION rehabcmg_check_xml(document text, normalize_codes boolean DEFAULT false) RETURNS rehabcmg_checked_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_check_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 500;
COMMENT ON FUNCTION rehabcmg_check_xml(text, boolean) IS
  'groups one XML document and lists what the grouper probably reads otherwise than meant; normalize_codes groups with the diagnosis codes in their compared form';

CREATE FUNCTION rehabcmg_group_items(items jsonb) RETURNS rehabcmg_items_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 20;
COMMENT ON FUNCTION rehabcmg_group_items(jsonb) IS
  'groups one assessment given as a JSON object of item names and values, e.g. {"R21A": "01.1"}';

CREATE FUNCTION rehabcmg_explain_items(items jsonb) RETURNS rehabcmg_items_explanation
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_explain_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 20;
COMMENT ON FUNCTION rehabcmg_explain_items(jsonb) IS
  'groups one JSON object of items and says which rule set, RIC, CMG row and tier rule gave the result';

CREATE FUNCTION rehabcmg_check_items(items jsonb, normalize_codes boolean DEFAULT false) RETURNS rehabcmg_checked_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_check_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 30;
COMMENT ON FUNCTION rehabcmg_check_items(jsonb, boolean) IS
  'groups one JSON object of items and lists what the grouper probably reads otherwise than meant; normalize_codes groups with the diagnosis codes in their compared form';

CREATE FUNCTION rehabcmg_return_code_text(return_code int) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_return_code_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_return_code_text(int) IS
  'what a return code means, in the library''s words';

-- STABLE rather than IMMUTABLE: they describe the library the server has
-- loaded, which an upgrade replaces.
CREATE FUNCTION rehabcmg_items() RETURNS SETOF rehabcmg_item
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_items'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_items() IS
  'the items the library reads: names, what they hold and their positions in a record';

CREATE FUNCTION rehabcmg_rule_sets() RETURNS SETOF rehabcmg_rule_set
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_rule_sets'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_rule_sets() IS
  'the rule sets the library groups by, each with the discharge dates it covers';

CREATE FUNCTION rehabcmg_version() RETURNS text
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_version'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_version() IS
  'the release version of the loaded librehabcmg, e.g. 0.1.0';

-- The summary of a batch: aggregates that count the rows of a query into a
-- summary of the library's and write it as rehabcmg_summary_json's JSON
-- (jsonb) or rehabcmg_summary_html's page (text). Each row is grouped as the
-- grouping function of its kind groups it; NULL rows are skipped, and no
-- row gives NULL. weights is the CSV text of CMG relative weights (NULL:
-- no case-mix index), min_cell the smallest count shown (0 or NULL: the
-- library's default, 11), title the page's heading (NULL: the library's);
-- each must be the same on every row. The aggregates have no combine
-- function (a summary has no serialized form), so they are not split across
-- parallel workers. SSPACE is the size of one summary, about 160 kB.

CREATE FUNCTION rehabcmg_summary_add_record(internal, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_record' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_record(internal, text, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_record' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_record(internal, text, text, int) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_record' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_record(internal, text, text, int, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_record' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_xml(internal, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_xml' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_xml(internal, text, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_xml' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_xml(internal, text, text, int) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_xml' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_xml(internal, text, text, int, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_xml' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_items(internal, jsonb) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_items' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_items(internal, jsonb, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_items' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_items(internal, jsonb, text, int) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_items' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_add_items(internal, jsonb, text, int, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_add_items' LANGUAGE C IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION rehabcmg_summary_final_json(internal) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_final_json' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION rehabcmg_summary_final_html(internal) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_summary_final_html' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE AGGREGATE rehabcmg_summary(record text) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary(text) IS
  'the summary (JSON) of the case mix of fixed-width records, each grouped as rehabcmg_group groups it';
CREATE AGGREGATE rehabcmg_summary(record text, weights text) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary(text, text) IS
  'the summary (JSON) of the case mix of fixed-width records, each grouped as rehabcmg_group groups it';
CREATE AGGREGATE rehabcmg_summary(record text, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary(text, text, int) IS
  'the summary (JSON) of the case mix of fixed-width records, each grouped as rehabcmg_group groups it';

CREATE AGGREGATE rehabcmg_summary_xml(document text) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_xml(text) IS
  'the summary (JSON) of the case mix of XML documents, each grouped as rehabcmg_group_xml groups it';
CREATE AGGREGATE rehabcmg_summary_xml(document text, weights text) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_xml(text, text) IS
  'the summary (JSON) of the case mix of XML documents, each grouped as rehabcmg_group_xml groups it';
CREATE AGGREGATE rehabcmg_summary_xml(document text, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_xml(text, text, int) IS
  'the summary (JSON) of the case mix of XML documents, each grouped as rehabcmg_group_xml groups it';

CREATE AGGREGATE rehabcmg_summary_items(items jsonb) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_items(jsonb) IS
  'the summary (JSON) of the case mix of JSON objects of items, each grouped as rehabcmg_group_items groups it';
CREATE AGGREGATE rehabcmg_summary_items(items jsonb, weights text) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_items(jsonb, text) IS
  'the summary (JSON) of the case mix of JSON objects of items, each grouped as rehabcmg_group_items groups it';
CREATE AGGREGATE rehabcmg_summary_items(items jsonb, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_json, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_items(jsonb, text, int) IS
  'the summary (JSON) of the case mix of JSON objects of items, each grouped as rehabcmg_group_items groups it';

CREATE AGGREGATE rehabcmg_summary_html(record text) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html(text) IS
  'the case-mix report page (HTML) of fixed-width records, each grouped as rehabcmg_group groups it';
CREATE AGGREGATE rehabcmg_summary_html(record text, weights text) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html(text, text) IS
  'the case-mix report page (HTML) of fixed-width records, each grouped as rehabcmg_group groups it';
CREATE AGGREGATE rehabcmg_summary_html(record text, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html(text, text, int) IS
  'the case-mix report page (HTML) of fixed-width records, each grouped as rehabcmg_group groups it';
CREATE AGGREGATE rehabcmg_summary_html(record text, weights text, min_cell int, title text) (
  SFUNC = rehabcmg_summary_add_record, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html(text, text, int, text) IS
  'the case-mix report page (HTML) of fixed-width records, each grouped as rehabcmg_group groups it';

CREATE AGGREGATE rehabcmg_summary_html_xml(document text) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_xml(text) IS
  'the case-mix report page (HTML) of XML documents, each grouped as rehabcmg_group_xml groups it';
CREATE AGGREGATE rehabcmg_summary_html_xml(document text, weights text) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_xml(text, text) IS
  'the case-mix report page (HTML) of XML documents, each grouped as rehabcmg_group_xml groups it';
CREATE AGGREGATE rehabcmg_summary_html_xml(document text, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_xml(text, text, int) IS
  'the case-mix report page (HTML) of XML documents, each grouped as rehabcmg_group_xml groups it';
CREATE AGGREGATE rehabcmg_summary_html_xml(document text, weights text, min_cell int, title text) (
  SFUNC = rehabcmg_summary_add_xml, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_xml(text, text, int, text) IS
  'the case-mix report page (HTML) of XML documents, each grouped as rehabcmg_group_xml groups it';

CREATE AGGREGATE rehabcmg_summary_html_items(items jsonb) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_items(jsonb) IS
  'the case-mix report page (HTML) of JSON objects of items, each grouped as rehabcmg_group_items groups it';
CREATE AGGREGATE rehabcmg_summary_html_items(items jsonb, weights text) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_items(jsonb, text) IS
  'the case-mix report page (HTML) of JSON objects of items, each grouped as rehabcmg_group_items groups it';
CREATE AGGREGATE rehabcmg_summary_html_items(items jsonb, weights text, min_cell int) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_items(jsonb, text, int) IS
  'the case-mix report page (HTML) of JSON objects of items, each grouped as rehabcmg_group_items groups it';
CREATE AGGREGATE rehabcmg_summary_html_items(items jsonb, weights text, min_cell int, title text) (
  SFUNC = rehabcmg_summary_add_items, STYPE = internal, SSPACE = 163840,
  FINALFUNC = rehabcmg_summary_final_html, PARALLEL = SAFE
);
COMMENT ON AGGREGATE rehabcmg_summary_html_items(jsonb, text, int, text) IS
  'the case-mix report page (HTML) of JSON objects of items, each grouped as rehabcmg_group_items groups it';

