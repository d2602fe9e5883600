// `rehabcmg report --grouped`: the rows `rehabcmg group` wrote, read back
// and counted. Each input is CSV with its header row, or JSON Lines (its
// first byte "{"); each row is handed to the library as column names and
// cells, and the library reads them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli {

// Counts the rows of `files` ("-" standard input) into `summary`, streaming:
// memory is bounded by the longest row (at most 1 MiB). `source_started(i)`
// is called before input i's rows are counted. `report` receives one message
// per input that cannot be read or holds a row that is no grouped row
// ("NAME line N: why"); such an input counts no further. Returns true when
// every input was read and every row counted.
bool count_grouped_rows(const std::vector<std::string>& files, rehabcmg_summary* summary,
                        const std::function<void(std::size_t)>& source_started,
                        const std::function<void(const std::string&)>& report);

}  // namespace rehabcmg::cli
