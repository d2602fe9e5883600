// What each return code means, in words: the one wording that the exported
// rehabcmg_return_code_text, the command's message column and the Python
// package's messages all use.
#pragma once

#include <cstdint>

namespace rehabcmg {

constexpr const char* return_code_text(std::int32_t code) {
  switch (code) {
    case 0: return "grouped";
    case 1: return "assessment system code is not IRF-PAI";
    case 2: return "transaction type is 3";
    case 3: return "discharge date before 2010-07-01";
    case 5: return "birth date holds a blank and its year equals the admission year";
    case 6: return "admission date before birth date";
    case 7: return "age at admission above 140";
    case 9: return "impairment group not in the RIC table";
    case 99: return "XML document could not be parsed or loaded or has no ASSESSMENT element";
    default: return "unknown return code";
  }
}

}  // namespace rehabcmg
