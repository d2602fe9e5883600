/*
 * The grouping of one input of each kind, as the extension's grouping
 * functions do it (rehabcmg.c), shared with the summary aggregates
 * (summary.c), so that an aggregate counts every row exactly as
 * rehabcmg_group, rehabcmg_group_xml and rehabcmg_group_items group it.
 *
 * Each returns the return code and fills *r; for a 99, `detail` receives why
 * the input could not be used, as the grouping function gives it to
 * rehabcmg_row_message. Everything they allocate is palloc'd in the current
 * memory context.
 */
#ifndef REHABCMG_PG_GROUPING_H
#define REHABCMG_PG_GROUPING_H

#include "postgres.h"

#include "fmgr.h"
#include "utils/jsonb.h"

#include "rehabcmg/rehabcmg.h"

/*
 * What a call site of the items functions keeps of the last object's keys,
 * in its FmgrInfo's fn_mcxt: both start NULL.
 */
typedef struct KeyMatches KeyMatches;
typedef struct ItemKeys
{
	KeyMatches *last;
	KeyMatches *next;
} ItemKeys;

/* A fixed-width record (only its first REHABCMG_RECORD_LENGTH bytes are fetched). */
extern int32 rehabcmg_pg_group_record(Datum record, rehabcmg_result *r);

/* The discharge date grouping reads from a record, as the number YYYYMMDD (0 when blank). */
extern int32 rehabcmg_pg_record_discharge_date(Datum record);

/* An XML document. */
extern int32 rehabcmg_pg_group_xml(text *document, rehabcmg_result *r, char *detail, size_t detail_size);

/* A JSON object of items; `keys` belongs to the calling FmgrInfo. */
extern int32 rehabcmg_pg_group_items(FunctionCallInfo fcinfo, ItemKeys *keys, Jsonb *items, rehabcmg_result *r,
									 char *detail, size_t detail_size);

/* A text of the library's that may quote the input, made valid in the database encoding. */
extern Datum rehabcmg_pg_valid_text(const char *message, size_t length);

#endif
