#include "cli/batch_grouper.h"

#include <cstring>
#include <string>

#include "grouper/grouping.h"
#include "grouper/record.h"
#include "xml_input/xml_record.h"

namespace rehabcmg::cli {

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
      std::size_t length = item.length;
      if (const void* nul = std::memchr(data, '\0', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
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

BatchGrouper::BatchGrouper(unsigned jobs, const std::vector<Input>& inputs, RowOptions options)
    : inputs_(inputs), options_(options) {
  if (jobs == 0) jobs = 1;
  for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this, i] { work(i); });
}

BatchGrouper::~BatchGrouper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BatchGrouper::start(Batch& batch) {
  batch.outputs.resize(threads_.size());
  for (std::string& output : batch.outputs) output.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = &batch;
    busy_ = static_cast<unsigned>(threads_.size());
    ++generation_;
  }
  started_.notify_all();
}

void BatchGrouper::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
}

void BatchGrouper::work(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    Batch* batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      batch = batch_;
    }
    const std::size_t count = batch->items.size();
    const std::size_t jobs = threads_.size();
    group_items(*batch, inputs_, count * index / jobs, count * (index + 1) / jobs, options_,
                batch->outputs[index]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) finished_.notify_one();
    }
  }
}

}  // namespace rehabcmg::cli
