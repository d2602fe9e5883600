/*
 * rehabcmg for PostgreSQL: SQL functions that group IRF-PAI assessments into
 * case-mix groups through the public C functions of librehabcmg.
 *
 * Every function here only moves values between SQL and the library: a
 * fixed-width record, an XML document or a JSON object of items goes in, the
 * library groups, explains or checks it, and its outputs come back as a row of
 * one of the extension's composite types. No grouping rule, item name, rule
 * set or message wording lives here: which keys of an object are items, how a
 * value becomes an item's text and what every message says are the library's.
 *
 * What the rows hold (the choices of the Python package's Grouping):
 * - texts as the library writes them: result is five blanks when the
 *   assessment was not grouped, motor_score " 0.0", grouper_version four
 *   blanks when the discharge date lies in no rule-set band;
 * - tier and cmg split result, and are NULL when it was not grouped;
 * - an input that could not be used (return code 99) has every output NULL
 *   except return_code and message (and the warnings);
 * - message is rehabcmg_row_message's, for the kind of input: for 99 the
 *   kind's words, "; " and why the input could not be used.
 *
 * Bad input never raises an error: it becomes a row with its return code and
 * message, so one bad row does not abort a statement over a whole table.
 * Nothing is printed (the XML functions used here hand back what CMG_400_XML
 * would print), no file is read, and everything allocated per call is
 * palloc'd in the caller's memory context, which the executor resets between
 * rows.
 */
#include "postgres.h"

#include <string.h>

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/jsonb.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

#include "rehabcmg/rehabcmg.h"

#include "grouping.h"

PG_MODULE_MAGIC;

/* Columns of rehabcmg_grouping, in the order of the type. */
enum grouping_column
{
	COL_RETURN_CODE,
	COL_RESULT,
	COL_TIER,
	COL_CMG,
	COL_MOTOR_SCORE,
	COL_COGNITIVE_SCORE,
	COL_AGE,
	COL_GROUPER_VERSION,
	COL_LIBRARY_VERSION,
	COL_MESSAGE,
	GROUPING_COLUMNS
};

/* Columns that rehabcmg_explanation adds after those of rehabcmg_grouping. */
enum explanation_column
{
	COL_RULE_SET = GROUPING_COLUMNS,
	COL_RIC,
	COL_CMG_TABLE,
	COL_CMG_ROW,
	COL_TIER_RULE,
	COL_TIER_ROW,
	COL_TIER_CODES,
	EXPLANATION_COLUMNS
};

/* Columns of rehabcmg_warning. */
enum warning_column
{
	WCOL_KIND,
	WCOL_ITEM,
	WCOL_VALUE,
	WCOL_READ,
	WCOL_INTENDED,
	WCOL_TIER_CODE,
	WCOL_TEXT,
	WARNING_COLUMNS
};

/*
 * What one call site keeps between calls (in fn_extra, which lives as long
 * as the function's FmgrInfo), so that a query over a million rows does not
 * look its types up a million times: the row type of the function and, for
 * the check functions, the element type of their warnings array; for the
 * items functions, what the library made of the last object's keys.
 */
typedef struct CallSite
{
	TupleDesc	result;
	Oid			warning_type;
	TupleDesc	warning;
	int16		warning_length;
	bool		warning_by_value;
	char		warning_align;
	ItemKeys	keys;			/* the items functions' last keys, and room for the next */
} CallSite;

/*
 * The call site of the calling function, whose row type must have between
 * `fewest` and `columns` columns. The items grouping of version 1.0 of the
 * extension had no warnings column; this module still fills it, so that a
 * database keeps working between the installation of a new module and its
 * ALTER EXTENSION rehabcmg UPDATE.
 */
static CallSite *
call_site(FunctionCallInfo fcinfo, int fewest, int columns)
{
	CallSite   *site = (CallSite *) fcinfo->flinfo->fn_extra;

	if (site == NULL)
	{
		MemoryContext old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
		TupleDesc	found;

		if (get_call_result_type(fcinfo, NULL, &found) != TYPEFUNC_COMPOSITE)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("function returning a rehabcmg row called in a context that cannot accept a row")));
		if (found->natts < fewest || found->natts > columns)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("the rehabcmg row type has %d columns, the extension's functions fill %d",
							found->natts, columns),
					 errhint("Update the extension: ALTER EXTENSION rehabcmg UPDATE;")));
		site = palloc0(sizeof(CallSite));
		site->result = BlessTupleDesc(found);
		fcinfo->flinfo->fn_extra = site;
		MemoryContextSwitchTo(old);
	}
	return site;
}

/* The same, for a function whose last column is a rehabcmg_warning[]. */
static CallSite *
check_call_site(FunctionCallInfo fcinfo, int columns)
{
	CallSite   *site = call_site(fcinfo, columns, columns);

	if (site->warning == NULL)
	{
		MemoryContext old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
		Oid			element = get_element_type(TupleDescAttr(site->result, columns - 1)->atttypid);
		TupleDesc	warning;

		if (!OidIsValid(element))
			elog(ERROR, "the last column of a rehabcmg check row is not an array");
		warning = lookup_rowtype_tupdesc_copy(element, -1);
		if (warning->natts != WARNING_COLUMNS)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("the rehabcmg warning type has %d columns, the extension's functions fill %d",
							warning->natts, WARNING_COLUMNS),
					 errhint("Update the extension: ALTER EXTENSION rehabcmg UPDATE;")));
		site->warning = BlessTupleDesc(warning);
		site->warning_type = element;
		get_typlenbyvalalign(element, &site->warning_length, &site->warning_by_value, &site->warning_align);
		MemoryContextSwitchTo(old);
	}
	return site;
}

/* A text of a fixed-size output field, which the library NUL-terminates. */
static Datum
field_text(const char *field, size_t size)
{
	return PointerGetDatum(cstring_to_text_with_len(field, (int) strnlen(field, size)));
}

