/*
 * The library's answers as the columns of a data frame: each rehabcmg_result
 * (and rehabcmg_explanation, rehabcmg_warning) written into row i of R
 * vectors allocated before the first call, and the library's texts made into
 * R strings.
 */
#include "rcmg.h"

#include <string.h>

/* Room for any row message of the library (rehabcmg_row_message), and for
 * the same written out with \xNN where its bytes are not UTF-8. */
enum { ROW_MESSAGE_SIZE = REHABCMG_MESSAGE_SIZE + 128 };
enum { MESSAGE_CAPACITY = 4 * ROW_MESSAGE_SIZE };

/* ------------------------------------------------------------------------ */
/* Texts of the outputs */

/* Valid UTF-8 as it is, and otherwise as the library writes it for a host
 * whose strings must be UTF-8: each byte that is part of no UTF-8 character
 * as \xNN (a value shown in a message holds the bytes it was given). */
SEXP library_string(const char *text, size_t length) {
  const size_t full = rehabcmg_escaped_text(text, length, NULL, 0);
  if (full == length) return Rf_mkCharLenCE(text, (int)length, CE_UTF8);
  char room[MESSAGE_CAPACITY];
  char *out = full < sizeof room ? room : R_alloc(full + 1, 1);
  rehabcmg_escaped_text(text, length, out, full + 1);
  return Rf_mkCharLenCE(out, (int)full, CE_UTF8);
}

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

/* Allocates the output columns of n rows as a named list, returned
 * unprotected: the caller protects it. */
SEXP new_outputs(R_xlen_t n, int mode, int32_t input_kind, outputs *o) {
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
    SET_STRING_ELT(o->message, i, library_string(text, length));
    return;
  }
  message_slot *slot = &o->code_message[code];
  if (!slot->filled || slot->length != length || memcmp(slot->text, text, length) != 0) {
    slot->string = library_string(text, length);
    slot->filled = 1;
    slot->length = length;
    memcpy(slot->text, text, length);
  }
  SET_STRING_ELT(o->message, i, slot->string);
}

/* Row i of the outputs from one rehabcmg_result. Return code 99 (an input
 * that could not be used) leaves every output but the code and the message
 * NA: the library computed nothing for it. */
void store_row(outputs *o, R_xlen_t i, const rehabcmg_result *r, const char *detail) {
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
void store_explanation(outputs *o, R_xlen_t i, int32_t code, const rehabcmg_explanation *why) {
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
void store_warnings(outputs *o, R_xlen_t i, const rehabcmg_warning *warnings, size_t count) {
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
  SET_STRING_ELT(o->warnings, i, library_string(joined, used));
}
