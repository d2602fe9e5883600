/*
 * Groups XML assessment files with CMG_400_XML_FILE and prints one line of
 * results per file, in the columns of group_records, followed by the file's
 * name.
 *
 *   group_xml FILE...
 *
 * A file that cannot be read or used prints the library's own message, then a
 * line with code 99 and no results.
 */
#include <stdio.h>
#include <string.h>

#include "rehabcmg/rehabcmg.h"

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  printf("file code result motor cognitive age version library name\n");
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    char result[REHABCMG_RESULT_SIZE], motor_score[REHABCMG_MOTOR_SCORE_SIZE];
    char grouper_version[REHABCMG_GROUPER_VERSION_SIZE], library_version[REHABCMG_LIBRARY_VERSION_SIZE];
    int32_t return_code, cognitive_score, age;
    const int32_t code = CMG_400_XML_FILE(argv[i], result, &return_code, motor_score,
                                          &cognitive_score, &age, grouper_version,
                                          library_version);
    if (code == REHABCMG_UNUSABLE_XML) {
      /* Nothing was written to the outputs; the library printed why. */
      printf("%4d %4d %-6s %5s %9s %3s %-7s %-7s %s\n", i, (int)code, "", "", "", "", "", "",
             base_name(argv[i]));
      status = 1;
      continue;
    }
    printf("%4d %4d %-6s %5s %9d %3d %-7s %-7s %s\n", i, (int)return_code, result, motor_score,
           (int)cognitive_score, (int)age, grouper_version, library_version, base_name(argv[i]));
  }
  return status;
}