/*
 * A text of the library's that may quote the input, made valid in the
 * database encoding. The library's own words are ASCII, but its messages
 * quote the input (an XML parser's message, an item's value or a key cut
 * after 48 bytes), and a cut can fall inside a multi-byte character; every
 * byte that starts no valid character of the database encoding becomes "?",
 * so the text can always be sent and converted.
 */
Datum
rehabcmg_pg_valid_text(const char *message, size_t length)
{
	const int	encoding = GetDatabaseEncoding();
	int			valid = pg_encoding_verifymbstr(encoding, message, (int) length);
	StringInfoData out;

	if ((size_t) valid == length)
		return PointerGetDatum(cstring_to_text_with_len(message, (int) length));
	initStringInfo(&out);
	while (length > 0)
	{
		appendBinaryStringInfo(&out, message, valid);
		message += valid;
		length -= (size_t) valid;
		if (length == 0)
			break;
		appendStringInfoChar(&out, '?');
		message++;
		length--;
		valid = pg_encoding_verifymbstr(encoding, message, (int) length);
	}
	return PointerGetDatum(cstring_to_text_with_len(out.data, out.len));
}

/*
 * The message column: the library's message of a grouped assessment of this
 * kind of input, with `detail` (why a 99 could not be used) after its words.
 */
static Datum
row_message(int32 kind, int32 code, const rehabcmg_result *r, const char *detail)
{
	char		message[REHABCMG_MESSAGE_SIZE + 128];

	if (rehabcmg_row_message(kind, code, r, detail, message, sizeof message) < 0)
		elog(ERROR, "rehabcmg_row_message does not know the input kind %d", (int) kind);
	return rehabcmg_pg_valid_text(message, strnlen(message, sizeof message));
}

/* Fills the columns of rehabcmg_grouping from one grouping. */
static void
fill_grouping(int32 kind, int32 code, const rehabcmg_result *r, const char *detail, Datum *values, bool *nulls)
{
	values[COL_RETURN_CODE] = Int32GetDatum(code);
	values[COL_MESSAGE] = row_message(kind, code, r, detail);
	nulls[COL_RETURN_CODE] = nulls[COL_MESSAGE] = false;

	if (code == REHABCMG_UNUSABLE_INPUT)
	{
		for (int i = 0; i < GROUPING_COLUMNS; i++)
			if (i != COL_RETURN_CODE && i != COL_MESSAGE)
				nulls[i] = true;
		return;
	}

	values[COL_RESULT] = field_text(r->result, sizeof r->result);
	values[COL_MOTOR_SCORE] = field_text(r->motor_score, sizeof r->motor_score);
	values[COL_COGNITIVE_SCORE] = Int32GetDatum(r->cognitive_score);
	values[COL_AGE] = Int32GetDatum(r->age);
	values[COL_GROUPER_VERSION] = field_text(r->grouper_version, sizeof r->grouper_version);
	values[COL_LIBRARY_VERSION] = field_text(r->library_version, sizeof r->library_version);
	nulls[COL_RESULT] = nulls[COL_MOTOR_SCORE] = nulls[COL_COGNITIVE_SCORE] = false;
	nulls[COL_AGE] = nulls[COL_GROUPER_VERSION] = nulls[COL_LIBRARY_VERSION] = false;

	/* A grouped result is the tier letter and the four-digit CMG. */
	if (code == REHABCMG_GROUPED && r->result[0] != ' ' && r->result[0] != '\0')
	{
		size_t		length = strnlen(r->result, sizeof r->result);

		values[COL_TIER] = PointerGetDatum(cstring_to_text_with_len(r->result, 1));
		values[COL_CMG] = PointerGetDatum(cstring_to_text_with_len(r->result + 1, (int) length - 1));
		nulls[COL_TIER] = nulls[COL_CMG] = false;
	}
	else
		nulls[COL_TIER] = nulls[COL_CMG] = true;
}

/* A text of an explanation, NULL when empty. */
static void
explanation_text(const char *field, size_t size, Datum *value, bool *null)
{
	*null = field[0] == '\0';
	if (!*null)
		*value = field_text(field, size);
}

/* A row number of an explanation, NULL when 0 (no row). */
static void
explanation_row(int32 row, Datum *value, bool *null)
{
	*null = row == 0;
	*value = Int32GetDatum(row);
}

/*
 * Fills the columns that rehabcmg_explanation adds. For an assessment that
 * was not grouped every one is NULL; for a grouped one, cmg_row is NULL when
 * no CMG row matched (CMG 0000), tier_row NULL for tier rule "none", and
 * tier_codes holds the deciding code or the two codes of a pair (empty for
 * "none").
 */
static void
fill_explanation(int32 code, const rehabcmg_explanation *why, Datum *values, bool *nulls)
{
	Datum		codes[2];
	int			code_count = 0;

	if (code != REHABCMG_GROUPED)
	{
		for (int i = COL_RULE_SET; i < EXPLANATION_COLUMNS; i++)
			nulls[i] = true;
		return;
	}
	explanation_text(why->rule_set, sizeof why->rule_set, &values[COL_RULE_SET], &nulls[COL_RULE_SET]);
	explanation_text(why->ric, sizeof why->ric, &values[COL_RIC], &nulls[COL_RIC]);
	explanation_text(why->cmg_table, sizeof why->cmg_table, &values[COL_CMG_TABLE], &nulls[COL_CMG_TABLE]);
	explanation_row(why->cmg_row, &values[COL_CMG_ROW], &nulls[COL_CMG_ROW]);
	explanation_text(why->tier_rule, sizeof why->tier_rule, &values[COL_TIER_RULE], &nulls[COL_TIER_RULE]);
	explanation_row(why->tier_row, &values[COL_TIER_ROW], &nulls[COL_TIER_ROW]);
	for (int i = 0; i < 2; i++)
		if (why->tier_codes[i][0] != '\0')
			codes[code_count++] = field_text(why->tier_codes[i], sizeof why->tier_codes[i]);
	values[COL_TIER_CODES] = PointerGetDatum(construct_array(codes, code_count, TEXTOID, -1, false,
															 TYPALIGN_INT));
	nulls[COL_TIER_CODES] = false;
}

