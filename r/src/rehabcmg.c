/*
 * The C side of the R package: R vectors handed to the public functions of
 * rehabcmg/rehabcmg.h, and their rehabcmg_result structures turned into the
 * columns of a data frame. The grouping itself is all in the library.
 *
 * Memory discipline: every result vector is allocated and protected before
 * the first library call, scratch memory comes from R_alloc (released by R
 * when the call ends, also when it ends by an error or an interrupt), and the
 * library keeps no state between calls, so an R error or an interrupt at any
 * point leaves nothing behind.
 */
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <rehabcmg/rehabcmg.h>

/* Rows of a table taken from their columns and grouped in one library call:
 * the cell pointers and lengths of a block (66 items x 512 rows x 16 bytes,
 * about 540 kB) stay in the processor's caches. */
enum { BLOCK_ROWS = 512 };
/* Rows between two checks for a user interrupt. */
enum { INTERRUPT_ROWS = 1 << 16 };

/* ------------------------------------------------------------------------ */
/* Texts of the outputs */

/* A message of the library, with room for the return code's words before it
 * and for the bytes of a detail written out as \xNN. */
enum { MESSAGE_CAPACITY = 4 * REHABCMG_MESSAGE_SIZE + 512 };

/* Appends src to dst (of capacity cap, used bytes *used), keeping valid UTF-8
 * sequences and writing any other byte as \xNN, so that the result is valid
 * UTF-8 whatever the source holds. */
static void append_utf8(char *dst, size_t cap, size_t *used, const char *src) {
  const unsigned char *s = (const unsigned char *)src;
  while (*s != '\0') {
    size_t n = 0;
    const unsigned char c = s[0];
    if (c < 0x80) {
      n = 1;
    } else if (c >= 0xc2 && c <= 0xdf) {
      n = (s[1] & 0xc0) == 0x80 ? 2 : 0;
    } else if (c >= 0xe0 && c <= 0xef) {
      const unsigned char low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
      n = (s[1] >= low && s[1] <= high && (s[2] & 0xc0) == 0x80) ? 3 : 0;
    } else if (c >= 0xf0 && c <= 0xf4) {
      const unsigned char low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
      n = (s[1] >= low && s[1] <= high && (s[2] & 0xc0) == 0x80 && (s[3] & 0xc0) == 0x80) ? 4 : 0;
    }
    if (n == 0) {
      if (*used + 4 >= cap) break;
      snprintf(dst + *used, cap - *used, "\\x%02x", (unsigned)c);
      *used += 4;
      ++s;
      continue;
    }
    if (*used + n >= cap) break;
    memcpy(dst + *used, s, n);
    *used += n;
    s += n;
  }
  dst[*used] = '\0';
}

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

/* The bytes of a NUL-terminated field of at most 8 bytes as a number: bytes
 * after the NUL are not read (they may be anything). */
static uint64_t field_key(const char *field, size_t size, size_t *length) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  uint64_t key = 0;
  memcpy(&key, field, n);
  *length = n;
  return key;
}

static cache_slot *cache_find(text_cache *cache, uint64_t key) {
  return &cache->slot[(key * UINT64_C(0x9E3779B97F4A7C15)) >> 58];
}

/* The field without the blanks around it, NA when that is empty and
 * `empty_is_na`. */
static SEXP trimmed_text(const char *field, size_t length, int empty_is_na) {
  while (length > 0 && field[0] == ' ') {
    ++field;
    --length;
  }
  while (length > 0 && field[length - 1] == ' ') --length;
  if (length == 0 && empty_is_na) return NA_STRING;
  return Rf_mkCharLenCE(field, (int)length, CE_UTF8);
}

static void store_text(SEXP column, R_xlen_t i, text_cache *cache, const char *field, size_t size,
                       int empty_is_na) {
  size_t length;
  const uint64_t key = field_key(field, size, &length);
  cache_slot *slot = cache_find(cache, key);
  if (!slot->filled || slot->key != key) {
    const SEXP text = trimmed_text(field, length, empty_is_na);
    SET_STRING_ELT(column, i, text);
    slot->key = key;
    slot->filled = 1;
    slot->text[0] = text;
    return;
  }
  SET_STRING_ELT(column, i, slot->text[0]);
}

/* ------------------------------------------------------------------------ */
/* The output columns */

