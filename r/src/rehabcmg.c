/*
 * The C side of the R package: R vectors handed to the public functions of
 * rehabcmg/rehabcmg.h as they are, and the library's answers turned into the
 * columns of a data frame. The grouping, the reading of every cell and the
 * words of every message are all the library's.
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
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <rehabcmg/rehabcmg.h>

/* Rows between two checks for a user interrupt. */
enum { INTERRUPT_ROWS = 1 << 16 };

/* What a call does with each input: the three verbs. */
enum { MODE_GROUP = 0, MODE_EXPLAIN = 1, MODE_CHECK = 2 };

/* Room for any row message of the library (rehabcmg_row_message), and for
 * the same written out as \xNN where its bytes are not UTF-8. */
enum { ROW_MESSAGE_SIZE = REHABCMG_MESSAGE_SIZE + 128 };
enum { MESSAGE_CAPACITY = 4 * ROW_MESSAGE_SIZE };

/* ------------------------------------------------------------------------ */
/* Texts of the outputs */

/* The length of the valid UTF-8 sequence at s (0 when there is none). */
static size_t utf8_sequence(const unsigned char *s) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return (s[1] & 0xc0) == 0x80 ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned char low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
    return (s[1] >= low && s[1] <= high && (s[2] & 0xc0) == 0x80) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned char low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
    return (s[1] >= low && s[1] <= high && (s[2] & 0xc0) == 0x80 && (s[3] & 0xc0) == 0x80) ? 4 : 0;
  }
  return 0;
}

/* An R string of the library's text: valid UTF-8 as it is, and otherwise
 * with each byte that is not part of a UTF-8 character written as \xNN (a
 * value shown in a message holds the bytes it was given), so that every
 * string made here is valid UTF-8. */
