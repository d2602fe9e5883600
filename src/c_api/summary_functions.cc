// The exported summary of a batch: weights read once, an accumulator per
// thread or part, merged, written as JSON. Thin wrappers over src/summary/.
#include <new>
#include <string>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/c_api/summary_handles.h"
#include "src/summary/grouped_row.h"
#include "src/summary/summary_html.h"
#include "src/summary/summary_json.h"

// On success, returns a new handle that the caller frees with rehabcmg_weights_free, and message
// receives an empty string. On failure, returns null with the reason in message.
extern "C" rehabcmg_weights* rehabcmg_weights_read(const char* text, size_t length, char* message,
                                                   size_t message_size) {
  try {
    auto* weights = new rehabcmg_weights;
    // A zero length gives an empty view, so text may then be null.
    const std::string why = weights->table.read(length == 0 ? std::string_view() : std::string_view(text, length));
    rehabcmg::copy_message(why.c_str(), message, message_size);
    // A non-empty reason means the table was refused: the handle is deleted and the call falls
    // through to return null.
    if (why.empty()) return weights;
    delete weights;
  } catch (const std::bad_alloc&) {
    // Raised by the allocation of the handle or by read; any other exception gets the general
    // wording below.
    rehabcmg::copy_message("out of memory while reading the weights file", message, message_size);
  } catch (...) {
    rehabcmg::copy_message("the weights file could not be read", message, message_size);
  }
  return nullptr;
}

// Deleting null does nothing, so a null handle is accepted.
extern "C" void rehabcmg_weights_free(rehabcmg_weights* weights) { delete weights; }

extern "C" rehabcmg_summary* rehabcmg_summary_new(const rehabcmg_weights* weights) {
  // Returns null, rather than throwing into C, when memory runs out. The summary keeps the weights
  // pointer, so the weights must stay alive while it is used; null weights are passed on as a null
  // table.
  return new (std::nothrow) rehabcmg_summary(weights);
}

extern "C" void rehabcmg_summary_free(rehabcmg_summary* summary) { delete summary; }

extern "C" int32_t rehabcmg_summary_add(rehabcmg_summary* summary, int32_t input_kind, const rehabcmg_result* result,
                                        int32_t discharge_date, const char* message,
                                        const rehabcmg_warning* warnings, int64_t warning_count) {
  // warnings may be null only when warning_count is zero or negative.
  if (summary == nullptr || result == nullptr || (warnings == nullptr && warning_count > 0)) return -1;
  // A negative warning_count marks a row that was not checked: -1 gives checked false and a count
  // of 0, while 2 gives checked true and a count of 2.
  const bool checked = warning_count >= 0;
  return summary->accumulator.add(input_kind, *result, discharge_date, message, checked, warnings,
                                  checked ? static_cast<size_t>(warning_count) : 0)
             ? 0
             : -1;
}

// Returns -1 for a null summary or null names with a nonzero count, 1 with a reason in message
// when the row was not added, and 0 otherwise.
extern "C" int32_t rehabcmg_summary_add_row(rehabcmg_summary* summary, const char* const* names,
                                            const char* const* cells, const size_t* lengths, size_t count,
                                            char* message, size_t message_size) {
  if (summary == nullptr || (names == nullptr && count > 0)) return -1;
  try {
    const std::string why = rehabcmg::summary::add_grouped_row(summary->accumulator, names, cells, lengths, count);
    rehabcmg::copy_message(why.c_str(), message, message_size);
    return why.empty() ? 0 : 1;
  } catch (...) {
    // Every exception thrown while reading the row is reported with this same wording.
    rehabcmg::copy_message("out of memory while reading the row", message, message_size);
    return 1;
  }
}

extern "C" int32_t rehabcmg_summary_set_source(rehabcmg_summary* summary, int64_t index, const char* name) {
  // A negative index needs no name and is passed an empty one.
  if (summary == nullptr || (index >= 0 && name == nullptr)) return -1;
  return summary->accumulator.set_source(index, index >= 0 ? std::string_view(name) : std::string_view()) ? 0 : -1;
}

extern "C" int32_t rehabcmg_summary_merge(rehabcmg_summary* into, const rehabcmg_summary* from) {
  // Refuses a merge into itself, and a merge between summaries made from different weights
  // handles, compared by pointer.
  if (into == nullptr || from == nullptr || into == from || into->weights != from->weights) return -1;
  into->accumulator.merge(from->accumulator);
  return 0;
}

extern "C" int64_t rehabcmg_summary_json(const rehabcmg_summary* summary, int64_t min_cell, char* out,
                                         size_t size) {
  // A negative min_cell is refused; otherwise the writer's result is returned as a signed count.
  if (summary == nullptr || min_cell < 0) return -1;
  return static_cast<int64_t>(rehabcmg::summary::write_summary_json(summary->accumulator, min_cell, out, size));
}

extern "C" int64_t rehabcmg_summary_html(const rehabcmg_summary* summary, int64_t min_cell, const char* title,
                                         char* out, size_t size) {
  if (summary == nullptr || min_cell < 0) return -1;
  // A null title is passed on as an empty one.
  return static_cast<int64_t>(rehabcmg::summary::write_summary_html(
      summary->accumulator, min_cell, title == nullptr ? std::string_view() : std::string_view(title), out, size));
}
