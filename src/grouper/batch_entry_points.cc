// The exported batch grouping function, the release version and the return
// codes in words.
#include <cstring>
#include <string_view>

#include "src/grouper/grouping.h"
#include "src/grouper/return_code_text.h"
#include "rehabcmg/rehabcmg.h"

#ifndef REHABCMG_RELEASE_VERSION
#error "the build defines REHABCMG_RELEASE_VERSION"
#endif

namespace {

template <std::size_t N, std::size_t M>
void copy_text(char (&dest)[N], const char (&src)[M]) {
  // The caller's field and the grouper's output must be the same size, so the whole array is
  // copied and a size change on either side stops the build.
  static_assert(N == M);
  std::memcpy(dest, src, N);
}

}  // namespace

extern "C" int32_t rehabcmg_group_records(const char* records, size_t stride, size_t count,
                                          rehabcmg_result* results) {
  // An empty batch succeeds even with null pointers; otherwise both must be non-null, or the call
  // returns -1 and writes nothing.
  if (count == 0) return 0;
  if (records == nullptr || results == nullptr) return -1;
  for (size_t i = 0; i < count; ++i) {
    const char* record = records + i * stride;
    // Records lie stride bytes apart, so record i starts at i * stride; it ends at its first NUL
    // within the stride, or else runs the full stride.
    const void* nul = std::memchr(record, '\0', stride);
    const size_t length = nul == nullptr ? stride : static_cast<size_t>(static_cast<const char*>(nul) - record);
    rehabcmg::GroupingOutputs out;
    rehabcmg::cmg_400(rehabcmg::RecordView{std::string_view(record, length)}, out);
    rehabcmg_result& r = results[i];
    r.return_code = out.return_code;
    r.cognitive_score = out.cognitive_score;
    r.age = out.age;
    copy_text(r.result, out.result);
    copy_text(r.motor_score, out.motor_score);
    copy_text(r.grouper_version, out.grouper_version);
    copy_text(r.library_version, out.library_version);
  }
  // The batch returns 0 whatever each record's outcome; each record reports its own in
  // return_code.
  return 0;
}

extern "C" const char* rehabcmg_version(void) { return REHABCMG_RELEASE_VERSION; }

extern "C" const char* rehabcmg_return_code_text(int32_t return_code) {
  return rehabcmg::return_code_text(return_code);
}
