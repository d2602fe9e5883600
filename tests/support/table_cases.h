// The shared table of cases (tests/cases/table_cases.json) read into tables of
// typed columns, as every host's runner reads it: the base columns first, then
// the case's own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::testing {

// The outputs one row of a case is expected to give, read from the case's "rows" entries.
struct CaseRow {
  int return_code;
  std::string result, motor_score, message;
};

// One column of a case, with the storage its typed description points into.
struct CaseColumn {
  // Only the vector that matches `type` gets cells; the others stay empty. "date" shares `ints32`
  // with "int32", and "timestamp" shares `ints` with "int64".
  std::string name;
  std::string type;  // as the file names it
  std::vector<std::optional<std::string>> text;  // text cells
  std::vector<std::int64_t> ints;
  std::vector<std::int32_t> ints32;
  std::vector<double> doubles;
  std::vector<std::uint8_t> bools;
  // One bit per row, set for a present cell: row 10 sets bit 2 of byte 1.
  std::vector<std::uint8_t> validity;
  // Rebuilt by each call to typed(), with a null pointer and a zero length for an absent text
  // cell.
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;

  bool is_text() const { return type == "text"; }
};

struct TableCase {
  std::string name;
  std::vector<CaseColumn> columns;
  // The row count of the case's own columns, or 1 when it has none; base columns are repeated this
  // many times.
  std::size_t rows = 0;
  std::vector<CaseRow> expected;
  std::vector<std::string> warnings;
  std::optional<std::string> error;

  // The columns as the library takes them; valid while the case lives and is
  // not moved.
  std::vector<rehabcmg_typed_column> typed();
  bool all_text() const {
    for (const CaseColumn& c : columns) {
      if (!c.is_text()) return false;
    }
    return true;
  }
};

// Days from 1970-01-01 of a "YYYY-MM-DD" date.
inline std::int64_t days_of(const std::string& date) {
  // Fields are read at fixed offsets 0, 5 and 8, so the separators are not checked. The year is
  // counted from March so that a leap day falls at the end of it. Worked example: "1970-01-01"
  // gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
  const int y0 = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2)), d = std::stoi(date.substr(8, 2));
  const int y = m <= 2 ? y0 - 1 : y0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

inline std::int64_t seconds_of(const std::string& timestamp) {
  const std::int64_t day = days_of(timestamp.substr(0, 10));
  // The time is read at offsets 11, 14 and 17 of "YYYY-MM-DD?HH:MM:SS", and the character between
  // the date and the time is not checked.
  const int h = std::stoi(timestamp.substr(11, 2)), m = std::stoi(timestamp.substr(14, 2)),
            s = std::stoi(timestamp.substr(17, 2));
  return day * 86400 + h * 3600 + m * 60 + s;
}

inline double double_of(const nlohmann::json& cell) {
  // JSON has no NaN or infinity, so the file writes these three as strings; any other string
  // throws.
  if (cell.is_string()) {
    const std::string s = cell.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Inf") return std::numeric_limits<double>::infinity();
    if (s == "-Inf") return -std::numeric_limits<double>::infinity();
    throw std::runtime_error("not a double: " + s);
  }
  return cell.get<double>();
}

inline std::vector<rehabcmg_typed_column> TableCase::typed() {
  std::vector<rehabcmg_typed_column> out;
  for (CaseColumn& c : columns) {
    // Clearing and refilling leaves the `values` of any earlier typed() result for this case
    // pointing at freed storage.
    c.pointers.clear();
    c.lengths.clear();
    for (const std::optional<std::string>& t : c.text) {
      c.pointers.push_back(t ? t->data() : nullptr);
      c.lengths.push_back(t ? t->size() : 0);
    }
    rehabcmg_typed_column t{};
    t.name = c.name.c_str();
    t.validity = c.validity.data();
    // Absent cells are marked only by clear validity bits.
    t.missing = REHABCMG_MISSING_NONE;
    if (c.type == "text") {
      t.type = REHABCMG_CELLS_TEXT;
      t.values = c.pointers.data();
      t.lengths = c.lengths.data();
    } else if (c.type == "int64") {
      t.type = REHABCMG_CELLS_INT64;
      t.data = c.ints.data();
    } else if (c.type == "int32") {
      t.type = REHABCMG_CELLS_INT32;
      t.data = c.ints32.data();
    } else if (c.type == "double") {
      t.type = REHABCMG_CELLS_DOUBLE;
      t.data = c.doubles.data();
    } else if (c.type == "date") {
      t.type = REHABCMG_CELLS_DATE32;
      t.data = c.ints32.data();
    } else if (c.type == "timestamp") {
      t.type = REHABCMG_CELLS_TIMESTAMP_NS;
      t.data = c.ints.data();
    } else if (c.type == "bool") {
      t.type = REHABCMG_CELLS_BOOL8;
      t.data = c.bools.data();
    }
    out.push_back(t);
  }
  return out;
}

