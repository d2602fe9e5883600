/*
 * Groups a batch's items into rows on the worker threads. start() sizes one output string, tally
 * and return-code array per share of up to 256 consecutive items, records the batch and asks the
 * pool for one group_share call per share. Each call writes only its own share's slots, or hands
 * its rows to the summaries with its share index. group_items does the grouping item by item, as a
 * table row, an XML document or a fixed record, checked or not. Results may be read only after
 * wait(), which the destructor also calls.
 */
#include "cli/batch_grouper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "rehabcmg/rehabcmg.h"
#include "src/checks/checked_grouping.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"
#include "src/grouper/record.h"
#include "src/xml_input/xml_record.h"

namespace rehabcmg::cli {
namespace {

// Items per share: the unit one group_share call handles and the span of one output string.
constexpr std::size_t kShareItems = 256;

// Rounds up: 600 items make (600 + 255) / 256 = 3 shares of 256, 256 and 88 items; an empty batch
// makes none.
std::size_t shares_of(const Batch& batch) { return (batch.items.size() + kShareItems - 1) / kShareItems; }

}  // namespace

void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, std::string& text, CheckTally* tally) {
  group_items(batch, inputs, first, last, options, [&](const RowInput& row) {
    append_row(text, options.format, options.explain, row, options.kept, options.check);
  }, tally);
}

void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, const RowSink& take, CheckTally* tally) {
  // The outputs and trace are reused from item to item, and each row points at them, so a sink
  // must use a row before it returns.
  GroupingOutputs out;
  GroupingTrace trace;
  GroupingTrace* wanted = options.explain ? &trace : nullptr;
  TableScratch scratch;
  for (std::size_t i = first; i < last; ++i) {
    const Item& item = batch.items[i];
    const char* data = batch.data.data() + item.offset;
    if (item.table != nullptr) {
      group_table_row(item, data, inputs[item.source].name, options, scratch, take, tally);
    } else if (item.xml) {
      // An oversized document is not parsed: its row has the unusable code and no outputs.
      if (item.oversized) {
        const std::string note = "document over the limit of " + std::to_string(item.full_length - 1) +
                                 " bytes (--max-xml-bytes); not read";
        take({inputs[item.source].name, item.line, REHABCMG_UNUSABLE_XML, nullptr, nullptr, note});
        continue;
      }
      // The document's text ends at its first NUL byte, as a C string does.
      xml_input::XmlError error;
      std::span<const rehabcmg_warning> warnings;
      std::int32_t code;
      if (options.check) {
        // with_warnings may run the check twice, when the first run overflows the warning buffer.
        code = with_warnings(scratch.warnings, warnings, [&](checks::WarningList& list) {
          return xml_input::check_xml_text(data, options.normalize_codes, list, out, wanted, error);
        });
      } else {
        code = xml_input::group_xml_text(data, out, wanted, error);
      }
      // Only the unusable code withholds the outputs; any other code still hands them to the row.
      const bool usable = code != REHABCMG_UNUSABLE_XML;
      // Unusable documents are left out of the tally, while checked records are always tallied.
      if (usable && options.check && tally != nullptr) tally->add(warnings);
      std::string note;
      if (item.record_length < item.length) {
        // The position is 1-based: a NUL after 10 bytes of text is reported at position 11.
        note = "NUL byte at position " + std::to_string(item.record_length + 1) + " ends the document";
      }
      if (!usable) {
        // The parser cuts a long description to a fixed size, perhaps inside a
        // character: the incomplete character is dropped.
        const std::string_view description = without_cut_character(error.description);
        if (!note.empty() && !description.empty()) note += "; ";
        note += description;
      }
      RowInput row{inputs[item.source].name, item.line, code, usable ? &out : nullptr, usable ? wanted : nullptr,
                   note};
      row.warnings = warnings;
      take(row);
    } else {
      // A record ends at its first NUL, as a C string does.
      const RecordView record{std::string_view(data, item.record_length)};
      RowInput row{inputs[item.source].name, item.line, 0, &out, wanted, {},
                   RecordLine{item.length, item.record_length, item.full_length}};
      if (options.check) {
        row.code = with_warnings(scratch.warnings, row.warnings, [&](checks::WarningList& list) {
          // Fields are extracted first; the checks then group them by the rule book.
          Assessment fields;
          extract_fields(record, fields);
          return checks::check_and_group(rule_book(), fields, options.normalize_codes, list, out, wanted);
        });
        if (tally != nullptr) tally->add(row.warnings);
      } else {
        row.code = cmg_400(record, out, wanted);
      }
      take(row);
    }
  }
}

BatchGrouper::BatchGrouper(WorkerPool& workers, const std::vector<Input>& inputs, RowOptions options,
                           ShareSummaries* summaries)
    : workers_(workers), inputs_(inputs), options_(std::move(options)), summaries_(summaries) {}

BatchGrouper::~BatchGrouper() {
  // The rows of a batch still being grouped are no longer wanted (the run
  // ends on an error), nor is what went wrong in them.
  try {
    wait();
  } catch (...) {
  }
}

void BatchGrouper::start(Batch& batch) {
  const std::size_t shares = shares_of(batch);
  // Outputs only grow: strings kept from a larger earlier batch stay, cleared, with their
  // capacity.
  batch.outputs.resize(std::max(batch.outputs.size(), shares));
  for (std::string& output : batch.outputs) output.clear();
  // Tallies exist only with checks; group_share takes a share's tally only then.
  batch.tallies.assign(options_.check ? shares : 0, CheckTally{});
  batch.return_codes.assign(shares, {});
  if (summaries_ != nullptr) summaries_->reserve(shares);
  batch_ = &batch;
  workers_.start(job_, shares, [this](std::size_t share) { group_share(share); });
}

void BatchGrouper::wait() { workers_.wait(job_); }

void BatchGrouper::group_share(std::size_t share) {
  Batch& batch = *batch_;
  // Share 2 of 600 items covers items 512 up to min(600, 768) = 600.
  const std::size_t first = share * kShareItems, last = std::min(batch.items.size(), (share + 1) * kShareItems);
  CheckTally* tally = options_.check ? &batch.tallies[share] : nullptr;
  std::array<std::uint16_t, 100>& codes = batch.return_codes[share];
  if (summaries_ == nullptr) {
    std::string& text = batch.outputs[share];
    group_items(batch, inputs_, first, last, options_, [&](const RowInput& row) {
      // Each row's code counts in slot code % 100 of the share's array.
      ++codes[static_cast<std::size_t>(row.code) % codes.size()];
      append_row(text, options_.format, options_.explain, row, options_.kept, options_.check);
    }, tally);
    return;
  }
  // One row per item, in item order: the n-th row is item first + n's.
  std::size_t item = first;
  group_items(batch, inputs_, first, last, options_, [&](const RowInput& row) {
    ++codes[static_cast<std::size_t>(row.code) % codes.size()];
    summaries_->add(share, batch.items[item++].source, row, options_.check);
  }, tally);
}

}  // namespace rehabcmg::cli
