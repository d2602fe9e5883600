/*
 * Writes a case-mix report as one HTML page into a caller's buffer. ReportWriter emits the
 * sections in a fixed order: head with navigation, totals, return codes, dates, groups, scores,
 * then checks and case-mix index only when there is data for them, and a foot that embeds the
 * summary JSON. Each chart or table section builds a row adapter (ListRows, TierRows, SourceRows,
 * StayRows, IndexRows) over arrays of the accumulator's counts and passes it to bar_chart,
 * column_chart or chart_table through the ChartRows interface. An adapter keeps only the indices
 * of the cells that deserve a row, and asks the shared ShownCounts whether each cell must be
 * hidden. A hidden count is written as "—" with an empty data-value. Labels are built in a
 * caller-supplied buffer of kLabelSize bytes, or come from static text.
 */
#include "src/summary/summary_html.h"

#include <algorithm>

#include "src/grouper/date_bands.h"
#include "src/grouper/return_code_text.h"
#include "src/summary/html_text.h"
#include "src/summary/report_style.h"
#include "src/summary/shown_counts.h"
#include "src/summary/summary_json.h"
#include "src/summary/svg_chart.h"

namespace rehabcmg::summary {
namespace {

// Row labels for by_input_kind, in the order of its cells.
constexpr std::string_view kInputKindNames[kInputKinds] = {"records", "XML documents", "table rows", "item sets",
                                                                  "grouped rows"};
// Typed as an array of kMostParts so it can be given directly as a chart's part_names; it also
// supplies the tier cards' words and the CMG table's column heads.
constexpr std::array<std::string_view, kMostParts> kTierNames = {"tier A", "tier B", "tier C", "tier D"};

// A label made of a prefix and a number with a fixed count of digits, e.g.
// "RIC 05".
std::string_view numbered(std::string_view prefix, int n, int digits, char (&buffer)[kLabelSize]) {
  // The prefix is capped at kLabelSize - 12 so that the digits (at most 12 fit in `reversed`)
  // always find room after it.
  std::size_t length = std::min(prefix.size(), kLabelSize - 12);
  std::copy_n(prefix.begin(), length, buffer);
  char reversed[12];
  int count = 0;
  // A do-while, so that n = 0 still gives one digit. It keeps adding zeros until `digits` are
  // written. Example: numbered("RIC ", 5, 2) collects '5' then '0', and reversing them gives "RIC
  // 05".
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || count < digits);
  while (count > 0) buffer[length++] = reversed[--count];
  // The view points into the caller's buffer, so it is valid only while that buffer is.
  return {buffer, length};
}

// The rows of a list of counts, cell(i) for i below N: those above 0, or,
// when `contiguous`, every one from the first above 0 to the last (a
// histogram's bins, a run of months).
template <std::size_t N, typename Cell, typename Label>
class ListRows final : public ChartRows {
 public:
  // First pass: finds the lowest and highest nonzero cells. Example: cells {0,3,0,0,2,0} give
  // first 1 and last 4. With `contiguous` that makes rows 1 to 4 (zeros included); without it,
  // only rows 1 and 4.
  ListRows(const ShownCounts& shown, Cell cell, Label label, bool contiguous)
      : shown_(shown), cell_(cell), label_(label) {
    std::size_t first = N, last = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (cell_(i) == 0) continue;
      first = std::min(first, i);
      last = i;
    }
    // When every cell is 0, first stays N, so this loop does not run and size_ is 0.
    for (std::size_t i = first; i < N && i <= last; ++i) {
      if (contiguous || cell_(i) != 0) keep_[size_++] = static_cast<std::uint16_t>(i);
    }
  }
  std::size_t size() const override { return size_; }
  std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const override {
    // Rows are renumbered: row k shows the cell keep_[k], both here and in value and hidden.
    return label_(keep_[row], buffer);
  }
  // A single-part chart, so the part argument is ignored.
  std::int64_t value(std::size_t row, int) const override { return cell_(keep_[row]); }
  bool hidden(std::size_t row, int) const override { return shown_.hidden(cell_(keep_[row])); }
  std::size_t index(std::size_t row) const { return keep_[row]; }

 private:
  const ShownCounts& shown_;
  Cell cell_;
  Label label_;
  // Cell indices are stored as 16 bits; the static_assert in list_rows guarantees that N fits.
  std::array<std::uint16_t, N> keep_{};
  std::size_t size_ = 0;
};

template <std::size_t N, typename Cell, typename Label>
ListRows<N, Cell, Label> list_rows(const ShownCounts& shown, Cell cell, Label label, bool contiguous = false) {
  // Makes sure every index below N fits in the uint16_t entries of keep_.
  static_assert(N < 65536);
  return ListRows<N, Cell, Label>(shown, cell, label, contiguous);
}

