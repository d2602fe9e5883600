/*
 * What the C files of the R package share: R vectors are handed to the
 * public functions of rehabcmg/rehabcmg.h as they are (cells.c), and the
 * library's answers become the columns of a data frame (outputs.c). The
 * grouping, the reading of every cell and the words of every message are all
 * the library's.
 *
 * Memory discipline: every result vector is allocated and protected before
 * the first library call, scratch memory comes from R_alloc (released by R
 * when the call ends, also when it ends by an error or an interrupt), and the
 * library keeps no state between calls, so an R error or an interrupt at any
 * point leaves nothing behind.
 */
#ifndef RCMG_H
#define RCMG_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Visibility.h>

#include <stddef.h>
#include <stdint.h>

#include <rehabcmg/rehabcmg.h>

/* Rows between two checks for a user interrupt. */
enum { INTERRUPT_ROWS = 1 << 16 };

/* What a call does with each input: the three verbs. */
enum { MODE_GROUP = 0, MODE_EXPLAIN = 1, MODE_CHECK = 2 };

/* The arguments every call checks alike. */
attribute_hidden void check_strings(SEXP x, const char *what);
attribute_hidden int mode_of(SEXP mode);
attribute_hidden uint32_t options_of(SEXP options);

/* ------------------------------------------------------------------------ */
/* Outputs (outputs.c) */

/* The few distinct texts of an output field (results, motor scores,
 * versions), each made into an R string once: the field's bytes, up to its
 * NUL, are the key of a small direct-mapped table of CHARSXPs. A CHARSXP in
 * the table is always also an element of an output column, which keeps it
 * alive. */
enum { CACHE_SLOTS = 64 };
typedef struct {
  uint64_t key;
  int filled;
  SEXP text[3];
} cache_slot;
typedef struct {
  cache_slot slot[CACHE_SLOTS];
} text_cache;

/* The message of a return code other than 99, made into an R string once
 * for as long as the library gives the same words for it. */
enum { CACHED_MESSAGE_SIZE = 160 };
typedef struct {
  int filled;
  size_t length;
  char text[CACHED_MESSAGE_SIZE];
  SEXP string;
} message_slot;

/* The output columns of one call, and where each is written. */
typedef struct {
  SEXP list;
  int32_t input_kind; /* enum rehabcmg_input_kind: the words of a 99 */
  int *code, *cognitive, *age;
  SEXP result, tier, cmg, motor, grouper, library, message;
  text_cache result_cache, motor_cache, grouper_cache, library_cache;
  message_slot code_message[100];
  /* The explanation columns, when explaining. */
  SEXP rule_set, ric, cmg_table, tier_rule, tier_codes;
  int *cmg_row, *tier_row;
  text_cache rule_set_cache, ric_cache, cmg_table_cache, tier_rule_cache;
  /* The warnings column, when checking. */
  SEXP warnings;
} outputs;

/* An R string of one of the library's texts, which R holds as UTF-8. */
attribute_hidden SEXP library_string(const char *text, size_t length);

/* Allocates the output columns of n rows as a named list, returned
 * unprotected: the caller protects it. */
attribute_hidden SEXP new_outputs(R_xlen_t n, int mode, int32_t input_kind, outputs *o);

/* Row i of the outputs from one rehabcmg_result; `detail` is why an input of
 * 99 could not be used. */
attribute_hidden void store_row(outputs *o, R_xlen_t i, const rehabcmg_result *r, const char *detail);

/* The explanation columns of row i. */
attribute_hidden void store_explanation(outputs *o, R_xlen_t i, int32_t code, const rehabcmg_explanation *why);

/* The warnings of row i, their texts joined by "; ". */
attribute_hidden void store_warnings(outputs *o, R_xlen_t i, const rehabcmg_warning *warnings, size_t count);

/* ------------------------------------------------------------------------ */
/* Cells (cells.c): R vectors as the library's typed columns and texts */

/* How the cells of an R column reach the library. */
typedef enum {
  COLUMN_TEXT,   /* character: pointers and lengths, a chunk at a time */
  COLUMN_FACTOR, /* factor: the level of each code, a chunk at a time */
  COLUMN_CELLS   /* numbers, logical values, dates, date-times: the vector itself */
} column_layout;

/* The pointers and lengths of the last texts seen in a character column, by
 * the address of their CHARSXP: a column of item values holds few distinct
 * strings, and R keeps one CHARSXP per distinct string, so most cells are
 * found here without asking R for their encoding, bytes and length. A text
 * converted from latin1 is kept too: it lives until the call ends. */
enum { TEXT_SLOTS = 32 };
typedef struct {
  SEXP key;
  const char *text;
  size_t length;
} text_slot;

typedef struct {
  column_layout layout;
  const char *name;
  rehabcmg_typed_column typed; /* its description, but for where its cells are */
  /* character */
  const SEXP *text;
  text_slot *slots; /* TEXT_SLOTS of them */
  /* factor */
  const int *codes;
  const char **level;
  size_t *level_length;
  int level_count;
  /* typed cells */
  const char *cells;
  size_t cell_size;
} item_column;

/* Rows of a table handed to the library in one call, and everything that
 * call reads and writes: the columns' descriptions, the pointers and lengths
 * of its text cells (at most 66 columns x 2048 rows x 16 bytes, about 2 MB),
 * and its results. */
enum { CHUNK_ROWS = 2048 };
typedef struct {
  R_xlen_t start;
  int rows;
  int count; /* columns */
  int mode;
  rehabcmg_typed_column *table;
  const char **values; /* CHUNK_ROWS per column */
  size_t *lengths;
  rehabcmg_result *results;
  rehabcmg_explanation *whys; /* when explaining */
  int32_t status;             /* of the library's call */
  /* A factor code that names no level, found while taking the cells. */
  int bad_column, bad_code;
  R_xlen_t bad_row;
} chunk;

/* The bytes of a string as the library takes them. */
attribute_hidden const char *utf8_text(SEXP s, size_t *length);

/* Prepares column c: which cell type the R vector is. */
attribute_hidden void prepare_column(item_column *c, SEXP column, const char *name);

attribute_hidden void new_chunk(chunk *h, int count, int mode);

/* Lays out rows start .. start + rows of the table in chunk h. */
attribute_hidden void take_chunk(item_column *item, chunk *h, R_xlen_t start, int rows);

/* Raises the R error of a factor code that names no level, once no thread
 * runs. */
attribute_hidden void check_chunk_taken(const chunk *h, const item_column *item);

/* ------------------------------------------------------------------------ */
/* The .Call entry points (init.c registers them) */

SEXP rcmg_records(SEXP records, SEXP mode_arg, SEXP options_arg);                   /* records.c */
SEXP rcmg_xml(SEXP documents, SEXP files_arg, SEXP mode_arg, SEXP options_arg);     /* records.c */
SEXP rcmg_table(SEXP columns, SEXP names, SEXP rows, SEXP mode_arg, SEXP options_arg,
                SEXP threads_arg);                                                  /* table.c */
SEXP rcmg_summary(SEXP columns, SEXP names, SEXP rows, SEXP weights_text, SEXP min_cell_arg, SEXP options_arg,
                  SEXP html_arg, SEXP title_arg);                                   /* summary.c */
SEXP rcmg_match_columns(SEXP names);                                                /* catalog.c */
SEXP rcmg_items(void);
SEXP rcmg_rule_sets(void);
SEXP rcmg_return_code_text(SEXP codes);
SEXP rcmg_unusable_text(SEXP kind);
SEXP rcmg_version(void);

#endif
