-- rehabcmg: SQL functions over librehabcmg, which groups IRF-PAI assessments
-- into case-mix groups. Every function is a thin door to one public C
-- function of rehabcmg.h; bad input gives a row with a return code and a
-- message, never an error.

\echo Use "CREATE EXTENSION rehabcmg" to load this file. \quit

-- The outputs of one grouping. Texts are as the library writes them (result
-- five blanks when not grouped); tier and cmg are NULL when not grouped; for
-- return code 99 (unusable input) every column but return_code and message is
-- NULL. message is '' for return code 0, else the code in words, then '; '
-- and why the input could not be used when there is a reason to give.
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

CREATE FUNCTION rehabcmg_group(record text) RETURNS rehabcmg_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 10;
COMMENT ON FUNCTION rehabcmg_group(text) IS
  'groups one fixed-width IRF-PAI record (positions 1 to 1615 are read)';

CREATE FUNCTION rehabcmg_group_xml(document text) RETURNS rehabcmg_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 500;
COMMENT ON FUNCTION rehabcmg_group_xml(text) IS
  'groups one assessment given as an XML document (an ASSESSMENT element of items)';

CREATE FUNCTION rehabcmg_group_items(items jsonb) RETURNS rehabcmg_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_group_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 20;
COMMENT ON FUNCTION rehabcmg_group_items(jsonb) IS
  'groups one assessment given as a JSON object of item names and values, e.g. {"R21A": "01.1"}';

CREATE FUNCTION rehabcmg_explain(record text) RETURNS rehabcmg_explanation
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_explain'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 10;
COMMENT ON FUNCTION rehabcmg_explain(text) IS
  'groups one fixed-width record and says which rule set, RIC, CMG row and tier rule gave the result';

CREATE FUNCTION rehabcmg_return_code_text(return_code int) RETURNS text
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_return_code_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_return_code_text(int) IS
  'what a return code means, in the library''s words';

-- STABLE rather than IMMUTABLE: it names the library the server has loaded,
-- which an upgrade replaces.
CREATE FUNCTION rehabcmg_version() RETURNS text
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_version'
  LANGUAGE C STABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION rehabcmg_version() IS
  'the release version of the loaded librehabcmg, e.g. 0.1.0';
