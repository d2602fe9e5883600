// The working copies of the 66 fields that the grouper reads, each as wide as
// its field plus a NUL, exactly as found in the record (blanks included).
#pragma once

#include "src/grouper/record.h"

namespace rehabcmg {

inline constexpr int kDiagnosisFields = 25;      // R24A to R24Y
inline constexpr int kWeightedMotorItems = 12;   // R39AA to R39MA
inline constexpr int kCognitiveItems = 5;        // R39NA to R39RA
inline constexpr int kSectionGgItems = 16;       // GG0130A1 to GG0170M1

struct Assessment {
  char ASMT_SYS_CD[11];
  char TRANS_TYPE_CD[2];
  char BIRTH_DT[9];
  char ADMSN_DT[9];
  // Positions 720 to 728: one more than the R21A element fills, because the
  // impairment group code is taken from positions 722 to 728.
  char IMPRMNT_GRP_ADMSN_CD[10];
  char DSCHGR_DT[9];
  char CMRBD_COND[kDiagnosisFields][9];          // CMRBD_COND_A_CD to CMRBD_COND_Y_CD
  char motor_admission[kWeightedMotorItems][3];  // EATG_ADMSN_CD to STR_ADMSN_CD
  char cognitive_admission[kCognitiveItems][3];  // CMPRHNSN_ADMSN_CD to MEMRY_ADMSN_CD
  char section_gg[kSectionGgItems][3];           // GG0130A1 to GG0170M1
  char H0350[2];
  char H0400[2];
};

// Copies the 66 fields out of the record.
void extract_fields(RecordView record, Assessment& fields);

}  // namespace rehabcmg