static Datum
row_datum(CallSite *site, Datum *values, bool *nulls)
{
	return HeapTupleGetDatum(heap_form_tuple(site->result, values, nulls));
}

/* One rehabcmg_warning row. */
static Datum
warning_datum(CallSite *site, const char *kind, const char *item, Datum value, const char *read,
			  const char *intended, bool tier_code, Datum text)
{
	Datum		values[WARNING_COLUMNS];
	bool		nulls[WARNING_COLUMNS] = {false};

	values[WCOL_KIND] = PointerGetDatum(cstring_to_text(kind));
	values[WCOL_ITEM] = PointerGetDatum(cstring_to_text(item));
	values[WCOL_VALUE] = value;
	values[WCOL_READ] = PointerGetDatum(cstring_to_text(read));
	values[WCOL_INTENDED] = PointerGetDatum(cstring_to_text(intended));
	values[WCOL_TIER_CODE] = BoolGetDatum(tier_code);
	values[WCOL_TEXT] = text;
	return HeapTupleGetDatum(heap_form_tuple(site->warning, values, nulls));
}

/* A warning of the library's check functions, each text NUL-terminated in its field. */
static Datum
check_warning_datum(CallSite *site, const rehabcmg_warning *w)
{
	return warning_datum(site, w->kind, w->item, field_text(w->value, sizeof w->value), w->read, w->intended,
						 w->tier_code != 0, field_text(w->text, sizeof w->text));
}

static Datum
warning_array(CallSite *site, Datum *warnings, int count)
{
	return PointerGetDatum(construct_array(warnings, count, site->warning_type, site->warning_length,
										   site->warning_by_value, site->warning_align));
}

/* The options of a check function: its second argument, normalize_codes. */
static uint32
check_options(FunctionCallInfo fcinfo)
{
	return PG_NARGS() > 1 && PG_GETARG_BOOL(1) ? REHABCMG_NORMALIZE_CODES : 0;
}

/*
 * The first REHABCMG_RECORD_LENGTH bytes of a text argument, without reading
 * more: a value stored out of line or compressed is fetched only up to the
 * positions the grouper reads, however long it is.
 */
static void
record_bytes(Datum argument, const char **data, size_t *length)
{
	struct varlena *raw = (struct varlena *) DatumGetPointer(argument);
	text	   *record;

	if (VARATT_IS_EXTENDED(raw))
		record = DatumGetTextPSlice(argument, 0, REHABCMG_RECORD_LENGTH);
	else
		record = (text *) raw;
	*data = VARDATA_ANY(record);
	*length = Min((size_t) VARSIZE_ANY_EXHDR(record), (size_t) REHABCMG_RECORD_LENGTH);
}

int32
rehabcmg_pg_record_discharge_date(Datum record)
{
	const char *data;
	size_t		length;
	char		copy[REHABCMG_RECORD_LENGTH + 1];

	record_bytes(record, &data, &length);
	memcpy(copy, data, length);
	copy[length] = '\0';
	return rehabcmg_record_discharge_date(copy);
}

/* The record as the NUL-terminated string the library's single-record functions take. */
static void
record_string(FunctionCallInfo fcinfo, char (*record)[REHABCMG_RECORD_LENGTH + 1])
{
	const char *data;
	size_t		length;

	record_bytes(PG_GETARG_DATUM(0), &data, &length);
	memcpy(*record, data, length);
	(*record)[length] = '\0';
}

