/*
 * rehabcmg for PostgreSQL: SQL functions that group IRF-PAI assessments into
 * case-mix groups through the public C functions of librehabcmg.
 *
 * Every function here only moves values between SQL and the library: a
 * fixed-width record, an XML document or a JSON object of items goes in, the
 * library groups it, and its outputs come back as a row of the composite type
 * rehabcmg_grouping (or rehabcmg_explanation). No grouping rule lives here.
 *
 * What the rows hold (the choices of the Python package's Grouping):
 * - texts as the library writes them: result is five blanks when the
 *   assessment was not grouped, motor_score " 0.0", grouper_version four
 *   blanks when the discharge date lies in no rule-set band;
 * - tier and cmg split result, and are NULL when it was not grouped;
 * - an input that could not be used (return code 99) has every output NULL
 *   except return_code and message;
 * - message is "" for return code 0; otherwise the return code in the
 *   library's words, followed by "; " and the library's (or this binding's)
 *   description of the fault when there is one.
 *
 * Bad input never raises an error: it becomes a row with its return code and
 * message, so one bad row does not abort a statement over a whole table.
 * Nothing is printed (rehabcmg_group_xml_text hands back what CMG_400_XML would
 * print), no file is read, and everything allocated per call is palloc'd in
 * the caller's memory context, which the executor resets between rows.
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

#include "rehabcmg/rehabcmg.h"

PG_MODULE_MAGIC;

/* Columns of rehabcmg_grouping, in the order of the type. */
enum grouping_column {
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
enum explanation_column {
	COL_RULE_SET = GROUPING_COLUMNS,
	COL_RIC,
	COL_CMG_TABLE,
	COL_CMG_ROW,
	COL_TIER_RULE,
	COL_TIER_ROW,
	COL_TIER_CODES,
	EXPLANATION_COLUMNS
};

/*
 * The row type of the calling function, looked up once per call site and kept
 * with it (fn_extra lives as long as the function's FmgrInfo), so that a query
 * over a million rows does not look the type up a million times.
 */
static TupleDesc
output_descriptor(FunctionCallInfo fcinfo, int columns)
{
	TupleDesc	desc = (TupleDesc) fcinfo->flinfo->fn_extra;

	if (desc == NULL)
	{
		MemoryContext old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
		TupleDesc	found;

		if (get_call_result_type(fcinfo, NULL, &found) != TYPEFUNC_COMPOSITE)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("function returning a rehabcmg row called in a context that cannot accept a row")));
		if (found->natts != columns)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("the rehabcmg row type has %d columns, the extension's functions fill %d",
							found->natts, columns),
					 errhint("Reinstall the extension: DROP EXTENSION rehabcmg; CREATE EXTENSION rehabcmg;")));
		desc = BlessTupleDesc(found);
		fcinfo->flinfo->fn_extra = desc;
		MemoryContextSwitchTo(old);
	}
	return desc;
}

/* A text of a fixed-size output field, which the library NUL-terminates. */
static Datum
field_text(const char *field, size_t size)
{
	return PointerGetDatum(cstring_to_text_with_len(field, (int) strnlen(field, size)));
}

/*
 * A message as a text that is valid in the database encoding. The library's
 * own words are ASCII, but its descriptions quote the input (an XML parser's
 * message, an item's value cut after 48 bytes), and a cut can fall inside a
 * multi-byte character; every byte that starts no valid character of the
 * database encoding becomes "?", so the text can always be sent and converted.
 */
static Datum
message_text(const char *message, size_t length)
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

/* The message column: "" for a grouped assessment, else the code in words and
 * the description of the fault, if any. */
static Datum
grouping_message(int32 code, const char *detail)
{
	const char *words;
	char	   *joined;

	if (code == REHABCMG_GROUPED)
		return PointerGetDatum(cstring_to_text(""));
	words = rehabcmg_return_code_text(code);
	if (detail == NULL || detail[0] == '\0')
		return PointerGetDatum(cstring_to_text(words));
	joined = psprintf("%s; %s", words, detail);
	return message_text(joined, strlen(joined));
}