enum {
  OUT_CODE,
  OUT_RESULT,
  OUT_TIER,
  OUT_CMG,
  OUT_MOTOR,
  OUT_COGNITIVE,
  OUT_AGE,
  OUT_GROUPER,
  OUT_LIBRARY,
  OUT_MESSAGE,
  OUT_COUNT
};
static const char *const output_names[OUT_COUNT] = {
    "return_code", "result", "tier", "cmg", "motor_score", "cognitive_score",
    "age", "grouper_version", "library_version", "message"};

enum {
  WHY_RULE_SET,
  WHY_RIC,
  WHY_CMG_TABLE,
  WHY_CMG_ROW,
  WHY_TIER_RULE,
  WHY_TIER_ROW,
  WHY_TIER_CODES,
  WHY_COUNT
};
static const char *const explanation_names[WHY_COUNT] = {
    "rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes"};

typedef struct {
  SEXP list;
  int *code, *cognitive, *age;
  SEXP result, tier, cmg, motor, grouper, library, message;
  text_cache result_cache, motor_cache, grouper_cache, library_cache;
  SEXP code_text[100]; /* the words of codes 0 to 99, once made */
  /* The words of 99 for this kind of input, as the command and the Python
   * frames say it ("table row could not be used"); NULL: the library's. */
  const char *unusable_words;
  /* The explanation columns, when explaining. */
  SEXP rule_set, ric, cmg_table, tier_rule, tier_codes;
  int *cmg_row, *tier_row;
  text_cache rule_set_cache, ric_cache, cmg_table_cache, tier_rule_cache;
} outputs;

/* Allocates the output columns of n rows as a named list, returned
 * unprotected: the caller protects it. */
