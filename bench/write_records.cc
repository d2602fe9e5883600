// Writes a file of realistic fixed-width records, one per line, or the same
// assessments as a CSV table (a header naming the 66 items and a stay number,
// one row per assessment), for measuring the command end to end.
//
//   write_records [--table] COUNT FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"

namespace {

// A CSV row: the stay number, then the items' values (none holds a comma or a
// quote, so none is quoted).
std::string table_row(const std::string& stay, const rehabcmg::testing::ItemRow& values) {
  std::string row = stay;
  for (const std::string& value : values) row += "," + value;
  return row + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = argc == 4 && std::string(argv[1]) == "--table";
  if (table) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--table] COUNT FILE\n", argv[0]);
    return 2;
  }
  const std::size_t count = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  // 10,000 distinct records, repeated with a counter in positions the grouper
  // does not read, so that every line differs.
  const auto records = rehabcmg::testing::assessment_mix(10000);
  if (table) {
    std::string header = "stay";
    for (const std::string& name : rehabcmg::testing::item_names()) header += "," + name;
    header += "\n";
    std::fwrite(header.data(), 1, header.size(), out);
    std::vector<rehabcmg::testing::ItemRow> rows;
    for (const std::string& record : records) rows.push_back(rehabcmg::testing::item_row(record));
    for (std::size_t i = 0; i < count; ++i) {
      const std::string row = table_row(std::to_string(i), rows[i % rows.size()]);
      std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = records[i % records.size()];
    const std::string number = std::to_string(i);
    line.replace(20, number.size(), number);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