// Rows of stays by tier: the tiers as the parts of a stacked bar, the row's
// stays as its total.
template <std::size_t N, typename Tiers, typename Total, typename Label>
class TierRows final : public ChartRows {
 public:
  // Keeps each row whose total is nonzero, without filling gaps. The row's parts are tiers_(i)[0]
  // to [kTierCount - 1].
  TierRows(const ShownCounts& shown, Tiers tiers, Total total, Label label)
      : shown_(shown), tiers_(tiers), total_(total), label_(label) {
    for (std::size_t i = 0; i < N; ++i) {
      if (total_(i) != 0) keep_[size_++] = static_cast<std::uint16_t>(i);
    }
  }
  std::size_t size() const override { return size_; }
  int parts() const override { return kTierCount; }
  std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const override {
    return label_(keep_[row], buffer);
  }
  std::int64_t value(std::size_t row, int part) const override {
    // tiers_ must return something indexable by tier, and it must have at least kTierCount
    // entries.
    return tiers_(keep_[row])[static_cast<std::size_t>(part)];
  }
  bool hidden(std::size_t row, int part) const override {
    return shown_.hidden(tiers_(keep_[row])[static_cast<std::size_t>(part)]);
  }
  std::int64_t total(std::size_t row) const override { return total_(keep_[row]); }
  // The total is checked on its own, separately from the parts, which go through hidden.
  bool total_hidden(std::size_t row) const override { return shown_.hidden(total_(keep_[row])); }

 private:
  const ShownCounts& shown_;
  Tiers tiers_;
  Total total_;
  Label label_;
  std::array<std::uint16_t, N> keep_{};
  std::size_t size_ = 0;
};

template <std::size_t N, typename Tiers, typename Total, typename Label>
TierRows<N, Tiers, Total, Label> tier_rows(const ShownCounts& shown, Tiers tiers, Total total, Label label) {
  return TierRows<N, Tiers, Total, Label>(shown, tiers, total, label);
}

// The assessments of each input named, grouped and not, then those of the
// other inputs together.
class SourceRows final : public ChartRows {
 public:
  // Slots are not necessarily filled in input-number order. Sorting their positions by index()
  // lists the kept inputs by their numbers, and order_[row] maps a row back to a slot.
  explicit SourceRows(const ShownCounts& shown) : shown_(shown), sources_(shown.counts().sources) {
    for (std::size_t i = 0; i < sources_.kept(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(sources_.kept()),
              [&](std::size_t a, std::size_t b) { return sources_.index(a) < sources_.index(b); });
  }
  // Rows 0 to kept()-1 are the kept inputs. One more row, numbered kept(), stands for other() and
  // exists only when something was read from an unkept input.
  std::size_t size() const override { return sources_.kept() + (sources_.other().read > 0 ? 1 : 0); }
  int parts() const override { return 2; }
  std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const override {
    if (row == sources_.kept()) {
      // The count of unkept inputs is taken as source_count() - kept(), which is exact only when
      // inputs were numbered without gaps. It is capped at 999999999 to fit an int. Example: 70
      // inputs with 64 kept give "other inputs: 6".
      return numbered("other inputs: ", static_cast<int>(std::min<std::int64_t>(
                                            sources_.source_count() - static_cast<std::int64_t>(sources_.kept()),
                                            999999999)),
                      1, buffer);
    }
    return short_name(sources_.name(order_[row]), buffer);
  }
  std::int64_t value(std::size_t row, int part) const override { return cell(row, part); }
  bool hidden(std::size_t row, int part) const override { return shown_.hidden(cell(row, part)); }
  std::int64_t total(std::size_t row) const override { return counts(row).read; }
  bool total_hidden(std::size_t row) const override { return shown_.hidden(counts(row).read); }

 private:
  const SourceCount& counts(std::size_t row) const {
    // Row kept() reads other(); any other row reads the slot that order_ assigns to it.
    return row == sources_.kept() ? sources_.other() : sources_.counts(order_[row]);
  }
  const std::int64_t& cell(std::size_t row, int part) const {
    // Part 0 is grouped and part 1 is not grouped, matching the part_names given in totals().
    return part == 0 ? counts(row).grouped : counts(row).not_grouped;
  }
  // A name as a label: cut before a whole UTF-8 character, with "…", when
  // it is longer than a label holds.
  static std::string_view short_name(std::string_view name, char (&buffer)[kLabelSize]) {
    // The three UTF-8 bytes of U+2026, the horizontal ellipsis.
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    // Names that fit are returned as views into the tally itself, without being copied.
    if (name.size() < kLabelSize) return name;
    // Leaves room for the ellipsis and one spare byte.
    std::size_t length = kLabelSize - 1 - kEllipsis.size();
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    std::copy_n(name.begin(), length, buffer);
    std::copy(kEllipsis.begin(), kEllipsis.end(), buffer + length);
    return {buffer, length + kEllipsis.size()};
  }

  const ShownCounts& shown_;
  const SourceTally& sources_;
  std::array<std::size_t, kKeptSources> order_{};
};

// Assessments and grouped ones by rule set, month or fiscal year: the chart
// shows the assessments, the table both.
template <std::size_t N, typename Label>
class StayRows final : public ChartRows {
 public:
  // The same row selection as ListRows, applied to the assessments of each cell. The grouped count
  // goes in the one extra table column.
  StayRows(const ShownCounts& shown, const std::array<StayCount, N>& cells, Label label, bool contiguous)
      : shown_(shown), cells_(cells), label_(label) {
    std::size_t first = N, last = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (cells_[i].assessments == 0) continue;
      first = std::min(first, i);
      last = i;
    }
    for (std::size_t i = first; i < N && i <= last; ++i) {
      if (contiguous || cells_[i].assessments != 0) keep_[size_++] = static_cast<std::uint16_t>(i);
    }
  }
  std::size_t size() const override { return size_; }
  std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const override {
    return label_(keep_[row], buffer);
  }
  // Only assessments are charted; grouped appears only through extra().
  std::int64_t value(std::size_t row, int) const override { return cells_[keep_[row]].assessments; }
  bool hidden(std::size_t row, int) const override { return shown_.hidden(cells_[keep_[row]].assessments); }
  int extra_columns() const override { return 1; }
  std::int64_t extra(std::size_t row, int) const override { return cells_[keep_[row]].grouped; }
  bool extra_hidden(std::size_t row, int) const override { return shown_.hidden(cells_[keep_[row]].grouped); }

