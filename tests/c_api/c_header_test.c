/*
 * The public header in a strict C11 program: records and output buffers sized
 * with its macros, return codes compared and switched on as its enumerators,
 * and the library living up to them: the last position of a record is the last
 * read, and the longest texts fill the buffers of the documented sizes exactly.
 * Prints each check that fails and exits with 1 if any did.
 */
#include <stdio.h>
#include <string.h>

#include "rehabcmg/rehabcmg.h"

static int failures = 0;

#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static const char *code_name(enum rehabcmg_return_code code) {
  switch (code) {
    case REHABCMG_GROUPED: return "REHABCMG_GROUPED";
    case REHABCMG_NOT_IRF_PAI: return "REHABCMG_NOT_IRF_PAI";
    case REHABCMG_TRANSACTION_TYPE_3: return "REHABCMG_TRANSACTION_TYPE_3";
    case REHABCMG_DISCHARGE_TOO_EARLY: return "REHABCMG_DISCHARGE_TOO_EARLY";
    case REHABCMG_BIRTH_YEAR_UNCERTAIN: return "REHABCMG_BIRTH_YEAR_UNCERTAIN";
    case REHABCMG_ADMISSION_BEFORE_BIRTH: return "REHABCMG_ADMISSION_BEFORE_BIRTH";
    case REHABCMG_AGE_ABOVE_140: return "REHABCMG_AGE_ABOVE_140";
    case REHABCMG_IMPAIRMENT_GROUP_UNKNOWN: return "REHABCMG_IMPAIRMENT_GROUP_UNKNOWN";
    case REHABCMG_UNUSABLE_XML: return "REHABCMG_UNUSABLE_XML";
  }
  return "no return code";
}

/* A record of REHABCMG_RECORD_LENGTH positions and its NUL. */
typedef struct {
  char text[REHABCMG_RECORD_LENGTH + 1];
} record_t;

static void put(record_t *record, int position, const char *value) {
  memcpy(record->text + position - 1, value, strlen(value));
}

/* An assessment that passes screening, discharged on `discharge`, impairment
 * group 01.1, every score item blank. */
static record_t screened_record(const char *discharge) {
  record_t record;
  memset(record.text, ' ', REHABCMG_RECORD_LENGTH);
  record.text[REHABCMG_RECORD_LENGTH] = '\0';
  put(&record, 1, "IRF-PAI");
  put(&record, 11, "1");
  put(&record, 657, "19500302");
  put(&record, 688, "20150601");
  put(&record, 996, discharge);
  put(&record, 720, "  01.1");
  return record;
}

typedef struct {
  enum rehabcmg_return_code code;
  char result[REHABCMG_RESULT_SIZE];
  char motor_score[REHABCMG_MOTOR_SCORE_SIZE];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE];
  char library_version[REHABCMG_LIBRARY_VERSION_SIZE];
  int32_t return_code, cognitive_score, age;
} outputs_t;

static outputs_t group(const char *record) {
  outputs_t out;
  memset(&out, '#', sizeof out);
  out.code = (enum rehabcmg_return_code)CMG_400(record, out.result, &out.return_code, out.motor_score,
                                                &out.cognitive_score, &out.age, out.grouper_version,
                                                out.library_version);
  return out;
}

