/*
 * rehabcmg for PostgreSQL: the summary aggregates. rehabcmg_summary(record),
 * rehabcmg_summary_xml(document) and rehabcmg_summary_items(items) count the
 * rows of a query into a summary of the library's (rehabcmg_summary_new),
 * each row grouped as rehabcmg_group, rehabcmg_group_xml and
 * rehabcmg_group_items group it (grouping.h) and added with
 * rehabcmg_summary_add; the final function gives rehabcmg_summary_json as
 * jsonb, and the _html aggregates rehabcmg_summary_html's page as text. The
 * counting, the suppression of small counts, the message folding, the fiscal
 * years and the case-mix index are all the library's: nothing is counted here.
 *
 * The arguments after the input (weights, min_cell and the page's title)
 * belong to the whole aggregate: they are read on the first row that is not
 * NULL, and every later row must give the same (an ERROR otherwise, rather
 * than a summary silently made with the first row's). A weights text is read
 * once per call site and shared by every summary of the query that gives it;
 * a text the library cannot read is an ERROR with the library's message.
 *
 * Memory: a summary and its weights are malloc'd by the library. A summary
 * is freed by a reset callback of the aggregate's memory context and the
 * weights by one of the call site's (fn_mcxt, the query's context, whose
 * child the aggregate context is, so summaries go first), so nothing is left
 * behind by an error or a cancelled query. A summary has a fixed size, so a
 * query takes the same memory for ten rows as for ten million.
 *
 * The aggregates have no combine function: a summary has no serialized form
 * in the library's interface to pass between processes, so they are not run
 * as partial aggregates in parallel workers (the rows below them may still be
 * read in parallel).
 */
#include "postgres.h"

#include <string.h>

#include "catalog/namespace.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/jsonb.h"
#include "utils/memutils.h"

#include "rehabcmg/rehabcmg.h"

#include "grouping.h"

/* One weights text, read once, and the library's weights made of it. */
typedef struct SummaryWeights
{
	struct SummaryWeights *next;
	text	   *csv;
	rehabcmg_weights *weights;
} SummaryWeights;

/* What one call site of a transition function keeps for the whole query. */
typedef struct SummarySite
{
	ItemKeys	keys;			/* the items aggregates' last keys */
	SummaryWeights *weights;	/* every weights text read, newest first */
	MemoryContextCallback free_weights;
} SummarySite;

/* The state of one aggregate: the library's summary and how to write it. */
typedef struct SummaryState
{
	rehabcmg_summary *summary;
	const SummaryWeights *weights;	/* NULL: no case-mix index */
	int32		min_cell;		/* 0: the library's default */
	text	   *title;			/* NULL: the library's default */
	MemoryContextCallback free_summary;
} SummaryState;

/*
 * The discharge date (YYYYMMDD) a row is counted under: a record's as grouping
 * reads it. The library gives no such date for a document or a JSON object of
 * items, and the extension reads no item itself, so those rows are counted as
 * of an unknown discharge date ("unknown" month and fiscal year).
 */
static int32
summary_discharge_date(int32 kind, Datum input)
{
	return kind == REHABCMG_INPUT_RECORD ? rehabcmg_pg_record_discharge_date(input) : 0;
}

static void
free_weights(void *arg)
{
	SummarySite *site = (SummarySite *) arg;

	for (SummaryWeights *w = site->weights; w != NULL; w = w->next)
	{
		rehabcmg_weights_free(w->weights);
		w->weights = NULL;
	}
	site->weights = NULL;
}

static void
free_summary(void *arg)
{
	SummaryState *state = (SummaryState *) arg;

	rehabcmg_summary_free(state->summary);
	state->summary = NULL;
}

static SummarySite *
summary_site(FunctionCallInfo fcinfo)
{
	SummarySite *site = (SummarySite *) fcinfo->flinfo->fn_extra;

	if (site == NULL)
	{
		site = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(SummarySite));
		site->free_weights.func = free_weights;
		site->free_weights.arg = site;
		MemoryContextRegisterResetCallback(fcinfo->flinfo->fn_mcxt, &site->free_weights);
		fcinfo->flinfo->fn_extra = site;
	}
	return site;
}

static bool
same_text(const text *a, const text *b)
{
	return VARSIZE_ANY_EXHDR(a) == VARSIZE_ANY_EXHDR(b) &&
		memcmp(VARDATA_ANY(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(a)) == 0;
}

/* The weights of `csv`, read by the library the first time the call site sees it. */
static const SummaryWeights *
site_weights(FunctionCallInfo fcinfo, SummarySite *site, const text *csv)
{
	SummaryWeights *w;
	char		message[REHABCMG_MESSAGE_SIZE];

	for (w = site->weights; w != NULL; w = w->next)
		if (same_text(w->csv, csv))
			return w;

	/* Allocated first, so that no error can come between reading and keeping. */
	w = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(SummaryWeights));
	w->csv = (text *) MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, VARSIZE_ANY(csv));
	memcpy(w->csv, csv, VARSIZE_ANY(csv));
	w->weights = rehabcmg_weights_read(VARDATA_ANY(csv), VARSIZE_ANY_EXHDR(csv), message, sizeof message);
	if (w->weights == NULL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("%s", text_to_cstring(DatumGetTextPP(rehabcmg_pg_valid_text(message,
																					strnlen(message, sizeof message)))))));
	w->next = site->weights;
	site->weights = w;
	return w;
}