 private:
  const ShownCounts& shown_;
  const std::array<StayCount, N>& cells_;
  Label label_;
  std::array<std::uint16_t, N> keep_{};
  std::size_t size_ = 0;
};

template <std::size_t N, typename Label>
StayRows<N, Label> stay_rows(const ShownCounts& shown, const std::array<StayCount, N>& cells, Label label,
                             bool contiguous = false) {
  return StayRows<N, Label>(shown, cells, label, contiguous);
}

// The case-mix index by RIC, month or fiscal year, in ten-thousandths, with
// the weighted stays beside it in the table. An index beside a hidden count
// is hidden.
template <std::size_t N, typename Label>
class IndexRows final : public ChartRows {
 public:
  // Keeps the cells with stays. This also means value() never divides by zero.
  IndexRows(const ShownCounts& shown, const std::array<WeightSum, N>& cells, Label label)
      : shown_(shown), cells_(cells), label_(label) {
    for (std::size_t i = 0; i < N; ++i) {
      if (cells_[i].stays != 0) keep_[size_++] = static_cast<std::uint16_t>(i);
    }
  }
  std::size_t size() const override { return size_; }
  std::string_view label(std::size_t row, char (&buffer)[kLabelSize]) const override {
    return label_(keep_[row], buffer);
  }
  std::int64_t value(std::size_t row, int) const override {
    const WeightSum& w = cells_[keep_[row]];
    // Rounds micro / (100 × stays) half up. Example: stays 4 and micro 4,123,456 give (4,123,456 +
    // 200) / 400 = 10309.
    return (w.micro + 50 * w.stays) / (100 * w.stays);  // as the JSON rounds it
  }
  // The index is hidden when its stays count is hidden, because the two are shown together.
  bool hidden(std::size_t row, int) const override { return shown_.hidden(cells_[keep_[row]].stays); }
  int extra_columns() const override { return 1; }
  std::int64_t extra(std::size_t row, int) const override { return cells_[keep_[row]].stays; }
  bool extra_hidden(std::size_t row, int) const override { return shown_.hidden(cells_[keep_[row]].stays); }

 private:
  const ShownCounts& shown_;
  const std::array<WeightSum, N>& cells_;
  Label label_;
  std::array<std::uint16_t, N> keep_{};
  std::size_t size_ = 0;
};

template <std::size_t N, typename Label>
IndexRows<N, Label> index_rows(const ShownCounts& shown, const std::array<WeightSum, N>& cells, Label label) {
  return IndexRows<N, Label>(shown, cells, label);
}

// month_name fills an 8-byte buffer; the label is exactly its first 7 characters.
auto month_label = [](std::size_t month, char (&buffer)[kLabelSize]) {
  char name[8];
  month_name(static_cast<int>(month), name);
  std::copy_n(name, 7, buffer);
  return std::string_view(buffer, 7);
};
auto fiscal_year_label = [](std::size_t year, char (&buffer)[kLabelSize]) {
  // Year indices count from kFirstFiscalYear and are shown with 4 digits.
  return numbered("FY ", kFirstFiscalYear + static_cast<int>(year), 4, buffer);
};
auto ric_label = [](std::size_t ric, char (&buffer)[kLabelSize]) {
  // Two digits, e.g. "RIC 05"; RIC 0 is never labelled because its rows are dropped.
  return numbered("RIC ", static_cast<int>(ric), 2, buffer);
};

class ReportWriter {
 public:
  // d_ is initialised from shown_.derived(), so shown_ must stay declared before d_ in the member
  // list. An empty title is replaced by "Case-mix report".
  ReportWriter(const Accumulator& accumulator, std::int64_t min_cell, std::string_view title, char* out,
               std::size_t size)
      : accumulator_(accumulator),
        shown_(accumulator.counts(), min_cell),
        c_(accumulator.counts()),
        d_(shown_.derived()),
        min_cell_(min_cell),
        title_(title.empty() ? std::string_view("Case-mix report") : title),
        html_(out, size) {}

  // The section order must match the navigation written by head(). The checks and case-mix index
  // sections depend on the same two conditions there.
  std::size_t write() {
    head();
    html_.raw("<main>");
    totals();
    return_codes();
    dates();
    groups();
    distributions();
    if (c_.checked > 0) checks();
    if (accumulator_.weights() != nullptr) weights();
    html_.raw("</main>");
    foot();
    // Returns whatever HtmlText::finish reports about the page written.
    return html_.finish();
  }

