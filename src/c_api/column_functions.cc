// The exported reading of a table's column names and of its text encoding:
// what every host says of a table's header before it groups a row.
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/column_names.h"
#include "src/table_input/text_encoding.h"

// Returns how many names matched an item, and writes each name's match to matches when matches is
// not null. The seen array, one flag per field, is shared by every match_column call across the
// whole header.
extern "C" int64_t rehabcmg_match_columns(const char* const* names, const size_t* lengths, size_t count,
                                          rehabcmg_column_match* matches, char* message, size_t message_size) {
  // names may be null only when count is zero; any other null names is refused with -1.
  if (names == nullptr && count != 0) return -1;
  bool seen[rehabcmg::kFieldCount] = {};
  int64_t items = 0;
  size_t near_misses = 0;
  std::string_view example;
  int example_field = -1;
  for (size_t i = 0; i < count; ++i) {
    rehabcmg_column_match match;
    if (names[i] == nullptr) {
      // A null entry is counted as another column and never reaches match_column.
      match = {REHABCMG_COLUMN_OTHER, -1, {}};
    } else {
      const std::string_view name =
          lengths != nullptr ? std::string_view(names[i], lengths[i]) : std::string_view(names[i]);
      rehabcmg::table_input::match_column(name, seen, match);
      // Only the first near miss becomes the example, but every one is counted: with three near
      // misses, example is the first and near_misses ends at 3.
      if (match.status == REHABCMG_COLUMN_NEAR_MISS && near_misses++ == 0) {
        example = name;
        example_field = match.item;
      }
    }
    if (match.status == REHABCMG_COLUMN_ITEM) ++items;
    if (matches != nullptr) matches[i] = match;
  }
  char why[REHABCMG_MESSAGE_SIZE] = "";
  // A reason is worded only when no name matched an item; otherwise why stays empty and an empty
  // message is copied out.
  if (items == 0) rehabcmg::table_input::describe_no_item(near_misses, example, example_field, why, sizeof why);
  rehabcmg::copy_message(why, message, message_size);
  return items;
}

extern "C" const char* rehabcmg_table_encoding_problem(const char* bytes, size_t length) {
  // A null buffer returns nullptr before any byte is read.
  if (bytes == nullptr) return nullptr;
  return rehabcmg::table_input::text_encoding_problem(std::string_view(bytes, length));
}