/* Fills the columns of rehabcmg_grouping from one grouping. */
static void
fill_grouping(int32 code, const rehabcmg_result *r, const char *detail, Datum *values, bool *nulls)
{
	values[COL_RETURN_CODE] = Int32GetDatum(code);
	values[COL_MESSAGE] = grouping_message(code, detail);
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

static Datum
grouping_datum(FunctionCallInfo fcinfo, int32 code, const rehabcmg_result *r, const char *detail)
{
	TupleDesc	desc = output_descriptor(fcinfo, GROUPING_COLUMNS);
	Datum		values[GROUPING_COLUMNS];
	bool		nulls[GROUPING_COLUMNS];

	fill_grouping(code, r, detail, values, nulls);
	return HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
}

/*
 * The first REHABCMG_RECORD_LENGTH bytes of a text argument, without reading
 * more: a value stored out of line or compressed is fetched only up to the
 * positions the grouper reads, however long it is.
 */
static void
record_bytes(FunctionCallInfo fcinfo, const char **data, size_t *length)
{
	Datum		argument = PG_GETARG_DATUM(0);
	struct varlena *raw = (struct varlena *) DatumGetPointer(argument);
	text	   *record;

	if (VARATT_IS_EXTENDED(raw))
		record = DatumGetTextPSlice(argument, 0, REHABCMG_RECORD_LENGTH);
	else
		record = (text *) raw;
	*data = VARDATA_ANY(record);
	*length = Min((size_t) VARSIZE_ANY_EXHDR(record), (size_t) REHABCMG_RECORD_LENGTH);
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
	const char *data;
	size_t		length;
	rehabcmg_result r;

	record_bytes(fcinfo, &data, &length);
	if (rehabcmg_group_records(data, length, 1, &r) != 0)
		elog(ERROR, "rehabcmg_group_records refused a record");
	return grouping_datum(fcinfo, r.return_code, &r, NULL);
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
	char	   *document = text_to_cstring(PG_GETARG_TEXT_PP(0));
	char		message[REHABCMG_MESSAGE_SIZE];
	rehabcmg_result r;
	int32		code;

	memset(&r, 0, sizeof r);
	message[0] = '\0';
	code = rehabcmg_group_xml_text(document, &r, message, sizeof message);
	pfree(document);
	return grouping_datum(fcinfo, code, &r, message);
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

/*
 * Whether the library reads `name` as an item: a value longer than any
 * record makes an item's assessment unusable, while a name that is no item
 * is ignored. The library alone knows its items, so it is asked.
 */
static bool
names_an_item(const char *name)
{
	static char too_long[REHABCMG_RECORD_LENGTH + 2];
	const char *value = too_long;

	if (too_long[0] == '\0')
		memset(too_long, 'x', sizeof too_long - 1);
	return rehabcmg_group_items(&name, &value, 1, NULL, NULL, 0) == REHABCMG_UNUSABLE_INPUT;
}

/*
 * rehabcmg_group_items(items jsonb): one assessment as a JSON object whose
 * keys are item names and whose values are the items' values, as a table
 * row holds them. A string is taken as it is, a number as its text, and null
 * as an empty item. An object, array or boolean for an item, or items that
 * are not an object, make the assessment unusable (99); keys that are no item
 * are ignored whatever their value, as the library ignores them.
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_group_items);
Datum
pg_rehabcmg_group_items(PG_FUNCTION_ARGS)
{
	Jsonb	   *items = PG_GETARG_JSONB_P(0);
	char		message[REHABCMG_MESSAGE_SIZE];
	rehabcmg_result r;
	const char **names;
	const char **values;
	size_t		count = 0;
	JsonbIterator *it;
	JsonbValue	v;
	JsonbIteratorToken token;
	char	   *name = NULL;
	int32		code;

	memset(&r, 0, sizeof r);
	if (!JB_ROOT_IS_OBJECT(items))
	{
		const char *kind = "array";

		if (JB_ROOT_IS_SCALAR(items))
		{
			JsonbValue	scalar;

			if (JsonbExtractScalar(&items->root, &scalar))
				kind = json_kind(&scalar);
		}
		snprintf(message, sizeof message, "the items are a JSON %s, not an object of item names and values",
				 kind);
		return grouping_datum(fcinfo, REHABCMG_UNUSABLE_INPUT, &r, message);
	}

	names = palloc(sizeof(char *) * Max(JB_ROOT_COUNT(items), 1));
	values = palloc(sizeof(char *) * Max(JB_ROOT_COUNT(items), 1));
	it = JsonbIteratorInit(&items->root);
	while ((token = JsonbIteratorNext(&it, &v, true)) != WJB_DONE)
	{
		if (token == WJB_KEY)
		{
			name = pnstrdup(v.val.string.val, v.val.string.len);
			continue;
		}
		if (token != WJB_VALUE)
			continue;
		switch (v.type)
		{
			case jbvString:
				values[count] = pnstrdup(v.val.string.val, v.val.string.len);
				break;
			case jbvNumeric:
				values[count] = DatumGetCString(DirectFunctionCall1(numeric_out,
																	NumericGetDatum(v.val.numeric)));
				break;
			case jbvNull:
				values[count] = NULL;
				break;
			default:
				if (!names_an_item(name))
					continue;
				snprintf(message, sizeof message,
						 "%s value is a JSON %s; an item's value is a string, a number, or null for a blank item",
						 name, json_kind(&v));
				return grouping_datum(fcinfo, REHABCMG_UNUSABLE_INPUT, &r, message);
		}
		names[count++] = name;
	}

	message[0] = '\0';
	code = rehabcmg_group_items(names, values, count, &r, message, sizeof message);
	if (code < 0)
		elog(ERROR, "rehabcmg_group_items refused the items");
	return grouping_datum(fcinfo, code, &r, message);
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
 * rehabcmg_explain(record text): the grouping of rehabcmg_group and the rules
 * behind it. For an assessment that was not grouped every explanation column
 * is NULL; for a grouped one, cmg_row is NULL when no CMG row matched (CMG
 * 0000), tier_row NULL for tier rule "none", and tier_codes holds the deciding
 * code or the two codes of a pair (empty for "none").
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_explain);
Datum
pg_rehabcmg_explain(PG_FUNCTION_ARGS)
{
	TupleDesc	desc = output_descriptor(fcinfo, EXPLANATION_COLUMNS);
	const char *data;
	size_t		length;
	char		record[REHABCMG_RECORD_LENGTH + 1];
	rehabcmg_result r;
	rehabcmg_explanation why;
	Datum		values[EXPLANATION_COLUMNS];
	bool		nulls[EXPLANATION_COLUMNS];
	int32		code;

	record_bytes(fcinfo, &data, &length);
	memcpy(record, data, length);
	record[length] = '\0';
	code = rehabcmg_explain(record, &r, &why);
	fill_grouping(code, &r, NULL, values, nulls);

	if (code != REHABCMG_GROUPED)
	{
		for (int i = COL_RULE_SET; i < EXPLANATION_COLUMNS; i++)
			nulls[i] = true;
	}
	else
	{
		Datum		codes[2];
		int			code_count = 0;

		explanation_text(why.rule_set, sizeof why.rule_set, &values[COL_RULE_SET], &nulls[COL_RULE_SET]);
		explanation_text(why.ric, sizeof why.ric, &values[COL_RIC], &nulls[COL_RIC]);
		explanation_text(why.cmg_table, sizeof why.cmg_table, &values[COL_CMG_TABLE], &nulls[COL_CMG_TABLE]);
		explanation_row(why.cmg_row, &values[COL_CMG_ROW], &nulls[COL_CMG_ROW]);
		explanation_text(why.tier_rule, sizeof why.tier_rule, &values[COL_TIER_RULE], &nulls[COL_TIER_RULE]);
		explanation_row(why.tier_row, &values[COL_TIER_ROW], &nulls[COL_TIER_ROW]);
		for (int i = 0; i < 2; i++)
			if (why.tier_codes[i][0] != '\0')
				codes[code_count++] = field_text(why.tier_codes[i], sizeof why.tier_codes[i]);
		values[COL_TIER_CODES] = PointerGetDatum(construct_array(codes, code_count, TEXTOID, -1, false,
																 TYPALIGN_INT));
		nulls[COL_TIER_CODES] = false;
	}
	return HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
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
