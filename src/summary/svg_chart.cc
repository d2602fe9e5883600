/*
 * Draws a summary's charts as inline SVG, and the tables of their numbers, into an HtmlText,
 * reading every row through ChartRows. Bar and column charts both take their scale from largest(),
 * the biggest sum of a row's shown parts, so a hidden part neither draws nor stretches the scale.
 * scaled() turns each part into a length against that scale, and the parts stack in order.
 * number() formats every value these functions write as text, whether a whole count or a decimal.
 */
#include "src/summary/svg_chart.h"

#include <algorithm>

namespace rehabcmg::summary {
namespace {

// The chart's box in the units of its viewBox; it scales to the page's width.
constexpr int kWidth = 720;
// Room after the bars for the row's total. With the default label width of 150, the bars get 720 -
// 150 - 90 = 480 units.
constexpr int kValueWidth = 90;
constexpr int kRowHeight = 20;
constexpr int kColumnHeight = 180;
constexpr int kAxisHeight = 24;

// Hidden parts add nothing, so this can be less than the row's total().
std::int64_t shown_total(const ChartRows& rows, std::size_t row) {
  std::int64_t sum = 0;
  for (int p = 0; p < rows.parts(); ++p) {
    if (!rows.hidden(row, p)) sum += rows.value(row, p);
  }
  return sum;
}

// Returns 0 when no row has a shown count. *at gets the first row that reaches the maximum and is
// left untouched when every total is 0.
std::int64_t largest(const ChartRows& rows, std::size_t* at = nullptr) {
  std::int64_t most = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::int64_t n = shown_total(rows, r);
    if (n > most) {
      most = n;
      if (at != nullptr) *at = r;
    }
  }
  return most;
}

// The opening of the svg, with its title and a description that says what the
// chart shows and where its largest row stands.
void open_svg(HtmlText& html, const ChartText& text, const ChartRows& rows, int height) {
  html.raw("<svg class=\"chart\" viewBox=\"0 0 ").integer(kWidth).raw(" ").integer(height);
  // The ids made from text.id must be unique in the page so that aria-labelledby finds this
  // chart's own title and description.
  html.raw("\" role=\"img\" aria-labelledby=\"").text(text.id).raw("-title ").text(text.id).raw("-desc\">");
  html.raw("<title id=\"").text(text.id).raw("-title\">").text(text.title).raw("</title>");
  html.raw("<desc id=\"").text(text.id).raw("-desc\">").text(text.about);
  std::size_t at = 0;
  const std::int64_t most = largest(rows, &at);
  if (most > 0) {
    char buffer[kLabelSize];
    html.raw(" The largest is ").text(rows.label(at, buffer)).raw(", with ");
    number(html, most, text.decimals);
    html.raw(" ");
    html.text(text.unit).raw(" shown.");
  } else {
    html.raw(" No count can be shown.");
  }
  html.raw(" The table under the chart gives every number.</desc>");
}

void legend(HtmlText& html, const ChartText& text, const ChartRows& rows) {
  if (rows.parts() <= 1) return;
  html.raw("<p class=\"legend\">");
  for (int p = 0; p < rows.parts(); ++p) {
    // The swatch's class partN is the class rect() gives part N, so the page's styles colour them
    // alike.
    html.raw("<span><i class=\"part").integer(p).raw("\"></i>").text(text.part_names[static_cast<std::size_t>(p)]);
    html.raw("</span> ");
  }
  html.raw("</p>");
}

// A rectangle with its tooltip.
void rect(HtmlText& html, int part, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
          std::string_view label, std::int64_t value, const ChartText& text) {
  html.raw("<rect class=\"part").integer(part).raw("\" x=\"").integer(x).raw("\" y=\"").integer(y);
  html.raw("\" width=\"").integer(w).raw("\" height=\"").integer(h).raw("\"><title>").text(label).raw(": ");
  number(html, value, text.decimals);
  html.raw(" ").text(text.unit).raw("</title></rect>");
}

// The length in the chart's units of `value` against `most` over `area`,
// at least 1 for any count above 0 so that it shows.
std::int64_t scaled(std::int64_t value, std::int64_t most, int area) {
  // The length is floored, then raised to 1. With area 480 and most 1,000, a count of 3 gives
  // 1,440 / 1,000 = 1, and 500 gives 240.
  if (value <= 0 || most <= 0) return 0;
  return std::max<std::int64_t>(1, value * area / most);
}

}  // namespace