/*
 * rehabcmg_group(record text): one fixed-width record. Positions 1 to 1615
 * are read; a shorter text reads as blank from its end on, and the positions
 * of a longer one after 1615 are not read. The batch function takes the
 * record as a counted run of bytes, so it is grouped where it lies.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_group);
Datum
pg_rehabcmg_group(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, GROUPING_COLUMNS, GROUPING_COLUMNS);
	Datum		values[GROUPING_COLUMNS];
	bool		nulls[GROUPING_COLUMNS];
	rehabcmg_result r;
	int32		code = rehabcmg_pg_group_record(PG_GETARG_DATUM(0), &r);

	fill_grouping(REHABCMG_INPUT_RECORD, code, &r, NULL, values, nulls);
	return row_datum(site, values, nulls);
}

int32
rehabcmg_pg_group_record(Datum record, rehabcmg_result *r)
{
	const char *data;
	size_t		length;

	record_bytes(record, &data, &length);
	if (rehabcmg_group_records(data, length, 1, r) != 0)
		elog(ERROR, "rehabcmg_group_records refused a record");
	return r->return_code;
}

/* rehabcmg_explain(record text): the grouping of rehabcmg_group and the rules behind it. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_explain);
Datum
pg_rehabcmg_explain(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, EXPLANATION_COLUMNS, EXPLANATION_COLUMNS);
	Datum		values[EXPLANATION_COLUMNS];
	bool		nulls[EXPLANATION_COLUMNS];
	char		record[REHABCMG_RECORD_LENGTH + 1];
	rehabcmg_result r;
	rehabcmg_explanation why;
	int32		code;

	record_string(fcinfo, &record);
	code = rehabcmg_explain(record, &r, &why);
	fill_grouping(REHABCMG_INPUT_RECORD, code, &r, NULL, values, nulls);
	fill_explanation(code, &why, values, nulls);
	return row_datum(site, values, nulls);
}

/*
 * rehabcmg_check(record text, normalize_codes boolean): the grouping of
 * rehabcmg_group and what in the record the grouper probably reads otherwise
 * than meant; with normalize_codes, grouped with every diagnosis code in the
 * form its rule set compares.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_check);
Datum
pg_rehabcmg_check(PG_FUNCTION_ARGS)
{
	CallSite   *site = check_call_site(fcinfo, GROUPING_COLUMNS + 1);
	Datum		values[GROUPING_COLUMNS + 1];
	bool		nulls[GROUPING_COLUMNS + 1];
	char		record[REHABCMG_RECORD_LENGTH + 1];
	rehabcmg_result r;
	rehabcmg_warning warnings[REHABCMG_MAX_WARNINGS];
	Datum		shown[REHABCMG_MAX_WARNINGS];
	size_t		count = 0;
	int32		code;

	record_string(fcinfo, &record);
	code = rehabcmg_check(record, check_options(fcinfo), &r, warnings, REHABCMG_MAX_WARNINGS, &count);
	fill_grouping(REHABCMG_INPUT_RECORD, code, &r, NULL, values, nulls);
	count = Min(count, (size_t) REHABCMG_MAX_WARNINGS);
	for (size_t i = 0; i < count; i++)
		shown[i] = check_warning_datum(site, &warnings[i]);
	values[GROUPING_COLUMNS] = warning_array(site, shown, (int) count);
	nulls[GROUPING_COLUMNS] = false;
	return row_datum(site, values, nulls);
}

/*
 * rehabcmg_group_xml(document text): one XML document, through the function
 * that hands back the parser's description instead of printing it. Only the
 * document's own text is parsed; the parser resolves no external entity, so
 * no file of the server is read.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_group_xml);
Datum
pg_rehabcmg_group_xml(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, GROUPING_COLUMNS, GROUPING_COLUMNS);
	Datum		values[GROUPING_COLUMNS];
	bool		nulls[GROUPING_COLUMNS];
	char		detail[REHABCMG_MESSAGE_SIZE];
	rehabcmg_result r;
	int32		code = rehabcmg_pg_group_xml(PG_GETARG_TEXT_PP(0), &r, detail, sizeof detail);

	fill_grouping(REHABCMG_INPUT_XML, code, &r, detail, values, nulls);
	return row_datum(site, values, nulls);
}

int32
rehabcmg_pg_group_xml(text *document, rehabcmg_result *r, char *detail, size_t detail_size)
{
	char	   *text = text_to_cstring(document);
	int32		code;

	memset(r, 0, sizeof *r);
	detail[0] = '\0';
	code = rehabcmg_group_xml_text(text, r, detail, detail_size);
	pfree(text);
	return code;
}

/* rehabcmg_explain_xml(document text): the grouping of rehabcmg_group_xml and the rules behind it. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_explain_xml);
Datum
pg_rehabcmg_explain_xml(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, EXPLANATION_COLUMNS, EXPLANATION_COLUMNS);
	Datum		values[EXPLANATION_COLUMNS];
	bool		nulls[EXPLANATION_COLUMNS];
	char	   *document = text_to_cstring(PG_GETARG_TEXT_PP(0));
	char		detail[REHABCMG_MESSAGE_SIZE] = "";
	rehabcmg_result r;
	rehabcmg_explanation why;
	int32		code;

	memset(&r, 0, sizeof r);
	memset(&why, 0, sizeof why);
	code = rehabcmg_explain_xml_text(document, &r, &why, detail, sizeof detail);
	pfree(document);
	fill_grouping(REHABCMG_INPUT_XML, code, &r, detail, values, nulls);
	fill_explanation(code, &why, values, nulls);
	return row_datum(site, values, nulls);
}

/*
 * rehabcmg_check_xml(document text, normalize_codes boolean): the grouping
 * of rehabcmg_group_xml and its warnings, elements named like items among
 * them. A document may have more warnings than a record (through elements
 * that are no items); the library says how many, and they are asked for again
 * when they did not fit.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_check_xml);
Datum
pg_rehabcmg_check_xml(PG_FUNCTION_ARGS)
{
	CallSite   *site = check_call_site(fcinfo, GROUPING_COLUMNS + 1);
	Datum		values[GROUPING_COLUMNS + 1];
	bool		nulls[GROUPING_COLUMNS + 1];
	char	   *document = text_to_cstring(PG_GETARG_TEXT_PP(0));
	char		detail[REHABCMG_MESSAGE_SIZE] = "";
	rehabcmg_result r;
	rehabcmg_warning fixed[REHABCMG_MAX_WARNINGS];
	rehabcmg_warning *warnings = fixed;
	size_t		capacity = REHABCMG_MAX_WARNINGS;
	size_t		count = 0;
	Datum	   *shown;
	int32		code;

	memset(&r, 0, sizeof r);
	code = rehabcmg_check_xml_text(document, check_options(fcinfo), &r, warnings, capacity, &count, detail, sizeof detail);
	if (count > capacity)
	{
		capacity = count;
		warnings = palloc(sizeof(rehabcmg_warning) * capacity);
		code = rehabcmg_check_xml_text(document, check_options(fcinfo), &r, warnings, capacity, &count, detail, sizeof detail);
		count = Min(count, capacity);
	}
	pfree(document);
	fill_grouping(REHABCMG_INPUT_XML, code, &r, detail, values, nulls);
	shown = palloc(sizeof(Datum) * Max(count, 1));
	for (size_t i = 0; i < count; i++)
		shown[i] = check_warning_datum(site, &warnings[i]);
	values[GROUPING_COLUMNS] = warning_array(site, shown, (int) count);
	nulls[GROUPING_COLUMNS] = false;
	return row_datum(site, values, nulls);
}

/* What a JSON value is called in messages. */
static const char *
json_kind(const JsonbValue *v)
{
	switch (v->type)
	{
		case jbvNull:
			return "null";
		case jbvString:
			return "string";
		case jbvNumeric:
			return "number";
		case jbvBool:
			return "boolean";
		case jbvBinary:
			return JsonContainerIsArray(v->val.binary.data) ? "array" : "object";
		default:
			return "value";
	}
}

