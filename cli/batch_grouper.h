// Groups the items of a batch on the worker threads. The batch is cut into
// shares of consecutive items, each share's rows going to a string of its own,
// so the rows stay in input order whichever thread groups which share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/input_reader.h"
#include "cli/row_format.h"
#include "cli/share_summaries.h"
#include "cli/table_rows.h"
#include "cli/worker_pool.h"

namespace rehabcmg::cli {

// Groups items [first, last) of the batch and hands their rows to `take`, one
// call per item, in item order; with checks, their warnings are added to
// `tally`.
void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, const RowSink& take, CheckTally* tally = nullptr);

// The same, appending the rows to `text`.
void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, std::string& text, CheckTally* tally = nullptr);

class BatchGrouper {
 public:
  // With `summaries`, the rows are counted there, share by share, instead of
  // written to batch.outputs.
  BatchGrouper(WorkerPool& workers, const std::vector<Input>& inputs, RowOptions options,
               ShareSummaries* summaries = nullptr);
  // Waits for the batch being grouped, whose rows the workers are writing.
  ~BatchGrouper();
  BatchGrouper(const BatchGrouper&) = delete;
  BatchGrouper& operator=(const BatchGrouper&) = delete;

  // Starts grouping the batch; its rows are in batch.outputs (or counted) once
  // wait() returns.
  // wait() throws on what grouping a share threw (no memory, say).
  void start(Batch& batch);
  void wait();

 private:
  void group_share(std::size_t share);

  WorkerPool& workers_;
  const std::vector<Input>& inputs_;
  const RowOptions options_;
  ShareSummaries* const summaries_;
  WorkerPool::Job job_;
  Batch* batch_ = nullptr;
};

}  // namespace rehabcmg::cli