void number(HtmlText& html, std::int64_t value, int decimals) {
  if (decimals == 0) {
    html.grouped(value);
    return;
  }
  std::int64_t micro = value;
  // Scales a value held in units of 10^-decimals up to millionths: with decimals 4, 17,284 becomes
  // 1,728,400, which decimal() writes with 4 decimals.
  for (int d = decimals; d < 6; ++d) micro *= 10;
  html.decimal(micro, decimals);
}

void count_cell(HtmlText& html, std::int64_t value, bool hidden, int decimals) {
  if (hidden) {
    html.raw("<td class=\"hidden\" data-value=\"\" title=\"not shown: a small count, or one that would give a small "
             "count away\">—</td>");
    return;
  }
  html.raw("<td data-value=\"");
  if (decimals == 0) {
    html.integer(value);
  } else {
    number(html, value, decimals);
  }
  html.raw("\">");
  number(html, value, decimals);
  html.raw("</td>");
}

void bar_chart(HtmlText& html, const ChartText& text, const ChartRows& rows) {
  const std::int64_t most = largest(rows);
  const int height = static_cast<int>(rows.size()) * kRowHeight + 8;
  const int label_width = text.label_width, bar_area = kWidth - label_width - kValueWidth;
  html.raw("<figure class=\"chart bars\">");
  legend(html, text, rows);
  open_svg(html, text, rows, height);
  char buffer[kLabelSize];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::int64_t y = 4 + static_cast<std::int64_t>(r) * kRowHeight;
    const std::string_view label = rows.label(r, buffer);
    html.raw("<text class=\"label\" x=\"").integer(label_width - 6).raw("\" y=\"").integer(y + 14).raw("\">");
    html.text(label).raw("</text>");
    // Parts run left to right from the end of the labels; a hidden or zero-length part is skipped
    // without leaving a gap, so x ends where the total's text goes.
    std::int64_t x = label_width;
    for (int p = 0; p < rows.parts(); ++p) {
      if (rows.hidden(r, p)) continue;
      const std::int64_t w = scaled(rows.value(r, p), most, bar_area);
      if (w == 0) continue;
      rect(html, p, x, y + 2, w, kRowHeight - 5, label, rows.value(r, p), text);
      x += w;
    }
    html.raw("<text class=\"value\" x=\"").integer(x + 4).raw("\" y=\"").integer(y + 14).raw("\">");
    // The text shows total(), as the table does, which may differ from the sum of the parts drawn.
    if (rows.total_hidden(r)) {
      html.raw("—");
    } else {
      number(html, rows.total(r), text.decimals);
    }
    html.raw("</text>");
  }
  html.raw("</svg></figure>");
}