static SEXP new_outputs(R_xlen_t n, int explaining, outputs *o) {
  memset(o, 0, sizeof *o);
  const int count = OUT_COUNT + (explaining ? WHY_COUNT : 0);
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
  for (int k = 0; k < OUT_COUNT; ++k) {
    const int integer = k == OUT_CODE || k == OUT_COGNITIVE || k == OUT_AGE;
    SET_VECTOR_ELT(list, k, Rf_allocVector(integer ? INTSXP : STRSXP, n));
    SET_STRING_ELT(names, k, Rf_mkChar(output_names[k]));
  }
  for (int k = 0; explaining && k < WHY_COUNT; ++k) {
    const int integer = k == WHY_CMG_ROW || k == WHY_TIER_ROW;
    SET_VECTOR_ELT(list, OUT_COUNT + k, Rf_allocVector(integer ? INTSXP : STRSXP, n));
    SET_STRING_ELT(names, OUT_COUNT + k, Rf_mkChar(explanation_names[k]));
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  o->list = list;
  o->code = INTEGER(VECTOR_ELT(list, OUT_CODE));
  o->cognitive = INTEGER(VECTOR_ELT(list, OUT_COGNITIVE));
  o->age = INTEGER(VECTOR_ELT(list, OUT_AGE));
  o->result = VECTOR_ELT(list, OUT_RESULT);
  o->tier = VECTOR_ELT(list, OUT_TIER);
  o->cmg = VECTOR_ELT(list, OUT_CMG);
  o->motor = VECTOR_ELT(list, OUT_MOTOR);
  o->grouper = VECTOR_ELT(list, OUT_GROUPER);
  o->library = VECTOR_ELT(list, OUT_LIBRARY);
  o->message = VECTOR_ELT(list, OUT_MESSAGE);
  if (explaining) {
    o->rule_set = VECTOR_ELT(list, OUT_COUNT + WHY_RULE_SET);
    o->ric = VECTOR_ELT(list, OUT_COUNT + WHY_RIC);
    o->cmg_table = VECTOR_ELT(list, OUT_COUNT + WHY_CMG_TABLE);
    o->cmg_row = INTEGER(VECTOR_ELT(list, OUT_COUNT + WHY_CMG_ROW));
    o->tier_rule = VECTOR_ELT(list, OUT_COUNT + WHY_TIER_RULE);
    o->tier_row = INTEGER(VECTOR_ELT(list, OUT_COUNT + WHY_TIER_ROW));
    o->tier_codes = VECTOR_ELT(list, OUT_COUNT + WHY_TIER_CODES);
  }
  UNPROTECT(2);
  return list;
}

/* The message of row i: "" when grouped, else the return code's words,
 * followed by "; " and `detail` when there is one. */
static void store_message(outputs *o, R_xlen_t i, int32_t code, const char *detail) {
  if (code == REHABCMG_GROUPED) {
    SET_STRING_ELT(o->message, i, R_BlankString);
    return;
  }
  const char *words = code == REHABCMG_UNUSABLE_INPUT && o->unusable_words != NULL
                          ? o->unusable_words
                          : rehabcmg_return_code_text(code);
  if (detail == NULL || detail[0] == '\0') {
    if (code >= 0 && code < 100) {
      if (o->code_text[code] == NULL) {
        const SEXP text = Rf_mkCharCE(words, CE_UTF8);
        SET_STRING_ELT(o->message, i, text);
        o->code_text[code] = text;
        return;
      }
      SET_STRING_ELT(o->message, i, o->code_text[code]);
      return;
    }
    SET_STRING_ELT(o->message, i, Rf_mkCharCE(words, CE_UTF8));
    return;
  }
  char text[MESSAGE_CAPACITY];
  size_t used = 0;
  text[0] = '\0';
  append_utf8(text, sizeof text, &used, words);
  append_utf8(text, sizeof text, &used, "; ");
  append_utf8(text, sizeof text, &used, detail);
  SET_STRING_ELT(o->message, i, Rf_mkCharLenCE(text, (int)used, CE_UTF8));
}

/* Row i of the outputs from one rehabcmg_result. Return code 99 (an input
 * that could not be used) leaves every output but the code and the message
 * NA: the library computed nothing for it. */
static void store_row(outputs *o, R_xlen_t i, const rehabcmg_result *r, const char *detail) {
  const int32_t code = r->return_code;
  o->code[i] = code;
  if (code == REHABCMG_UNUSABLE_INPUT) {
    SET_STRING_ELT(o->result, i, NA_STRING);
    SET_STRING_ELT(o->tier, i, NA_STRING);
    SET_STRING_ELT(o->cmg, i, NA_STRING);
    SET_STRING_ELT(o->motor, i, NA_STRING);
    SET_STRING_ELT(o->grouper, i, NA_STRING);
    SET_STRING_ELT(o->library, i, NA_STRING);
    o->cognitive[i] = NA_INTEGER;
    o->age[i] = NA_INTEGER;
    store_message(o, i, code, detail);
    return;
  }
  if (code == REHABCMG_GROUPED) {
    /* The result splits into the tier letter and the CMG; the three texts
     * are made together and kept together. */
    size_t length;
    const uint64_t key = field_key(r->result, sizeof r->result, &length);
    cache_slot *slot = cache_find(&o->result_cache, key);
    if (!slot->filled || slot->key != key) {
      const char *text = r->result;
      const SEXP whole = Rf_mkCharLenCE(text, (int)length, CE_UTF8);
      SET_STRING_ELT(o->result, i, whole);
      const SEXP tier = Rf_mkCharLenCE(text, length > 0 ? 1 : 0, CE_UTF8);
      SET_STRING_ELT(o->tier, i, tier);
      const SEXP cmg = Rf_mkCharLenCE(length > 0 ? text + 1 : text, length > 0 ? (int)length - 1 : 0, CE_UTF8);
      SET_STRING_ELT(o->cmg, i, cmg);
      slot->key = key;
      slot->filled = 1;
      slot->text[0] = whole;
      slot->text[1] = tier;
      slot->text[2] = cmg;
    } else {
      SET_STRING_ELT(o->result, i, slot->text[0]);
      SET_STRING_ELT(o->tier, i, slot->text[1]);
      SET_STRING_ELT(o->cmg, i, slot->text[2]);
    }
  } else {
    SET_STRING_ELT(o->result, i, NA_STRING);
    SET_STRING_ELT(o->tier, i, NA_STRING);
    SET_STRING_ELT(o->cmg, i, NA_STRING);
  }
  store_text(o->motor, i, &o->motor_cache, r->motor_score, sizeof r->motor_score, 0);
  store_text(o->grouper, i, &o->grouper_cache, r->grouper_version, sizeof r->grouper_version, 1);
  store_text(o->library, i, &o->library_cache, r->library_version, sizeof r->library_version, 1);
  o->cognitive[i] = r->cognitive_score;
  o->age[i] = r->age;
  store_message(o, i, code, detail);
}

/* The explanation columns of row i: NA unless the row was grouped, and the
 * CMG and tier rows NA where the result has none (CMG "0000", tier rule
 * "none"). The codes of a pair are joined by a blank, as the command and the
 * Python package show them. */
static void store_explanation(outputs *o, R_xlen_t i, int32_t code, const rehabcmg_explanation *why) {
  if (code != REHABCMG_GROUPED) {
    SET_STRING_ELT(o->rule_set, i, NA_STRING);
    SET_STRING_ELT(o->ric, i, NA_STRING);
    SET_STRING_ELT(o->cmg_table, i, NA_STRING);
    SET_STRING_ELT(o->tier_rule, i, NA_STRING);
    SET_STRING_ELT(o->tier_codes, i, NA_STRING);
    o->cmg_row[i] = NA_INTEGER;
    o->tier_row[i] = NA_INTEGER;
    return;
  }
  store_text(o->rule_set, i, &o->rule_set_cache, why->rule_set, sizeof why->rule_set, 1);
  store_text(o->ric, i, &o->ric_cache, why->ric, sizeof why->ric, 1);
  /* "section GG" and "single code" are longer than a cache key: made each
   * time from R's own string cache. */
  SET_STRING_ELT(o->cmg_table, i,
                 Rf_mkCharLenCE(why->cmg_table, (int)strnlen(why->cmg_table, sizeof why->cmg_table), CE_UTF8));
  SET_STRING_ELT(o->tier_rule, i,
                 Rf_mkCharLenCE(why->tier_rule, (int)strnlen(why->tier_rule, sizeof why->tier_rule), CE_UTF8));
  o->cmg_row[i] = why->cmg_row != 0 ? why->cmg_row : NA_INTEGER;
  o->tier_row[i] = why->tier_row != 0 ? why->tier_row : NA_INTEGER;
  char codes[2 * REHABCMG_CODE_SIZE + 1];
  const size_t first = strnlen(why->tier_codes[0], REHABCMG_CODE_SIZE);
  const size_t second = strnlen(why->tier_codes[1], REHABCMG_CODE_SIZE);
  size_t used = 0;
  memcpy(codes, why->tier_codes[0], first);
  used = first;
  if (second > 0) {
    codes[used++] = ' ';
    memcpy(codes + used, why->tier_codes[1], second);
    used += second;
  }
  SET_STRING_ELT(o->tier_codes, i, Rf_mkCharLenCE(codes, (int)used, CE_UTF8));
}

static void check_strings(SEXP x, const char *what) {
  if (TYPEOF(x) != STRSXP) Rf_error("%s must be a character vector, not of type %s", what, Rf_type2char(TYPEOF(x)));
}

/* ------------------------------------------------------------------------ */
/* Fixed-width records */

static SEXP group_records(SEXP records, int explaining) {
  check_strings(records, "records");
  const R_xlen_t n = XLENGTH(records);
  outputs o;
  SEXP list = PROTECT(new_outputs(n, explaining, &o));
  const SEXP *text = STRING_PTR_RO(records);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % INTERRUPT_ROWS == INTERRUPT_ROWS - 1) R_CheckUserInterrupt();
    /* A record is its bytes as R holds them: positions are bytes, as in the
     * file the record came from. NA reads as an empty record. */
    const char *record = text[i] == NA_STRING ? NULL : CHAR(text[i]);
    rehabcmg_result r;
    if (explaining) {
      rehabcmg_explanation why;
      const int32_t code = rehabcmg_explain(record, &r, &why);
      store_row(&o, i, &r, NULL);
      store_explanation(&o, i, code, &why);
    } else {
      CMG_400(record, r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
              r.grouper_version, r.library_version);
      store_row(&o, i, &r, NULL);
    }
  }
  UNPROTECT(1);
  return list;
}