static SEXP utf8_string(const char *text, size_t length) {
  const unsigned char *s = (const unsigned char *)text;
  size_t at = 0;
  while (at < length) {
    const size_t n = utf8_sequence(s + at);
    if (n == 0 || at + n > length) break;
    at += n;
  }
  if (at == length) return Rf_mkCharLenCE(text, (int)length, CE_UTF8);
  char out[MESSAGE_CAPACITY];
  size_t used = 0;
  for (at = 0; at < length && used + 5 < sizeof out;) {
    size_t n = utf8_sequence(s + at);
    if (n != 0 && at + n > length) n = 0;
    if (n == 0) {
      snprintf(out + used, sizeof out - used, "\\x%02x", (unsigned)s[at]);
      used += 4;
      ++at;
      continue;
    }
    if (used + n >= sizeof out) break;
    memcpy(out + used, s + at, n);
    used += n;
    at += n;
  }
  return Rf_mkCharLenCE(out, (int)used, CE_UTF8);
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

/* The message of a return code other than 99, made into an R string once
 * for as long as the library gives the same words for it. */
enum { CACHED_MESSAGE_SIZE = 160 };
typedef struct {
  int filled;
  size_t length;
  char text[CACHED_MESSAGE_SIZE];
  SEXP string;
} message_slot;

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

/* Allocates the output columns of n rows as a named list, returned
 * unprotected: the caller protects it. */
static SEXP new_outputs(R_xlen_t n, int mode, int32_t input_kind, outputs *o) {
  memset(o, 0, sizeof *o);
  o->input_kind = input_kind;
  const int explaining = mode == MODE_EXPLAIN, checking = mode == MODE_CHECK;
  const int count = OUT_COUNT + (explaining ? WHY_COUNT : 0) + (checking ? 1 : 0);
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
  if (checking) {
    SET_VECTOR_ELT(list, OUT_COUNT, Rf_allocVector(STRSXP, n));
    SET_STRING_ELT(names, OUT_COUNT, Rf_mkChar("warnings"));
    o->warnings = VECTOR_ELT(list, OUT_COUNT);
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

/* The message of row i, as the library words it for this kind of input
 * (rehabcmg_row_message); `detail` is why an input of 99 could not be used. */
static void store_message(outputs *o, R_xlen_t i, const rehabcmg_result *r, const char *detail) {
  const int32_t code = r->return_code;
  char text[ROW_MESSAGE_SIZE];
  const int32_t full = rehabcmg_row_message(o->input_kind, code, r, detail, text, sizeof text);
  if (full < 0) Rf_error("rehabcmg_row_message does not know the input kind %d", (int)o->input_kind);
  const size_t length = strlen(text);
  if (code < 0 || code >= 100 || code == REHABCMG_UNUSABLE_INPUT || length >= CACHED_MESSAGE_SIZE) {
    SET_STRING_ELT(o->message, i, utf8_string(text, length));
    return;
  }
  message_slot *slot = &o->code_message[code];
  if (!slot->filled || slot->length != length || memcmp(slot->text, text, length) != 0) {
    slot->string = utf8_string(text, length);
    slot->filled = 1;
    slot->length = length;
    memcpy(slot->text, text, length);
  }
  SET_STRING_ELT(o->message, i, slot->string);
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
    store_message(o, i, r, detail);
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
  store_message(o, i, r, NULL);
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

/* The warnings of row i, the texts of `count` warnings joined by "; " as the
 * command's and the Python frames' warnings columns join them; "" for none. */
static void store_warnings(outputs *o, R_xlen_t i, const rehabcmg_warning *warnings, size_t count) {
  if (count == 0) {
    SET_STRING_ELT(o->warnings, i, R_BlankString);
    return;
  }
  /* A row's warnings fit in `room`; only an XML document's may need more. */
  char room[REHABCMG_MAX_WARNINGS * (REHABCMG_WARNING_TEXT_SIZE + 2)];
  size_t length = 0;
  for (size_t k = 0; k < count; ++k) length += strnlen(warnings[k].text, sizeof warnings[k].text) + 2;
  char *joined = length < sizeof room ? room : R_alloc(length + 1, 1);
  size_t used = 0;
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) {
      joined[used++] = ';';
      joined[used++] = ' ';
    }
    const size_t n = strnlen(warnings[k].text, sizeof warnings[k].text);
    memcpy(joined + used, warnings[k].text, n);
    used += n;
  }
  SET_STRING_ELT(o->warnings, i, utf8_string(joined, used));
}

static void check_strings(SEXP x, const char *what) {
  if (TYPEOF(x) != STRSXP) Rf_error("%s must be a character vector, not of type %s", what, Rf_type2char(TYPEOF(x)));
}

static int mode_of(SEXP mode) {
  const int m = Rf_asInteger(mode);
  if (m != MODE_GROUP && m != MODE_EXPLAIN && m != MODE_CHECK) Rf_error("mode must be 0, 1 or 2");
  return m;
}

static uint32_t options_of(SEXP options) {
  const int o = Rf_asInteger(options);
  if (o == NA_INTEGER || o < 0) Rf_error("options must be a count");
  return (uint32_t)o;
}

/* ------------------------------------------------------------------------ */
/* Fixed-width records */

SEXP rcmg_records(SEXP records, SEXP mode_arg, SEXP options_arg) {
  check_strings(records, "records");
  const int mode = mode_of(mode_arg);
  const uint32_t options = options_of(options_arg);
  const R_xlen_t n = XLENGTH(records);
  outputs o;
  SEXP list = PROTECT(new_outputs(n, mode, REHABCMG_INPUT_RECORD, &o));
  rehabcmg_warning *warnings =
      mode == MODE_CHECK ? (rehabcmg_warning *)R_alloc(REHABCMG_MAX_WARNINGS, sizeof *warnings) : NULL;
  const SEXP *text = STRING_PTR_RO(records);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % INTERRUPT_ROWS == INTERRUPT_ROWS - 1) R_CheckUserInterrupt();
    /* A record is its bytes as R holds them: positions are bytes, as in the
     * file the record came from. NA reads as an empty record. */
    const char *record = text[i] == NA_STRING ? NULL : CHAR(text[i]);
    rehabcmg_result r;
    if (mode == MODE_EXPLAIN) {
      rehabcmg_explanation why;
      const int32_t code = rehabcmg_explain(record, &r, &why);
      store_row(&o, i, &r, NULL);
      store_explanation(&o, i, code, &why);
    } else if (mode == MODE_CHECK) {
      size_t count = 0;
      rehabcmg_check(record, options, &r, warnings, REHABCMG_MAX_WARNINGS, &count);
      store_row(&o, i, &r, NULL);
      store_warnings(&o, i, warnings, count < REHABCMG_MAX_WARNINGS ? count : REHABCMG_MAX_WARNINGS);
    } else {
      CMG_400(record, r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
              r.grouper_version, r.library_version);
      store_row(&o, i, &r, NULL);
    }
  }
  UNPROTECT(1);
  return list;
}

