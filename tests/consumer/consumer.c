/*
 * A program built against an installed rehabcmg, as a user would build one:
 * it checks the release version and one grouping, and names the library file
 * it runs with, so that its test can tell the installed copy from the build's.
 *
 *   consumer EXPECTED_RELEASE_VERSION
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <rehabcmg/rehabcmg.h>

static void put(char *record, int position, const char *value) {
  memcpy(record + position - 1, value, strlen(value));
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s EXPECTED_RELEASE_VERSION\n", argv[0]);
    return 2;
  }
  int failures = 0;
  const char *version = rehabcmg_version();
  if (strcmp(version, argv[1]) != 0) {
    fprintf(stderr, "release version %s, expected %s\n", version, argv[1]);
    ++failures;
  }

  /* Discharged 2019-11-15, impairment group 01.1, every Section GG item 04,
   * H0350 2, H0400 1 (motor score 70), diagnosis J38.01 (tier B): B0102. */
  static const int section_gg[16] = {1462, 1468, 1474, 1480, 1486, 1492, 1498, 1510,
                                     1516, 1522, 1528, 1534, 1548, 1554, 1560, 1572};
  char record[REHABCMG_RECORD_LENGTH + 1];
  memset(record, ' ', REHABCMG_RECORD_LENGTH);
  record[REHABCMG_RECORD_LENGTH] = '\0';
  put(record, 1, "IRF-PAI");
  put(record, 11, "1");
  put(record, 657, "19500302");
  put(record, 688, "20191101");
  put(record, 720, "  01.1");
  put(record, 754, "J38.01^^");
  put(record, 996, "20191115");
  for (int i = 0; i < 16; ++i) put(record, section_gg[i], "04");
  put(record, 1614, "2");
  put(record, 1615, "1");

  char result[REHABCMG_RESULT_SIZE], motor_score[REHABCMG_MOTOR_SCORE_SIZE];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE], library_version[REHABCMG_LIBRARY_VERSION_SIZE];
  int32_t return_code, cognitive_score, age;
  int32_t code = CMG_400(record, result, &return_code, motor_score, &cognitive_score, &age,
                         grouper_version, library_version);
  if (code != REHABCMG_GROUPED || return_code != REHABCMG_GROUPED || strcmp(result, "B0102") != 0 ||
      strcmp(motor_score, "70") != 0 || age != 69 || strcmp(grouper_version, "4.00") != 0) {
    fprintf(stderr, "CMG_400 returned %d: result '%s', motor score '%s', age %d, rules '%s'\n",
            (int)code, result, motor_score, (int)age, grouper_version);
    ++failures;
  }

  Dl_info where;
  const char *file = "(unknown)";
  if (dladdr((void *)&CMG_400, &where) != 0 && where.dli_fname != NULL) file = where.dli_fname;
  printf("rehabcmg %s from %s: %s motor %s age %d\n", version, file, result, motor_score, (int)age);
  return failures == 0 ? 0 : 1;
}
