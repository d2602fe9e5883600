-- rehabcmg 1.0 to 1.1: the verbs explain and check for every kind of input,
-- the library's items and rule sets, and the JSON items read as a row of
-- typed cells, with the library's warnings about their keys.
--
-- rehabcmg_group_items now returns rehabcmg_items_grouping, its grouping with
-- a warnings column, so it is dropped and created again: the update stops,
-- changing nothing, while a view or function depends on it. Messages of every
-- function are now the library's for the kind of input, e.g. "items object
-- could not be used; ..." where 1.0 named an XML document or a table row.

\echo Use "ALTER EXTENSION rehabcmg UPDATE TO '1.1'" to load this file. \quit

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

DROP FUNCTION rehabcmg_group_items(jsonb);

CREATE FUNCTION rehabcmg_check(record text, normalize_codes boolean DEFAULT false) RETURNS rehabcmg_checked_grouping
  AS 'MODULE_PATHNAME', 'pg_rehabcmg_check'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 20;
COMMENT ON FUNCTION rehabcmg_check(text, boolean) IS
  'groups one fixed-width record and lists what the grouper probably reads otherwise than meant; normalize_codes groups with the diagnosis codes in their compared form';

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