/* ------------------------------------------------------------------------ */
/* XML documents and files */

/* Checks one document, with room for all its warnings: a document may have
 * more than REHABCMG_MAX_WARNINGS (through elements that are no items), and
 * is then checked again with room for as many as it has. */
static int32_t check_document(const char *document, uint32_t options, rehabcmg_result *r,
                              rehabcmg_warning **warnings, size_t *capacity, size_t *count, char *message,
                              size_t message_size) {
  for (;;) {
    *count = 0;
    const int32_t code =
        rehabcmg_check_xml_text(document, options, r, *warnings, *capacity, count, message, message_size);
    if (*count <= *capacity) return code;
    *capacity = *count;
    *warnings = (rehabcmg_warning *)R_alloc(*capacity, sizeof **warnings);
  }
}

SEXP rcmg_xml(SEXP documents, SEXP files_arg, SEXP mode_arg, SEXP options_arg) {
  const int files = Rf_asLogical(files_arg) == TRUE;
  check_strings(documents, files ? "paths" : "documents");
  const int mode = mode_of(mode_arg);
  const uint32_t options = options_of(options_arg);
  if (files && mode != MODE_GROUP) Rf_error("XML files are only grouped");
  const R_xlen_t n = XLENGTH(documents);
  outputs o;
  SEXP list = PROTECT(new_outputs(n, mode, REHABCMG_INPUT_XML, &o));
  char message[REHABCMG_MESSAGE_SIZE];
  for (R_xlen_t i = 0; i < n; ++i) {
    if (i % 1024 == 1023) R_CheckUserInterrupt();
    const SEXP s = STRING_ELT(documents, i);
    /* Translated documents and a larger room for warnings live until the
     * end of their row. */
    const void *scratch = vmaxget();
    rehabcmg_result r;
    memset(&r, 0, sizeof r);
    rehabcmg_explanation why;
    memset(&why, 0, sizeof why);
    rehabcmg_warning *warnings = NULL;
    size_t capacity = 0, count = 0;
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
      if (mode == MODE_EXPLAIN) {
        code = rehabcmg_explain_xml_text(document, &r, &why, message, sizeof message);
      } else if (mode == MODE_CHECK) {
        capacity = REHABCMG_MAX_WARNINGS;
        warnings = (rehabcmg_warning *)R_alloc(capacity, sizeof *warnings);
        code = check_document(document, options, &r, &warnings, &capacity, &count, message, sizeof message);
      } else {
        code = rehabcmg_group_xml_text(document, &r, message, sizeof message);
      }
    }
    /* A document that cannot be used leaves the outputs unwritten. */
    if (code == REHABCMG_UNUSABLE_INPUT) r.return_code = code;
    store_row(&o, i, &r, code == REHABCMG_UNUSABLE_INPUT ? message : NULL);
    if (mode == MODE_EXPLAIN) store_explanation(&o, i, code, &why);
    if (mode == MODE_CHECK) store_warnings(&o, i, warnings, code == REHABCMG_UNUSABLE_INPUT ? 0 : count);
    vmaxset(scratch);
  }
  UNPROTECT(1);
  return list;
}

/* ------------------------------------------------------------------------ */
/* Tables: item columns handed over typed */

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

/* Prepares column c: which cell type the R vector is, by its type and class,
 * with R's own missing values. */
