/*
 * Copies each finding's texts into the caller's warning array as bounded printable text tagged
 * with the list's row, one slot per finding while slots remain. The count keeps growing past
 * capacity, so the caller can learn how many warnings there were. trim_blanks strips spaces and
 * NULs from both ends of a view without copying.
 */
#include "src/checks/warning_list.h"

namespace rehabcmg::checks {

void copy_shown(std::string_view text, char* dest, std::size_t size) {
  if (size == 0) return;
  constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kCut = "...";
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool plain = byte >= 0x20 && byte <= 0x7E;
    const std::size_t width = plain ? 1 : 4;
    // Room is kept for "..." unless this is the last byte and it fits.
    const bool last = i + 1 == text.size();
    // Example with size 8: for "abcdefghij", each byte that is not the last must leave 3 places
    // free, so "abcd" is copied; at "e", 4+1+3 passes 7 and the copy becomes "abcd...".
    if (n + width + (last ? 0 : kCut.size()) > size - 1) {
      // This only acts for a buffer too small for "..." itself: n becomes 0 and the dots are cut
      // short, so size 3 gives "..".
      if (n + kCut.size() > size - 1) n = size - 1 > kCut.size() ? size - 1 - kCut.size() : 0;
      for (std::size_t k = 0; k < kCut.size() && n < size - 1; ++k) dest[n++] = kCut[k];
      break;
    }
    if (plain) {
      dest[n++] = static_cast<char>(byte);
    } else {
      dest[n++] = '\\';
      dest[n++] = 'x';
      dest[n++] = kHex[byte >> 4];
      dest[n++] = kHex[byte & 0xF];
    }
  }
  // n never passes size - 1, so the NUL lands inside dest; an empty text gives an empty string.
  dest[n] = '\0';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

void WarningList::add(const Finding& f) {
  // Past capacity the finding is dropped but still counted, so count() can exceed capacity. A null
  // array gets capacity 0, and the list then only counts.
  if (count_ < capacity_) {
    rehabcmg_warning& w = warnings_[count_];
    w.row = row_;
    w.tier_code = f.tier_code ? 1 : 0;
    copy_shown(f.kind, w.kind, sizeof w.kind);
    copy_shown(f.item, w.item, sizeof w.item);
    copy_shown(f.value, w.value, sizeof w.value);
    copy_shown(f.read, w.read, sizeof w.read);
    copy_shown(f.intended, w.intended, sizeof w.intended);
    copy_shown(f.text, w.text, sizeof w.text);
  }
  ++count_;
}

}  // namespace rehabcmg::checks
