/*
 * The case-mix summary of a table, counted by the library: the table's chunks
 * (laid out as cells.c lays them out for grouping) go to
 * rehabcmg_summary_add_typed_table, and the library writes the summary as
 * JSON or as its HTML report. The summary and its weights are held by an R
 * external pointer whose finalizer frees them, so that an error or an
 * interrupt between the calls leaves nothing behind.
 */
#include "rcmg.h"

#include <R_ext/Utils.h>

/* Frees what a handle holds: its summary, then the weights the summary read
 * (the handle's protected value, an external pointer without a finalizer of
 * its own), in that order, as the library asks. */
static void free_summary(SEXP handle) {
  rehabcmg_summary *summary = (rehabcmg_summary *)R_ExternalPtrAddr(handle);
  if (summary != NULL) rehabcmg_summary_free(summary);
  R_ClearExternalPtr(handle);
  const SEXP weights_handle = R_ExternalPtrProtected(handle);
  if (TYPEOF(weights_handle) != EXTPTRSXP) return;
  rehabcmg_weights *weights = (rehabcmg_weights *)R_ExternalPtrAddr(weights_handle);
  if (weights != NULL) rehabcmg_weights_free(weights);
  R_ClearExternalPtr(weights_handle);
}

/* The weights read from a raw vector of CSV text, or NULL for R's NULL;
 * weights the library cannot read are an R error in its words. */
static rehabcmg_weights *read_weights(SEXP text, SEXP handle) {
  if (Rf_isNull(text)) return NULL;
  if (TYPEOF(text) != RAWSXP) Rf_error("weights must be a raw vector of CSV text");
  char message[REHABCMG_MESSAGE_SIZE];
  rehabcmg_weights *weights =
      rehabcmg_weights_read((const char *)RAW_RO(text), (size_t)XLENGTH(text), message, sizeof message);
  if (weights == NULL) Rf_errorcall(R_NilValue, "%s", message);
  R_SetExternalPtrAddr(handle, weights);
  return weights;
}

/*
 * The summary of a table given as rcmg_table takes it (a list of item
 * columns, their names, the number of rows), with weights (a raw vector of
 * CSV text, or NULL), written by the library with small counts suppressed
 * below min_cell: as JSON, or, when `html` is TRUE, as the report page headed
 * by `title` (NULL or a string). `options` are those of
 * rehabcmg_summary_add_typed_table. Returns one string, UTF-8.
 */
SEXP rcmg_summary(SEXP columns, SEXP names, SEXP rows, SEXP weights_text, SEXP min_cell_arg, SEXP options_arg,
                  SEXP html_arg, SEXP title_arg) {
  if (TYPEOF(columns) != VECSXP) Rf_error("columns must be a list");
  check_strings(names, "names");
  if (XLENGTH(names) != XLENGTH(columns)) Rf_error("columns and names differ in length");
  if (!Rf_isNumeric(rows) || XLENGTH(rows) != 1) Rf_error("rows must be one number");
  const double row_number = Rf_asReal(rows);
  if (!(row_number >= 0) || row_number > (double)R_XLEN_T_MAX) Rf_error("rows must be a count");
  const double min_cell = Rf_asReal(min_cell_arg);
  if (!(min_cell >= 1) || min_cell > 1e15 || min_cell != (double)(int64_t)min_cell) {
    Rf_error("min_cell must be a whole number of at least 1");
  }
  const uint32_t options = options_of(options_arg);
  const int html = Rf_asLogical(html_arg);
  if (html == NA_LOGICAL) Rf_error("html must be TRUE or FALSE");
  const char *title = NULL;
  if (!Rf_isNull(title_arg)) {
    check_strings(title_arg, "title");
    if (XLENGTH(title_arg) != 1 || STRING_ELT(title_arg, 0) == NA_STRING) Rf_error("title must be one string");
    title = Rf_translateCharUTF8(STRING_ELT(title_arg, 0));
  }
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

  /* The summary reads its weights until it is freed: one handle holds both,
   * and its finalizer frees them in order. */
  SEXP weights_handle = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
  SEXP summary_handle = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, weights_handle));
  R_RegisterCFinalizerEx(summary_handle, free_summary, TRUE);
  const rehabcmg_weights *weights = read_weights(weights_text, weights_handle);
  rehabcmg_summary *summary = rehabcmg_summary_new(weights);
  if (summary == NULL) Rf_error("out of memory for a summary");
  R_SetExternalPtrAddr(summary_handle, summary);

  chunk h;
  new_chunk(&h, count, MODE_GROUP);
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
    if (rehabcmg_summary_add_typed_table(summary, h.table, (size_t)count, (size_t)block, 0, options) != 0) {
      Rf_error("rehabcmg_summary_add_typed_table refused the table");
    }
  }

  const int64_t length = html ? rehabcmg_summary_html(summary, (int64_t)min_cell, title, NULL, 0)
                              : rehabcmg_summary_json(summary, (int64_t)min_cell, NULL, 0);
  if (length < 0 || length >= INT32_MAX) Rf_error("the library could not write the summary");
  char *text = R_alloc((size_t)length + 1, 1);
  if (html) {
    rehabcmg_summary_html(summary, (int64_t)min_cell, title, text, (size_t)length + 1);
  } else {
    rehabcmg_summary_json(summary, (int64_t)min_cell, text, (size_t)length + 1);
  }
  free_summary(summary_handle);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(out, 0, Rf_mkCharLenCE(text, (int)length, CE_UTF8));
  UNPROTECT(3);
  return out;
}