 private:
  void head() {
    html_.raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">");
    html_.raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    // Nothing is fetched: no script runs, no style, image or font comes from elsewhere.
    html_.raw("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">");
    // The version is written through text(), which is the escaping path, unlike raw().
    html_.raw("<meta name=\"generator\" content=\"rehabcmg ").text(rehabcmg_version()).raw("\">");
    html_.raw("<title>").text(title_).raw("</title><style>").raw(kReportStyle).raw("</style></head><body>");
    html_.raw("<header><h1>").text(title_).raw("</h1><p class=\"note\">");
    // Example: with a min_cell of 11, the note says that counts from 1 to 10 are not shown.
    html_.grouped(c_.read).raw(" assessments read. Counts from 1 to ").grouped(min_cell_ - 1);
    html_.raw(" are not shown (—), nor is one more count of any total that would give such a count away. ");
    html_.raw("Every number shown is exact; no row of an assessment is in this report.</p><nav><ul>");
    nav("totals", "Totals");
    nav("return-codes", "Return codes");
    nav("dates", "Rule sets and months");
    nav("groups", "RICs, tiers and CMGs");
    nav("scores", "Scores and ages");
    // These two conditions repeat the ones in write(), so no link points to a section that is
    // missing.
    if (c_.checked > 0) nav("checks", "Checks");
    if (accumulator_.weights() != nullptr) nav("case-mix-index", "Case-mix index");
    html_.raw("</ul></nav></header>");
  }

  void nav(std::string_view id, std::string_view name) {
    html_.raw("<li><a href=\"#").text(id).raw("\">").text(name).raw("</a></li>");
  }

  void section(std::string_view id, std::string_view heading) {
    html_.raw("<section id=\"").text(id).raw("\"><h2>").text(heading).raw("</h2>");
  }

  // A hidden count leaves data-value empty and shows "—", so its number appears nowhere in the
  // card.
  void card(std::string_view id, const std::int64_t& count, std::string_view what) {
    html_.raw("<div class=\"card\" id=\"").text(id).raw("\"><span class=\"figure\" data-value=\"");
    if (!shown_.hidden(count)) html_.integer(count);
    html_.raw("\">");
    if (shown_.hidden(count)) {
      html_.raw("—");
    } else {
      html_.grouped(count);
    }
    html_.raw("</span><span class=\"what\">").text(what).raw("</span></div>");
  }

  void chart_and_table(const ChartText& text, const ChartRows& rows, bool columns = false,
                       std::int64_t share_of = 0) {
    // With no rows, a note replaces both the chart and the table.
    if (rows.size() == 0) {
      html_.raw("<p class=\"note\">None.</p>");
      return;
    }
    if (columns) {
      column_chart(html_, text, rows);
    } else {
      bar_chart(html_, text, rows);
    }
    // share_of is passed on to chart_table; 0, the default, is given when there is no total to
    // relate the rows to.
    chart_table(html_, text, rows, share_of);
  }

  void totals() {
    section("totals", "Totals");
    html_.raw("<div class=\"cards\">");
    card("read", c_.read, "assessments read");
    card("grouped", c_.grouped, "grouped");
    card("not-grouped", d_.not_grouped, "not grouped");
    html_.raw("</div>");
    // Input kinds get only a table, written even when every row is empty. This bypasses
    // chart_and_table.
    auto kinds = list_rows<kInputKinds>(
        shown_, [&](std::size_t i) -> const std::int64_t& { return c_.by_input_kind[i]; },
        [](std::size_t i, char (&)[kLabelSize]) { return kInputKindNames[i]; });
    ChartText text{.id = "input-kinds", .title = "Assessments by kind of input",
                   .about = "Bars of the assessments read, by the kind of input they came in.",
                   .row_heading = "input", .unit = "assessments"};
    chart_table(html_, text, kinds);
    // The by-input chart is written only when at least one input was named.
    if (c_.sources.source_count() > 0) {
      const SourceRows sources(shown_);
      ChartText by_source{.id = "sources", .title = "Assessments by input",
                          .about = "Bars of the assessments read from each input, grouped and not grouped.",
                          .row_heading = "input", .unit = "assessments", .part_names = {"grouped", "not grouped"},
                          .label_width = 220};
      bar_chart(html_, by_source, sources);
      chart_table(html_, by_source, sources);
    }
    html_.raw("</section>");
  }

  void return_codes() {
    section("return-codes", "Return codes");
    auto codes = list_rows<kReturnCodeSlots>(
        shown_, [&](std::size_t i) -> const std::int64_t& { return c_.by_return_code[i]; },
        [](std::size_t code, char (&buffer)[kLabelSize]) -> std::string_view {
          // The last slot collects every code at or above it, so its row has a fixed label.
          if (code >= kReturnCodeSlots - 1) return "other return codes";
          // Builds "<code> <words>", with the code's text appended up to the label's room and
          // truncated past kLabelSize.
          std::size_t length = numbered("", static_cast<int>(code), 1, buffer).size();
          const std::string_view words = return_code_text(static_cast<std::int32_t>(code));
          buffer[length++] = ' ';
          for (std::size_t k = 0; k < words.size() && length < kLabelSize; ++k) buffer[length++] = words[k];
          return {buffer, length};
        });
    ChartText text{.id = "return-codes", .title = "Assessments by return code",
                   .about = "Bars of the assessments read, by the return code of their grouping.",
                   .row_heading = "return code", .unit = "assessments", .label_width = 330};
    // Shares are taken against all assessments read.
    chart_and_table(text, codes, false, c_.read);
    messages();
    html_.raw("</section>");
  }

