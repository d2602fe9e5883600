/*
 * Parses the user's CSV weights text into a flat table of relative weights, each held as integer
 * millionths and indexed by key, CMG catalog number and tier. read walks the text line by line.
 * The first non-blank line is the header, whose cells fix the column of each wanted name and the
 * key kind. Each later line is split into cells, checked and stored, and any failed check returns
 * a message naming its line. A zero slot marks a weight not yet given, which is how repeats are
 * caught, and weight() must compute the same key, CMG, tier index that read stores under.
 */
#include "src/summary/weight_table.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "src/grouper/date_bands.h"
#include "src/summary/discharge_month.h"

namespace rehabcmg::summary {
namespace {

// Appended to the messages for a missing column and for an empty file, so the user sees the whole
// expected header.
constexpr std::string_view kColumnsWanted =
    "the columns are cmg, tier and relative_weight, and optionally rule_set or fiscal_year";

// Drops only spaces and tabs at either end; a carriage return or other whitespace is kept.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Lower-cases only the cell, so `name` must already be lower case: "CMG" and "Cmg" both match
// "cmg", and a length difference fails at once.
bool same_name(std::string_view cell, std::string_view name) {
  if (cell.size() != name.size()) return false;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i] >= 'A' && cell[i] <= 'Z' ? static_cast<char>(cell[i] - 'A' + 'a') : cell[i];
    if (c != name[i]) return false;
  }
  return true;
}

// The cells of one line, trimmed and unquoted; false when a quote is not closed.
bool split_cells(std::string_view line, std::vector<std::string>& cells) {
  cells.clear();
  std::string cell;
  bool quoted = false, was_quoted = false;
  // A quote opens a quoted cell only when nothing but blanks precedes it in the cell; inside, a
  // doubled quote gives one quote and commas are kept. Anything after the closing quote, up to the
  // next comma, is dropped, and a quoted cell keeps its blanks. Example: `  "a,b"x , c` gives the
  // cells `a,b` and `c`.
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && trimmed(cell).empty() && !was_quoted) {
      cell.clear();
      quoted = was_quoted = true;
    } else if (c == ',') {
      cells.emplace_back(was_quoted ? cell : std::string(trimmed(cell)));
      cell.clear();
      was_quoted = false;
    } else if (!was_quoted) {
      cell += c;
    }
  }
  // An unclosed quote fails the whole line instead of yielding a partial cell; read reports it
  // with the line number.
  if (quoted) return false;
  cells.emplace_back(was_quoted ? cell : std::string(trimmed(cell)));
  return true;
}

// A cell shown in a message: quoted, at most 40 bytes.
std::string shown(std::string_view cell) {
  std::string text = "\"";
  // Bytes outside printable ASCII, quotes and backslashes become \xNN, so a message stays on one
  // readable line; the buffer of 5 holds the four characters and the terminator.
  for (unsigned char c : cell.substr(0, 40)) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + (cell.size() > 40 ? "...\"" : "\"");
}

// A number in words (std::to_string would export the standard library's
// table of digits from the library).
std::string decimal_text(long long n) {
  // 24 bytes hold any long long in decimal with its sign and terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", n);
  return text;
}

std::string at_line(std::int32_t line, const std::string& what) {
  return "weights file line " + decimal_text(line) + ": " + what;
}

std::string rule_set_list() {
  std::string list;
  // Joins the versions of date_bands with ", " for the message about an unknown rule set.
  for (const DateBand& band : date_bands) list += (list.empty() ? "" : ", ") + std::string(band.version);
  return list;
}

}  // namespace