static void prepare_column(item_column *c, SEXP column, const char *name) {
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

static void new_chunk(chunk *h, int count, int mode) {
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
static void take_chunk(item_column *item, chunk *h, R_xlen_t start, int rows) {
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

/* Groups or explains chunk h: the library's call alone, which touches no R
 * object, so that other threads may run it. */
static void *group_chunk(void *arg) {
  chunk *h = (chunk *)arg;
  h->status = h->mode == MODE_EXPLAIN
                  ? rehabcmg_explain_typed_table(h->table, (size_t)h->count, (size_t)h->rows, h->results, h->whys)
                  : rehabcmg_group_typed_table(h->table, (size_t)h->count, (size_t)h->rows, h->results);
  return NULL;
}

static void check_chunk_taken(const chunk *h, const item_column *item) {
  if (h->bad_column >= 0) {
    Rf_error("the factor column %s holds the code %d in row %.0f, which names none of its %d levels",
             item[h->bad_column].name, h->bad_code, (double)(h->bad_row + 1), item[h->bad_column].level_count);
  }
}

/* The rows of a grouped or explained chunk into the outputs; the library
 * says why each row of 99 could not be used. Runs on R's thread. */
static void store_chunk(outputs *o, const chunk *h) {
  if (h->status != 0) Rf_error("the library's typed table function refused the table");
  char detail[REHABCMG_MESSAGE_SIZE];
  for (int j = 0; j < h->rows; ++j) {
    const rehabcmg_result *r = &h->results[j];
    if (r->return_code == REHABCMG_UNUSABLE_INPUT) {
      detail[0] = '\0';
      rehabcmg_group_typed_table_row(h->table, (size_t)h->count, (size_t)h->rows, (size_t)j, NULL, detail,
                                     sizeof detail);
      store_row(o, h->start + j, r, detail);
    } else {
      store_row(o, h->start + j, r, NULL);
    }
    if (h->whys != NULL) store_explanation(o, h->start + j, r->return_code, &h->whys[j]);
  }
}

/* Checks chunk h, call after call from the row where the last one stopped,
 * and stores its rows with their warnings. */
static void check_chunk(outputs *o, chunk *h, uint32_t options, rehabcmg_warning *warnings, size_t capacity) {
  char detail[REHABCMG_MESSAGE_SIZE];
  for (int first = 0; first < h->rows;) {
    size_t written = 0;
    const int64_t done = rehabcmg_check_typed_table(h->table, (size_t)h->count, (size_t)h->rows, (size_t)first,
                                                    options, h->results + first, warnings, capacity, &written);
    if (done <= 0 || written > capacity) Rf_error("rehabcmg_check_typed_table refused the table");
    /* The warnings of the rows checked, in row order. */
    size_t w = 0;
    for (int j = first; j < first + (int)done; ++j) {
      const size_t from = w;
      while (w < written && warnings[w].row == j) ++w;
      const rehabcmg_result *r = &h->results[j];
      if (r->return_code == REHABCMG_UNUSABLE_INPUT) {
        detail[0] = '\0';
        rehabcmg_check_typed_table_row(h->table, (size_t)h->count, (size_t)h->rows, (size_t)j, options, NULL, NULL,
                                       0, NULL, detail, sizeof detail);
        store_row(o, h->start + j, r, detail);
        store_warnings(o, h->start + j, NULL, 0);
      } else {
        store_row(o, h->start + j, r, NULL);
        store_warnings(o, h->start + j, warnings + from, w - from);
      }
    }
    first += (int)done;
  }
}

/* The table grouped by `threads` threads besides R's: chunks are laid out
 * and stored by R's thread, whose calls of R cannot run elsewhere, while the
 * threads run the library on the chunks laid out before. Two sets of chunks
 * take turns: the threads group one while R's thread stores the other and
 * lays out the next. */
typedef struct {
  outputs *o;
  item_column *item;
  R_xlen_t n;
  int threads;
  chunk *set[2];
  pthread_t *thread;
  int *started; /* of the set being grouped, which threads run */
  int running;  /* whether threads run */
} parallel_run;

static void start_set(parallel_run *p, chunk *set) {
  for (int t = 0; t < p->threads; ++t) {
    p->started[t] = 0;
    if (set[t].rows == 0) continue;
    /* A thread that cannot be started leaves its chunk to R's thread. */
    p->started[t] = pthread_create(&p->thread[t], NULL, group_chunk, &set[t]) == 0;
  }
  p->running = 1;
}

static void join_set(parallel_run *p, chunk *set) {
  if (!p->running) return;
  for (int t = 0; t < p->threads; ++t) {
    if (p->started[t]) pthread_join(p->thread[t], NULL);
  }
  p->running = 0;
  for (int t = 0; t < p->threads; ++t) {
    if (!p->started[t] && set[t].rows > 0) group_chunk(&set[t]);
  }
}

static void take_set(parallel_run *p, chunk *set, R_xlen_t start) {
  for (int t = 0; t < p->threads; ++t) {
    const R_xlen_t from = start + (R_xlen_t)t * CHUNK_ROWS;
    const int rows = from >= p->n ? 0 : (int)(p->n - from < CHUNK_ROWS ? p->n - from : CHUNK_ROWS);
    take_chunk(p->item, &set[t], from, rows);
  }
}

static void store_set(parallel_run *p, chunk *set) {
  for (int t = 0; t < p->threads; ++t) {
    if (set[t].rows > 0) store_chunk(p->o, &set[t]);
  }
}

static SEXP run_parallel(void *data) {
  parallel_run *p = (parallel_run *)data;
  const R_xlen_t round = (R_xlen_t)p->threads * CHUNK_ROWS;
  const R_xlen_t rounds = (p->n + round - 1) / round;
  take_set(p, p->set[0], 0);
  for (R_xlen_t r = 0; r < rounds; ++r) {
    chunk *set = p->set[r % 2];
    for (int t = 0; t < p->threads; ++t) check_chunk_taken(&set[t], p->item);
    start_set(p, set);
    if (r > 0) store_set(p, p->set[(r - 1) % 2]);
    if (r + 1 < rounds) take_set(p, p->set[(r + 1) % 2], (r + 1) * round);
    join_set(p, set);
    if (r % 16 == 15) R_CheckUserInterrupt();
  }
  if (rounds > 0) store_set(p, p->set[(rounds - 1) % 2]);
  return R_NilValue;
}

/* On an error or an interrupt, the threads finish before R unwinds the
 * call and frees the memory they write. */
static void stop_parallel(void *data, Rboolean jump) {
  parallel_run *p = (parallel_run *)data;
  if (!jump || !p->running) return;
  for (int t = 0; t < p->threads; ++t) {
    if (p->started[t]) pthread_join(p->thread[t], NULL);
  }
  p->running = 0;
}

/*
 * Groups, explains or checks a table given as a list of item columns
 * (character, factor, integer, double, logical, Date, POSIXct), their names
 * and the number of rows, through the library's typed table functions, a
 * chunk of rows at a time. Each column is handed over as R holds it: numbers,
 * logical values, dates and date-times as their vectors with R's missing
 * values, texts as pointers and lengths. How a cell becomes an item's value,
 * and why a row cannot be used, is the library's. `threads` above 1 groups
 * or explains chunks on that many threads while R's thread lays out the
 * next ones and stores the results; a check runs on R's thread.
 */
SEXP rcmg_table(SEXP columns, SEXP names, SEXP rows, SEXP mode_arg, SEXP options_arg, SEXP threads_arg) {
  if (TYPEOF(columns) != VECSXP) Rf_error("columns must be a list");
  check_strings(names, "names");
  if (XLENGTH(names) != XLENGTH(columns)) Rf_error("columns and names differ in length");
  if (!Rf_isNumeric(rows) || XLENGTH(rows) != 1) Rf_error("rows must be one number");
  const double row_number = Rf_asReal(rows);
  if (!(row_number >= 0) || row_number > (double)R_XLEN_T_MAX) Rf_error("rows must be a count");
  const int mode = mode_of(mode_arg);
  const uint32_t options = options_of(options_arg);
  const int threads = Rf_asInteger(threads_arg);
  if (threads == NA_INTEGER || threads < 1) Rf_error("threads must be a count of at least 1");
  const R_xlen_t n = (R_xlen_t)row_number;
  const int count = LENGTH(columns);

  item_column *item = (item_column *)R_alloc((size_t)count + 1, sizeof *item);
  for (int k = 0; k < count; ++k) {
    const SEXP column = VECTOR_ELT(columns, k);
    const SEXP name = STRING_ELT(names, k);
    if (name == NA_STRING) Rf_error("an item column has no name");
    prepare_column(&item[k], column, Rf_translateCharUTF8(name));
    if (XLENGTH(column) != n) Rf_error("the item column %s has %.0f values for %.0f rows", item[k].name,
                                       (double)XLENGTH(column), (double)n);
  }

  outputs o;
  SEXP list = PROTECT(new_outputs(n, mode, REHABCMG_INPUT_TABLE_ROW, &o));
  if (threads > 1 && mode != MODE_CHECK && n > CHUNK_ROWS) {
    parallel_run p;
    memset(&p, 0, sizeof p);
    p.o = &o;
    p.item = item;
    p.n = n;
    p.threads = threads;
    p.thread = (pthread_t *)R_alloc((size_t)threads, sizeof *p.thread);
    p.started = (int *)R_alloc((size_t)threads, sizeof *p.started);
    for (int s = 0; s < 2; ++s) {
      p.set[s] = (chunk *)R_alloc((size_t)threads, sizeof(chunk));
      for (int t = 0; t < threads; ++t) new_chunk(&p.set[s][t], count, mode);
    }
    SEXP cont = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(run_parallel, &p, stop_parallel, &p, cont);
    UNPROTECT(2);
    return list;
  }

  chunk h;
  new_chunk(&h, count, mode);
  /* Room for four warnings a row, and at least for all of one row's. */
  const size_t capacity = 4 * CHUNK_ROWS > REHABCMG_MAX_WARNINGS ? 4 * CHUNK_ROWS : REHABCMG_MAX_WARNINGS;
  rehabcmg_warning *warnings =
      mode == MODE_CHECK ? (rehabcmg_warning *)R_alloc(capacity, sizeof *warnings) : NULL;
  R_xlen_t since_check = 0;
  for (R_xlen_t start = 0; start < n; start += CHUNK_ROWS) {
    const int block = (int)(n - start < CHUNK_ROWS ? n - start : CHUNK_ROWS);
    since_check += block;
    if (since_check >= INTERRUPT_ROWS) {
      since_check = 0;
      R_CheckUserInterrupt();
    }
    take_chunk(item, &h, start, block);
    check_chunk_taken(&h, item);
    if (mode == MODE_CHECK) {
      check_chunk(&o, &h, options, warnings, capacity);
    } else {
      group_chunk(&h);
      store_chunk(&o, &h);
    }
  }
  UNPROTECT(1);
  return list;
}

/* ------------------------------------------------------------------------ */
/* Column names */

/*
 * What each column name of a table is, by rehabcmg_match_columns: a list of
 * the status of each (enum rehabcmg_column_status), the warning it gives
 * ("" for none), how many columns name an item, and why the table cannot be
 * read when none does ("" otherwise). An NA name matches nothing.
 */
SEXP rcmg_match_columns(SEXP names) {
  check_strings(names, "names");
  const R_xlen_t n = XLENGTH(names);
  const char **text = (const char **)R_alloc((size_t)n + 1, sizeof *text);
  size_t *length = (size_t *)R_alloc((size_t)n + 1, sizeof *length);
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP s = STRING_ELT(names, i);
    length[i] = 0;
    text[i] = s == NA_STRING ? NULL : utf8_text(s, &length[i]);
  }
  rehabcmg_column_match *matches = (rehabcmg_column_match *)R_alloc((size_t)n + 1, sizeof *matches);
  char message[REHABCMG_MESSAGE_SIZE];
  message[0] = '\0';
  const int64_t items = rehabcmg_match_columns(text, length, (size_t)n, matches, message, sizeof message);
  if (items < 0) Rf_error("rehabcmg_match_columns refused the names");

  const char *fields[] = {"status", "warning", "items", "message", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, fields));
  SEXP status = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 0, status);
  SEXP warning = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, 1, warning);
  for (R_xlen_t i = 0; i < n; ++i) {
    INTEGER(status)[i] = matches[i].status;
    SET_STRING_ELT(warning, i, utf8_string(matches[i].warning, strnlen(matches[i].warning, sizeof matches[i].warning)));
  }
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal((double)items));
  SEXP why = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(why, 0, utf8_string(message, strlen(message)));
  SET_VECTOR_ELT(out, 3, why);
  UNPROTECT(2);
  return out;
}

