/*
 * What the library reads and says of itself: the reading of a table's column
 * names, its items and rule sets, the words of its return codes and its
 * version, as R vectors.
 */
#include "rcmg.h"

#include <math.h>
#include <string.h>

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
    SET_STRING_ELT(warning, i, library_string(matches[i].warning, strnlen(matches[i].warning, sizeof matches[i].warning)));
  }
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal((double)items));
  SEXP why = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(why, 0, library_string(message, strlen(message)));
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
