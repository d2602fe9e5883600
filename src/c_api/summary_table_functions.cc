// The summary of a table counted in one call: the rows filled a block at a
// time as the table functions fill them, each grouped (or checked) and added
// to the summary with the discharge date the grouper read, so that a host
// hands over its columns and never groups, words or dates a row itself.
#include <algorithm>
#include <cstdint>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/c_api/summary_handles.h"
#include "src/checks/checked_grouping.h"
#include "src/checks/warning_list.h"
#include "src/grouper/grouping.h"
#include "src/grouper/record.h"
#include "src/grouper/rule_book.h"
#include "src/table_input/row_binding.h"
#include "src/table_input/row_blocks.h"

namespace {

constexpr uint32_t kKnownOptions = REHABCMG_NORMALIZE_CODES | REHABCMG_CHECK_ROWS;

template <typename Column>
int32_t add_table(rehabcmg_summary* summary, const Column* columns, size_t column_count, size_t row_count,
                  size_t first_row, uint32_t options) {
  using namespace rehabcmg::table_input;
  if (summary == nullptr || (columns == nullptr && column_count != 0) || first_row > row_count ||
      (options & ~kKnownOptions) != 0) {
    return -1;
  }
  const bool checking = options != 0;
  const bool normalize = (options & REHABCMG_NORMALIZE_CODES) != 0;
  rehabcmg::summary::Accumulator& counts = summary->accumulator;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg_warning warnings[REHABCMG_MAX_WARNINGS];
  Block block;
  for (block.first = first_row; block.first < row_count; block.first += kBlockRows) {
    block.rows = std::min(kBlockRows, row_count - block.first);
    fill_block(columns, bound, block);
    for (size_t r = 0; r < block.rows; ++r) {
      const size_t row = block.first + r;
      rehabcmg_result result;
      if (block.unusable[r]) {
        // The block keeps no row's message: the row filled alone says why.
        rehabcmg::Assessment alone;
        RowError error;
        fill_row(bound, columns, row, alone, error);
        rehabcmg::deliver_unusable(result);
        counts.add(REHABCMG_INPUT_TABLE_ROW, result, 0, error.description, checking, nullptr, 0);
        continue;
      }
      rehabcmg::Assessment& fields = block.fields[r];
      // The date as the grouper reads it, the one it chose the rule set by.
      const int32_t discharge = rehabcmg::leading_integer(fields.DSCHGR_DT);
      rehabcmg::GroupingOutputs out;
      if (!checking) {
        rehabcmg::group_assessment(rehabcmg::rule_book(), fields, out);
        rehabcmg::deliver(out, result);
        counts.add(REHABCMG_INPUT_TABLE_ROW, result, discharge, nullptr, false, nullptr, 0);
        continue;
      }
      rehabcmg::checks::WarningList list(warnings, REHABCMG_MAX_WARNINGS, static_cast<int64_t>(row));
      rehabcmg::checks::check_and_group(rehabcmg::rule_book(), fields, normalize, list, out);
      rehabcmg::deliver(out, result);
      counts.add(REHABCMG_INPUT_TABLE_ROW, result, discharge, nullptr, true, warnings,
                 std::min<size_t>(list.count(), REHABCMG_MAX_WARNINGS));
    }
  }
  return 0;
}

}  // namespace

extern "C" int32_t rehabcmg_summary_add_typed_table(rehabcmg_summary* summary, const rehabcmg_typed_column* columns,
                                                    size_t column_count, size_t row_count, size_t first_row,
                                                    uint32_t options) {
  return add_table(summary, columns, column_count, row_count, first_row, options);
}
