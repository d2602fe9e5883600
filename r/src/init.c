/*
 * The package's .Call entry points, registered by name: nothing else of the
 * shared object is looked up by R.
 */
#include "rcmg.h"

#include <R_ext/Rdynload.h>

static const R_CallMethodDef call_methods[] = {
    {"rcmg_records", (DL_FUNC)&rcmg_records, 3},
    {"rcmg_xml", (DL_FUNC)&rcmg_xml, 4},
    {"rcmg_table", (DL_FUNC)&rcmg_table, 6},
    {"rcmg_summary", (DL_FUNC)&rcmg_summary, 8},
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
