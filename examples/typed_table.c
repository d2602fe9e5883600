/* A host of typed table cells: the library's items and rule sets, three stays
 * whose dates and scores are numbers, their row messages, and what a table's
 * column names say. The output is shown in docs/c-interface.md. */
#include <stdio.h>
#include <string.h>
#include "rehabcmg/rehabcmg.h"

int main(void) {
  size_t count;
  /* Sets count to the number of items. */
  const rehabcmg_item *items = rehabcmg_items(&count);
  /* The item is looked up by its name and the name's length, 4. */
  int32_t r21a = rehabcmg_item_index("R21A", 4);
  printf("%zu items; R21A: %s, %s, record positions %d-%d, table value at %d, %d bytes\n", count,
         items[r21a].label, items[r21a].kind_name, items[r21a].position,
         items[r21a].position + items[r21a].length - 1, items[r21a].value_position, items[r21a].value_length);
  const rehabcmg_rule_set *sets = rehabcmg_rule_sets(&count);
  /* The set printed as the newest is the last entry of the array. */
  printf("%zu rule sets; the newest: %s from %d, %s, %s\n", count, sets[count - 1].version,
         sets[count - 1].first_discharge, sets[count - 1].code_system, sets[count - 1].scoring);

  /* Three stays: the text items every row shares, then typed columns. */
  const char *text_names[] = {"ASMT_SYS_CD", "TRANS_TYPE_CD", "R21A", "R24A"};
  /* Indexed by column, then row: text_values[i] holds the three rows' cells for text_names[i]. */
  const char *text_values[][3] = {{"IRF-PAI", "IRF-PAI", "IRF-PAI"}, {"1", "1", "1"},
                                  {"01.1", "01.1", "01.1"}, {"J38.01^^", "J38.01^^", "J38.01^^"}};
  const int32_t birth[] = {-7245, -7245, -7245};           /* 1950-03-02, days since 1970 */
  const int32_t admission[] = {18201, 18201, 18201};       /* 2019-11-01 */
  /* Discharge is an INT64 whose digits spell the date, unlike the day counts above. */
  const int64_t discharge[] = {20191115, 20191115, 20191115};
  const double eating[] = {4.0, 3.5, 0.0};
  /* One bit per row, row 0 lowest: 0x3 sets rows 0 and 1, so row 2's 0.0 stands for a missing
     score. */
  const uint8_t eating_present = 0x3;                     /* row 2's is missing */
  rehabcmg_typed_column columns[8];
  /* Zeroed, so the four text columns need only a name and values, every other member left zero. */
  memset(columns, 0, sizeof columns);
  for (int i = 0; i < 4; ++i) {
    columns[i].name = text_names[i];
    columns[i].values = text_values[i];
  }
  /* Members not named in a compound literal are zero, so these columns have no validity bits. */
  columns[4] = (rehabcmg_typed_column){.name = "R6", .type = REHABCMG_CELLS_DATE32, .data = birth};
  columns[5] = (rehabcmg_typed_column){.name = "R12", .type = REHABCMG_CELLS_DATE32, .data = admission};
  columns[6] = (rehabcmg_typed_column){.name = "R40", .type = REHABCMG_CELLS_INT64, .data = discharge};
  columns[7] = (rehabcmg_typed_column){.name = "GG0130A1", .type = REHABCMG_CELLS_DOUBLE,
                                       .data = eating, .validity = &eating_present};
  rehabcmg_result results[3];
  /* Eight columns, three rows, one result per row. */
  rehabcmg_group_typed_table(columns, 8, 3, results);
  for (size_t row = 0; row < 3; ++row) {
    char detail[REHABCMG_MESSAGE_SIZE], message[REHABCMG_MESSAGE_SIZE + 128];
    /* Only an unusable row is grouped again on its own, to get the detail text; other rows pass an
       empty one. */
    if (results[row].return_code == REHABCMG_UNUSABLE_INPUT) {
      rehabcmg_group_typed_table_row(columns, 8, 3, row, NULL, detail, sizeof detail);
    } else {
      detail[0] = '\0';
    }
    rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, results[row].return_code, &results[row], detail, message,
                         sizeof message);
    printf("row %zu: %2d %-5s motor %-4s %s\n", row, results[row].return_code, results[row].result,
           results[row].motor_score, message);
  }

  /* One name that is no item, an exact item, a lower-case near miss, and one item named twice. */
  const char *names[] = {"stay_id", "ASMT_SYS_CD", "r40", "R40", "R40"};
  rehabcmg_column_match matches[5];
  char why[REHABCMG_MESSAGE_SIZE];
  printf("%lld item columns\n", (long long)rehabcmg_match_columns(names, NULL, 5, matches, why, sizeof why));
  for (int i = 0; i < 5; ++i) {
    /* Only columns with a warning are printed, such as the near miss and the repeat. */
    if (matches[i].warning[0] != '\0') printf("  %s\n", matches[i].warning);
  }
  return 0;
}
