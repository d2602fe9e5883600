-- rehabcmg 1.1 to 1.2: the summary of a batch in SQL, as aggregates over the
-- library's summary (rehabcmg_summary_new, _add, _json and _html). Nothing of
-- 1.1 changes: views and functions over it are not touched.

\echo Use "ALTER EXTENSION rehabcmg UPDATE TO '1.2'" to load this file. \quit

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