  void messages() {
    const MessageTally& m = c_.messages;
    html_.raw("<div class=\"scroll\"><table id=\"messages-table\"><caption>Why assessments could not be used "
              "(return code 99), most frequent first</caption><thead><tr><th scope=\"col\">message</th>"
              "<th scope=\"col\">assessments</th></tr></thead><tbody>");
    // ShownCounts decides which messages appear and in what order; `at` is the message's position
    // in the tally.
    for (std::size_t i = 0; i < shown_.messages_shown(); ++i) {
      const std::size_t at = shown_.message(i);
      html_.raw("<tr><th scope=\"row\">").text(m.text(at)).raw("</th>");
      count_cell(html_, m.count(at), false);
      html_.raw("</tr>");
    }
    const std::int64_t other = shown_.other_messages();
    html_.raw("<tr><th scope=\"row\">other messages</th>");
    // The "other messages" row is hidden when ShownCounts says so, or when its own sum lies
    // between 1 and min_cell - 1. Example: with min_cell 11, a sum of 7 is hidden.
    count_cell(html_, other, shown_.messages_hidden() || (other > 0 && other < min_cell_));
    html_.raw("</tr></tbody></table></div>");
  }

  void dates() {
    section("dates", "Rule sets and discharge months");
    auto rule_sets = stay_rows(shown_, c_.by_rule_set, [](std::size_t r, char (&)[kLabelSize]) -> std::string_view {
      // Indices below kRuleSetCount take the rule set's version; kRuleSetNone reads "none"; any
      // other index reads "unrecognised".
      return r < kRuleSetCount ? date_bands[r].version : r == kRuleSetNone ? "none" : "unrecognised";
    });
    ChartText by_rule_set{.id = "rule-sets", .title = "Assessments by rule set",
                          .about = "Bars of the usable assessments by the rule set their discharge date chose.",
                          .row_heading = "rule set", .unit = "assessments", .extra_names = {"grouped"}};
    chart_and_table(by_rule_set, rule_sets);
    // Contiguous, so months without assessments between the first and the last still appear, as
    // zero columns.
    auto months = stay_rows(shown_, c_.by_month, month_label, true);
    ChartText by_month{.id = "months", .title = "Assessments by discharge month",
                       .about = "Columns of the usable assessments by discharge month, from the first month to the "
                                "last.",
                       .row_heading = "month", .unit = "assessments", .extra_names = {"grouped"}};
    chart_and_table(by_month, months, true);
    html_.raw("<p class=\"note\">Discharge date unknown: ");
    // These counts are not rows of the month chart, so they are written here, through the same
    // hiding rule.
    inline_count(c_.month_unknown.assessments);
    html_.raw("; outside 1990 to 2100: ");
    inline_count(c_.month_outside.assessments);
    html_.raw(".</p>");
    auto years = stay_rows(shown_, c_.by_fiscal_year, fiscal_year_label);
    ChartText by_year{.id = "fiscal-years", .title = "Assessments by fiscal year (October to September)",
                      .about = "Bars of the usable assessments by the fiscal year of their discharge.",
                      .row_heading = "fiscal year", .unit = "assessments", .extra_names = {"grouped"}};
    chart_and_table(by_year, years);
    html_.raw("</section>");
  }

  void inline_count(const std::int64_t& cell) {
    html_.raw("<span data-value=\"");
    if (!shown_.hidden(cell)) html_.integer(cell);
    html_.raw("\">");
    if (shown_.hidden(cell)) {
      html_.raw("—");
    } else {
      html_.grouped(cell);
    }
    html_.raw("</span>");
  }

  void groups() {
    section("groups", "RICs, tiers and CMGs");
    html_.raw("<div class=\"cards\">");
    for (std::size_t t = 0; t < kTierCount; ++t) {
      // The id is built from the tier's letter, e.g. "tier-A". The terminating zero ends the
      // string_view made from this array.
      char id[7] = {'t', 'i', 'e', 'r', '-', kTierLetters[t], '\0'};
      card(id, d_.tier[t], kTierNames[t]);
    }
    html_.raw("</div>");
    // One row per RIC number, including 0. RIC 0's total is the constant kZero, so TierRows never
    // keeps that row.
    auto rics = tier_rows<kRicCount + 1>(
        shown_, [&](std::size_t r) -> const auto& { return d_.ric_tier[r]; },
        [&](std::size_t r) -> const std::int64_t& { return r == 0 ? kZero : d_.ric[r]; }, ric_label);
    ChartText by_ric{.id = "rics", .title = "Stays by RIC and tier",
                     .about = "Bars of the grouped stays by rehabilitation impairment category, stacked by tier.",
                     .row_heading = "RIC", .unit = "stays", .part_names = kTierNames};
    // Shares are taken against d_.recognised.
    chart_and_table(by_ric, rics, false, d_.recognised);
    cmg_matrix();
    html_.raw("<p class=\"note\">Grouped with a result that is no tier letter and CMG: ");
    inline_count(c_.unrecognised_results);
    html_.raw(".</p></section>");
  }