SEXP rcmg_group_records(SEXP records) { return group_records(records, 0); }
SEXP rcmg_explain(SEXP records) { return group_records(records, 1); }

/* ------------------------------------------------------------------------ */
/* XML documents and files */

static SEXP group_xml(SEXP documents, int files) {
  check_strings(documents, files ? "paths" : "documents");
  const R_xlen_t n = XLENGTH(documents);
  outputs o;
  SEXP list = PROTECT(new_outputs(n, 0, &o));
  o.unusable_words = "XML document could not be parsed or loaded or has no ASSESSMENT element";
  char message[REHABCMG_MESSAGE_SIZE];
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % 1024 == 1023) R_CheckUserInterrupt();
    const SEXP s = STRING_ELT(documents, i);
    const void *scratch = vmaxget();
    rehabcmg_result r;
    int32_t code;
    message[0] = '\0';
    if (files) {
      /* NA is no file: the empty path, which cannot be loaded. A path
       * starting with ~ is expanded as R expands it. */
      const char *path = s == NA_STRING ? "" : Rf_translateChar(s);
      if (path[0] == '~') path = R_ExpandFileName(path);
      code = rehabcmg_group_xml_file(path, &r, message, sizeof message);
    } else {
      /* The document as UTF-8 (strings marked "bytes" as they are); NA
       * reads as the empty document, which cannot be parsed. */
      const char *document = s == NA_STRING ? "" : Rf_getCharCE(s) == CE_BYTES ? CHAR(s) : Rf_translateCharUTF8(s);
      code = rehabcmg_group_xml_text(document, &r, message, sizeof message);
    }
    vmaxset(scratch);
    if (code == REHABCMG_UNUSABLE_INPUT) r.return_code = code;
    store_row(&o, i, &r, code == REHABCMG_UNUSABLE_INPUT ? message : NULL);
  }
  UNPROTECT(1);
  return list;
}

