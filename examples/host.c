/*
 * A host that loads librehabcmg at run time, as a host program that does not
 * link against it would: dlopen, then dlsym of the three grouping functions by
 * name. Groups the first record of a record file, an XML text held in this
 * program, and an XML file, and prints the outputs of each call.
 *
 *   host [LIBRARY [RECORDS [XML_FILE]]]
 *
 * LIBRARY defaults to "librehabcmg.so.0" (found by the dynamic loader: its
 * cache, the default folders and LD_LIBRARY_PATH), RECORDS to
 * "examples/assessments.txt" and XML_FILE to "examples/assessment.xml".
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The signature shared by CMG_400, CMG_400_XML and CMG_400_XML_FILE. */
typedef int32_t (*grouping_function)(const char *input, char *result, int32_t *return_code,
                                     char *motor_score, int32_t *cognitive_score, int32_t *age,
                                     char *grouper_version, char *library_version);

/* An assessment discharged on 2019-11-15: impairment group 01.1 (RIC 01), every
 * Section GG item 04, H0350 2 and H0400 1 (motor score 70), diagnosis J38.01. */
static const char xml_text[] =
    "<ASSESSMENT>"
    "<ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><TRANS_TYPE_CD>1</TRANS_TYPE_CD>"
    "<R6>19500302</R6><R12>20191101</R12><R40>20191115</R40>"
    "<R21A>  01.1</R21A><R24A>J38.01^^</R24A>"
    "<GG0130A1>04</GG0130A1><GG0130B1>04</GG0130B1><GG0130C1>04</GG0130C1>"
    "<GG0130E1>04</GG0130E1><GG0130F1>04</GG0130F1><GG0130G1>04</GG0130G1>"
    "<GG0130H1>04</GG0130H1><GG0170B1>04</GG0170B1><GG0170C1>04</GG0170C1>"
    "<GG0170D1>04</GG0170D1><GG0170E1>04</GG0170E1><GG0170F1>04</GG0170F1>"
    "<GG0170I1>04</GG0170I1><GG0170J1>04</GG0170J1><GG0170K1>04</GG0170K1>"
    "<GG0170M1>04</GG0170M1><H0350>2</H0350><H0400>1</H0400>"
    "</ASSESSMENT>";

static int call_and_print(const char *label, grouping_function function, const char *input) {
  /* Buffers of the documented minimum sizes. */
  char result[6] = "", motor_score[7] = "", grouper_version[5] = "", library_version[5] = "";
  int32_t return_code = -1, cognitive_score = -1, age = -1;
  int32_t code = function(input, result, &return_code, motor_score, &cognitive_score, &age,
                          grouper_version, library_version);
  if (code == 99) {
    printf("%-16s returned 99: the document could not be parsed or loaded\n", label);
    return 1;
  }
  printf("%-16s returned %d: result %s, motor score %s, cognitive score %d, age %d, "
         "rules %s, library %s\n",
         label, (int)code, result, motor_score, (int)cognitive_score, (int)age, grouper_version,
         library_version);
  return code != return_code;
}

static int first_line(const char *path, char *line, size_t size) {
  FILE *in = fopen(path, "r");
  if (in == NULL) {
    perror(path);
    return 0;
  }
  int ok = fgets(line, (int)size, in) != NULL;
  fclose(in);
  if (!ok) {
    fprintf(stderr, "%s: no record\n", path);
    return 0;
  }
  line[strcspn(line, "\r\n")] = '\0';
  return 1;
}

int main(int argc, char **argv) {
  const char *library_path = argc > 1 ? argv[1] : "librehabcmg.so.0";
  const char *records_path = argc > 2 ? argv[2] : "examples/assessments.txt";
  const char *xml_path = argc > 3 ? argv[3] : "examples/assessment.xml";

  void *library = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", library_path, dlerror());
    return 2;
  }
  static const char *const names[3] = {"CMG_400", "CMG_400_XML", "CMG_400_XML_FILE"};
  grouping_function functions[3];
  for (int i = 0; i < 3; ++i) {
    /* POSIX allows converting the object pointer dlsym returns to a function pointer. */
    void *symbol = dlsym(library, names[i]);
    if (symbol == NULL) {
      fprintf(stderr, "%s does not export %s: %s\n", library_path, names[i], dlerror());
      dlclose(library);
      return 2;
    }
    memcpy(&functions[i], &symbol, sizeof symbol);
  }
  printf("loaded %s\n", library_path);

  static char record[8192];
  int failures = 0;
  if (first_line(records_path, record, sizeof record)) {
    failures += call_and_print("CMG_400", functions[0], record);
  } else {
    ++failures;
  }
  failures += call_and_print("CMG_400_XML", functions[1], xml_text);
  failures += call_and_print("CMG_400_XML_FILE", functions[2], xml_path);

  dlclose(library);
  return failures == 0 ? 0 : 1;
}
