/*
 * R vectors as the library takes them: a table's item columns as typed
 * columns (rehabcmg_typed_column), a chunk of rows at a time, each column
 * handed over as R holds it (numbers, logical values, dates and date-times as
 * their vectors with R's missing values, texts as pointers and lengths); and
 * the arguments every call checks alike.
 */
#include "rcmg.h"

#include <string.h>

void check_strings(SEXP x, const char *what) {
  if (TYPEOF(x) != STRSXP) Rf_error("%s must be a character vector, not of type %s", what, Rf_type2char(TYPEOF(x)));
}

int mode_of(SEXP mode) {
  const int m = Rf_asInteger(mode);
  if (m != MODE_GROUP && m != MODE_EXPLAIN && m != MODE_CHECK) Rf_error("mode must be 0, 1 or 2");
  return m;
}

uint32_t options_of(SEXP options) {
  const int o = Rf_asInteger(options);
  if (o == NA_INTEGER || o < 0) Rf_error("options must be a count");
  return (uint32_t)o;
}

/* ------------------------------------------------------------------------ */
/* Item columns */

/* The bytes of a string as the library takes them: UTF-8, or as they are
 * for strings marked "bytes". Only strings in another encoding (latin1) are
 * converted, into memory from R_alloc. */
const char *utf8_text(SEXP s, size_t *length) {
  const cetype_t encoding = Rf_getCharCE(s);
  const char *text = CHAR(s);
  if (encoding != CE_UTF8 && encoding != CE_BYTES) {
    const char *converted = Rf_translateCharUTF8(s);
    if (converted != text) {
      *length = strlen(converted);
      return converted;
    }
  }
  *length = (size_t)LENGTH(s);
  return text;
}

/* Prepares column c: which cell type the R vector is, by its type and class,
 * with R's own missing values. */
void prepare_column(item_column *c, SEXP column, const char *name) {
  memset(c, 0, sizeof *c);
  rehabcmg_typed_column *t = &c->typed;
  c->name = name;
  t->name = name;
  t->missing = REHABCMG_MISSING_R;
  switch (TYPEOF(column)) {
    case STRSXP:
      c->layout = COLUMN_TEXT;
      c->text = STRING_PTR_RO(column);
      c->slots = (text_slot *)R_alloc(TEXT_SLOTS, sizeof *c->slots);
      memset(c->slots, 0, TEXT_SLOTS * sizeof *c->slots);
      t->type = REHABCMG_CELLS_TEXT;
      break;
    case INTSXP:
      if (Rf_isFactor(column)) {
        /* R holds a factor's texts as its levels: each cell is the level its
         * code names. */
        const SEXP levels = Rf_getAttrib(column, R_LevelsSymbol);
        if (TYPEOF(levels) != STRSXP) Rf_error("the factor column %s has no character levels", name);
        c->layout = COLUMN_FACTOR;
        c->codes = INTEGER_RO(column);
        c->level_count = LENGTH(levels);
        c->level = (const char **)R_alloc((size_t)c->level_count + 1, sizeof *c->level);
        c->level_length = (size_t *)R_alloc((size_t)c->level_count + 1, sizeof *c->level_length);
        for (int k = 0; k < c->level_count; ++k) {
          const SEXP level = STRING_ELT(levels, k);
          c->level_length[k] = 0;
          c->level[k] = level == NA_STRING ? NULL : utf8_text(level, &c->level_length[k]);
        }
        t->type = REHABCMG_CELLS_TEXT;
        break;
      }
      if (Rf_inherits(column, "POSIXct")) Rf_error("the date-time column %s is held as integers, not doubles", name);
      c->layout = COLUMN_CELLS;
      c->cells = (const char *)INTEGER_RO(column);
      c->cell_size = sizeof(int);
      t->type = Rf_inherits(column, "Date") ? REHABCMG_CELLS_DATE32 : REHABCMG_CELLS_INT32;
      break;
    case REALSXP:
      c->layout = COLUMN_CELLS;
      c->cells = (const char *)REAL_RO(column);
      c->cell_size = sizeof(double);
      t->type = Rf_inherits(column, "Date")      ? REHABCMG_CELLS_DATE_DOUBLE
                : Rf_inherits(column, "POSIXct") ? REHABCMG_CELLS_TIMESTAMP_SECONDS
                                                 : REHABCMG_CELLS_DOUBLE;
      break;
    case LGLSXP:
      c->layout = COLUMN_CELLS;
      c->cells = (const char *)LOGICAL_RO(column);
      c->cell_size = sizeof(int);
      t->type = REHABCMG_CELLS_BOOL32;
      break;
    default:
      Rf_error("the item column %s is of type %s, which the library cannot take", name,
               Rf_type2char(TYPEOF(column)));
  }
}

