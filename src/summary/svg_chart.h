// Charts of a summary as inline SVG, and the table of the same numbers that
// stands under each: horizontal bars (stacked by tier where a row has parts)
// and columns (histograms, months). A chart scales to its box, prints as it
// shows, and carries a title and a description for readers that do not see
// it. A hidden count is drawn as nothing and written as "—"; the scale is
// taken from the counts shown only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/summary/html_text.h"

namespace rehabcmg::summary {

inline constexpr int kMostParts = 4;
inline constexpr std::size_t kLabelSize = 112;

// The rows of a chart: a label and one to kMostParts counts each (the
// parts of a stacked bar), each count shown or hidden, and the row's total.
class ChartRows {
 public:
  virtual ~ChartRows() = default;
  virtual std::size_t size() const = 0;
  virtual int parts() const { return 1; }
  // The label of `row`, written into `buffer` when it is not a constant.
  virtual std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const = 0;
  virtual std::int64_t value(std::size_t row, int part) const = 0;
  virtual bool hidden(std::size_t row, int part) const = 0;
  // The row's total as a table shows it; by default its only part.
  virtual std::int64_t total(std::size_t row) const { return value(row, 0); }
  virtual bool total_hidden(std::size_t row) const { return hidden(row, 0); }
  // Counts that only the table shows, after the total (e.g. the grouped
  // assessments of a month beside all its assessments).
  virtual int extra_columns() const { return 0; }
  virtual std::int64_t extra(std::size_t /*row*/, int /*column*/) const { return 0; }
  virtual bool extra_hidden(std::size_t /*row*/, int /*column*/) const { return false; }
};

struct ChartText {
  std::string_view id;           // unique in the page: ids of the title and description
  std::string_view title;        // what the chart shows, e.g. "Stays by RIC"
  std::string_view about;        // one sentence for readers of the description
  std::string_view row_heading;  // the heading of the label column, e.g. "RIC"
  std::string_view unit;         // what is counted, e.g. "stays"
  std::array<std::string_view, kMostParts> part_names{};  // when parts() > 1
  std::array<std::string_view, 2> extra_names{};          // the headings of the extra columns
  int decimals = 0;        // the values are in units of 10^-decimals (an index: 4)
  int label_width = 150;   // room for the labels of bars, of the chart's 720
};

// Horizontal bars, one per row, stacked by part.
void bar_chart(HtmlText& html, const ChartText& text, const ChartRows& rows);
// Vertical columns, one per row, labelled at a few places along the axis.
void column_chart(HtmlText& html, const ChartText& text, const ChartRows& rows);
// The table of the chart's numbers: a row per row (those whose total is 0
// left out), a column per part, then the total and, with `share_of` above 0,
// the row's share of it in percent.
void chart_table(HtmlText& html, const ChartText& text, const ChartRows& rows, std::int64_t share_of = 0);

// A count in a table cell: the number, or "—" when hidden; data-value holds
// the number (empty when hidden) for readers of the page. `decimals` as in
// ChartText.
void count_cell(HtmlText& html, std::int64_t value, bool hidden, int decimals = 0);

// A value as a page shows it: grouped by thousands, or with its decimals.
void number(HtmlText& html, std::int64_t value, int decimals);

}  // namespace rehabcmg::summary
