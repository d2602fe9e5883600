// Which tables can be read as text: UTF-8 (ASCII included) can, UTF-16 and
// UTF-32 cannot, and are named from a table's first bytes, so that a table
// saved in them is reported as such rather than as one whose header names no
// item. Pure and allocation-free: the messages are static.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace rehabcmg::table_input {

// How many of a table's first bytes text_encoding_problem reads; fewer are
// enough when the table is shorter.
inline constexpr std::size_t kTextEncodingSample = 64;

inline constexpr const char* kUtf16LittleEndian =
    "the table is UTF-16 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for example "
    "with iconv -f UTF-16LE -t UTF-8";
inline constexpr const char* kUtf16BigEndian =
    "the table is UTF-16 (big-endian); only UTF-8 (or ASCII) tables are read: convert it, for example with "
    "iconv -f UTF-16BE -t UTF-8";
inline constexpr const char* kUtf32LittleEndian =
    "the table is UTF-32 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for example "
    "with iconv -f UTF-32LE -t UTF-8";
inline constexpr const char* kUtf32BigEndian =
    "the table is UTF-32 (big-endian); only UTF-8 (or ASCII) tables are read: convert it, for example with "
    "iconv -f UTF-32BE -t UTF-8";

// nullptr when a table whose first bytes are `first` can be read as UTF-8;
// otherwise a static message naming its encoding and how to convert it.
//
// A byte-order mark names the encoding: FF FE 00 00 UTF-32 little-endian,
// 00 00 FE FF UTF-32 big-endian, FF FE UTF-16 little-endian, FE FF UTF-16
// big-endian; EF BB BF is UTF-8's, and such a table is read. Without a mark,
// the first kTextEncodingSample bytes are read in code units: UTF-16 and
// UTF-32 put NUL bytes beside every ASCII character (a header's item names),
// which a text in UTF-8 or a one-byte encoding such as Latin-1 does not hold.
//   - UTF-32 little-endian: at least two units of four bytes, each a code
//     point (byte 3 zero, byte 2 at most 10 hex, not all zero), at least
//     half of them in the Basic Multilingual Plane (byte 2 zero); big-endian
//     the same with the bytes the other way round.
//   - UTF-16 little-endian: at least two units of two bytes; the units whose
//     second byte is NUL (an ASCII or Latin-1 character) are at least half of
//     them and at least two, and at least four times as many as those whose
//     first byte is NUL; big-endian the same the other way round.
// A byte left over after the last whole unit is not read. A table in UTF-8
// with NUL bytes among its first bytes (padding in a cell) is not taken for
// UTF-16: it would need a NUL in one place of most units and rarely in the
// other.
constexpr const char* text_encoding_problem(std::string_view first) noexcept {
  const auto byte = [first](std::size_t i) { return static_cast<unsigned char>(first[i]); };
  const auto starts_with = [first, byte](std::initializer_list<unsigned char> mark) {
    if (first.size() < mark.size()) return false;
    std::size_t i = 0;
    for (const unsigned char b : mark) {
      if (byte(i++) != b) return false;
    }
    return true;
  };
  if (starts_with({0xef, 0xbb, 0xbf})) return nullptr;
  if (starts_with({0xff, 0xfe, 0x00, 0x00})) return kUtf32LittleEndian;
  if (starts_with({0x00, 0x00, 0xfe, 0xff})) return kUtf32BigEndian;
  if (starts_with({0xff, 0xfe})) return kUtf16LittleEndian;
  if (starts_with({0xfe, 0xff})) return kUtf16BigEndian;

  const std::size_t size = first.size() < kTextEncodingSample ? first.size() : kTextEncodingSample;

  // UTF-32: byte `high` of a unit is always zero, byte `plane` at most 0x10.
  const auto utf32 = [&](std::size_t high, std::size_t plane, std::size_t mid, std::size_t low) {
    const std::size_t units = size / 4;
    if (units < 2) return false;
    std::size_t basic = 0;
    for (std::size_t u = 0; u < units; ++u) {
      const std::size_t at = 4 * u;
      if (byte(at + high) != 0 || byte(at + plane) > 0x10) return false;
      if ((byte(at + plane) | byte(at + mid) | byte(at + low)) == 0) return false;
      if (byte(at + plane) == 0) ++basic;
    }
    return 2 * basic >= units;
  };
  if (utf32(3, 2, 1, 0)) return kUtf32LittleEndian;
  if (utf32(0, 1, 2, 3)) return kUtf32BigEndian;

  const std::size_t units = size / 2;
  if (units < 2) return nullptr;
  std::size_t nul_first = 0;   // units whose first byte is NUL
  std::size_t nul_second = 0;  // units whose second byte is NUL
  for (std::size_t u = 0; u < units; ++u) {
    if (byte(2 * u) == 0) ++nul_first;
    if (byte(2 * u + 1) == 0) ++nul_second;
  }
  const auto names = [units](std::size_t nul, std::size_t other) {
    return nul >= 2 && 2 * nul >= units && 4 * other <= nul;
  };
  if (names(nul_second, nul_first)) return kUtf16LittleEndian;
  if (names(nul_first, nul_second)) return kUtf16BigEndian;
  return nullptr;
}

}  // namespace rehabcmg::table_input