void column_chart(HtmlText& html, const ChartText& text, const ChartRows& rows) {
  const std::int64_t most = largest(rows);
  const int height = kColumnHeight + kAxisHeight + 16;
  // At least 1, so the column edges below never divide by zero when there are no rows.
  const std::size_t n = std::max<std::size_t>(rows.size(), 1);
  const int left = 60, area = kWidth - left - 30;
  html.raw("<figure class=\"chart columns\">");
  legend(html, text, rows);
  open_svg(html, text, rows, height);
  // The axis: the scale's top and 0.
  html.raw("<text class=\"axis\" x=\"").integer(left - 6).raw("\" y=\"20\">");
  number(html, most, text.decimals);
  html.raw("</text>");
  html.raw("<text class=\"axis\" x=\"").integer(left - 6).raw("\" y=\"").integer(16 + kColumnHeight).raw("\">0</text>");
  html.raw("<line class=\"axis\" x1=\"").integer(left).raw("\" y1=\"").integer(16 + kColumnHeight);
  html.raw("\" x2=\"").integer(kWidth - 10).raw("\" y2=\"").integer(16 + kColumnHeight).raw("\"/>");
  char buffer[kLabelSize];
  // About eight labels along the axis, the first and the last among them.
  const std::size_t every = std::max<std::size_t>(1, (n + 7) / 8);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Integer edges at r/n and (r+1)/n of the area tile it without gaps. A column wider than 3
    // units loses 1 unit to leave a gap.
    const std::int64_t x0 = left + static_cast<std::int64_t>(r) * area / static_cast<std::int64_t>(n);
    const std::int64_t x1 = left + static_cast<std::int64_t>(r + 1) * area / static_cast<std::int64_t>(n);
    const std::string_view label = rows.label(r, buffer);
    std::int64_t top = 16 + kColumnHeight;
    for (int p = 0; p < rows.parts(); ++p) {
      if (rows.hidden(r, p)) continue;
      const std::int64_t h = scaled(rows.value(r, p), most, kColumnHeight);
      if (h == 0) continue;
      rect(html, p, x0, top - h, std::max<std::int64_t>(1, x1 - x0 - (x1 - x0 > 3 ? 1 : 0)), h, label,
           rows.value(r, p), text);
      top -= h;
    }
    if (r % every == 0 || r + 1 == rows.size()) {
      // With 26 rows, every is 4 and labels fall on rows 0, 4 and so on up to 24. The last row,
      // 25, is 1 past 24, and 1*2 < 4, so its label is dropped. With 24 rows, every is 3 and row
      // 23 is 2 past 21; 4 is not below 3, so row 23 is labelled.
      if (r + 1 == rows.size() && r % every != 0 && (r % every) * 2 < every) continue;  // too near the last label
      html.raw("<text class=\"tick\" x=\"").integer((x0 + x1) / 2).raw("\" y=\"").integer(16 + kColumnHeight + 16);
      html.raw("\">").text(label).raw("</text>");
    }
  }
  html.raw("</svg></figure>");
}

void chart_table(HtmlText& html, const ChartText& text, const ChartRows& rows, std::int64_t share_of) {
  html.raw("<div class=\"scroll\"><table id=\"").text(text.id).raw("-table\"><caption>").text(text.title);
  html.raw("</caption><thead><tr><th scope=\"col\">").text(text.row_heading).raw("</th>");
  if (rows.parts() > 1) {
    for (int p = 0; p < rows.parts(); ++p) {
      html.raw("<th scope=\"col\">").text(text.part_names[static_cast<std::size_t>(p)]).raw("</th>");
    }
  }
  html.raw("<th scope=\"col\">").text(text.unit).raw("</th>");
  for (int c = 0; c < rows.extra_columns(); ++c) {
    html.raw("<th scope=\"col\">").text(text.extra_names[static_cast<std::size_t>(c)]).raw("</th>");
  }
  if (share_of > 0) html.raw("<th scope=\"col\">share</th>");
  html.raw("</tr></thead><tbody>");
  char buffer[kLabelSize];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row with a total of 0 is left out; a hidden nonzero total still gets its row, with "—"
    // cells.
    if (rows.total(r) == 0) continue;
    html.raw("<tr><th scope=\"row\">").text(rows.label(r, buffer)).raw("</th>");
    if (rows.parts() > 1) {
      for (int p = 0; p < rows.parts(); ++p) count_cell(html, rows.value(r, p), rows.hidden(r, p), text.decimals);
    }
    count_cell(html, rows.total(r), rows.total_hidden(r), text.decimals);
    for (int c = 0; c < rows.extra_columns(); ++c) count_cell(html, rows.extra(r, c), rows.extra_hidden(r, c));
    if (share_of > 0) {
      // The quotient is the percent in millionths: 1 of 3 gives (100,000,000 + 1) / 3 =
      // 33,333,333, that is 33.333333%, written with one decimal. A hidden total hides its share
      // too.
      if (rows.total_hidden(r)) {
        html.raw("<td class=\"hidden\">—</td>");
      } else {
        // Percent with one decimal, rounded half up, from the exact counts.
        html.raw("<td>").decimal((rows.total(r) * 100'000'000 + share_of / 2) / share_of, 1).raw("%</td>");
      }
    }
    html.raw("</tr>");
  }
  html.raw("</tbody></table></div>");
}

}  // namespace rehabcmg::summary