SEXP rcmg_group_xml(SEXP documents) { return group_xml(documents, 0); }
SEXP rcmg_group_xml_files(SEXP paths) { return group_xml(paths, 1); }

/* ------------------------------------------------------------------------ */
/* Tables: item columns */

typedef enum { KIND_TEXT, KIND_FACTOR, KIND_INTEGER, KIND_DOUBLE, KIND_LOGICAL } column_kind;

/* Why a cell cannot be handed to the library as the item's text; the row is
 * then one that cannot be used (return code 99). */
typedef enum {
  CELL_OK,
  CELL_IMPAIRMENT_NUMBER, /* R21A held as a number */
  CELL_NOT_WHOLE,
  CELL_NOT_FINITE,
  CELL_TOO_LARGE,
  CELL_LOGICAL,
  CELL_NO_LEVEL
} cell_fault;

enum { DIGITS_WIDTH = 24 };
/* Whole doubles are written out while every integer up to them is exact. */
static const double EXACT_LIMIT = 9007199254740992.0; /* 2^53 */

/* The pointers and lengths of the last texts seen in a character column, by
 * the address of their CHARSXP: a column of item values holds few distinct
 * strings, and R keeps one CHARSXP per distinct string, so most cells are
 * found here without asking R for their encoding, bytes and length. */
enum { TEXT_SLOTS = 32 };
typedef struct {
  SEXP key;
  const char *text;
  size_t length;
} text_slot;

typedef struct {
  column_kind kind;
  const char *name;
  text_slot *slots; /* TEXT_SLOTS of them, for character columns */
  int impairment; /* the R21A column */
  const SEXP *text;
  const int *integer;
  const double *real;
  const char **level;
  size_t *level_length;
  int level_count;
  char *digits; /* BLOCK_ROWS cells of DIGITS_WIDTH bytes, for numbers */
} item_column;

/* The bytes of a string as the library takes them: UTF-8, or as they are
 * for strings marked "bytes". Only strings in another encoding (latin1) are
 * converted, into memory from R_alloc. */