/* The arguments after the input, as a row gives them. */
typedef struct SummaryOptions
{
	text	   *weights;
	int32		min_cell;
	text	   *title;
} SummaryOptions;

static SummaryOptions
summary_options(FunctionCallInfo fcinfo)
{
	SummaryOptions options = {NULL, 0, NULL};

	if (PG_NARGS() > 2 && !PG_ARGISNULL(2))
		options.weights = PG_GETARG_TEXT_PP(2);
	if (PG_NARGS() > 3 && !PG_ARGISNULL(3))
		options.min_cell = PG_GETARG_INT32(3);
	if (PG_NARGS() > 4 && !PG_ARGISNULL(4))
		options.title = PG_GETARG_TEXT_PP(4);
	return options;
}

static SummaryState *
new_state(FunctionCallInfo fcinfo, MemoryContext aggregate, const SummaryOptions *options)
{
	SummarySite *site = summary_site(fcinfo);
	const SummaryWeights *weights = options->weights != NULL ? site_weights(fcinfo, site, options->weights) : NULL;
	SummaryState *state = MemoryContextAllocZero(aggregate, sizeof(SummaryState));

	if (options->title != NULL)
	{
		state->title = (text *) MemoryContextAlloc(aggregate, VARSIZE_ANY(options->title));
		memcpy(state->title, options->title, VARSIZE_ANY(options->title));
	}
	state->weights = weights;
	state->min_cell = options->min_cell;
	state->summary = rehabcmg_summary_new(weights != NULL ? weights->weights : NULL);
	if (state->summary == NULL)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("rehabcmg_summary_new could not allocate a summary.")));
	state->free_summary.func = free_summary;
	state->free_summary.arg = state;
	MemoryContextRegisterResetCallback(aggregate, &state->free_summary);

	/* The library refuses a min_cell it cannot apply. */
	if (rehabcmg_summary_json(state->summary, state->min_cell, NULL, 0) < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("min_cell %d is negative: give 0 or more (0 and NULL are the library's default, 11)",
						(int) state->min_cell)));
	return state;
}

/* Refuses a row whose weights, min_cell or title are not those of the aggregate's first row. */
static void
check_same_options(const SummaryState *state, const SummaryOptions *options)
{
	const char *which = NULL;

	if ((options->weights == NULL) != (state->weights == NULL) ||
		(options->weights != NULL && !same_text(options->weights, state->weights->csv)))
		which = "weights";
	else if (options->min_cell != state->min_cell)
		which = "min_cell";
	else if ((options->title == NULL) != (state->title == NULL) ||
			 (options->title != NULL && !same_text(options->title, state->title)))
		which = "title";
	if (which != NULL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("the rows of one rehabcmg summary give different %s", which),
				 errdetail("A summary is written with one %s: every row of an aggregate must give the same.",
						   which)));
}

/*
 * One step of an aggregate: the row's input of `kind` grouped and added to
 * the summary. A NULL input is skipped; the state stays NULL until the first
 * row that is not NULL.
 */
static Datum
summary_step(FunctionCallInfo fcinfo, int32 kind)
{
	MemoryContext aggregate;
	SummaryState *state = PG_ARGISNULL(0) ? NULL : (SummaryState *) PG_GETARG_POINTER(0);
	SummaryOptions options;
	rehabcmg_result r;
	char		detail[REHABCMG_MESSAGE_SIZE];
	int32		code;

	if (!AggCheckCallContext(fcinfo, &aggregate))
		elog(ERROR, "rehabcmg summary transition function called outside an aggregate");
	if (PG_ARGISNULL(1))
	{
		if (state == NULL)
			PG_RETURN_NULL();
		PG_RETURN_POINTER(state);
	}

	options = summary_options(fcinfo);
	if (state == NULL)
		state = new_state(fcinfo, aggregate, &options);
	else
		check_same_options(state, &options);

	detail[0] = '\0';
	switch (kind)
	{
		case REHABCMG_INPUT_RECORD:
			code = rehabcmg_pg_group_record(PG_GETARG_DATUM(1), &r);
			break;
		case REHABCMG_INPUT_XML:
			code = rehabcmg_pg_group_xml(PG_GETARG_TEXT_PP(1), &r, detail, sizeof detail);
			break;
		default:
			code = rehabcmg_pg_group_items(fcinfo, &summary_site(fcinfo)->keys, PG_GETARG_JSONB_P(1), &r, detail,
										   sizeof detail);
			break;
	}
	/* An object the extension refused never reached the library: its code is only here. */
	r.return_code = code;
	if (rehabcmg_summary_add(state->summary, kind, &r, summary_discharge_date(kind, PG_GETARG_DATUM(1)),
							 code == REHABCMG_UNUSABLE_INPUT ? detail : NULL, NULL, -1) != 0)
		elog(ERROR, "rehabcmg_summary_add refused a row of input kind %d", (int) kind);
	PG_RETURN_POINTER(state);
}

