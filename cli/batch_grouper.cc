#include "cli/batch_grouper.h"

#include <algorithm>
#include <string>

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
  std::string note;
  for (std::size_t i = first; i < last; ++i) {
    const Item& item = batch.items[i];
    const char* data = batch.data.data() + item.offset;
    note.clear();
    std::int32_t code;
    bool have_outputs = true;
    if (item.xml) {
      xml_input::XmlError error;
      code = xml_input::group_xml_text(data, out, wanted, error);
      if (code == xml_input::kUnusableDocument) {
        have_outputs = false;
        note = error.description;
      }
    } else {
      // A record ends at its first NUL, as a C string does.
      const std::size_t length = item.record_length;
      if (length < item.length) {
        note = "NUL byte at position " + std::to_string(length + 1) + " ends the record";
      }
      if (length < static_cast<std::size_t>(kGroupedLength)) {
        if (!note.empty()) note += "; ";
        note += "short record: " + std::to_string(length) + " of " +
                std::to_string(kGroupedLength) + " characters (the rest read as blank)";
      }
      code = cmg_400(RecordView{std::string_view(data, length)}, out, wanted);
    }
    append_row(text, options.format, options.explain,
               {inputs[item.source].name, item.line, code, have_outputs ? &out : nullptr,
                have_outputs ? wanted : nullptr, note});
  }
}

BatchGrouper::BatchGrouper(WorkerPool& workers, const std::vector<Input>& inputs, RowOptions options)
    : workers_(workers), inputs_(inputs), options_(options) {}

BatchGrouper::~BatchGrouper() { wait(); }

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
