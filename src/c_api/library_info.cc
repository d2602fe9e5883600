// The exported release version and the return codes in words.
#include "rehabcmg/rehabcmg.h"
#include "src/grouper/return_code_text.h"

#ifndef REHABCMG_RELEASE_VERSION
#error "the build defines REHABCMG_RELEASE_VERSION"
#endif

extern "C" const char* rehabcmg_version(void) { return REHABCMG_RELEASE_VERSION; }

extern "C" const char* rehabcmg_return_code_text(int32_t return_code) {
  return rehabcmg::return_code_text(return_code);
}
