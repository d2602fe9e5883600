// A row written of a grouped assessment (`rehabcmg group`'s CSV or JSON Lines
// row, or any host's row with the same columns), read back into a summary:
// the outputs from their columns, the message of a 99 as written, the
// discharge date from a kept R40 column, the warnings from a warnings column.
#pragma once

#include <cstddef>
#include <string>

#include "src/summary/accumulator.h"

namespace rehabcmg::summary {

// Counts the row whose cells[i] (lengths[i] bytes, or NUL-terminated when
// lengths is null; null is empty) is named names[i]. Returns "" once counted,
// or, counting nothing, why the cells are no grouped row.
std::string add_grouped_row(Accumulator& accumulator, const char* const* names, const char* const* cells,
                            const std::size_t* lengths, std::size_t count);

}  // namespace rehabcmg::summary