/* The library's items, looked up once: their names name the item columns. */
static const rehabcmg_item *
library_items(size_t *count)
{
	static const rehabcmg_item *items;
	static size_t item_count;

	if (items == NULL)
		items = rehabcmg_items(&item_count);
	if (count != NULL)
		*count = item_count;
	return items;
}

/*
 * What the library made of the keys of an object: rehabcmg_match_columns'
 * answer for each key, and how many name an item. The rows of a table turned
 * into objects mostly have the same keys, or nearly, so each call site keeps
 * the last object's keys with their answers, and asks the library only about
 * keys it has not seen there. A key's answer is its own: only a repeated
 * item depends on the other keys, and the keys of a jsonb object are unique.
 */
typedef struct KeyMatch
{
	int32		status;			/* enum rehabcmg_column_status */
	int32		item;			/* index in rehabcmg_items, -1 for none */
	int32		warning;		/* index in warnings, -1 for none */
} KeyMatch;

struct KeyMatches
{
	int			count;
	int			capacity;
	size_t	   *lengths;
	char	   *bytes;			/* the keys one after the other */
	size_t		bytes_capacity;
	KeyMatch   *matches;
	int			item_count;
	int			warning_count;
	int			warning_capacity;
	char		(*warnings)[REHABCMG_COLUMN_TEXT_SIZE];
};

/*
 * One JSON object of items as a one-row table of typed cells, one column per
 * key that names an item. Every key goes through rehabcmg_match_columns,
 * which says which keys are items and what to warn of the others; each item's
 * value is handed over as JSON gives it: a string as text, a number as the
 * decimal text it is written in (its own writing, which the library reads
 * exactly), null as a missing cell, true or false as a logical cell. The
 * cells point into the object itself; only numbers are written out.
 */
typedef struct ItemsTable
{
	int			keys;			/* keys of the object */
	const char **names;			/* each key, not NUL-terminated */
	size_t	   *name_lengths;
	size_t		key_bytes;		/* the keys' lengths added up */
	bool		keys_adjoin;	/* each key right after the one before, as jsonb stores them */
	JsonbValue *values;			/* the value of each key */
	const KeyMatches *matches;	/* what the library makes of each key */
	int			column_count;
	rehabcmg_typed_column *columns;
	const char **texts;			/* the one cell of each column, for text layouts */
	size_t	   *lengths;
	uint8	   *bytes;			/* a logical cell, or a validity bitmap of one row */
	bool		refused;		/* unusable before the library groups it: detail says why */
	char		detail[REHABCMG_MESSAGE_SIZE];
} ItemsTable;

/* The library's warning about key i of an object, "" when there is none. */
static const char *
key_warning(const ItemsTable *table, int i)
{
	int32		warning = table->matches->matches[i].warning;

	return warning < 0 ? "" : table->matches->warnings[warning];
}

/* Makes room in `keys`, kept in `context`, for `count` keys of `bytes` bytes and `warnings` warnings. */
static void
key_room(MemoryContext context, KeyMatches *keys, int count, size_t bytes, int warnings)
{
	if (keys->capacity < count)
	{
		if (keys->lengths != NULL)
		{
			pfree(keys->lengths);
			pfree(keys->matches);
		}
		keys->capacity = Max(count, 8);
		keys->lengths = MemoryContextAlloc(context, sizeof(size_t) * keys->capacity);
		keys->matches = MemoryContextAlloc(context, sizeof(KeyMatch) * keys->capacity);
	}
	if (keys->bytes_capacity < bytes || keys->bytes == NULL)
	{
		if (keys->bytes != NULL)
			pfree(keys->bytes);
		keys->bytes_capacity = Max(bytes, 256);
		keys->bytes = MemoryContextAlloc(context, keys->bytes_capacity);
	}
	if (keys->warning_capacity < warnings)
	{
		if (keys->warnings != NULL)
			pfree(keys->warnings);
		keys->warning_capacity = Max(warnings, 4);
		keys->warnings = MemoryContextAlloc(context, sizeof(*keys->warnings) * keys->warning_capacity);
	}
}

/*
 * Key i of `table` against the key of `length` bytes at `key`, in the order
 * of jsonb's keys (shorter first, then by their bytes). Keys are short: a
 * loop compares them faster than calls of memcmp.
 */
static inline int
key_order(const ItemsTable *table, int i, const char *key, size_t length)
{
	const unsigned char *a = (const unsigned char *) table->names[i];
	const unsigned char *b = (const unsigned char *) key;

	if (table->name_lengths[i] != length)
		return table->name_lengths[i] < length ? -1 : 1;
	for (size_t k = 0; k < length; k++)
		if (a[k] != b[k])
			return a[k] < b[k] ? -1 : 1;
	return 0;
}

/*
 * What the library makes of the keys of `table`. The call site holds two
 * sets of answers: the last object's, and room for the next, which are
 * swapped once the next is filled.
 */
