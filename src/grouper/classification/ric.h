// Impairment group to rehabilitation impairment category (RIC).
#pragma once

namespace rehabcmg::classification {

// The patient's RIC: its number 1 to 21 and its two-digit code ("01" to "21").
struct Ric {
  int number;
  char RIC_Code[3];
};

// Takes the impairment group code from the field's 3rd to 9th characters
// (record positions 722 to 728) with every blank removed and looks it up.
// Returns false when the code is not in the RIC table (return code 9).
bool find_ric(const char (&IMPRMNT_GRP_ADMSN_CD)[10], Ric& ric);

}  // namespace rehabcmg::classification
