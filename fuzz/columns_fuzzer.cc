// The C table functions on tables laid out by the input: every cell layout
// (pointers with lengths, NUL-terminated pointers, fixed-width cells with a
// stride), every typed cell type with its missing markers, validity bitmaps
// and strides, against a plain reading of the same cells.
//
// Each row must group as CMG_400 groups the record holding the row's values,
// each placed left-aligned where the library's item list says a value goes,
// when the plain reading finds every cell usable; and must be a 99 with a
// message otherwise. The whole-table, row, explain and check functions must
// agree on every row.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/grouping_properties.h"

using namespace rehabcmg::fuzz;

namespace {

// Reads the input as a stream of choices; zeros once it runs out.
struct Choices {
  const std::uint8_t* data;
  std::size_t size;
  // Hands out the next byte and shrinks size; once the input is used up it keeps returning 0, so
  // every later choice still gets made and falls to its first option.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Packs n bytes with the first one read highest: the bytes 0x01, 0x02 give 0x0102. fill asks for
  // 1, 4 or 8.
  std::uint64_t bytes(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
  // The length is one byte modulo max + 1, so text(12) gives 0 to 12 characters, and each may be
  // any byte, NUL included.
  std::string text(std::size_t max) {
    const std::size_t n = byte() % (max + 1);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byte()));
    return s;
  }
};

// Values that mean something to the grouper, so that rows often group.
constexpr const char* kWords[] = {"IRF-PAI", "1", "19500302", "20191101", "20191115", "20091231", "20141001",
                                  "01.1", "04.2211", "J38.01^^", "I10", "4380", "04", "06", "88", "2", " 1 ",
                                  "\t3", "", "0", "-1", "20190931"};

// One generated column, and the storage that the rehabcmg_typed_column built from it points into.
// Its vectors must not change once those pointers are taken.
struct Column {
  std::string name;
  int item;  // index in the library's items
  std::int32_t type;
  // One of three choices from fill. plain compares it with REHABCMG_MISSING_R and
  // REHABCMG_MISSING_NAN; under any other choice only the bitmap makes a cell missing.
  std::int32_t missing;
  std::size_t stride;  // bytes per row for typed and fixed-width cells
  int text_layout;     // 0 pointers and lengths, 1 NUL-terminated, 2 fixed width
  // The bytes read per fixed-width cell, 0 to 11; the stride adds 0 to 3 bytes of NUL padding
  // after it.
  std::size_t width;
  std::vector<std::string> text;   // text cells (and decimal text)
  std::vector<char> data;          // typed or fixed-width cells
  // The c_str of each text cell, filled in once every column is built. The lengths are handed over
  // only for layout 0.
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;
  // One bit per row, least significant bit first. An empty bitmap means every row is present.
  std::vector<std::uint8_t> validity;
};

bool valid(const Column& c, std::size_t row) {
  // Reads bit row % 8 of byte row / 8: row 10 reads bit 2 of byte 1.
  return c.validity.empty() || ((c.validity[row / 8] >> (row % 8)) & 1) != 0;
}

template <typename T>
T at(const Column& c, std::size_t row) {
  T v;
  // memcpy needs no alignment for T, which matters because the cells sit in a char buffer at
  // strides such as 9 or 12.
  std::memcpy(&v, c.data.data() + row * c.stride, sizeof v);
  return v;
}

// Only spaces and tabs are stripped, and only at the ends: " 1 " becomes "1", "\t3" becomes "3",
// and a blank cell becomes "".
std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

// The plain reading of one cell: the item's text, or nothing for an unusable
// cell. A missing cell is "".
std::optional<std::string> plain_text_of(std::string_view cell) {
  // A NUL is accepted only as trailing padding: "04\0\0" reads as "04", but "0\04" is unusable.
  const std::size_t nul = cell.find('\0');
  if (nul != std::string_view::npos) {
    for (std::size_t i = nul; i < cell.size(); ++i) {
      if (cell[i] != '\0') return std::nullopt;
    }
    cell = cell.substr(0, nul);
  }
  return trimmed(cell);
}