/* ------------------------------------------------------------------------ */
/* What the library reads: its items and rule sets */

static SEXP text_column(R_xlen_t n) { return Rf_allocVector(STRSXP, n); }

/* The items as columns: name, label, kind, position, length, value_position,
 * value_length. */
SEXP rcmg_items(void) {
  size_t n = 0;
  const rehabcmg_item *items = rehabcmg_items(&n);
  const char *fields[] = {"name", "label", "kind", "position", "length", "value_position", "value_length", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, fields));
  SEXP name = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 0, name);
  SEXP label = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 1, label);
  SEXP kind = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 2, kind);
  SEXP position = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 3, position);
  SEXP length = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 4, length);
  SEXP value_position = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 5, value_position);
  SEXP value_length = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 6, value_length);
  for (size_t i = 0; i < n; ++i) {
    SET_STRING_ELT(name, (R_xlen_t)i, Rf_mkCharCE(items[i].name, CE_UTF8));
    SET_STRING_ELT(label, (R_xlen_t)i, Rf_mkCharCE(items[i].label, CE_UTF8));
    SET_STRING_ELT(kind, (R_xlen_t)i, Rf_mkCharCE(items[i].kind_name, CE_UTF8));
    INTEGER(position)[i] = items[i].position;
    INTEGER(length)[i] = items[i].length;
    INTEGER(value_position)[i] = items[i].value_position;
    INTEGER(value_length)[i] = items[i].value_length;
  }
  UNPROTECT(1);
  return out;
}