  // CMG by tier as a table whose cells are shaded by their count.
  void cmg_matrix() {
    // Finds the largest cell that will be shown. Hidden cells do not count, so shading is scaled
    // only by visible numbers.
    std::int64_t most = 0;
    for (std::size_t cmg = 0; cmg < kCmgCount; ++cmg) {
      for (const std::int64_t& n : c_.by_cmg_tier[cmg]) {
        if (!shown_.hidden(n)) most = std::max(most, n);
      }
    }
    html_.raw("<div class=\"scroll\"><table id=\"cmgs-table\"><caption>Stays by CMG and tier</caption><thead><tr>"
              "<th scope=\"col\">CMG</th>");
    for (const std::string_view name : kTierNames) html_.raw("<th scope=\"col\">").text(name).raw("</th>");
    html_.raw("<th scope=\"col\">stays</th></tr></thead><tbody>");
    for (std::size_t cmg = 0; cmg < kCmgCount; ++cmg) {
      // CMGs without stays get no row.
      if (d_.cmg[cmg] == 0) continue;
      html_.raw("<tr><th scope=\"row\">").text(cmg_name(static_cast<int>(cmg))).raw("</th>");
      for (const std::int64_t& n : c_.by_cmg_tier[cmg]) {
        // Hidden cells, zeros and tables with no visible count get a plain cell without shading.
        if (shown_.hidden(n) || n == 0 || most == 0) {
          count_cell(html_, n, shown_.hidden(n));
          continue;
        }
        // Maps 1 to most onto the classes 1 to 5. Example: with most 100, n = 40 gives 1 + 199 /
        // 100 = 2, and n = 100 gives 1 + 499 / 100 = 5.
        const std::int64_t heat = 1 + (n * 5 - 1) / most;  // 1 to 5
        html_.raw("<td class=\"heat").integer(heat).raw("\" data-value=\"").integer(n).raw("\">").grouped(n);
        html_.raw("</td>");
      }
      count_cell(html_, d_.cmg[cmg], shown_.hidden(d_.cmg[cmg]));
      html_.raw("</tr>");
    }
    html_.raw("</tbody></table></div>");
  }

  void distributions() {
    section("scores", "Scores and ages");
    constexpr std::string_view kScoringNames[kScorings] = {"weighted", "section GG"};
    constexpr std::string_view kScoringIds[kScorings] = {"weighted", "gg"};
    for (std::size_t s = 0; s < kScorings; ++s) {
      bool any = false;
      // RICs are numbered from 1 here. A scoring with no stays in any RIC gets no heading, grid or
      // table.
      for (std::size_t r = 1; r <= kRicCount; ++r) any = any || d_.motor_ric[s][r] != 0;
      if (!any) continue;
      html_.raw("<h3>Motor score by RIC, ").text(kScoringNames[s]).raw(" scoring, in bins of 5 points</h3>");
      html_.raw("<div class=\"grid\">");
      for (std::size_t r = 1; r <= kRicCount; ++r) {
        if (d_.motor_ric[s][r] == 0) continue;
        char heading[kLabelSize];
        html_.raw("<div><h3>").text(ric_label(r, heading)).raw(": ");
        inline_count(d_.motor_ric[s][r]);
        html_.raw(" stays</h3>");
        // Captures s and r by value, so each lambda stays tied to its own RIC and scoring.
        auto bins = list_rows<kMotorBins>(
            shown_, [&, s, r](std::size_t b) -> const std::int64_t& { return c_.motor[s][r][b]; },
            [](std::size_t b, char (&buffer)[kLabelSize]) {
              return numbered("", static_cast<int>(b) * kMotorBinWidth, 1, buffer);
            },
            true);
        char id[24];
        const std::string_view id_text = motor_id(kScoringIds[s], r, id);
        ChartText text{.id = id_text, .title = "Motor score", .about = "Columns of the stays by motor score.",
                       .row_heading = "from", .unit = "stays"};
        // Only columns here; the numbers of every RIC go into motor_table below.
        if (bins.size() > 0) column_chart(html_, text, bins);
        html_.raw("</div>");
      }
      html_.raw("</div>");
      motor_table(s, kScoringIds[s], kScoringNames[s]);
    }
    auto cognitive = list_rows<kCognitiveBins>(
        shown_, [&](std::size_t b) -> const std::int64_t& { return c_.cognitive[b]; },
        [](std::size_t b, char (&buffer)[kLabelSize]) { return numbered("", static_cast<int>(b), 1, buffer); }, true);
    ChartText cognitive_text{.id = "cognitive", .title = "Cognitive score, weighted scoring",
                             .about = "Columns of the grouped stays of the weighted scoring by cognitive score.",
                             .row_heading = "score", .unit = "stays"};
    html_.raw("<h3>Cognitive score</h3>");
    chart_and_table(cognitive_text, cognitive, true);
    auto ages = list_rows<kAgeBins>(
        shown_, [&](std::size_t b) -> const std::int64_t& { return c_.age[b]; },
        [](std::size_t b, char (&buffer)[kLabelSize]) { return numbered("", static_cast<int>(b), 1, buffer); }, true);
    ChartText age_text{.id = "ages", .title = "Age at admission",
                       .about = "Columns of the grouped stays by age at admission in years.",
                       .row_heading = "age", .unit = "stays"};
    html_.raw("<h3>Age at admission</h3>");
    chart_and_table(age_text, ages, true);
    html_.raw("<p class=\"note\">Outside the bins: motor scores ");
    // Only tells whether any motor score fell outside the bins. No total is printed; each RIC's
    // outside count appears, with its own hiding rule, in the tables.
    std::int64_t motor_outside = 0;
    for (std::size_t s = 0; s < kScorings; ++s) {
      for (std::size_t r = 1; r <= kRicCount; ++r) motor_outside += c_.motor[s][r][kMotorBins];
    }
    html_.raw(motor_outside == 0 ? "none" : "in the tables above");
    html_.raw("; cognitive scores ");
    // Index kCognitiveBins, one past the last bin, holds the scores outside the bins; likewise for
    // ages.
    inline_count(c_.cognitive[kCognitiveBins]);
    html_.raw("; ages ");
    inline_count(c_.age[kAgeBins]);
    html_.raw(".</p></section>");
  }