int main(void) {
  /* Grouped in the Section GG era: every text fills its buffer but the motor
   * score, whose longest texts come from the weighted era. */
  const record_t grouped = screened_record("20191115");
  outputs_t out = group(grouped.text);
  CHECK(out.code == REHABCMG_GROUPED && out.return_code == REHABCMG_GROUPED);
  CHECK(strlen(out.result) == REHABCMG_RESULT_SIZE - 1);
  CHECK(strcmp(out.motor_score, "25") == 0);
  CHECK(strcmp(out.grouper_version, "4.00") == 0 && strlen(out.grouper_version) == REHABCMG_GROUPER_VERSION_SIZE - 1);
  CHECK(strcmp(out.library_version, "4.00") == 0 && strlen(out.library_version) == REHABCMG_LIBRARY_VERSION_SIZE - 1);

  /* The last position of the record (H0400, bowel continence) is read: "3"
   * there counts 1 instead of the 4 of a blank. A longer text is read no further. */
  char longer[REHABCMG_RECORD_LENGTH + 40];
  record_t last = grouped;
  put(&last, REHABCMG_RECORD_LENGTH, "3");
  CHECK(strcmp(group(last.text).motor_score, "22") == 0);
  memset(longer, '9', sizeof longer - 1);
  longer[sizeof longer - 1] = '\0';
  memcpy(longer, last.text, REHABCMG_RECORD_LENGTH);
  outputs_t from_longer = group(longer);
  CHECK(from_longer.code == REHABCMG_GROUPED && strcmp(from_longer.motor_score, "22") == 0);

  /* Records back to back at a stride of REHABCMG_RECORD_LENGTH, without NULs:
   * each is read to its own last position and no further. */
  char pair[2 * REHABCMG_RECORD_LENGTH];
  memcpy(pair, grouped.text, REHABCMG_RECORD_LENGTH);
  memcpy(pair + REHABCMG_RECORD_LENGTH, last.text, REHABCMG_RECORD_LENGTH);
  rehabcmg_result batch[2];
  CHECK(rehabcmg_group_records(pair, REHABCMG_RECORD_LENGTH, 2, batch) == 0);
  CHECK(batch[0].return_code == REHABCMG_GROUPED && strcmp(batch[0].motor_score, "25") == 0);
  CHECK(batch[1].return_code == REHABCMG_GROUPED && strcmp(batch[1].motor_score, "22") == 0);

  /* The same assessment as a table of two columns per layout, and as names and
   * values: the impairment group is the code itself, without the record's two
   * leading blanks; the other items come from no column and stay blank. */
  {
    static const char *const systems[2] = {"IRF-PAI", "IRF-PAI"};
    static const char groups[2][8] = {"01.1", "04.2211"};
    rehabcmg_column columns[2];
    memset(columns, 0, sizeof columns);
    columns[0].name = "ASMT_SYS_CD";
    columns[0].values = systems;
    columns[1].name = "R21A";
    columns[1].cells = groups[0];
    columns[1].width = sizeof groups[0];
    rehabcmg_result rows[2];
    char message[REHABCMG_MESSAGE_SIZE];
    CHECK(rehabcmg_group_table(columns, 2, 2, rows) == 0);
    CHECK(rows[0].return_code == REHABCMG_DISCHARGE_TOO_EARLY && rows[1].return_code == REHABCMG_DISCHARGE_TOO_EARLY);
    {
      static const char *const names[2] = {"ASMT_SYS_CD", "R21A"};
      static const char *const values[2] = {"IRF-PAI", "04.22111"};
      CHECK(rehabcmg_group_items(names, values, 2, rows, message, sizeof message) == REHABCMG_UNUSABLE_INPUT);
      CHECK(strncmp(message, "R21A value", 10) == 0);
    }
  }

  /* The weighted motor score at its longest, sign and decimal included. */
  static const int motor_items[12] = {882, 888, 894, 900, 906, 912, 918, 924, 930, 936, 948, 956};
  static const char *const extremes[2][2] = {{"99", "1188.0"}, {"-9", "-108.0"}};
  for (int e = 0; e < 2; ++e) {
    record_t weighted = screened_record("20150615");
    for (int i = 0; i < 12; ++i) put(&weighted, motor_items[i], extremes[e][0]);
    out = group(weighted.text);
    CHECK(out.code == REHABCMG_GROUPED);
    CHECK(strcmp(out.motor_score, extremes[e][1]) == 0);
    CHECK(strlen(out.motor_score) == REHABCMG_MOTOR_SCORE_SIZE - 1);
  }

  /* One record for each screening outcome, and a document that cannot be used. */
  const struct {
    int position;
    const char *value;
    enum rehabcmg_return_code code;
  } cases[] = {
      {1, "irf-pai", REHABCMG_NOT_IRF_PAI},
      {11, "3", REHABCMG_TRANSACTION_TYPE_3},
      {996, "20100630", REHABCMG_DISCHARGE_TOO_EARLY},
      {657, "2015    ", REHABCMG_BIRTH_YEAR_UNCERTAIN},  /* the admission year */
      {657, "20150602", REHABCMG_ADMISSION_BEFORE_BIRTH},
      {657, "18740101", REHABCMG_AGE_ABOVE_140},
      {720, "  99.9", REHABCMG_IMPAIRMENT_GROUP_UNKNOWN},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    record_t record = screened_record("20191115");
    put(&record, cases[c].position, cases[c].value);
    out = group(record.text);
    if (out.code != cases[c].code || out.return_code != (int32_t)cases[c].code) {
      fprintf(stderr, "'%s' at %d: %s, expected %s\n", cases[c].value, cases[c].position,
              code_name(out.code), code_name(cases[c].code));
      ++failures;
    }
  }
  fflush(stdout);
  CHECK(CMG_400_XML("<ASSESSMENT>", NULL, NULL, NULL, NULL, NULL, NULL, NULL) == REHABCMG_UNUSABLE_XML);

  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("every check held\n");
  return 0;
}