static const KeyMatches *
match_keys(FunctionCallInfo fcinfo, ItemKeys *keys, const ItemsTable *table)
{
	KeyMatches *last = keys->last;
	KeyMatches *next;
	size_t		offset = 0;
	const char *old_key;
	int			same = 0;		/* keys the same as last time, from the first */
	int			j;
	char	   *at;

	if (last == NULL)
	{
		last = keys->last = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(KeyMatches));
		keys->next = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(KeyMatches));
		last->count = -1;
	}

	/*
	 * The same keys as last time: the same answers. Keys that adjoin, as
	 * jsonb stores them, are compared in one piece.
	 */
	if (table->keys_adjoin && last->count == table->keys && table->keys > 0 &&
		memcmp(last->lengths, table->name_lengths, sizeof(size_t) * table->keys) == 0 &&
		memcmp(last->bytes, table->names[0], table->key_bytes) == 0)
		return last;
	at = last->bytes;
	while (same < table->keys && same < last->count && key_order(table, same, at, last->lengths[same]) == 0)
		at += last->lengths[same++];
	if (same == table->keys && same == last->count)
		return last;

	next = keys->next;
	key_room(fcinfo->flinfo->fn_mcxt, next, table->keys, table->key_bytes, table->keys);
	next->count = -1;			/* not valid until filled */
	next->item_count = 0;
	next->warning_count = 0;
	old_key = last->bytes;
	j = 0;
	for (int i = 0; i < table->keys; i++)
	{
		KeyMatch   *match = &next->matches[i];
		int			order = 1;

		/*
		 * The last object's keys are in the same order: walk them alongside,
		 * those found the same above without comparing them again.
		 */
		if (i < same)
			order = 0;
		else
			while (j < last->count && (order = key_order(table, i, old_key + offset, last->lengths[j])) > 0)
				offset += last->lengths[j++];
		if (j < last->count && order == 0)
		{
			*match = last->matches[j];
			if (match->warning >= 0)
			{
				memcpy(next->warnings[next->warning_count], last->warnings[match->warning],
					   REHABCMG_COLUMN_TEXT_SIZE);
				match->warning = next->warning_count++;
			}
			offset += last->lengths[j++];
		}
		else
		{
			rehabcmg_column_match found;
			char		unused[REHABCMG_MESSAGE_SIZE];

			if (rehabcmg_match_columns(&table->names[i], &table->name_lengths[i], 1, &found, unused,
									   sizeof unused) < 0)
				elog(ERROR, "rehabcmg_match_columns refused the key of an object");
			match->status = found.status;
			match->item = found.item;
			match->warning = -1;
			if (found.warning[0] != '\0')
			{
				memcpy(next->warnings[next->warning_count], found.warning, REHABCMG_COLUMN_TEXT_SIZE);
				match->warning = next->warning_count++;
			}
		}
		if (match->status == REHABCMG_COLUMN_ITEM)
			next->item_count++;
	}
	memcpy(next->lengths, table->name_lengths, sizeof(size_t) * table->keys);
	if (table->keys_adjoin && table->keys > 0)
		memcpy(next->bytes, table->names[0], table->key_bytes);
	else
	{
		at = next->bytes;
		for (int i = 0; i < table->keys; i++)
		{
			memcpy(at, table->names[i], table->name_lengths[i]);
			at += table->name_lengths[i];
		}
	}
	next->count = table->keys;
	keys->last = next;
	keys->next = last;
	return next;
}

static void
read_items(FunctionCallInfo fcinfo, ItemKeys *keys, Jsonb *items, ItemsTable *table)
{
	const rehabcmg_item *known = library_items(NULL);
	JsonbIterator *it;
	JsonbValue	v;
	JsonbIteratorToken token;
	int			capacity;

	memset(table, 0, sizeof *table);
	if (!JB_ROOT_IS_OBJECT(items))
	{
		const char *kind = "array";

		if (JB_ROOT_IS_SCALAR(items))
		{
			JsonbValue	scalar;

			if (JsonbExtractScalar(&items->root, &scalar))
				kind = json_kind(&scalar);
		}
		table->refused = true;
		snprintf(table->detail, sizeof table->detail,
				 "the items are a JSON %s, not an object of item names and values", kind);
		return;
	}

	capacity = Max(JB_ROOT_COUNT(items), 1);
	table->names = palloc(sizeof(char *) * capacity);
	table->name_lengths = palloc(sizeof(size_t) * capacity);
	table->values = palloc(sizeof(JsonbValue) * capacity);
	table->keys_adjoin = true;
	it = JsonbIteratorInit(&items->root);
	while ((token = JsonbIteratorNext(&it, &v, true)) != WJB_DONE)
	{
		if (token == WJB_KEY)
		{
			table->names[table->keys] = v.val.string.val;
			table->name_lengths[table->keys] = (size_t) v.val.string.len;
			if (table->keys > 0 && v.val.string.val != table->names[0] + table->key_bytes)
				table->keys_adjoin = false;
			table->key_bytes += (size_t) v.val.string.len;
		}
		else if (token == WJB_VALUE)
			table->values[table->keys++] = v;
	}

	table->matches = match_keys(fcinfo, keys, table);
	if (table->matches->item_count == 0)
	{
		/* The library's words for a table without any item column. */
		table->refused = true;
		if (rehabcmg_match_columns(table->names, table->name_lengths, (size_t) table->keys, NULL, table->detail,
								   sizeof table->detail) < 0)
			elog(ERROR, "rehabcmg_match_columns refused the keys of an object");
		return;
	}

	table->columns = palloc(sizeof(rehabcmg_typed_column) * capacity);
	table->texts = palloc(sizeof(char *) * capacity);
	table->lengths = palloc(sizeof(size_t) * capacity);
	table->bytes = palloc(sizeof(uint8) * capacity);
	for (int i = 0; i < table->keys; i++)
	{
		const KeyMatch *match = &table->matches->matches[i];
		const JsonbValue *value = &table->values[i];
		int			n = table->column_count;
		rehabcmg_typed_column *column = &table->columns[n];

		if (match->status != REHABCMG_COLUMN_ITEM && match->status != REHABCMG_COLUMN_REPEATED)
			continue;
		memset(column, 0, sizeof *column);
		column->name = known[match->item].name;
		column->values = &table->texts[n];
		column->lengths = &table->lengths[n];
		switch (value->type)
		{
			case jbvString:
				column->type = REHABCMG_CELLS_TEXT;
				table->texts[n] = value->val.string.val;
				table->lengths[n] = (size_t) value->val.string.len;
				break;
			case jbvNumeric:
				column->type = REHABCMG_CELLS_DECIMAL_TEXT;
				table->texts[n] = DatumGetCString(DirectFunctionCall1(numeric_out,
																	  NumericGetDatum(value->val.numeric)));
				table->lengths[n] = strlen(table->texts[n]);
				break;
			case jbvBool:
				column->type = REHABCMG_CELLS_BOOL8;
				table->bytes[n] = value->val.boolean ? 1 : 0;
				column->data = &table->bytes[n];
				break;
			case jbvNull:
				column->type = REHABCMG_CELLS_TEXT;
				table->texts[n] = NULL;
				table->lengths[n] = 0;
				table->bytes[n] = 0;
				column->validity = &table->bytes[n];
				break;
			default:
				/* An object or an array, which no item holds: the library says so. */
				column->type = value->type == jbvBinary && JsonContainerIsArray(value->val.binary.data)
					? REHABCMG_CELLS_JSON_ARRAY
					: REHABCMG_CELLS_JSON_OBJECT;
				break;
		}
		table->column_count++;
	}
}