// Accepts only digits with at most one dot: no sign, exponent or blanks. Example: "1.2345" gives
// whole 1 and fraction 2345, padded to 234500, so 1234500; ".5" gives 500000 and "5." gives
// 5000000, while "0", "." and "" give -1.
std::int64_t decimal_millionths(std::string_view text) {
  std::int64_t whole = 0, fraction = 0;
  std::size_t i = 0, whole_digits = 0, fraction_digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++whole_digits) {
    if (whole_digits == 7) return -1;
    whole = whole * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction_digits) {
      if (fraction_digits == 6) return -1;
      fraction = fraction * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || whole_digits + fraction_digits == 0) return -1;
  for (std::size_t d = fraction_digits; d < 6; ++d) fraction *= 10;
  const std::int64_t micro = whole * 1000000 + fraction;
  // The 7-digit cap keeps the product within int64; the range check then rejects zero and anything
  // above 1,000,000.000000, so a stored weight is never 0.
  return micro > 0 && micro <= 1000000000000 ? micro : -1;
}

// The number of key slots, the table's outer dimension; without a key column there is one.
int WeightTable::key_count() const {
  switch (key_) {
    case WeightKey::rule_set: return kRuleSetCount;
    case WeightKey::fiscal_year: return kFiscalYearCount;
    default: return 1;
  }
}