/* The rule sets as columns: version, code_system, scoring, first_discharge,
 * last_discharge (YYYYMMDD as the library gives them; 0 for the newest, whose
 * band is open), diagnosis_fields, caret_ends_list. */
SEXP rcmg_rule_sets(void) {
  size_t n = 0;
  const rehabcmg_rule_set *sets = rehabcmg_rule_sets(&n);
  const char *fields[] = {"version", "code_system", "scoring", "first_discharge", "last_discharge",
                          "diagnosis_fields", "caret_ends_list", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, fields));
  SEXP version = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 0, version);
  SEXP code_system = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 1, code_system);
  SEXP scoring = text_column((R_xlen_t)n);
  SET_VECTOR_ELT(out, 2, scoring);
  SEXP first = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 3, first);
  SEXP last = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 4, last);
  SEXP fields_read = Rf_allocVector(INTSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 5, fields_read);
  SEXP caret = Rf_allocVector(LGLSXP, (R_xlen_t)n);
  SET_VECTOR_ELT(out, 6, caret);
  for (size_t i = 0; i < n; ++i) {
    SET_STRING_ELT(version, (R_xlen_t)i, Rf_mkCharCE(sets[i].version, CE_UTF8));
    SET_STRING_ELT(code_system, (R_xlen_t)i, Rf_mkCharCE(sets[i].code_system, CE_UTF8));
    SET_STRING_ELT(scoring, (R_xlen_t)i, Rf_mkCharCE(sets[i].scoring, CE_UTF8));
    INTEGER(first)[i] = sets[i].first_discharge;
    INTEGER(last)[i] = sets[i].last_discharge;
    INTEGER(fields_read)[i] = sets[i].diagnosis_fields;
    LOGICAL(caret)[i] = sets[i].caret_ends_list != 0;
  }
  UNPROTECT(1);
  return out;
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