/* The warnings of the library about the keys of an object, in key order, as text[]. */
static Datum
key_warning_texts(const ItemsTable *table)
{
	Datum	   *texts = palloc(sizeof(Datum) * Max(table->keys, 1));
	int			count = 0;

	for (int i = 0; i < table->keys; i++)
	{
		const char *warning = key_warning(table, i);

		if (warning[0] != '\0')
			texts[count++] = rehabcmg_pg_valid_text(warning, strnlen(warning, REHABCMG_COLUMN_TEXT_SIZE));
	}
	return PointerGetDatum(construct_array(texts, count, TEXTOID, -1, false, TYPALIGN_INT));
}

/*
 * The grouping of one object of items, `table` what was read of it; for a
 * 99, `detail` says why, whether the extension or the library refused it.
 */
static int32
group_items(FunctionCallInfo fcinfo, ItemKeys *keys, Jsonb *items, ItemsTable *table, rehabcmg_result *r,
			char *detail, size_t detail_size)
{
	int32		code;

	memset(r, 0, sizeof *r);
	detail[0] = '\0';
	read_items(fcinfo, keys, items, table);
	if (table->refused)
	{
		strlcpy(detail, table->detail, detail_size);
		return REHABCMG_UNUSABLE_INPUT;
	}
	code = rehabcmg_group_typed_table_row(table->columns, (size_t) table->column_count, 1, 0, r, detail,
										  detail_size);
	if (code < 0)
		elog(ERROR, "rehabcmg_group_typed_table_row refused the items");
	return code;
}

int32
rehabcmg_pg_group_items(FunctionCallInfo fcinfo, ItemKeys *keys, Jsonb *items, rehabcmg_result *r, char *detail,
						size_t detail_size)
{
	ItemsTable	table;

	return group_items(fcinfo, keys, items, &table, r, detail, detail_size);
}