std::string WeightTable::read(std::string_view text) {
  // A leading UTF-8 byte-order mark would otherwise stick to the first header name and stop it
  // matching.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string> cells;
  int cmg_column = -1, tier_column = -1, weight_column = -1, key_column = -1;
  bool header_read = false;
  std::size_t needed = 0;
  std::int32_t line_number = 0;
  rows_ = rows_unused_ = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no newline is left, the rest of the text is the last line and the loop ends after it.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    // Strips the CR of a CRLF ending; trimmed would not, and the last cell would keep it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped but still counted, so reported line numbers match the file.
    if (trimmed(line).empty()) continue;
    if (!split_cells(line, cells)) return at_line(line_number, "a quoted cell is not closed on its line");
    if (!header_read) {
      header_read = true;
      // rule_set and fiscal_year share key_column, so naming both, or either twice, trips the
      // repeat check. Only trimmed, case-folded exact names count; other columns are ignored.
      std::array<std::pair<std::string_view, int*>, 5> names = {{{"cmg", &cmg_column},
                                                                {"tier", &tier_column},
                                                                {"relative_weight", &weight_column},
                                                                {"rule_set", &key_column},
                                                                {"fiscal_year", &key_column}}};
      for (std::size_t c = 0; c < cells.size(); ++c) {
        for (std::size_t n = 0; n < names.size(); ++n) {
          if (!same_name(cells[c], names[n].first)) continue;
          if (*names[n].second >= 0) {
            return at_line(line_number, n >= 3 ? "both rule_set and fiscal_year are named, or one twice; give one key "
                                                  "column or none"
                                                : "the column " + std::string(names[n].first) + " is named twice");
          }
          *names[n].second = static_cast<int>(c);
          if (n == 3) key_ = WeightKey::rule_set;
          if (n == 4) key_ = WeightKey::fiscal_year;
        }
      }
      for (const auto& [name, column] : {std::pair{"cmg", cmg_column}, {"tier", tier_column},
                                         {"relative_weight", weight_column}}) {
        if (column < 0) {
          return at_line(line_number, "no column is named " + std::string(name) + "; " + std::string(kColumnsWanted));
        }
      }
      // needed is the highest used column plus one; key_column stays -1 without a key and adds 0.
      // A shorter row is rejected before any cell is indexed.
      for (int column : {cmg_column, tier_column, weight_column, key_column}) {
        needed = std::max(needed, static_cast<std::size_t>(column + 1));
      }
      // Zero marks an empty slot; decimal_millionths never returns 0 for a valid weight, so a
      // nonzero slot means this CMG and tier were already given under this key.
      micro_.assign(static_cast<std::size_t>(key_count()) * kCmgCount * kTierCount, 0);
      line_.assign(micro_.size(), 0);
      continue;
    }
    if (cells.size() < needed) {
      std::string what = decimal_text(static_cast<long long>(cells.size()));
      what += " cells, fewer than the ";
      what += decimal_text(static_cast<long long>(needed));
      what += " the header's columns need";
      return at_line(line_number, what);
    }
    const std::string& cmg = cells[static_cast<std::size_t>(cmg_column)];
    const std::string& tier = cells[static_cast<std::size_t>(tier_column)];
    const std::string& weight = cells[static_cast<std::size_t>(weight_column)];
    if (cmg.size() != 4 || cmg.find_first_not_of("0123456789") != std::string::npos) {
      return at_line(line_number, "CMG " + shown(cmg) +
                                      " is not four digits, e.g. 0101 (a spreadsheet may have dropped a leading zero)");
    }
    if (tier.size() != 1 || tier_index(tier[0]) < 0) {
      return at_line(line_number, "tier " + shown(tier) + " is not one of A, B, C, D");
    }
    const std::int64_t micro = decimal_millionths(weight);
    if (micro < 0) {
      return at_line(line_number, "relative weight " + shown(weight) +
                                      " is not a decimal number above 0 with at most 6 decimals, e.g. 1.2345");
    }
    int key = 0;
    if (key_ == WeightKey::rule_set) {
      const std::string& version = cells[static_cast<std::size_t>(key_column)];
      key = -1;
      // Compared exactly with each date band's version; the last match wins.
      for (int i = 0; i < kRuleSetCount; ++i) {
        if (date_bands[i].version == version) key = i;
      }
      if (key < 0) {
        return at_line(line_number, "rule set " + shown(version) + " is none of the library's (" + rule_set_list() + ")");
      }
    } else if (key_ == WeightKey::fiscal_year) {
      const std::string& year = cells[static_cast<std::size_t>(key_column)];
      // Only four digits are parsed, so from_chars cannot overflow. The key is the year's offset
      // from kFirstFiscalYear, e.g. kFirstFiscalYear + 1 gives 1, and any offset outside 0 to
      // kFiscalYearCount - 1 is refused.
      const bool digits = year.size() == 4 && year.find_first_not_of("0123456789") == std::string::npos;
      int number = 0;
      if (digits) std::from_chars(year.data(), year.data() + year.size(), number);
      key = digits ? number - kFirstFiscalYear : -1;
      if (key < 0 || key >= kFiscalYearCount) {
        return at_line(line_number, "fiscal year " + shown(year) + " is not a year from " +
                                        decimal_text(kFirstFiscalYear) + " to " +
                                        decimal_text(kFirstFiscalYear + kFiscalYearCount - 1));
      }
    }
    // Counts every row that passes the checks, including those whose CMG cmg_index does not know;
    // those go to rows_unused_ and are not stored.
    ++rows_;
    const int index = cmg_index(cmg);
    if (index < 0) {
      ++rows_unused_;
      continue;
    }
    // The layout weight() reads: key 1, CMG index 2, tier index 3 gives (1 × kCmgCount + 2) ×
    // kTierCount + 3.
    const std::size_t at =
        (static_cast<std::size_t>(key) * kCmgCount + static_cast<std::size_t>(index)) * kTierCount +
        static_cast<std::size_t>(tier_index(tier[0]));
    if (micro_[at] != 0) {
      const std::string under = key_ == WeightKey::rule_set      ? " of rule set " + std::string(date_bands[key].version)
                                : key_ == WeightKey::fiscal_year ? " of fiscal year " + decimal_text(kFirstFiscalYear + key)
                                                                 : "";
      std::string what = "CMG ";
      what += cmg;
      what += " tier ";
      what += tier;
      what += under;
      what += " is given a weight again (first on line ";
      // line_ holds the line of the first weight for this slot, so the message points back to it.
      what += decimal_text(line_[at]);
      what += ")";
      return at_line(line_number, what);
    }
    micro_[at] = micro;
    line_[at] = line_number;
  }
  // No non-blank line at all leaves the header unread; a header alone leaves rows_ at 0. An empty
  // string means success.
  if (!header_read) return "the weights file is empty; " + std::string(kColumnsWanted);
  if (rows_ == 0) return "the weights file has a header but no rows of weights";
  return "";
}

}  // namespace rehabcmg::summary
