#include "src/grouper/record.h"

#include <cstring>

#include "src/grouper/assessment.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg {

void field_get(RecordView record, char* dest, int position, int length) {
  const std::size_t start = static_cast<std::size_t>(position - 1);
  const std::size_t size = record.text.size();
  std::size_t available = start < size ? size - start : 0;
  if (available > static_cast<std::size_t>(length)) available = static_cast<std::size_t>(length);
  if (available > 0) std::memcpy(dest, record.text.data() + start, available);
  std::memset(dest + available, ' ', static_cast<std::size_t>(length) - available);
  dest[length] = '\0';
}

void field_put(char* record, const char* value, int position, int length) {
  std::memcpy(record + (position - 1), value, static_cast<std::size_t>(length));
}

void strip_blanks(char* code) {
  char TrimCMRBD[9];
  int kept = 0;
  for (int i = 0; i < 8 && code[i] != '\0'; ++i) {
    if (code[i] != ' ') TrimCMRBD[kept++] = code[i];
  }
  TrimCMRBD[kept] = '\0';
  std::memcpy(code, TrimCMRBD, static_cast<std::size_t>(kept) + 1);
}

namespace {

// Row numbers (1-based) of xml_field_map for the fields read in runs.
constexpr int kRowAsmtSysCd = 1;
constexpr int kRowTransTypeCd = 2;
constexpr int kRowBirthDt = 3;
constexpr int kRowAdmsnDt = 4;
constexpr int kRowImpairmentGroup = 5;
constexpr int kRowFirstDiagnosis = 6;     // R24A, then R24B to R24J
constexpr int kRowFirstMotor = 16;        // R39AA
constexpr int kRowFirstCognitive = 28;    // R39NA
constexpr int kRowDschgrDt = 33;
constexpr int kRowEleventhDiagnosis = 34;  // R24K, then R24L to R24Y
constexpr int kRowFirstSectionGg = 49;    // GG0130A1
constexpr int kRowH0350 = 65;
constexpr int kRowH0400 = 66;

static_assert(xml_field_map[kRowImpairmentGroup - 1].name == "R21A");
static_assert(xml_field_map[kRowFirstMotor - 1].name == "R39AA");
static_assert(xml_field_map[kRowFirstCognitive - 1].name == "R39NA");
static_assert(xml_field_map[kRowDschgrDt - 1].name == "R40");
static_assert(xml_field_map[kRowEleventhDiagnosis - 1].name == "R24K");
static_assert(xml_field_map[kRowFirstSectionGg - 1].name == "GG0130A1");
static_assert(xml_field_map[kRowH0400 - 1].name == "H0400");

// Copies a field out of a record known to hold all grouped positions; the
// width is the destination's, so every copy has a constant size.
template <std::size_t N>
void get(const char* record, char (&dest)[N], int position) {
  std::memcpy(dest, record + position - 1, N - 1);
  dest[N - 1] = '\0';
}

template <std::size_t N>
void get_row(const char* record, char (&dest)[N], int row) {
  get(record, dest, xml_field_map[row - 1].position);
}

}  // namespace

void extract_fields(RecordView record, Assessment& fields) {
  // A record that ends before the last grouped position is read through a
  // blank-padded copy, so that the copies below never reach past its end.
  char padded[kGroupedLength + 1];
  const char* text = record.text.data();
  if (record.text.size() < static_cast<std::size_t>(kGroupedLength)) {
    field_get(record, padded, 1, kGroupedLength);
    text = padded;
  }
  get_row(text, fields.ASMT_SYS_CD, kRowAsmtSysCd);
  get_row(text, fields.TRANS_TYPE_CD, kRowTransTypeCd);
  get_row(text, fields.BIRTH_DT, kRowBirthDt);
  get_row(text, fields.ADMSN_DT, kRowAdmsnDt);
  get_row(text, fields.IMPRMNT_GRP_ADMSN_CD, kRowImpairmentGroup);  // 9 positions: 720 to 728
  for (int i = 0; i < 10; ++i) get_row(text, fields.CMRBD_COND[i], kRowFirstDiagnosis + i);
  for (int i = 0; i < kWeightedMotorItems; ++i) get_row(text, fields.motor_admission[i], kRowFirstMotor + i);
  for (int i = 0; i < kCognitiveItems; ++i) get_row(text, fields.cognitive_admission[i], kRowFirstCognitive + i);
  get_row(text, fields.DSCHGR_DT, kRowDschgrDt);
  for (int i = 0; i < 15; ++i) get_row(text, fields.CMRBD_COND[10 + i], kRowEleventhDiagnosis + i);
  for (int i = 0; i < kSectionGgItems; ++i) get_row(text, fields.section_gg[i], kRowFirstSectionGg + i);
  get_row(text, fields.H0350, kRowH0350);
  get_row(text, fields.H0400, kRowH0400);
}

}  // namespace rehabcmg
