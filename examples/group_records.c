/*
 * Groups a file of fixed-width IRF-PAI records, one per line, with CMG_400 and
 * prints one line of results per record.
 *
 *   group_records FILE
 */
#include <stdio.h>
#include <string.h>

#include "rehabcmg/rehabcmg.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE *in = fopen(argv[1], "r");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  printf("line code result motor cognitive age version library\n");
  static char line[8192];
  int number = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    ++number;
    line[strcspn(line, "\r\n")] = '\0';

    char result[REHABCMG_RESULT_SIZE], motor_score[REHABCMG_MOTOR_SCORE_SIZE];
    char grouper_version[REHABCMG_GROUPER_VERSION_SIZE], library_version[REHABCMG_LIBRARY_VERSION_SIZE];
    int32_t return_code, cognitive_score, age;
    CMG_400(line, result, &return_code, motor_score, &cognitive_score, &age, grouper_version,
            library_version);
    printf("%4d %4d %-6s %5s %9d %3d %-7s %s\n", number, (int)return_code, result, motor_score,
           (int)cognitive_score, (int)age, grouper_version, library_version);
  }
  fclose(in);
  return 0;
}