  // Builds "motor-<scoring>-<two-digit RIC>", e.g. "motor-gg-07". With the scorings given here,
  // this fits easily in 24 bytes.
  static std::string_view motor_id(std::string_view scoring, std::size_t ric, char (&id)[24]) {
    std::size_t length = 0;
    for (const char c : std::string_view("motor-")) id[length++] = c;
    for (const char c : scoring) id[length++] = c;
    id[length++] = '-';
    id[length++] = static_cast<char>('0' + ric / 10);
    id[length++] = static_cast<char>('0' + ric % 10);
    return {id, length};
  }

  // The motor score bins of every RIC of a scoring, a row per RIC.
  void motor_table(std::size_t s, std::string_view id, std::string_view name) {
    // One range of bins is shared by every RIC of the scoring, so that all rows have the same
    // columns: from the lowest nonzero bin of any RIC to the highest.
    int first = kMotorBins - 1, last = 0;
    for (std::size_t r = 1; r <= kRicCount; ++r) {
      for (int b = 0; b < kMotorBins; ++b) {
        if (c_.motor[s][r][static_cast<std::size_t>(b)] == 0) continue;
        first = std::min(first, b);
        last = std::max(last, b);
      }
    }
    html_.raw("<div class=\"scroll\"><table id=\"motor-").text(id).raw("-table\"><caption>Stays by RIC and motor "
                                                                        "score, ");
    html_.text(name).raw(" scoring</caption><thead><tr><th scope=\"col\">RIC</th>");
    char label[kLabelSize];
    for (int b = first; b <= last; ++b) {
      // Each column head is "from–to". Example: with a width of 5, bin 3 reads "15–20".
      html_.raw("<th scope=\"col\">").text(numbered("", b * kMotorBinWidth, 1, label)).raw("–");
      html_.integer(static_cast<std::int64_t>(b + 1) * kMotorBinWidth).raw("</th>");
    }
    html_.raw("<th scope=\"col\">outside</th><th scope=\"col\">stays</th></tr></thead><tbody>");
    for (std::size_t r = 1; r <= kRicCount; ++r) {
      if (d_.motor_ric[s][r] == 0) continue;
      html_.raw("<tr><th scope=\"row\">").text(ric_label(r, label)).raw("</th>");
      for (int b = first; b <= last; ++b) {
        const std::int64_t& n = c_.motor[s][r][static_cast<std::size_t>(b)];
        count_cell(html_, n, shown_.hidden(n));
      }
      // Slot kMotorBins of each RIC holds its scores outside the bins.
      count_cell(html_, c_.motor[s][r][kMotorBins], shown_.hidden(c_.motor[s][r][kMotorBins]));
      count_cell(html_, d_.motor_ric[s][r], shown_.hidden(d_.motor_ric[s][r]));
      html_.raw("</tr>");
    }
    html_.raw("</tbody></table></div>");
  }

  void checks() {
    section("checks", "Checks");
    html_.raw("<div class=\"cards\">");
    card("checked", c_.checked, "assessments checked");
    card("with-warnings", c_.with_warnings, "with a warning");
    card("warnings", c_.warnings, "warnings");
    html_.raw("</div>");
    // The share is written only when both of its counts are shown; otherwise it would give a
    // hidden count away.
    if (!shown_.hidden(c_.checked) && !shown_.hidden(c_.with_warnings) && c_.checked > 0) {
      html_.raw("<p class=\"note\">Share of the checked assessments with a warning: ");
      // The ratio is scaled by 100,000,000 and rounded half up by adding checked / 2 before
      // dividing. decimal() decides how it is written.
      html_.decimal((c_.with_warnings * 100'000'000 + c_.checked / 2) / c_.checked, 1).raw("%.</p>");
    }
    auto kinds = list_rows<kWarningKinds + 1>(
        shown_, [&](std::size_t k) -> const std::int64_t& { return c_.by_warning_kind[k]; },
        [](std::size_t k, char (&)[kLabelSize]) -> std::string_view {
          // The slot past the known kinds holds the warnings of any other kind.
          return k < kWarningKinds ? checks::kKinds[k] : "other";
        });
    ChartText by_kind{.id = "warning-kinds", .title = "Warnings by kind",
                      .about = "Bars of the warnings of the checked assessments, by kind.",
                      .row_heading = "kind", .unit = "warnings", .label_width = 230};
    chart_and_table(by_kind, kinds, false, c_.warnings);
    auto items = list_rows<kFieldCount + 1>(
        shown_, [&](std::size_t i) -> const std::int64_t& { return c_.by_warning_item[i]; },
        [](std::size_t i, char (&)[kLabelSize]) -> std::string_view {
          // Likewise, the slot past the known fields collects warnings about other items.
          return i < kFieldCount ? xml_field_map[i].name : "other";
        });
    ChartText by_item{.id = "warning-items", .title = "Warnings by item",
                      .about = "Bars of the warnings of the checked assessments, by the item they are about.",
                      .row_heading = "item", .unit = "warnings"};
    chart_and_table(by_item, items, false, c_.warnings);
    html_.raw("</section>");
  }

