// Writes a file of realistic fixed-width records, one per line, for measuring
// the command end to end.
//
//   write_records COUNT FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/assessment_mix.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COUNT FILE\n", argv[0]);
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
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = records[i % records.size()];
    const std::string number = std::to_string(i);
    line.replace(20, number.size(), number);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
