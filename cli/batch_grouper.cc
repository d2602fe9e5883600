#include "cli/batch_grouper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"
#include "src/grouper/record.h"
#include "src/xml_input/xml_record.h"

namespace rehabcmg::cli {
namespace {

constexpr std::size_t kShareItems = 256;

std::size_t shares_of(const Batch& batch) { return (batch.items.size() + kShareItems - 1) / kShareItems; }

}  // namespace

void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, std::string& text) {
  GroupingOutputs out;
  GroupingTrace trace;
  GroupingTrace* wanted = options.explain ? &trace : nullptr;
  TableScratch scratch;
  for (std::size_t i = first; i < last; ++i) {
    const Item& item = batch.items[i];
    const char* data = batch.data.data() + item.offset;
    if (item.table != nullptr) {
      append_table_row(item, data, inputs[item.source].name, options, scratch, text);
    } else if (item.xml) {
      if (item.oversized) {
        append_row(text, options.format, options.explain,
                   {inputs[item.source].name, item.line, REHABCMG_UNUSABLE_XML, nullptr, nullptr,
                    "document over the limit of " + std::to_string(item.full_length - 1) +
                        " bytes (--max-xml-bytes); not read"},
                   options.kept);
        continue;
      }
      // The document's text ends at its first NUL byte, as a C string does.
      xml_input::XmlError error;
      const std::int32_t code = xml_input::group_xml_text(data, out, wanted, error);
      const bool usable = code != REHABCMG_UNUSABLE_XML;
      std::string note;
      if (item.record_length < item.length) {
        note = "NUL byte at position " + std::to_string(item.record_length + 1) + " ends the document";
      }
      if (!usable) {
        // The parser cuts a long description to a fixed size, perhaps inside a
        // character: the incomplete character is dropped.
        const std::string_view description = without_cut_character(error.description);
        if (!note.empty() && !description.empty()) note += "; ";
        note += description;
      }
      append_row(text, options.format, options.explain,
                 {inputs[item.source].name, item.line, code, usable ? &out : nullptr,
                  usable ? wanted : nullptr, note},
                 options.kept);
    } else {
      // A record ends at its first NUL, as a C string does.
      const std::int32_t code = cmg_400(RecordView{std::string_view(data, item.record_length)}, out, wanted);
      append_row(text, options.format, options.explain,
                 {inputs[item.source].name, item.line, code, &out, wanted, {},
                  RecordLine{item.length, item.record_length, item.full_length}},
                 options.kept);
    }
  }
}

BatchGrouper::BatchGrouper(WorkerPool& workers, const std::vector<Input>& inputs, RowOptions options)
    : workers_(workers), inputs_(inputs), options_(std::move(options)) {}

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
  batch.outputs.resize(std::max(batch.outputs.size(), shares));
  for (std::string& output : batch.outputs) output.clear();
  batch_ = &batch;
  workers_.start(job_, shares, [this](std::size_t share) { group_share(share); });
}

void BatchGrouper::wait() { workers_.wait(job_); }

void BatchGrouper::group_share(std::size_t share) {
  Batch& batch = *batch_;
  group_items(batch, inputs_, share * kShareItems, std::min(batch.items.size(), (share + 1) * kShareItems),
              options_, batch.outputs[share]);
}

}  // namespace rehabcmg::cli