void new_chunk(chunk *h, int count, int mode) {
  memset(h, 0, sizeof *h);
  h->count = count;
  h->mode = mode;
  h->bad_column = -1;
  h->table = (rehabcmg_typed_column *)R_alloc((size_t)count + 1, sizeof *h->table);
  h->values = (const char **)R_alloc((size_t)count * CHUNK_ROWS + 1, sizeof *h->values);
  h->lengths = (size_t *)R_alloc((size_t)count * CHUNK_ROWS + 1, sizeof *h->lengths);
  h->results = (rehabcmg_result *)R_alloc(CHUNK_ROWS, sizeof *h->results);
  if (mode == MODE_EXPLAIN) h->whys = (rehabcmg_explanation *)R_alloc(CHUNK_ROWS, sizeof *h->whys);
}

/* The cells of rows start .. start + rows of a character column: the loop
 * that most text cells go through. */
static void take_texts(item_column *c, R_xlen_t start, int rows, const char **value, size_t *length) {
  const SEXP *text = c->text + start;
  const SEXP na = NA_STRING;
  text_slot *slots = c->slots;
  for (int j = 0; j < rows; ++j) {
    const SEXP s = text[j];
    if (s == na) {
      value[j] = NULL;
      length[j] = 0;
      continue;
    }
    text_slot *slot = &slots[((uintptr_t)s >> 5) % TEXT_SLOTS];
    if (slot->key == s) {
      value[j] = slot->text;
      length[j] = slot->length;
      continue;
    }
    value[j] = utf8_text(s, &length[j]);
    slot->key = s;
    slot->text = value[j];
    slot->length = length[j];
  }
}

/* The same for a factor: the level each code names. A code that names no
 * level is noted in the chunk, for an error once no thread runs. */
static void take_levels(const item_column *c, int k, chunk *h, const char **value, size_t *length) {
  const int *code = c->codes + h->start;
  for (int j = 0; j < h->rows; ++j) {
    const int level = code[j];
    if (level == NA_INTEGER) {
      value[j] = NULL;
      length[j] = 0;
      continue;
    }
    if (level < 1 || level > c->level_count) {
      if (h->bad_column < 0) {
        h->bad_column = k;
        h->bad_code = level;
        h->bad_row = h->start + j;
      }
      value[j] = NULL;
      length[j] = 0;
      continue;
    }
    value[j] = c->level[level - 1];
    length[j] = c->level_length[level - 1];
  }
}

/* Lays out rows start .. start + rows of the table in chunk h: each column's
 * description, with its typed vector from row `start` on, or the chunk's
 * pointers and lengths of its texts. Runs on R's thread. */
void take_chunk(item_column *item, chunk *h, R_xlen_t start, int rows) {
  h->start = start;
  h->rows = rows;
  for (int k = 0; k < h->count; ++k) {
    item_column *c = &item[k];
    rehabcmg_typed_column *t = &h->table[k];
    *t = c->typed;
    const char **value = h->values + (size_t)k * CHUNK_ROWS;
    size_t *length = h->lengths + (size_t)k * CHUNK_ROWS;
    switch (c->layout) {
      case COLUMN_TEXT:
        take_texts(c, start, rows, value, length);
        break;
      case COLUMN_FACTOR:
        take_levels(c, k, h, value, length);
        break;
      case COLUMN_CELLS:
        t->data = c->cells + (size_t)start * c->cell_size;
        continue;
    }
    t->values = value;
    t->lengths = length;
  }
}

void check_chunk_taken(const chunk *h, const item_column *item) {
  if (h->bad_column >= 0) {
    Rf_error("the factor column %s holds the code %d in row %.0f, which names none of its %d levels",
             item[h->bad_column].name, h->bad_code, (double)(h->bad_row + 1), item[h->bad_column].level_count);
  }
}