/* What the message of a 99 says first for each input kind: "record",
 * "xml", "table_row" or "items". */
SEXP rcmg_unusable_text(SEXP kind) {
  const int k = Rf_asInteger(kind);
  const char *text = k == NA_INTEGER ? NULL : rehabcmg_unusable_text(k);
  if (text == NULL) Rf_error("no input kind %d", k);
  return Rf_ScalarString(Rf_mkCharCE(text, CE_UTF8));
}

SEXP rcmg_version(void) { return Rf_mkString(rehabcmg_version()); }

static const R_CallMethodDef call_methods[] = {
    {"rcmg_records", (DL_FUNC)&rcmg_records, 3},
    {"rcmg_xml", (DL_FUNC)&rcmg_xml, 4},
    {"rcmg_table", (DL_FUNC)&rcmg_table, 6},
    {"rcmg_match_columns", (DL_FUNC)&rcmg_match_columns, 1},
    {"rcmg_items", (DL_FUNC)&rcmg_items, 0},
    {"rcmg_rule_sets", (DL_FUNC)&rcmg_rule_sets, 0},
    {"rcmg_return_code_text", (DL_FUNC)&rcmg_return_code_text, 1},
    {"rcmg_unusable_text", (DL_FUNC)&rcmg_unusable_text, 1},
    {"rcmg_version", (DL_FUNC)&rcmg_version, 0},
    {NULL, NULL, 0}};

void R_init_rehabcmg(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