PG_FUNCTION_INFO_V1(pg_rehabcmg_summary_add_record);
Datum
pg_rehabcmg_summary_add_record(PG_FUNCTION_ARGS)
{
	return summary_step(fcinfo, REHABCMG_INPUT_RECORD);
}

PG_FUNCTION_INFO_V1(pg_rehabcmg_summary_add_xml);
Datum
pg_rehabcmg_summary_add_xml(PG_FUNCTION_ARGS)
{
	return summary_step(fcinfo, REHABCMG_INPUT_XML);
}

PG_FUNCTION_INFO_V1(pg_rehabcmg_summary_add_items);
Datum
pg_rehabcmg_summary_add_items(PG_FUNCTION_ARGS)
{
	return summary_step(fcinfo, REHABCMG_INPUT_ITEMS);
}

/*
 * The library's page (UTF-8) in the database encoding. In a UTF-8 (or
 * SQL_ASCII) database it is the library's bytes; in another it is converted,
 * and a character the encoding lacks becomes "?", so that a page can always
 * be returned.
 */
static char *
server_page(char *utf8, size_t length)
{
	const int	encoding = GetDatabaseEncoding();
	Oid			proc;
	StringInfoData out;
	unsigned char *buffer;
	size_t		buffer_size;

	if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII)
		return utf8;
	proc = FindDefaultConversionProc(PG_UTF8, encoding);
	if (!OidIsValid(proc))
		return pg_any_to_server(utf8, (int) length, PG_UTF8);
	initStringInfo(&out);
	buffer_size = Min(length, (size_t) 65536) * MAX_CONVERSION_GROWTH + 1;
	buffer = palloc(buffer_size);
	while (length > 0)
	{
		int			chunk = (int) Min(length, (size_t) 65536);
		int			done = pg_do_encoding_conversion_buf(proc, PG_UTF8, encoding, (unsigned char *) utf8, chunk,
														 buffer, (int) buffer_size, true);

		appendStringInfoString(&out, (const char *) buffer);
		utf8 += done;
		length -= (size_t) done;
		/* Nothing converted: the first character is one the encoding lacks. */
		if (done == 0)
		{
			int			skip = Min(pg_utf_mblen((const unsigned char *) utf8), (int) length);

			appendStringInfoChar(&out, '?');
			utf8 += skip;
			length -= (size_t) skip;
		}
	}
	pfree(buffer);
	return out.data;
}

/*
 * The summary as rehabcmg_summary_json writes it, or as rehabcmg_summary_html
 * does when `title` is not NULL; *length receives its length.
 */
static char *
written_summary(const SummaryState *state, const char *title, size_t *length)
{
	int64		size;
	char	   *out;

	size = title == NULL ? rehabcmg_summary_json(state->summary, state->min_cell, NULL, 0)
		: rehabcmg_summary_html(state->summary, state->min_cell, title, NULL, 0);
	if (size < 0)
		elog(ERROR, "the library could not write a summary");
	if ((Size) size >= MaxAllocSize)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("the summary takes %lld bytes, more than a text holds", (long long) size)));
	out = palloc((Size) size + 1);
	if (title == NULL)
		rehabcmg_summary_json(state->summary, state->min_cell, out, (size_t) size + 1);
	else
		rehabcmg_summary_html(state->summary, state->min_cell, title, out, (size_t) size + 1);
	*length = (size_t) size;
	return out;
}

/*
 * The final function of the JSON aggregates: NULL when no row was counted.
 * The JSON's own words are ASCII; its messages quote the input as the
 * grouping functions' messages do, so it is made valid in the database
 * encoding as they are (the same bytes where the library wrote them as they
 * came).
 */
PG_FUNCTION_INFO_V1(pg_rehabcmg_summary_final_json);
Datum
pg_rehabcmg_summary_final_json(PG_FUNCTION_ARGS)
{
	const SummaryState *state;
	size_t		length;
	char	   *json;

	if (PG_ARGISNULL(0))
		PG_RETURN_NULL();
	state = (const SummaryState *) PG_GETARG_POINTER(0);
	json = written_summary(state, NULL, &length);
	json = text_to_cstring(DatumGetTextPP(rehabcmg_pg_valid_text(json, length)));
	PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum(json)));
}

/* The final function of the HTML aggregates: the page, NULL when no row was counted. */
PG_FUNCTION_INFO_V1(pg_rehabcmg_summary_final_html);
Datum
pg_rehabcmg_summary_final_html(PG_FUNCTION_ARGS)
{
	const SummaryState *state;
	const char *title = "";
	size_t		length;
	char	   *page;

	if (PG_ARGISNULL(0))
		PG_RETURN_NULL();
	state = (const SummaryState *) PG_GETARG_POINTER(0);
	/* The library takes the title as UTF-8. */
	if (state->title != NULL)
		title = pg_server_to_any(text_to_cstring(state->title), VARSIZE_ANY_EXHDR(state->title), PG_UTF8);
	page = written_summary(state, title, &length);
	PG_RETURN_TEXT_P(cstring_to_text(server_page(page, length)));
}
