/*
 * Assessments one by one: fixed-width records, XML documents and XML files,
 * each handed to the library as it is and its outputs stored in its row.
 */
#include "rcmg.h"

#include <R_ext/Utils.h>

#include <string.h>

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