static const char *utf8_text(SEXP s, size_t *length) {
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

/* Decimal digits of v into out (at least 21 bytes); returns their count. */
static size_t write_integer(int64_t v, char *out) {
  char reversed[24];
  size_t n = 0;
  uint64_t magnitude = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
  do {
    reversed[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t used = 0;
  if (v < 0) out[used++] = '-';
  while (n > 0) out[used++] = reversed[--n];
  out[used] = '\0';
  return used;
}

static void prepare_column(item_column *c, SEXP column, SEXP name) {
  memset(c, 0, sizeof *c);
  c->name = CHAR(name);
  c->impairment = strcmp(c->name, "R21A") == 0;
  switch (TYPEOF(column)) {
    case STRSXP:
      c->kind = KIND_TEXT;
      c->text = STRING_PTR_RO(column);
      c->slots = (text_slot *)R_alloc(TEXT_SLOTS, sizeof *c->slots);
      memset(c->slots, 0, TEXT_SLOTS * sizeof *c->slots);
      break;
    case INTSXP:
      if (Rf_isFactor(column)) {
        const SEXP levels = Rf_getAttrib(column, R_LevelsSymbol);
        if (TYPEOF(levels) != STRSXP) Rf_error("the factor column %s has no character levels", c->name);
        c->kind = KIND_FACTOR;
        c->level_count = LENGTH(levels);
        c->level = (const char **)R_alloc((size_t)c->level_count + 1, sizeof *c->level);
        c->level_length = (size_t *)R_alloc((size_t)c->level_count + 1, sizeof *c->level_length);
        for (int k = 0; k < c->level_count; ++k) {
          const SEXP level = STRING_ELT(levels, k);
          c->level_length[k] = 0;
          c->level[k] = level == NA_STRING ? NULL : utf8_text(level, &c->level_length[k]);
        }
      } else {
        c->kind = KIND_INTEGER;
        c->digits = R_alloc(BLOCK_ROWS, DIGITS_WIDTH);
      }
      c->integer = INTEGER_RO(column);
      break;
    case REALSXP:
      c->kind = KIND_DOUBLE;
      c->real = REAL_RO(column);
      c->digits = R_alloc(BLOCK_ROWS, DIGITS_WIDTH);
      break;
    case LGLSXP:
      c->kind = KIND_LOGICAL;
      c->integer = LOGICAL_RO(column);
      break;
    default:
      Rf_error("the item column %s is of type %s; an item column holds character values, numbers, factors "
               "or logical NA", c->name, Rf_type2char(TYPEOF(column)));
  }
}

/* Cell `row` (of the whole table; `j` within the block) of a column of
 * numbers, factor codes or logicals as a pointer and a length, or why it
 * cannot be one. */
static cell_fault take_cell(const item_column *c, R_xlen_t row, int j, const char **value, size_t *length) {
  *value = NULL;
  *length = 0;
  switch (c->kind) {
    case KIND_TEXT: /* taken a block at a time by take_texts */
      return CELL_OK;
    case KIND_FACTOR: {
      const int code = c->integer[row];
      if (code == NA_INTEGER) return CELL_OK;
      if (code < 1 || code > c->level_count) return CELL_NO_LEVEL;
      *value = c->level[code - 1];
      *length = c->level_length[code - 1];
      return CELL_OK;
    }
    case KIND_INTEGER: {
      const int v = c->integer[row];
      if (v == NA_INTEGER) return CELL_OK;
      if (c->impairment) return CELL_IMPAIRMENT_NUMBER;
      char *cell = c->digits + (size_t)j * DIGITS_WIDTH;
      *length = write_integer(v, cell);
      *value = cell;
      return CELL_OK;
    }
    case KIND_DOUBLE: {
      const double v = c->real[row];
      if (R_IsNA(v)) return CELL_OK;
      if (!isfinite(v)) return CELL_NOT_FINITE;
      if (c->impairment) return CELL_IMPAIRMENT_NUMBER;
      if (v != trunc(v)) return CELL_NOT_WHOLE;
      if (fabs(v) >= EXACT_LIMIT) return CELL_TOO_LARGE;
      char *cell = c->digits + (size_t)j * DIGITS_WIDTH;
      *length = write_integer((int64_t)v, cell);
      *value = cell;
      return CELL_OK;
    }
    case KIND_LOGICAL:
      return c->integer[row] == NA_LOGICAL ? CELL_OK : CELL_LOGICAL;
  }
  return CELL_OK;
}

/* The cells of rows start .. start + block of a character column: the loop
 * that most cells go through, kept free of the other kinds' cases. */
static void take_texts(item_column *c, R_xlen_t start, int block, const char **value, size_t *length) {
  const SEXP *text = c->text + start;
  const SEXP na = NA_STRING;
  text_slot *slots = c->slots;
  for (int j = 0; j < block; ++j) {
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
    /* A converted text lives until the end of its block: not kept. */
    if (value[j] == CHAR(s)) {
      slot->key = s;
      slot->text = value[j];
      slot->length = length[j];
    }
  }
}

/* What is wrong with cell `row` of column c, for the message of its row. */
static void describe_fault(const item_column *c, R_xlen_t row, cell_fault fault, char *out, size_t size) {
  static const char *const as_text =
      "read this column as character (e.g. read.csv(..., colClasses = \"character\"))";
  char value[64];
  if (c->kind == KIND_DOUBLE) {
    snprintf(value, sizeof value, "%.15g", c->real[row]);
    if (isnan(c->real[row])) snprintf(value, sizeof value, "NaN");
    else if (isinf(c->real[row])) snprintf(value, sizeof value, "%sInf", c->real[row] < 0 ? "-" : "");
  } else if (c->kind == KIND_LOGICAL) {
    snprintf(value, sizeof value, "%s", c->integer[row] ? "TRUE" : "FALSE");
  } else {
    snprintf(value, sizeof value, "%d", c->integer[row]);
  }
  switch (fault) {
    case CELL_IMPAIRMENT_NUMBER:
      snprintf(out, size,
               "%s value %s is a number, from which the impairment group code (such as 01.1 or 04.2211) cannot be "
               "told; %s", c->name, value, as_text);
      return;
    case CELL_NOT_WHOLE:
      snprintf(out, size, "%s value %s is not a whole number; %s", c->name, value, as_text);
      return;
    case CELL_NOT_FINITE:
      snprintf(out, size, "%s value %s is not a finite number", c->name, value);
      return;
    case CELL_TOO_LARGE:
      snprintf(out, size, "%s value %s is too large a number to be written out exactly; %s", c->name, value, as_text);
      return;
    case CELL_LOGICAL:
      snprintf(out, size, "%s value %s is TRUE or FALSE, not a value of the item", c->name, value);
      return;
    case CELL_NO_LEVEL:
      snprintf(out, size, "%s value is the factor code %s, which names no level of the factor", c->name, value);
      return;
    case CELL_OK:
      break;
  }
  out[0] = '\0';
}

/*
 * Groups a table given as a list of item columns (character, factor,
 * integer, double or logical), their item names and the number of rows,
 * through rehabcmg_group_table, block by block. Numbers are written as their
 * decimal digits; cells that cannot be written as the item's text make their
 * row unusable (99) with a message saying why. rehabcmg_group_table_row gives
 * the message of any other row of 99.
 */
SEXP rcmg_group_items(SEXP columns, SEXP names, SEXP rows) {
  if (TYPEOF(columns) != VECSXP) Rf_error("columns must be a list");
  check_strings(names, "names");
  if (XLENGTH(names) != XLENGTH(columns)) Rf_error("columns and names differ in length");
  if (!Rf_isNumeric(rows) || XLENGTH(rows) != 1) Rf_error("rows must be one number");
  const double row_number = Rf_asReal(rows);
  if (!(row_number >= 0) || row_number > (double)R_XLEN_T_MAX) Rf_error("rows must be a count");
  const R_xlen_t n = (R_xlen_t)row_number;
  const int count = LENGTH(columns);

  item_column *item = (item_column *)R_alloc((size_t)count + 1, sizeof *item);
  for (int k = 0; k < count; ++k) {
    const SEXP column = VECTOR_ELT(columns, k);
    const SEXP name = STRING_ELT(names, k);
    if (name == NA_STRING) Rf_error("an item column has no name");
    prepare_column(&item[k], column, name);
    if (XLENGTH(column) != n) Rf_error("the item column %s has %.0f values for %.0f rows", item[k].name,
                                       (double)XLENGTH(column), (double)n);
  }

  rehabcmg_column *table = (rehabcmg_column *)R_alloc((size_t)count + 1, sizeof *table);
  const char **values = (const char **)R_alloc((size_t)count * BLOCK_ROWS + 1, sizeof *values);
  size_t *lengths = (size_t *)R_alloc((size_t)count * BLOCK_ROWS + 1, sizeof *lengths);
  for (int k = 0; k < count; ++k) {
    table[k].name = item[k].name;
    table[k].values = values + (size_t)k * BLOCK_ROWS;
    table[k].lengths = lengths + (size_t)k * BLOCK_ROWS;
    table[k].cells = NULL;
    table[k].width = 0;
    table[k].stride = 0;
  }
  rehabcmg_result *results = (rehabcmg_result *)R_alloc(BLOCK_ROWS, sizeof *results);
  int *fault_column = (int *)R_alloc(BLOCK_ROWS, sizeof *fault_column);
  cell_fault *fault = (cell_fault *)R_alloc(BLOCK_ROWS, sizeof *fault);

  outputs o;
  SEXP list = PROTECT(new_outputs(n, 0, &o));
  o.unusable_words = "table row could not be used";
  char message[MESSAGE_CAPACITY];
  R_xlen_t since_check = 0;
  for (R_xlen_t start = 0; start < n; start += BLOCK_ROWS) {
    const int block = (int)(n - start < BLOCK_ROWS ? n - start : BLOCK_ROWS);
    since_check += block;
    if (since_check >= INTERRUPT_ROWS) {
      since_check = 0;
      R_CheckUserInterrupt();
    }
    /* Converted latin1 texts of this block are released after it. */
    const void *scratch = vmaxget();
    for (int j = 0; j < block; ++j) fault_column[j] = -1;
    for (int k = 0; k < count; ++k) {
      const char **v = values + (size_t)k * BLOCK_ROWS;
      size_t *len = lengths + (size_t)k * BLOCK_ROWS;
      if (item[k].kind == KIND_TEXT) {
        take_texts(&item[k], start, block, v, len);
        continue;
      }
      for (int j = 0; j < block; ++j) {
        const cell_fault f = take_cell(&item[k], start + j, j, &v[j], &len[j]);
        if (f != CELL_OK && fault_column[j] < 0) {
          fault_column[j] = k;
          fault[j] = f;
        }
      }
    }
    if (rehabcmg_group_table(table, (size_t)count, (size_t)block, results) != 0)
      Rf_error("rehabcmg_group_table refused the table");
    for (int j = 0; j < block; ++j) {
      rehabcmg_result *r = &results[j];
      if (fault_column[j] >= 0) {
        describe_fault(&item[fault_column[j]], start + j, fault[j], message, sizeof message);
        r->return_code = REHABCMG_UNUSABLE_INPUT;
        store_row(&o, start + j, r, message);
      } else if (r->return_code == REHABCMG_UNUSABLE_INPUT) {
        message[0] = '\0';
        rehabcmg_group_table_row(table, (size_t)count, (size_t)block, (size_t)j, NULL, message,
                                 REHABCMG_MESSAGE_SIZE);
        store_row(&o, start + j, r, message);
      } else {
        store_row(&o, start + j, r, NULL);
      }
    }
    vmaxset(scratch);
  }
  UNPROTECT(1);
  return list;
}

/* ------------------------------------------------------------------------ */
/* Words and versions */

SEXP rcmg_return_code_text(SEXP codes) {
  if (TYPEOF(codes) != REALSXP) Rf_error("codes must be a double vector");
  const R_xlen_t n = XLENGTH(codes);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  const double *code = REAL_RO(codes);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (ISNAN(code[i])) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    /* A number that is no int32_t is no code: -1 is none of them either. */
    const int whole = code[i] == trunc(code[i]) && code[i] >= -2147483648.0 && code[i] <= 2147483647.0;
    const int32_t number = whole ? (int32_t)code[i] : -1;
    SET_STRING_ELT(out, i, Rf_mkCharCE(rehabcmg_return_code_text(number), CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

SEXP rcmg_version(void) { return Rf_mkString(rehabcmg_version()); }

SEXP rcmg_record_length(void) { return Rf_ScalarInteger(REHABCMG_RECORD_LENGTH); }

static const R_CallMethodDef call_methods[] = {
    {"rcmg_group_records", (DL_FUNC)&rcmg_group_records, 1},
    {"rcmg_explain", (DL_FUNC)&rcmg_explain, 1},
    {"rcmg_group_xml", (DL_FUNC)&rcmg_group_xml, 1},
    {"rcmg_group_xml_files", (DL_FUNC)&rcmg_group_xml_files, 1},
    {"rcmg_group_items", (DL_FUNC)&rcmg_group_items, 3},
    {"rcmg_return_code_text", (DL_FUNC)&rcmg_return_code_text, 1},
    {"rcmg_version", (DL_FUNC)&rcmg_version, 0},
    {"rcmg_record_length", (DL_FUNC)&rcmg_record_length, 0},
    {NULL, NULL, 0}};

void R_init_rehabcmg(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
