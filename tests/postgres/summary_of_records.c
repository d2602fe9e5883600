/*
 * The library's summary of a file of fixed-width records, one a line, made
 * through the C interface alone: each line grouped with
 * rehabcmg_group_records and counted with rehabcmg_summary_add under the
 * discharge date rehabcmg_record_discharge_date gives. scripts/postgres_test.sh compares the
 * JSON it prints with what the extension's rehabcmg_summary gives for the
 * same lines loaded into a table.
 *
 *   summary_of_records RECORDS MIN_CELL [WEIGHTS]
 *
 * prints rehabcmg_summary_json's JSON at MIN_CELL, the stays weighed with the
 * CSV file WEIGHTS when it is given.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rehabcmg/rehabcmg.h"

static char *read_file(const char *path, size_t *length) {
  FILE *file = fopen(path, "rb");
  char *text = NULL;
  long size;
  if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0 ||
      (text = malloc((size_t)size + 1)) == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) {
    fprintf(stderr, "summary_of_records: cannot read %s\n", path);
    exit(2);
  }
  fclose(file);
  *length = (size_t)size;
  return text;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: summary_of_records RECORDS MIN_CELL [WEIGHTS]\n");
    return 2;
  }
  rehabcmg_weights *weights = NULL;
  if (argc == 4) {
    size_t length;
    char *csv = read_file(argv[3], &length);
    char message[REHABCMG_MESSAGE_SIZE];
    weights = rehabcmg_weights_read(csv, length, message, sizeof message);
    free(csv);
    if (weights == NULL) {
      fprintf(stderr, "summary_of_records: %s\n", message);
      return 1;
    }
  }
  rehabcmg_summary *summary = rehabcmg_summary_new(weights);
  FILE *records = fopen(argv[1], "rb");
  if (summary == NULL || records == NULL) {
    fprintf(stderr, "summary_of_records: cannot start\n");
    return 2;
  }
  char *line = NULL;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, records)) >= 0) {
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    rehabcmg_result result;
    if (rehabcmg_group_records(line, (size_t)length, 1, &result) != 0 ||
        rehabcmg_summary_add(summary, REHABCMG_INPUT_RECORD, &result, rehabcmg_record_discharge_date(line), NULL,
                             NULL, -1) != 0) {
      fprintf(stderr, "summary_of_records: a record was refused\n");
      return 1;
    }
  }
  free(line);
  fclose(records);

  const int64_t min_cell = atoll(argv[2]);
  const int64_t size = rehabcmg_summary_json(summary, min_cell, NULL, 0);
  char *json = size < 0 ? NULL : malloc((size_t)size + 1);
  if (json == NULL) {
    fprintf(stderr, "summary_of_records: no JSON\n");
    return 1;
  }
  rehabcmg_summary_json(summary, min_cell, json, (size_t)size + 1);
  printf("%s\n", json);
  free(json);
  rehabcmg_summary_free(summary);
  rehabcmg_weights_free(weights);
  return 0;
}