/*
 * rehabcmg_group_items(items jsonb): one assessment as a JSON object whose
 * keys are item names and whose values are the items' values, read as a row
 * of a table of typed cells. Keys that are no item are ignored whatever their
 * value; keys named like an item but not exactly are ignored too, with the
 * library's warning in the warnings column; an object without any item key
 * cannot be used (99, with the library's words for it).
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_group_items);
Datum
pg_rehabcmg_group_items(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, GROUPING_COLUMNS, GROUPING_COLUMNS + 1);
	Datum		values[GROUPING_COLUMNS + 1];
	bool		nulls[GROUPING_COLUMNS + 1];
	ItemsTable	table;
	char		detail[REHABCMG_MESSAGE_SIZE];
	rehabcmg_result r;
	int32		code = group_items(fcinfo, &site->keys, PG_GETARG_JSONB_P(0), &table, &r, detail, sizeof detail);

	fill_grouping(REHABCMG_INPUT_ITEMS, code, &r, detail, values, nulls);
	if (site->result->natts > GROUPING_COLUMNS)
	{
		values[GROUPING_COLUMNS] = key_warning_texts(&table);
		nulls[GROUPING_COLUMNS] = false;
	}
	return row_datum(site, values, nulls);
}

/* rehabcmg_explain_items(items jsonb): the grouping of rehabcmg_group_items and the rules behind it. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_explain_items);
Datum
pg_rehabcmg_explain_items(PG_FUNCTION_ARGS)
{
	CallSite   *site = call_site(fcinfo, EXPLANATION_COLUMNS + 1, EXPLANATION_COLUMNS + 1);
	Datum		values[EXPLANATION_COLUMNS + 1];
	bool		nulls[EXPLANATION_COLUMNS + 1];
	ItemsTable	table;
	char		detail[REHABCMG_MESSAGE_SIZE] = "";
	rehabcmg_result r;
	rehabcmg_explanation why;
	int32		code;

	memset(&r, 0, sizeof r);
	memset(&why, 0, sizeof why);
	read_items(fcinfo, &site->keys, PG_GETARG_JSONB_P(0), &table);
	if (table.refused)
		code = REHABCMG_UNUSABLE_INPUT;
	else
		code = rehabcmg_explain_typed_table_row(table.columns, (size_t) table.column_count, 1, 0, &r, &why,
												detail, sizeof detail);
	if (code < 0)
		elog(ERROR, "rehabcmg_explain_typed_table_row refused the items");
	fill_grouping(REHABCMG_INPUT_ITEMS, code, &r, table.refused ? table.detail : detail, values, nulls);
	fill_explanation(code, &why, values, nulls);
	values[EXPLANATION_COLUMNS] = key_warning_texts(&table);
	nulls[EXPLANATION_COLUMNS] = false;
	return row_datum(site, values, nulls);
}

/*
 * rehabcmg_check_items(items jsonb, normalize_codes boolean): the grouping
 * of rehabcmg_group_items and its warnings. The library's warnings about the
 * keys come first, in key order, as warnings of kind "item name" (the kind the
 * library gives an XML element named like an item): item and intended name
 * the item, value is the key as written, text is the library's warning. The
 * warnings of the check follow.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_check_items);
Datum
pg_rehabcmg_check_items(PG_FUNCTION_ARGS)
{
	CallSite   *site = check_call_site(fcinfo, GROUPING_COLUMNS + 1);
	const rehabcmg_item *known = library_items(NULL);
	Datum		values[GROUPING_COLUMNS + 1];
	bool		nulls[GROUPING_COLUMNS + 1];
	ItemsTable	table;
	char		detail[REHABCMG_MESSAGE_SIZE] = "";
	rehabcmg_result r;
	rehabcmg_warning warnings[REHABCMG_MAX_WARNINGS];
	size_t		count = 0;
	Datum	   *shown;
	int			shown_count = 0;
	int32		code;

	memset(&r, 0, sizeof r);
	read_items(fcinfo, &site->keys, PG_GETARG_JSONB_P(0), &table);
	if (table.refused)
		code = REHABCMG_UNUSABLE_INPUT;
	else
		code = rehabcmg_check_typed_table_row(table.columns, (size_t) table.column_count, 1, 0, check_options(fcinfo), &r, warnings,
											  REHABCMG_MAX_WARNINGS, &count, detail, sizeof detail);
	if (code < 0)
		elog(ERROR, "rehabcmg_check_typed_table_row refused the items");
	fill_grouping(REHABCMG_INPUT_ITEMS, code, &r, table.refused ? table.detail : detail, values, nulls);

	count = Min(count, (size_t) REHABCMG_MAX_WARNINGS);
	shown = palloc(sizeof(Datum) * (table.keys + count + 1));
	for (int i = 0; i < table.keys; i++)
	{
		const char *warning = key_warning(&table, i);
		const char *item;

		if (warning[0] == '\0')
			continue;
		item = known[table.matches->matches[i].item].name;
		shown[shown_count++] = warning_datum(site, "item name", item,
											 rehabcmg_pg_valid_text(table.names[i], table.name_lengths[i]), "", item, false,
											 rehabcmg_pg_valid_text(warning, strnlen(warning, REHABCMG_COLUMN_TEXT_SIZE)));
	}
	for (size_t i = 0; i < count; i++)
		shown[shown_count++] = check_warning_datum(site, &warnings[i]);
	values[GROUPING_COLUMNS] = warning_array(site, shown, shown_count);
	nulls[GROUPING_COLUMNS] = false;
	return row_datum(site, values, nulls);
}

/* rehabcmg_items(): the items the library reads, in record order. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_items);
Datum
pg_rehabcmg_items(PG_FUNCTION_ARGS)
{
	ReturnSetInfo *rsinfo = (ReturnSetInfo *) fcinfo->resultinfo;
	size_t		count;
	const rehabcmg_item *items = library_items(&count);

	InitMaterializedSRF(fcinfo, 0);
	for (size_t i = 0; i < count; i++)
	{
		Datum		values[7];
		bool		nulls[7] = {false};

		values[0] = PointerGetDatum(cstring_to_text(items[i].name));
		values[1] = PointerGetDatum(cstring_to_text(items[i].label));
		values[2] = PointerGetDatum(cstring_to_text(items[i].kind_name));
		values[3] = Int32GetDatum(items[i].position);
		values[4] = Int32GetDatum(items[i].length);
		values[5] = Int32GetDatum(items[i].value_position);
		values[6] = Int32GetDatum(items[i].value_length);
		tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
	}
	return (Datum) 0;
}

/* A discharge date of the library's, YYYYMMDD, as an SQL date. */
static Datum
discharge_date(int32 yyyymmdd)
{
	return DirectFunctionCall3(make_date, Int32GetDatum(yyyymmdd / 10000), Int32GetDatum(yyyymmdd / 100 % 100),
							   Int32GetDatum(yyyymmdd % 100));
}

/* rehabcmg_rule_sets(): the rule sets the library groups by, in discharge-date order. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_rule_sets);
Datum
pg_rehabcmg_rule_sets(PG_FUNCTION_ARGS)
{
	ReturnSetInfo *rsinfo = (ReturnSetInfo *) fcinfo->resultinfo;
	size_t		count;
	const rehabcmg_rule_set *sets = rehabcmg_rule_sets(&count);

	InitMaterializedSRF(fcinfo, 0);
	for (size_t i = 0; i < count; i++)
	{
		Datum		values[7];
		bool		nulls[7] = {false};

		values[0] = PointerGetDatum(cstring_to_text(sets[i].version));
		values[1] = PointerGetDatum(cstring_to_text(sets[i].code_system));
		values[2] = PointerGetDatum(cstring_to_text(sets[i].scoring));
		values[3] = discharge_date(sets[i].first_discharge);
		/* The newest rule set is open-ended. */
		nulls[4] = sets[i].last_discharge == 0;
		if (!nulls[4])
			values[4] = discharge_date(sets[i].last_discharge);
		values[5] = Int32GetDatum(sets[i].diagnosis_fields);
		values[6] = BoolGetDatum(sets[i].caret_ends_list != 0);
		tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
	}
	return (Datum) 0;
}

/* rehabcmg_version(): the release of the loaded library, e.g. "0.1.0". */
PG_FUNCTION_INFO_V1(pg_rehabcmg_version);
Datum
pg_rehabcmg_version(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(cstring_to_text(rehabcmg_version()));
}

/* rehabcmg_return_code_text(code int): what a return code means, in words. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_return_code_text);
Datum
pg_rehabcmg_return_code_text(PG_FUNCTION_ARGS)
{
	PG_RETURN_TEXT_P(cstring_to_text(rehabcmg_return_code_text(PG_GETARG_INT32(0))));
}