inline CaseColumn column_of(const std::string& name, const std::string& type, const nlohmann::json& cells) {
  CaseColumn c;
  c.name = name;
  c.type = type;
  const std::size_t n = cells.size();
  // (n + 7) / 8 bytes hold one validity bit per cell: 9 cells take 2 bytes.
  c.validity.assign((n + 7) / 8, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const nlohmann::json& cell = cells[i];
    const bool present = !cell.is_null();
    if (present) c.validity[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    if (type == "text") {
      c.text.push_back(present ? std::optional<std::string>(cell.get<std::string>()) : std::nullopt);
    } else if (type == "int64") {
      // An absent cell still gets a 0 (or false) entry, so entry i stays the cell of row i.
      c.ints.push_back(present ? cell.get<std::int64_t>() : 0);
    } else if (type == "int32") {
      c.ints32.push_back(present ? cell.get<std::int32_t>() : 0);
    } else if (type == "double") {
      c.doubles.push_back(present ? double_of(cell) : 0.0);
    } else if (type == "date") {
      c.ints32.push_back(present ? static_cast<std::int32_t>(days_of(cell.get<std::string>())) : 0);
    } else if (type == "timestamp") {
      // The stored value is in nanoseconds, as REHABCMG_CELLS_TIMESTAMP_NS takes it.
      c.ints.push_back(present ? seconds_of(cell.get<std::string>()) * 1000000000 : 0);
    } else if (type == "bool") {
      c.bools.push_back(present && cell.get<bool>() ? 1 : 0);
    } else {
      // An unknown type throws while reading the first cell, so a column with no cells is not
      // checked.
      throw std::runtime_error("unknown column type " + type);
    }
  }
  return c;
}

inline std::vector<TableCase> load_table_cases(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  const nlohmann::json file = nlohmann::json::parse(in);
  std::vector<TableCase> cases;
  for (const nlohmann::json& json : file.at("cases")) {
    TableCase c;
    c.name = json.at("name").get<std::string>();
    std::vector<CaseColumn> own;
    for (const nlohmann::json& column : json.at("columns")) {
      own.push_back(column_of(column.at("name"), column.at("type"), column.at("cells")));
    }
    // The base columns take their row count from the first own column; own columns of other
    // lengths are not checked against it.
    c.rows = own.empty() ? 1 : json.at("columns")[0].at("cells").size();
    // Unless "base" is false, every base item becomes a text column holding its one value in every
    // row. An item is left out if "omit" names it or if the case has its own column of that name,
    // so no name appears twice.
    if (json.value("base", true)) {
      const std::vector<std::string> omit = json.value("omit", std::vector<std::string>{});
      for (const auto& [item, value] : file.at("base").items()) {
        bool skip = false;
        for (const std::string& o : omit) skip = skip || o == item;
        for (const CaseColumn& o : own) skip = skip || o.name == item;
        if (skip) continue;
        c.columns.push_back(column_of(item, "text", nlohmann::json(std::vector<std::string>(c.rows, value))));
      }
    }
    // Own columns come after the base columns, in file order.
    for (CaseColumn& column : own) c.columns.push_back(std::move(column));
    for (const nlohmann::json& row : json.value("rows", nlohmann::json::array())) {
      c.expected.push_back({row.at("return_code").get<int>(), row.at("result").get<std::string>(),
                            row.at("motor_score").get<std::string>(), row.at("message").get<std::string>()});
    }
    c.warnings = json.value("warnings", std::vector<std::string>{});
    // A case with "error" expects the library to reject the table; its "rows" are read all the
    // same and may be empty.
    if (json.contains("error")) c.error = json.at("error").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace rehabcmg::testing