// Counts days from 1970-01-01. civil(18215) walks 49 years to 2019 with 318 days left, then ten
// months with 14 left, giving "20191115". civil(-1) first steps back to 1969 with 364 left, giving
// "19691231".
std::string civil(std::int64_t days) {
  // Walks whole years from 1970: slow, and plainly right.
  std::int64_t year = 1970;
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  while (days < 0) days += leap(--year) ? 366 : 365;
  while (days >= (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
  // February's length follows the year the walk ended in.
  const int months[] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (days >= months[month]) days -= months[month++];
  char text[40];
  std::snprintf(text, sizeof text, "%04lld%02d%02lld", static_cast<long long>(year), month + 1,
                static_cast<long long>(days + 1));
  return text;
}

std::optional<std::string> plain_date(std::int64_t days, const rehabcmg_item& item) {
  // A day count outside these bounds, or any item that is not a date, is unusable.
  if (days < -719162 || days > 2932896 || item.kind != REHABCMG_ITEM_DATE) return std::nullopt;
  return civil(days);
}

bool code_item(const rehabcmg_item& item) {
  // The plain reading takes numeric cells for neither of these items, so a present numeric cell
  // there makes the row unusable.
  return item.kind == REHABCMG_ITEM_IMPAIRMENT_GROUP || item.kind == REHABCMG_ITEM_DIAGNOSIS_CODE;
}

std::optional<std::string> plain_whole(long double v, const rehabcmg_item& item) {
  // Only a finite whole value prints as digits: 3.0 gives "3" and -0.0 gives "0", while 1.5,
  // infinity and NaN are unusable.
  if (code_item(item) || !std::isfinite(v) || v != std::trunc(v)) return std::nullopt;
  if (std::fabs(v) >= 1e17L) return std::nullopt;  // longer than any item either way
  return std::to_string(static_cast<long long>(v));
}

// The plain reading of the cell of `row`; "" when missing.
std::optional<std::string> plain(const Column& c, std::size_t row, const rehabcmg_item& item) {
  // A cleared bitmap bit makes the cell missing, read as "", whatever its bytes hold.
  if (!valid(c, row)) return std::string();
  const bool r = c.missing == REHABCMG_MISSING_R, nan = c.missing == REHABCMG_MISSING_NAN;
  auto r_na = [](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Only a NaN whose low 32 bits are 1954 counts as R's NA. Any other NaN under the R marker
    // reaches plain_whole and is unusable.
    return std::isnan(d) && (bits & 0xffffffffU) == 1954;
  };
  auto missing_double = [&](double d) { return (nan && std::isnan(d)) || (r && r_na(d)); };
  switch (c.type) {
    // Layout 2 reads width bytes at the row's stride. Layout 1 stops at the first NUL, as the
    // library gets no lengths for it. Layout 0 keeps the whole string, embedded NULs included.
    case REHABCMG_CELLS_TEXT: return plain_text_of(c.text_layout == 2 ? std::string_view(c.data.data() + row * c.stride, c.width) : c.text_layout == 1 ? std::string_view(c.text[row].c_str()) : std::string_view(c.text[row]));
    case REHABCMG_CELLS_INT32: {
      const auto v = at<std::int32_t>(c, row);
      if (r && v == std::numeric_limits<std::int32_t>::min()) return std::string();
      return plain_whole(v, item);
    }
    case REHABCMG_CELLS_INT64: {
      const auto v = at<std::int64_t>(c, row);
      if (nan && v == std::numeric_limits<std::int64_t>::min()) return std::string();
      // Any other int64 prints in full for an item that is not a code. The caller then refuses a
      // text longer than the item.
      if (code_item(item)) return std::nullopt;
      return std::to_string(v);
    }
    case REHABCMG_CELLS_DOUBLE: {
      const auto v = at<double>(c, row);
      if (missing_double(v)) return std::string();
      return plain_whole(v, item);
    }
    // A present 8-bit boolean is never read as an item's value, so it always makes the row
    // unusable.
    case REHABCMG_CELLS_BOOL8: return std::nullopt;
    case REHABCMG_CELLS_BOOL32:
      if (r && at<std::int32_t>(c, row) == std::numeric_limits<std::int32_t>::min()) return std::string();
      return std::nullopt;
    case REHABCMG_CELLS_DATE32: {
      const auto v = at<std::int32_t>(c, row);
      if (r && v == std::numeric_limits<std::int32_t>::min()) return std::string();
      return plain_date(v, item);
    }
    case REHABCMG_CELLS_DATE_DOUBLE: {
      const auto v = at<double>(c, row);
      if (missing_double(v)) return std::string();
      // The magnitude is bounded before the cast. floor moves a fraction back, so 18215.5 reads as
      // day 18215.
      if (!std::isfinite(v) || std::fabs(v) > 1e9) return std::nullopt;
      return plain_date(static_cast<std::int64_t>(std::floor(v)), item);
    }
    case REHABCMG_CELLS_TIMESTAMP_NS: {
      const auto v = at<std::int64_t>(c, row);
      if (nan && v == std::numeric_limits<std::int64_t>::min()) return std::string();
      const std::int64_t day = 86400LL * 1000000000LL;
      // Only an exact midnight counts. With no remainder, v / day is exact, for negative values
      // too.
      if (v % day != 0) return std::nullopt;
      return plain_date(v / day, item);
    }
    case REHABCMG_CELLS_TIMESTAMP_SECONDS: {
      const auto v = at<double>(c, row);
      if (missing_double(v)) return std::string();
      // fmod admits only whole days, so 18215 * 86400 reads as day 18215.
      if (!std::isfinite(v) || std::fabs(v) > 1e14 || std::fmod(v, 86400.0) != 0.0) return std::nullopt;
      return plain_date(static_cast<std::int64_t>(v / 86400.0), item);
    }
    // Covers an unknown type, such as the 11 that fill can draw.
    default: return std::nullopt;
  }
}

// Draws a column from the input in a fixed order: the type, the missing marker, an optional
// bitmap, then the cells row by row. The same bytes therefore always build the same table.
void fill(Column& c, Choices& in, std::size_t rows) {
  c.type = static_cast<std::int32_t>(in.byte() % 12);  // 11: a type the library does not know
  if (c.type == REHABCMG_CELLS_DECIMAL_TEXT) c.type = REHABCMG_CELLS_TEXT;  // its own tests cover it
  c.missing = static_cast<std::int32_t>(in.byte() % 3);
  // With a bitmap, each 8 rows take one input byte. Bits beyond the last row are never read.
  if (in.byte() % 3 == 0) {
    c.validity.resize((rows + 7) / 8);
    for (std::uint8_t& b : c.validity) b = in.byte();
  }
  if (c.type == REHABCMG_CELLS_TEXT) {
    c.text_layout = in.byte() % 3;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t how = in.byte();
      // Bytes below 160 pick a word from kWords, so most cells hold values the grouper knows. The
      // rest become up to 12 arbitrary bytes.
      c.text.push_back(how < 160 ? std::string(kWords[how % std::size(kWords)]) : in.text(12));
    }
    if (c.text_layout == 2) {
      c.width = in.byte() % 12;
      c.stride = c.width + in.byte() % 4;
      // The buffer is zero-filled, so a short text gets NUL padding, which plain_text_of accepts.
      // The extra byte keeps the buffer non-empty when the stride is 0.
      c.data.assign(rows * c.stride + 1, '\0');
      for (std::size_t r = 0; r < rows; ++r) {
        // A text longer than width is cut: "19500302" in a width of 4 reads as "1950".
        std::memcpy(c.data.data() + r * c.stride, c.text[r].data(), std::min(c.width, c.text[r].size()));
      }
    }
    return;
  }
  const std::size_t size = c.type == REHABCMG_CELLS_BOOL8 ? 1 : c.type == REHABCMG_CELLS_INT32 || c.type == REHABCMG_CELLS_BOOL32 || c.type == REHABCMG_CELLS_DATE32 ? 4 : 8;
  // The stride is the cell size or 8 bytes more, which leaves unused gap bytes between cells.
  c.stride = size + (in.byte() % 2) * 8;
  c.data.assign(rows * c.stride + 1, '\0');
  for (std::size_t r = 0; r < rows; ++r) {
    char* cell = c.data.data() + r * c.stride;
    const std::uint8_t how = in.byte();
    if (size == 8 && (c.type == REHABCMG_CELLS_DOUBLE || c.type == REHABCMG_CELLS_DATE_DOUBLE ||
                      c.type == REHABCMG_CELLS_TIMESTAMP_SECONDS) && how < 128) {
      // Likely numbers: small whole ones, dates, halves, NaN, R's NA.
      const double choices[] = {3.0, 4.0, 1.5, 20191115.0, 18215.0, 18215.0 * 86400, -0.0,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300};
      double d = choices[how % std::size(choices)];
      // Replaces the pick with R's NA bit pattern, whose low word is the 1954 that r_na tests.
      if (how % 13 == 12) {
        const std::uint64_t na = 0x7FF00000000007A2ULL;
        std::memcpy(&d, &na, sizeof d);
      }
      std::memcpy(cell, &d, 8);
    } else if (size == 8 && how < 160) {
      const std::int64_t choices[] = {3, 20191115, 0, -5, std::numeric_limits<std::int64_t>::min(), 18215LL * 86400 * 1000000000LL};
      std::memcpy(cell, &choices[how % std::size(choices)], 8);
    } else if (size == 4 && how < 160) {
      // -719163 is one below plain_date's lower bound, and the int32 minimum is the R missing
      // value.
      const std::int32_t choices[] = {3, 18215, 20191115, std::numeric_limits<std::int32_t>::min(), 1, -719163};
      std::memcpy(cell, &choices[how % std::size(choices)], 4);
    } else {
      const std::uint64_t raw = in.bytes(static_cast<int>(size));
      std::memcpy(cell, &raw, size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices in{data, size};
  std::size_t item_count = 0;
  const rehabcmg_item* items = rehabcmg_items(&item_count);
  // Builds 1 to 8 rows and 0 to 23 columns. Each column draws its item, so several columns may
  // name the same one.
  const std::size_t rows = 1 + in.byte() % 8;
  std::vector<Column> columns;
  const std::size_t column_count = in.byte() % 24;
  for (std::size_t i = 0; i < column_count; ++i) {
    Column c;
    c.item = in.byte() % static_cast<int>(item_count);
    c.name = items[c.item].name;
    fill(c, in, rows);
    columns.push_back(std::move(c));
  }
  std::vector<rehabcmg_typed_column> typed;
  bool repeated = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    // Two columns naming the same item make every row unusable in the plain reading.
    for (std::size_t j = 0; j < i; ++j) repeated = repeated || columns[j].item == c.item;
    for (const std::string& t : c.text) {
      // Pointers are taken only now that columns no longer grows. A short string's characters move
      // with the string, so earlier pointers could dangle.
      c.pointers.push_back(t.c_str());
      c.lengths.push_back(t.size());
    }
    rehabcmg_typed_column t{};
    t.name = c.name.c_str();
    t.type = c.type;
    t.missing = c.missing;
    // A null validity means no bitmap, which matches valid's reading of an empty vector.
    t.validity = c.validity.empty() ? nullptr : c.validity.data();
    if (c.type == REHABCMG_CELLS_TEXT && c.text_layout == 2) {
      t.cells = c.data.data();
      t.width = c.width;
      t.stride = c.stride;
    } else if (c.type == REHABCMG_CELLS_TEXT) {
      t.values = c.pointers.data();
      t.lengths = c.text_layout == 0 ? c.lengths.data() : nullptr;
    } else {
      t.data = c.data.data();
      t.stride = c.stride;
    }
    typed.push_back(t);
  }

  std::vector<rehabcmg_result> whole(rows), explained(rows), checked(rows);
  std::vector<rehabcmg_explanation> explanations(rows);
  require(rehabcmg_group_typed_table(typed.data(), typed.size(), rows, whole.data()) == 0, "group_typed_table failed");
  require(rehabcmg_explain_typed_table(typed.data(), typed.size(), rows, explained.data(), explanations.data()) == 0,
          "explain_typed_table failed");
  // Sized for the most warnings a row may give, times the rows.
  std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS * rows);
  std::size_t warning_count = 0;
  require(rehabcmg_check_typed_table(typed.data(), typed.size(), rows, 0, 0, checked.data(), warnings.data(),
                                     warnings.size(), &warning_count) == static_cast<std::int64_t>(rows),
          "check_typed_table did not check every row");

  for (std::size_t row = 0; row < rows; ++row) {
    // The plain reading: the record of the row's values, or unusable.
    bool usable = !repeated;
    // Starts as a blank record. Each usable value goes in left-aligned at its item's 1-based
    // value_position, and the rest stays blank.
    std::string record(REHABCMG_RECORD_LENGTH, ' ');
    for (const Column& c : columns) {
      const rehabcmg_item& item = items[c.item];
      const std::optional<std::string> text = plain(c, row, item);
      // An unusable cell, or a text longer than value_length (such as "20191115" for an item of
      // length 4), makes the row unusable. The loop goes on so that every cell is still read.
      if (!text || text->size() > static_cast<std::size_t>(item.value_length)) {
        usable = false;
        continue;
      }
      record.replace(static_cast<std::size_t>(item.value_position - 1), text->size(), *text);
    }
    rehabcmg_result one;
    char message[REHABCMG_MESSAGE_SIZE];
    const std::int32_t code =
        rehabcmg_group_typed_table_row(typed.data(), typed.size(), rows, row, &one, message, sizeof message);
    require(whole[row].return_code == code, "the row and the whole table differ");
    require(explained[row].return_code == code && checked[row].return_code == code,
            "explain or check differ from grouping");
    require(std::strcmp(whole[row].result, one.result) == 0 && std::strcmp(whole[row].motor_score, one.motor_score) == 0,
            "the row's outputs and the whole table's differ");
    // For an unusable row only the 99 and a non-empty message are required; the remaining checks
    // apply to usable rows only.
    if (!usable) {
      require(code == REHABCMG_UNUSABLE_INPUT, "a row the plain reading refuses was grouped");
      require(message[0] != '\0', "a 99 without a message");
      continue;
    }
    require(code != REHABCMG_UNUSABLE_INPUT, "a row the plain reading takes was refused");
    require(message[0] == '\0', "a grouped row with a message");
    rehabcmg_result want;
    // CMG_400 grouping the assembled record is the reference: the code, texts and scores must all
    // equal the single-row call.
    const std::int32_t want_code = CMG_400(record.c_str(), want.result, &want.return_code, want.motor_score,
                                           &want.cognitive_score, &want.age, want.grouper_version, want.library_version);
    require(want_code == code && std::strcmp(want.result, one.result) == 0 &&
                std::strcmp(want.motor_score, one.motor_score) == 0 && want.age == one.age &&
                want.cognitive_score == one.cognitive_score &&
                std::strcmp(want.grouper_version, one.grouper_version) == 0,
            "the row groups otherwise than the record of its values");
  }
  return 0;
}