  void weights() {
    section("case-mix-index", "Case-mix index");
    const WeightSum& all = c_.weighted;
    html_.raw("<div class=\"cards\"><div class=\"card\" id=\"cmi\"><span class=\"figure\" data-value=\"");
    // Requires stays above 0, which also keeps the division below from dividing by zero.
    const bool shown = all.stays > 0 && !shown_.hidden(all.stays);
    // Rounded to ten-thousandths exactly as IndexRows does, then multiplied by 100 before being
    // handed to decimal(). The same value goes into data-value and the visible text.
    if (shown) html_.decimal((all.micro + 50 * all.stays) / (100 * all.stays) * 100, 4);
    html_.raw("\">");
    if (shown) {
      html_.decimal((all.micro + 50 * all.stays) / (100 * all.stays) * 100, 4);
    } else {
      html_.raw("—");
    }
    html_.raw("</span><span class=\"what\">case-mix index</span></div>");
    card("weighted-stays", all.stays, "stays weighed");
    card("missing-weights", c_.missing_weights, "stays without a weight");
    html_.raw("</div>");
    auto by_ric = index_rows(shown_, c_.weighted_by_ric, ric_label);
    ChartText ric_text{.id = "cmi-rics", .title = "Case-mix index by RIC",
                       .about = "Bars of the mean relative weight of the weighed stays of each RIC.",
                       .row_heading = "RIC", .unit = "case-mix index", .extra_names = {"stays weighed"},
                       .decimals = 4};
    chart_and_table(ric_text, by_ric);
    auto by_month = index_rows(shown_, c_.weighted_by_month, month_label);
    ChartText month_text{.id = "cmi-months", .title = "Case-mix index by discharge month",
                         .about = "Columns of the mean relative weight of the weighed stays of each month.",
                         .row_heading = "month", .unit = "case-mix index", .extra_names = {"stays weighed"},
                         .decimals = 4};
    chart_and_table(month_text, by_month, true);
    auto by_year = index_rows(shown_, c_.weighted_by_fiscal_year, fiscal_year_label);
    ChartText year_text{.id = "cmi-fiscal-years", .title = "Case-mix index by fiscal year",
                        .about = "Bars of the mean relative weight of the weighed stays of each fiscal year.",
                        .row_heading = "fiscal year", .unit = "case-mix index", .extra_names = {"stays weighed"},
                        .decimals = 4};
    chart_and_table(year_text, by_year);
    html_.raw("<div class=\"scroll\"><table id=\"missing-weights-table\"><caption>Stays whose CMG and tier have no "
              "weight in the weights file (not counted in the index)</caption><thead><tr><th scope=\"col\">CMG</th>"
              "<th scope=\"col\">tier</th><th scope=\"col\">stays</th></tr></thead><tbody>");
    // Only CMG and tier pairs with stays get a row; each count goes through the hiding rule.
    for (std::size_t cmg = 0; cmg < kCmgCount; ++cmg) {
      for (std::size_t t = 0; t < kTierCount; ++t) {
        const std::int64_t& n = c_.missing_weight[cmg][t];
        if (n == 0) continue;
        html_.raw("<tr><th scope=\"row\">").text(cmg_name(static_cast<int>(cmg))).raw("</th><td>");
        html_.text(kTierLetters.substr(t, 1)).raw("</td>");
        count_cell(html_, n, shown_.hidden(n));
        html_.raw("</tr>");
      }
    }
    html_.raw("</tbody></table></div></section>");
  }

  void foot() {
    html_.raw("<footer><p>Made by rehabcmg ").text(rehabcmg_version());
    html_.raw(". The summary's JSON, with every number of this page, is held in the page as data "
              "(the script element summary-json).</p></footer>");
    html_.raw("<script type=\"application/json\" id=\"summary-json\">");
    // The JSON is written straight into the remaining room of the same buffer, at html_'s current
    // position. skip() must then move html_ past those bytes before anything else is written.
    const std::size_t written = write_summary_json(accumulator_, min_cell_, html_.here(), html_.room());
    html_.skip(written);
    html_.raw("</script></body></html>\n");
  }

  // Static, so the references returned by the RIC total lambda stay valid for the writer's
  // lifetime.
  static constexpr std::int64_t kZero = 0;

  const Accumulator& accumulator_;
  ShownCounts shown_;
  const Counts& c_;
  const Derived& d_;
  std::int64_t min_cell_;
  std::string_view title_;
  HtmlText html_;
};

}  // namespace

std::size_t write_summary_html(const Accumulator& accumulator, std::int64_t min_cell, std::string_view title,
                               char* out, std::size_t size) {
  // A min_cell of 0 or less is replaced by kDefaultMinCell before any section uses it.
  return ReportWriter(accumulator, min_cell <= 0 ? kDefaultMinCell : min_cell, title, out, size).write();
}

}  // namespace rehabcmg::summary
