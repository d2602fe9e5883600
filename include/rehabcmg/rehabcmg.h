/*
 * rehabcmg: case-mix grouping of inpatient rehabilitation assessments.
 *
 * Conventions of this interface
 * -----------------------------
 * - Every function groups one IRF-PAI assessment and returns its return code.
 *   The same code is also written to *return_code, except for 99 (see below).
 * - Outputs go to caller-supplied buffers and integers. Minimum buffer sizes
 *   (named by the REHABCMG_*_SIZE macros below):
 *     result           6 bytes  tier letter + four-digit CMG, e.g. "B0102"
 *     motor_score      7 bytes  e.g. "52.3" (before 2019-10-01) or "70" (from then on)
 *     grouper_version  5 bytes  rule-set version of the discharge date, e.g. "4.00"
 *     library_version  5 bytes  always "4.00"
 *   Every text output is NUL-terminated. A NULL output pointer is never
 *   dereferenced: that output is simply not written.
 * - The library keeps no state between calls, needs no initialisation and may be
 *   called from any number of threads at once. Grouping a fixed-width record
 *   allocates no memory.
 * - Nothing is printed, except by CMG_400_XML and CMG_400_XML_FILE when a
 *   document cannot be parsed or loaded (one line on standard output, flushed
 *   before they return); rehabcmg_group_xml_text and rehabcmg_group_xml_file
 *   group the same way and hand that description back instead.
 *   Only the XML functions allocate memory (for the parsed document, freed before
 *   they return).
 *
 * Return codes (named by enum rehabcmg_return_code below)
 * ------------
 *    0  REHABCMG_GROUPED: result holds the tier letter and the CMG ("0000"
 *       when no CMG row matches the scores)
 *    1  REHABCMG_NOT_IRF_PAI: the assessment system code (positions 1-10)
 *       without blanks is not "IRF-PAI"
 *    2  REHABCMG_TRANSACTION_TYPE_3: the transaction type (position 11) is "3"
 *    3  REHABCMG_DISCHARGE_TOO_EARLY: discharge date before 2010-07-01
 *    5  REHABCMG_BIRTH_YEAR_UNCERTAIN: the birth date holds a blank and its year
 *       equals the admission year
 *    6  REHABCMG_ADMISSION_BEFORE_BIRTH: admission date before birth date
 *    7  REHABCMG_AGE_ABOVE_140: age at admission above 140
 *    9  REHABCMG_IMPAIRMENT_GROUP_UNKNOWN: impairment group not in the RIC table
 *   99  REHABCMG_UNUSABLE_XML, also named REHABCMG_UNUSABLE_INPUT: the input
 *       could not be used. For the XML functions, the document could not be
 *       parsed or has no ASSESSMENT element, or the file could not be loaded;
 *       99 is then only returned and no output is written. For the table
 *       functions, a value is longer than its item's positions or an item is
 *       given twice (see rehabcmg_column).
 *   Codes 4 and 8 never occur. Screening checks run in the order 1, 2, 3, 5, 6, 7,
 *   9; a record that fails several gets the code of the first.
 *
 * What each outcome leaves in the outputs
 * ---------------------------------------
 *   outcome   result        motor_score  cognitive_score  age          grouper_version
 *   0         tier + CMG    score text   score (*)        age          band or 4 blanks
 *   1,2,3,5,6 five blanks   " 0.0"       0                0            band or 4 blanks
 *   7         five blanks   " 0.0"       0                age (>140)   band or 4 blanks
 *   9         five blanks   " 0.0"       0                age          band or 4 blanks
 *   99        untouched     untouched    untouched        untouched    untouched
 *   (*) the cognitive score for discharges before 2019-10-01, 0 from then on.
 *   library_version is "4.00" after every call except 99; return_code holds the
 *   code, except for 99. A discharge date in no band (e.g. 20100931, not a
 *   calendar date) leaves grouper_version four blanks; so does code 3.
 */
#ifndef REHABCMG_REHABCMG_H_
#define REHABCMG_REHABCMG_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define REHABCMG_EXPORT __declspec(dllexport)
#else
#define REHABCMG_EXPORT __attribute__((visibility("default")))
#endif

/* Positions of a fixed-width record that the grouper reads (1 to 1615). */
#define REHABCMG_RECORD_LENGTH 1615

/* Size, NUL included, that holds any message of rehabcmg_group_xml_text and
 * rehabcmg_group_xml_file in full. */
#define REHABCMG_MESSAGE_SIZE 1024

/* Minimum sizes, NUL included, of the text outputs. */
#define REHABCMG_RESULT_SIZE 6
#define REHABCMG_MOTOR_SCORE_SIZE 7
#define REHABCMG_GROUPER_VERSION_SIZE 5
#define REHABCMG_LIBRARY_VERSION_SIZE 5

/*
 * The longest XML document, in bytes, that CMG_400_XML and CMG_400_XML_FILE
 * parse (4 MiB; an assessment is about 2 kB). A longer text or file is not
 * parsed: the call returns 99. Parsing takes about 30 bytes of memory per byte
 * of document, so this bounds the memory of one call (about 130 MB).
 */
#define REHABCMG_MAX_XML_BYTES 4194304

/* The return codes, as listed above. */
enum rehabcmg_return_code {
  REHABCMG_GROUPED = 0,
  REHABCMG_NOT_IRF_PAI = 1,
  REHABCMG_TRANSACTION_TYPE_3 = 2,
  REHABCMG_DISCHARGE_TOO_EARLY = 3,
  REHABCMG_BIRTH_YEAR_UNCERTAIN = 5,
  REHABCMG_ADMISSION_BEFORE_BIRTH = 6,
  REHABCMG_AGE_ABOVE_140 = 7,
  REHABCMG_IMPAIRMENT_GROUP_UNKNOWN = 9,
  REHABCMG_UNUSABLE_XML = 99,
  /* The same code under the name that fits tables as well as XML. */
  REHABCMG_UNUSABLE_INPUT = 99
};

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Groups one fixed-width IRF-PAI assessment record.
 *
 * record: the record as a NUL-terminated string; positions are counted from 1.
 *   The grouper reads 66 fields up to position 1615 and nothing after it. A
 *   record that ends (NUL byte) at or before position 1615 is read as if every
 *   position from the NUL on were blank; nothing past the NUL is read. A NULL
 *   record reads as an all-blank record (return code 1).
 *
 * Outputs are first set to their initial values: result five blanks,
 * return_code 0, cognitive_score 0, motor_score " 0.0", age 0, grouper_version
 * four blanks. They then receive what the outcome table above says.
 */
REHABCMG_EXPORT int32_t CMG_400(const char *record, char *result, int32_t *return_code,
                                char *motor_score, int32_t *cognitive_score, int32_t *age,
                                char *grouper_version, char *library_version);

/*
 * Groups one assessment given as an XML document held in a NUL-terminated string.
 *
 * The document's first top-level ASSESSMENT element holds one child element per
 * IRF-PAI item, named after it (ASMT_SYS_CD, TRANS_TYPE_CD, R6, R12, R21A,
 * R24A..R24Y, R39AA..R39RA, R40, GG0130A1.., GG0170B1.., H0350, H0400), with the
 * item's value as its text. Each text is copied as written, leading and trailing
 * blanks included, into a fixed-width record at the item's first position and
 * for the length of the text (at most 199 characters): a short text leaves the
 * rest of the field blank, a long one runs into the positions after it, and an
 * item given twice is copied twice in document order. An item's text is its
 * first child when that child is text; an item whose first child is an
 * element or a comment, or that is empty, is skipped. Unknown and nested
 * elements, attributes and comments are ignored. The record is then
 * grouped exactly as CMG_400 would group it, with the same seven outputs.
 *
 * When the text does not parse or has no ASSESSMENT element, one line is printed
 * on standard output, "Error in : <description>", the function returns 99 and no
 * output is written (return_code included). A NULL xml_text reads as "".
 *
 * Limits, checked before the text is parsed, each a 99 with its description:
 * a text longer than REHABCMG_MAX_XML_BYTES ("the document is <n> bytes long,
 * more than the limit of 4194304 bytes"); a text that starts with a UTF-16
 * byte-order mark, FF FE or FE FF ("the document is UTF-16; only UTF-8 is
 * supported"); a tag, start or end, with more than 64 attributes ("a tag has
 * more than 64 attributes, the limit for one element"; attribute-like text in
 * comments, CDATA, processing instructions, the DOCTYPE and element text does
 * not count). Memory running out while the document is parsed is a 99 too
 * ("out of memory while parsing the document"); no exception leaves the call.
 * Elements nest at most 98 deep, ASSESSMENT included (the parser's own limit).
 */
REHABCMG_EXPORT int32_t CMG_400_XML(const char *xml_text, char *result, int32_t *return_code,
                                    char *motor_score, int32_t *cognitive_score, int32_t *age,
                                    char *grouper_version, char *library_version);

/*
 * Groups one assessment given as the path of an XML file, as CMG_400_XML does
 * with its text. When the file cannot be opened or used, one line is printed on
 * standard output, "Could not load xml file <path>. Error=<description>.
 * Exiting.", the function returns 99 and no output is written. Despite the
 * wording, the process goes on. A NULL xml_path reads as "".
 *
 * The limits of CMG_400_XML hold for the file's contents. A regular file longer
 * than REHABCMG_MAX_XML_BYTES is refused before it is read; any file is read
 * to at most one byte past the limit, so a file that grows or a device without
 * end is refused ("the document is longer than the limit of 4194304 bytes").
 * A file whose first two bytes hold one NUL byte is also taken for UTF-16.
 */
REHABCMG_EXPORT int32_t CMG_400_XML_FILE(const char *xml_path, char *result,
                                         int32_t *return_code, char *motor_score,
                                         int32_t *cognitive_score, int32_t *age,
                                         char *grouper_version, char *library_version);

/*
 * The outputs of one grouping, as the batch function returns them. The fields
 * hold what CMG_400 writes into its seven outputs (texts NUL-terminated).
 */
typedef struct rehabcmg_result {
  int32_t return_code;
  int32_t cognitive_score;
  int32_t age;
  char result[REHABCMG_RESULT_SIZE];
  char motor_score[REHABCMG_MOTOR_SCORE_SIZE];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE];
  char library_version[REHABCMG_LIBRARY_VERSION_SIZE];
} rehabcmg_result;

/*
 * Groups `count` fixed-width records in one call, with the same results as
 * `count` calls of CMG_400. Record i is the `stride` bytes starting at
 * records + i * stride; it ends at its first NUL byte if it has one, and every
 * position after its end reads as blank (a stride of REHABCMG_RECORD_LENGTH or
 * more holds a whole record). results[i] receives the outputs of record i.
 *
 * Returns 0, or -1 without grouping anything when records or results is NULL
 * while count is not 0. Allocates nothing and may be called from many threads
 * at once (on different output arrays).
 */
REHABCMG_EXPORT int32_t rehabcmg_group_records(const char *records, size_t stride, size_t count,
                                               rehabcmg_result *results);

/*
 * Groups an XML document held in a NUL-terminated string exactly as CMG_400_XML
 * does, with the same return code and outputs, but prints nothing: for a host
 * that must keep its standard output (a server, an interpreter, a database).
 *
 * When the document cannot be used the function returns 99 and leaves *result
 * untouched, and `message` receives the description that CMG_400_XML prints
 * after "Error in : ". Otherwise *result receives the outputs (as
 * rehabcmg_group_records writes them) and `message` receives "". The message is
 * NUL-terminated and cut, when it does not fit in message_size bytes, before a
 * whole UTF-8 character; REHABCMG_MESSAGE_SIZE bytes hold any message. A NULL
 * result, or a NULL message or message_size 0, is not written.
 */
REHABCMG_EXPORT int32_t rehabcmg_group_xml_text(const char *xml_text, rehabcmg_result *result,
                                                char *message, size_t message_size);

/*
 * The same for an XML file, as CMG_400_XML_FILE groups it: the message of an
 * unusable file is the description CMG_400_XML_FILE prints after "Error=".
 */
REHABCMG_EXPORT int32_t rehabcmg_group_xml_file(const char *xml_path, rehabcmg_result *result,
                                                char *message, size_t message_size);

/*
 * Assessments as tables
 * ---------------------
 * A table holds one assessment per row and one IRF-PAI item per column, named
 * by the item identifier, as the XML elements are: ASMT_SYS_CD, TRANS_TYPE_CD,
 * R6, R12, R21A, R24A..R24Y, R39AA..R39RA, R40, GG0130A1..GG0170M1, H0350,
 * H0400. Names are matched exactly, case included; columns whose name is no
 * item are ignored, and an item without a column is blank.
 *
 * A value is the item's value, not a slice of the record: the blanks (spaces
 * and tabs) around it are dropped and it is placed left-aligned where the
 * grouper reads that item. For R21A that is where the impairment group code is
 * read, so a table holds "01.1" or "04.2211" (a record holds "  01.1"). A row
 * groups exactly as the fixed-width record holding its values so placed.
 *
 * A value ends at its first NUL byte. The row cannot be used, and gets return
 * code 99 with a message that names the item and shows the value, when a value
 * is longer than the positions read for its item (10 for ASMT_SYS_CD, 7 for
 * R21A, 8 for dates and codes, 2 for the scored items, 1 for the others: it is
 * neither cut nor run into the next field), when a value holds other bytes
 * after a NUL byte, or when an item is named by two columns (then every row).
 */

/*
 * One column of a table, in either of two layouts, so that arrays held by the
 * caller are handed over as they are:
 *
 * - Fixed-width cells (numpy "S" arrays, fixed-width database or file fields):
 *   `values` is NULL and the cell of row i is the `width` bytes at
 *   cells + i * stride (a stride of 0 means `width`). Padding with NUL bytes
 *   or blanks after the value is dropped.
 * - One pointer per row (R character vectors, database rows, C strings):
 *   `values[i]` is the cell of row i, NULL for an empty cell; its length is
 *   lengths[i] bytes, or, when `lengths` is NULL, it is NUL-terminated.
 *
 * A column with neither `values` nor `cells` is empty in every row; a column
 * whose `name` is NULL is ignored. The library only reads the column and keeps
 * no pointer to it after the call.
 */
typedef struct rehabcmg_column {
  const char *name;
  const char *const *values;
  const size_t *lengths;
  const char *cells;
  size_t width;
  size_t stride;
} rehabcmg_column;

/*
 * Groups a whole table of `row_count` rows in one call: results[i] receives the
 * outputs of row i (as rehabcmg_group_records writes them). A row that cannot
 * be used gets return_code 99, empty texts and zeros; its message is given by
 * rehabcmg_group_table_row. Allocates nothing and may be called from many
 * threads at once (on different output arrays).
 *
 * Returns 0, or -1 without grouping anything when columns is NULL while
 * column_count is not 0, or results is NULL while row_count is not 0.
 */
REHABCMG_EXPORT int32_t rehabcmg_group_table(const rehabcmg_column *columns, size_t column_count,
                                             size_t row_count, rehabcmg_result *results);

/*
 * Groups row `row` of the same table and returns its return code, with *result
 * filled as rehabcmg_group_table fills results[row], and `message` receiving
 * why the row cannot be used ("" when it can): e.g. "R21A value \"04.22111\"
 * is 8 bytes long; the grouper reads 7 for this item". The message is
 * NUL-terminated and cut, if it does not fit, before a whole UTF-8 character;
 * REHABCMG_MESSAGE_SIZE bytes hold any message. A NULL result, or a NULL
 * message or message_size 0, is not written.
 *
 * Returns -1, writing nothing, when row is not below row_count or columns is
 * NULL while column_count is not 0.
 */
REHABCMG_EXPORT int32_t rehabcmg_group_table_row(const rehabcmg_column *columns, size_t column_count,
                                                 size_t row_count, size_t row, rehabcmg_result *result,
                                                 char *message, size_t message_size);

/*
 * Groups one assessment given as `count` item names and values (NUL-terminated;
 * a NULL value is empty), with the meaning of a table row above: names that
 * are no item are ignored, an item given twice makes the assessment unusable.
 * Returns the return code and fills *result and `message` as
 * rehabcmg_group_table_row does; returns -1, writing nothing, when names or
 * values is NULL while count is not 0.
 */
REHABCMG_EXPORT int32_t rehabcmg_group_items(const char *const *names, const char *const *values,
                                             size_t count, rehabcmg_result *result, char *message,
                                             size_t message_size);

/*
 * Why an assessment got its group
 * -------------------------------
 * The explain functions group exactly as the grouping functions do and also
 * say which rules gave the result. They allocate nothing beyond what their
 * grouping function allocates (nothing, except for XML).
 */

/* Sizes, NUL included, of the texts of an explanation. */
#define REHABCMG_RIC_SIZE 3        /* "01" to "21" */
#define REHABCMG_CMG_TABLE_SIZE 11 /* "weighted" or "section GG" */
#define REHABCMG_TIER_RULE_SIZE 12 /* "single code", "pair", "conditional" or "none" */
#define REHABCMG_CODE_SIZE 9       /* a diagnosis code as the tier tables hold it, e.g. "J38.01^^" */

/*
 * The rules behind one grouping. For a grouped assessment (return code 0):
 *   rule_set    the rule set that scored the stay, e.g. "4.00" (a discharge
 *               date between two bands is scored by the band before it, while
 *               grouper_version stays four blanks)
 *   ric         the rehabilitation impairment category of the impairment group
 *   cmg_table   which CMG table was searched: "weighted" (discharges before
 *               2019-10-01) or "section GG"
 *   cmg_row     the row of that table, counted from 1 among the rule set's rows,
 *               that gave the CMG; 0 when none matched (CMG "0000")
 *   tier_rule   the rule that gave the tier letter: "single code", "pair",
 *               "conditional", or "none" (letter A)
 *   tier_row    the row, counted from 1 among the rule set's rows of that
 *               rule's table; 0 for "none"
 *   tier_codes  the deciding code, or the two codes of a pair, as the table
 *               holds them; "" where there is none
 * For any other outcome every text is "" and every number 0, except ric, which
 * is set once the impairment group was found.
 */
typedef struct rehabcmg_explanation {
  char rule_set[REHABCMG_GROUPER_VERSION_SIZE];
  char ric[REHABCMG_RIC_SIZE];
  char cmg_table[REHABCMG_CMG_TABLE_SIZE];
  int32_t cmg_row;
  char tier_rule[REHABCMG_TIER_RULE_SIZE];
  int32_t tier_row;
  char tier_codes[2][REHABCMG_CODE_SIZE];
} rehabcmg_explanation;

/*
 * Groups one fixed-width record as CMG_400 does and returns its return code;
 * *result receives the outputs (as rehabcmg_group_records writes them) and
 * *explanation the rules behind them. A NULL record reads as CMG_400 reads it;
 * a NULL result or explanation is not written.
 */
REHABCMG_EXPORT int32_t rehabcmg_explain(const char *record, rehabcmg_result *result,
                                         rehabcmg_explanation *explanation);

/*
 * The same for an XML document held in a NUL-terminated string, grouped as
 * rehabcmg_group_xml_text groups it (99 with the message, nothing else written,
 * for a document that cannot be used).
 */
REHABCMG_EXPORT int32_t rehabcmg_explain_xml_text(const char *xml_text, rehabcmg_result *result,
                                                  rehabcmg_explanation *explanation, char *message,
                                                  size_t message_size);

/*
 * Groups a whole table as rehabcmg_group_table does and explains every row:
 * explanations[i] receives the explanation of row i (empty for a row that
 * cannot be used). Returns 0, or -1 without grouping anything when an array
 * that is needed is NULL. Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_explain_table(const rehabcmg_column *columns, size_t column_count,
                                               size_t row_count, rehabcmg_result *results,
                                               rehabcmg_explanation *explanations);

/*
 * The same for row `row` of a table, grouped as rehabcmg_group_table_row
 * groups it (a row that cannot be used: 99, its message, an empty explanation).
 */
REHABCMG_EXPORT int32_t rehabcmg_explain_table_row(const rehabcmg_column *columns, size_t column_count,
                                                   size_t row_count, size_t row, rehabcmg_result *result,
                                                   rehabcmg_explanation *explanation, char *message,
                                                   size_t message_size);

/*
 * What in an assessment is probably not what its writer meant
 * ------------------------------------------------------------
 * The check functions group exactly as the grouping functions do and also list
 * what in the assessment probably does not say what its writer meant: values
 * the grouper reads differently from how a person reads them. A check never
 * changes the grouping, except when REHABCMG_NORMALIZE_CODES is asked for.
 *
 * Each warning has a kind, one of:
 *   "code form"        a diagnosis code not written in the form its rule set
 *                      compares (case, decimal point, "^" filling); `intended`
 *                      is that form, and `tier_code` says whether it is a tier
 *                      code of the rule set (so the tier could change)
 *   "code system"      an ICD-10-CM code where the rule set compares ICD-9-CM
 *                      codes, or the reverse
 *   "code normalized"  with REHABCMG_NORMALIZE_CODES: a code rewritten into
 *                      `intended` before grouping, in place of "code form"
 *   "code not read"    a code after a field that begins with "^" where the
 *                      diagnosis list ends there, or in R24K to R24Y where only
 *                      R24A to R24J are read
 *   "date"             a birth, admission or discharge date that is no calendar
 *                      date, a discharge before the admission, a discharge date
 *                      in no rule set's band
 *   "impairment group" an R21A whose code does not stand where the grouper
 *                      reads it (a record's or XML document's R21A "01.1" reads
 *                      as ".1")
 *   "score"            an item score outside the codes its scoring knows, with
 *                      what it counted as
 *   "item name"        (XML) an element named as an item except for its case
 *   "item nesting"     (XML) an item deeper than the children of ASSESSMENT
 *   "item repeated"    (XML) an item given twice: the values overlay each other
 *   "value too long"   (XML) a value longer than its item's positions, which
 *                      runs into the positions after them
 * and the item ("R24C"), the value as given, what the grouper read from it, the
 * likely intended value ("" when there is none to offer) and the whole warning
 * in words. Texts are NUL-terminated ASCII: other bytes are shown as \xHH, and
 * a text that does not fit is cut and ends in "...".
 */
#define REHABCMG_WARNING_KIND_SIZE 20
#define REHABCMG_WARNING_ITEM_SIZE 16
#define REHABCMG_WARNING_VALUE_SIZE 32
#define REHABCMG_WARNING_TEXT_SIZE 256

/* Room for every warning of one record or table row (an XML document may have
 * more, through elements that are no items). */
#define REHABCMG_MAX_WARNINGS 96

/* Options of the check functions. */
#define REHABCMG_NORMALIZE_CODES 1 /* group with every diagnosis code in its compared form */

typedef struct rehabcmg_warning {
  int64_t row;      /* the table row, for rehabcmg_check_table; 0 otherwise */
  int32_t tier_code; /* 1 when the intended (or unread) code is a tier code of the rule set */
  char kind[REHABCMG_WARNING_KIND_SIZE];
  char item[REHABCMG_WARNING_ITEM_SIZE];
  char value[REHABCMG_WARNING_VALUE_SIZE];
  char read[REHABCMG_WARNING_VALUE_SIZE];
  char intended[REHABCMG_WARNING_VALUE_SIZE];
  char text[REHABCMG_WARNING_TEXT_SIZE];
} rehabcmg_warning;

/*
 * Groups one fixed-width record as CMG_400 does (with its diagnosis codes in
 * their compared form when `options` holds REHABCMG_NORMALIZE_CODES) and
 * returns its return code; *result receives the outputs. The first `capacity`
 * warnings go to warnings[0..capacity) and *warning_count receives how many
 * there are in all (REHABCMG_MAX_WARNINGS hold all of a record's). NULL
 * result, warnings (with capacity 0) or warning_count are not written.
 * Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_check(const char *record, uint32_t options, rehabcmg_result *result,
                                       rehabcmg_warning *warnings, size_t capacity,
                                       size_t *warning_count);

/*
 * The same for an XML document held in a NUL-terminated string, grouped as
 * rehabcmg_group_xml_text groups it: a document that cannot be used returns 99
 * with its message, no warning and nothing else written.
 */
REHABCMG_EXPORT int32_t rehabcmg_check_xml_text(const char *xml_text, uint32_t options,
                                                rehabcmg_result *result, rehabcmg_warning *warnings,
                                                size_t capacity, size_t *warning_count, char *message,
                                                size_t message_size);

/*
 * The same for row `row` of a table, grouped as rehabcmg_group_table_row groups
 * it (a row that cannot be used: 99, its message and no warning). Returns -1,
 * writing nothing, when row is not below row_count or columns is NULL while
 * column_count is not 0.
 */
REHABCMG_EXPORT int32_t rehabcmg_check_table_row(const rehabcmg_column *columns, size_t column_count,
                                                 size_t row_count, size_t row, uint32_t options,
                                                 rehabcmg_result *result, rehabcmg_warning *warnings,
                                                 size_t capacity, size_t *warning_count, char *message,
                                                 size_t message_size);

/*
 * Groups and checks rows first_row, first_row + 1, ... of a table in one call:
 * results[i] receives the outputs of row first_row + i, and the warnings of the
 * rows go one after the other into warnings[0..capacity), each with its table
 * row in `row`. The call stops before a row whose warnings no longer fit, so
 * every row checked has all its warnings; it returns how many rows it checked
 * (at least one when capacity is REHABCMG_MAX_WARNINGS or more), and
 * *warning_count receives how many warnings it wrote. Call again from the row
 * after them for the rest. Returns -1 without checking anything when an array
 * that is needed is NULL or first_row is above row_count. Allocates nothing.
 */
REHABCMG_EXPORT int64_t rehabcmg_check_table(const rehabcmg_column *columns, size_t column_count,
                                             size_t row_count, size_t first_row, uint32_t options,
                                             rehabcmg_result *results, rehabcmg_warning *warnings,
                                             size_t capacity, size_t *warning_count);

/*
 * What the library reads: its items and its rule sets
 * ---------------------------------------------------
 * The library publishes the items it reads and the rule sets it groups by, so
 * that a host never keeps a list of its own. The arrays are static and
 * constant; the caller must not free or change them.
 */

/* What kind of value an item holds. */
enum rehabcmg_item_kind {
  REHABCMG_ITEM_IDENTITY = 1,         /* ASMT_SYS_CD and TRANS_TYPE_CD */
  REHABCMG_ITEM_DATE = 2,             /* R6, R12, R40: YYYYMMDD */
  REHABCMG_ITEM_IMPAIRMENT_GROUP = 3, /* R21A */
  REHABCMG_ITEM_DIAGNOSIS_CODE = 4,   /* R24A to R24Y */
  REHABCMG_ITEM_SCORE = 5             /* R39.., GG0130.., GG0170.., H0350, H0400 */
};

typedef struct rehabcmg_item {
  const char *name;       /* the item identifier, e.g. "R21A": XML element and column name */
  const char *label;      /* what it holds, e.g. "impairment group" or "eating, admission score" */
  const char *kind_name;  /* the kind in words: "identity", "date", "impairment group",
                             "diagnosis code" or "score" */
  int32_t kind;           /* enum rehabcmg_item_kind */
  int32_t position;       /* first position of its field in a record, 1-based */
  int32_t length;         /* positions of its field in a record */
  int32_t value_position; /* where a table cell or item value is placed: the field's
                             first position, except R21A (722) */
  int32_t value_length;   /* the longest table cell or item value, in bytes: the
                             field's length, except R21A (7) */
} rehabcmg_item;

/* The 66 items in record order: *count receives how many (when not NULL). */
REHABCMG_EXPORT const rehabcmg_item *rehabcmg_items(size_t *count);

/* The index in rehabcmg_items of the item named exactly `name` (`length`
 * bytes), or -1 when no item is so named. */
REHABCMG_EXPORT int32_t rehabcmg_item_index(const char *name, size_t length);

typedef struct rehabcmg_rule_set {
  const char *version;      /* reported as grouper_version, e.g. "4.00" */
  const char *code_system;  /* the codes its tier tables hold: "ICD-9-CM" or "ICD-10-CM" */
  const char *scoring;      /* its CMG table and motor scoring: "weighted" or "section GG" */
  int32_t first_discharge;  /* its first discharge date, YYYYMMDD */
  int32_t last_discharge;   /* its last discharge date, YYYYMMDD; 0 for the newest, open-ended */
  int32_t diagnosis_fields; /* diagnosis fields read from R24A on: 10 or 25 */
  int32_t caret_ends_list;  /* 1 when a diagnosis field beginning with "^" ends the list */
} rehabcmg_rule_set;

/* The rule sets in discharge-date order: *count receives how many. */
REHABCMG_EXPORT const rehabcmg_rule_set *rehabcmg_rule_sets(size_t *count);

/*
 * Which columns of a table are items
 * ----------------------------------
 * rehabcmg_match_columns reads the names of a table's columns as the table
 * functions do, and says what each is: an item, a name that is no item (the
 * column is ignored), a near miss (a name that is an item's except for its
 * case, blanks, punctuation, quotes, a byte-order mark or a suffix that
 * spreadsheets and data-frame readers add, such as "r40", "R24 A", "R40.1" or
 * "R40_x": ignored, with a warning), or a repeated item (a second column naming
 * an item: every row is then unusable). A host shows the warnings in its own
 * idiom and refuses a table without any item column with the message given.
 */
enum rehabcmg_column_status {
  REHABCMG_COLUMN_OTHER = 0,     /* names no item; ignored */
  REHABCMG_COLUMN_ITEM = 1,      /* names item `item` */
  REHABCMG_COLUMN_NEAR_MISS = 2, /* looks like item `item` but does not name it; ignored, with a warning */
  REHABCMG_COLUMN_REPEATED = 3   /* names item `item`, which an earlier column names; with a warning */
};

#define REHABCMG_COLUMN_TEXT_SIZE 256

typedef struct rehabcmg_column_match {
  int32_t status; /* enum rehabcmg_column_status */
  int32_t item;   /* index in rehabcmg_items, -1 for REHABCMG_COLUMN_OTHER */
  char warning[REHABCMG_COLUMN_TEXT_SIZE]; /* the warning in words; "" for items and other names */
} rehabcmg_column_match;

/*
 * Matches `count` column names (names[i] is lengths[i] bytes long, or
 * NUL-terminated when lengths is NULL; a NULL name matches nothing) and
 * writes what each is to matches[i] (NULL: not written). Returns how many
 * columns name an item; when none does, `message` receives why the table
 * cannot be read ("" otherwise). Returns -1, writing nothing, when names is
 * NULL while count is not 0.
 */
REHABCMG_EXPORT int64_t rehabcmg_match_columns(const char *const *names, const size_t *lengths, size_t count,
                                               rehabcmg_column_match *matches, char *message,
                                               size_t message_size);

/*
 * What is wrong with the text encoding of a table or document, from its first
 * `length` bytes: NULL when it may be UTF-8 (ASCII and a UTF-8 byte-order mark
 * included), otherwise a static message naming the encoding, e.g. "the table
 * is UTF-16 (little-endian); ..." with the command that converts it. Only
 * the first 64 bytes are looked at.
 */
REHABCMG_EXPORT const char *rehabcmg_table_encoding_problem(const char *bytes, size_t length);

/*
 * Tables of typed cells
 * ---------------------
 * A host whose table holds numbers and dates (a data frame, an R vector, a
 * database row) hands its buffers over as they are; the library turns each
 * value into the item's text by one rule:
 *   - a whole number becomes its decimal digits ("3", "-1", "20240115");
 *   - a number that is not whole, infinite or NaN makes the row unusable;
 *   - any number in R21A or in a diagnosis code (R24A to R24Y) makes the row
 *     unusable: "01.1" read as a number is 1.1, and "0389" is 389, and the code
 *     cannot be told back; such a column is read as text;
 *   - a date becomes YYYYMMDD, in a date item only (R6, R12, R40); a date and
 *     time must be at midnight (UTC), as a date read into a timestamp is;
 *   - a logical (TRUE/FALSE) value makes the row unusable;
 *   - a number written in decimal (REHABCMG_CELLS_DECIMAL_TEXT) is a number
 *     as above, read exactly: "3.0" and "3e0" are whole, "3.00000000000000001"
 *     is not; text that is no decimal number makes the row unusable;
 *   - a JSON object or array (a JSON host's item object holding one as an
 *     item's value) makes the row unusable: no item holds one.
 * The message of an unusable row names the item, shows the value and says how
 * to read the column. A missing cell is blank, as an empty text is.
 */
enum rehabcmg_cell_type {
  REHABCMG_CELLS_TEXT = 0,             /* values/lengths or cells/width, as rehabcmg_column */
  REHABCMG_CELLS_INT32 = 1,            /* int32_t */
  REHABCMG_CELLS_INT64 = 2,            /* int64_t */
  REHABCMG_CELLS_DOUBLE = 3,           /* double */
  REHABCMG_CELLS_BOOL8 = 4,            /* one byte, 0 false, any other true */
  REHABCMG_CELLS_BOOL32 = 5,           /* int32_t, 0 false, any other true (R logical) */
  REHABCMG_CELLS_DATE32 = 6,           /* int32_t days since 1970-01-01 */
  REHABCMG_CELLS_DATE_DOUBLE = 7,      /* double days since 1970-01-01 (R Date) */
  REHABCMG_CELLS_TIMESTAMP_NS = 8,     /* int64_t nanoseconds since 1970-01-01 00:00 UTC */
  REHABCMG_CELLS_TIMESTAMP_SECONDS = 9, /* double seconds since 1970-01-01 00:00 UTC (R POSIXct) */
  REHABCMG_CELLS_DECIMAL_TEXT = 10,    /* a number written in decimal ("3", "-2.50", "1e3"), in the
                                          text layouts: JSON and SQL numbers, read exactly */
  REHABCMG_CELLS_JSON_OBJECT = 11,     /* a JSON object given as an item's value: no cell is read; the
                                          row is unusable, its message saying so */
  REHABCMG_CELLS_JSON_ARRAY = 12       /* a JSON array given as an item's value, likewise */
};

/* Which values, besides those the validity bitmap marks, are missing. */
enum rehabcmg_missing_marker {
  REHABCMG_MISSING_NONE = 0, /* none */
  REHABCMG_MISSING_NAN = 1,  /* numpy and pandas: every NaN double, and INT64_MIN (NaT) in
                                int64 cells and timestamps */
  REHABCMG_MISSING_R = 2     /* R: INT32_MIN in int32 and logical cells (NA), R's NA_real_ in
                                doubles (a NaN that is not NA is a value, and unusable) */
};

/*
 * One column of typed cells. name, values, lengths, cells, width and stride
 * mean what they mean in rehabcmg_column for text cells (types
 * REHABCMG_CELLS_TEXT and REHABCMG_CELLS_DECIMAL_TEXT). For the other types the cell of row i is at
 * (const char *)data + i * stride, a stride of 0 meaning the type's size.
 * validity, when not NULL, marks each row's cell present (bit i % 8 of byte
 * i / 8 set, least significant bit first, as Arrow's bitmaps) or missing; it
 * applies to text cells too.
 */
typedef struct rehabcmg_typed_column {
  const char *name;
  const char *const *values;
  const size_t *lengths;
  const char *cells;
  size_t width;
  size_t stride;
  int32_t type;    /* enum rehabcmg_cell_type */
  int32_t missing; /* enum rehabcmg_missing_marker */
  const void *data;
  const uint8_t *validity;
} rehabcmg_typed_column;

/* The table functions above, for typed columns; each groups, explains or
 * checks a row exactly as its text counterpart does the row of item texts
 * that the rule above gives. A column of an unknown type makes every row
 * unusable. */
REHABCMG_EXPORT int32_t rehabcmg_group_typed_table(const rehabcmg_typed_column *columns, size_t column_count,
                                                   size_t row_count, rehabcmg_result *results);
REHABCMG_EXPORT int32_t rehabcmg_group_typed_table_row(const rehabcmg_typed_column *columns,
                                                       size_t column_count, size_t row_count, size_t row,
                                                       rehabcmg_result *result, char *message,
                                                       size_t message_size);
REHABCMG_EXPORT int32_t rehabcmg_explain_typed_table(const rehabcmg_typed_column *columns, size_t column_count,
                                                     size_t row_count, rehabcmg_result *results,
                                                     rehabcmg_explanation *explanations);
REHABCMG_EXPORT int32_t rehabcmg_explain_typed_table_row(const rehabcmg_typed_column *columns,
                                                         size_t column_count, size_t row_count, size_t row,
                                                         rehabcmg_result *result,
                                                         rehabcmg_explanation *explanation, char *message,
                                                         size_t message_size);
REHABCMG_EXPORT int32_t rehabcmg_check_typed_table_row(const rehabcmg_typed_column *columns,
                                                       size_t column_count, size_t row_count, size_t row,
                                                       uint32_t options, rehabcmg_result *result,
                                                       rehabcmg_warning *warnings, size_t capacity,
                                                       size_t *warning_count, char *message,
                                                       size_t message_size);
REHABCMG_EXPORT int64_t rehabcmg_check_typed_table(const rehabcmg_typed_column *columns, size_t column_count,
                                                   size_t row_count, size_t first_row, uint32_t options,
                                                   rehabcmg_result *results, rehabcmg_warning *warnings,
                                                   size_t capacity, size_t *warning_count);

/*
 * The message of a grouped row
 * ----------------------------
 * Every host shows one message per assessment, in the same words. For return
 * code 99 it names the kind of input and then says why it could not be used
 * (`detail`, the message a function above gave): "table row could not be
 * used; R40 value ...". For the other codes it is rehabcmg_return_code_text,
 * and for a grouped assessment "" or what is worth knowing of its group (no
 * CMG row matched; a discharge date in no rule set's band).
 */
enum rehabcmg_input_kind {
  REHABCMG_INPUT_RECORD = 0,
  REHABCMG_INPUT_XML = 1,       /* an XML document, as text or as a file */
  REHABCMG_INPUT_TABLE_ROW = 2, /* a row of a table (rehabcmg_group_table and the typed table) */
  REHABCMG_INPUT_ITEMS = 3,     /* one assessment as item names and values (rehabcmg_group_items) */
  REHABCMG_INPUT_GROUPED_ROW = 4 /* a row written of a grouped assessment, read back into a summary
                                    (rehabcmg_summary_add_row); it carries its message, so
                                    rehabcmg_unusable_text and rehabcmg_row_message take no such kind */
};

/* What the message of a 99 says first for each kind of input, e.g. "table row
 * could not be used"; NULL for an unknown kind. Static. */
REHABCMG_EXPORT const char *rehabcmg_unusable_text(int32_t input_kind);

/*
 * Writes the message of one grouped assessment of kind `input_kind`, whose
 * outputs are *result and whose return code is `return_code`, into `message`
 * (NUL-terminated, cut before a whole UTF-8 character when it does not fit;
 * REHABCMG_MESSAGE_SIZE + 128 bytes hold any). `detail` (NULL reads as "") is
 * added after "; " for code 99. Returns the message's full length in bytes,
 * or -1 for an unknown kind.
 */
REHABCMG_EXPORT int32_t rehabcmg_row_message(int32_t input_kind, int32_t return_code,
                                             const rehabcmg_result *result, const char *detail,
                                             char *message, size_t message_size);

/*
 * Writes the first `length` bytes of `text` into `out` (NUL-terminated) as
 * valid UTF-8, for a host whose strings must be: each UTF-8 character as it
 * is, and each byte that belongs to none (a value in another encoding shown
 * in a message, a stray continuation byte, an overlong form, a surrogate, a
 * code point past U+10FFFF, a character cut short) as the four characters
 * \xNN, NN the byte in lower-case hex. A text that does not fit is cut before
 * the character or \xNN that would not fit whole. With out_size 0 nothing is
 * written and `out` may be NULL; `text` may be NULL when `length` is 0.
 * Returns the length of the whole text so written, without its NUL: it equals
 * `length` exactly when the text is valid UTF-8. Allocates nothing.
 */
REHABCMG_EXPORT size_t rehabcmg_escaped_text(const char *text, size_t length, char *out, size_t out_size);

/*
 * A summary of a batch of grouped assessments
 * -------------------------------------------
 * After a batch is grouped (a year of assessments, say), a summary counts what
 * came of it: assessments read, grouped and not, by return code and input
 * kind; the messages of the assessments that could not be used; assessments
 * by rule set, discharge month and fiscal year (October to September); grouped
 * stays by RIC, tier and CMG; the motor score by RIC, the cognitive score
 * (weighted era) and the age at admission; the warnings of checked
 * assessments; and, given the CMG relative weights, the case-mix index. Every
 * host that reports on a batch counts through these functions and shows the
 * JSON they write.
 *
 * A summary is one allocation made by rehabcmg_summary_new, of fixed size: it
 * does not grow with the assessments added, and rehabcmg_summary_add and
 * rehabcmg_summary_json allocate nothing. A summary serves one thread at a
 * time; a batch grouped on several threads takes one summary per thread (or
 * per file), merged at the end with rehabcmg_summary_merge. Weights are read
 * once and may be shared by any number of summaries and threads (they are
 * only read). No function prints anything.
 */
typedef struct rehabcmg_weights rehabcmg_weights;
typedef struct rehabcmg_summary rehabcmg_summary;

/*
 * Reads CMG relative weights from the `length` bytes of a CSV text: a header
 * row naming the columns (matched without regard to case or the blanks
 * around them; other columns are ignored)
 *   cmg              four digits, e.g. 0101
 *   tier             A, B, C or D, the letter of a grouping's result
 *   relative_weight  a decimal number above 0 with at most 6 decimals, e.g. 1.2345
 * and at most one key column: rule_set (a rule set's version, e.g. 4.00: the
 * weight applies to the stays of that grouper_version) or fiscal_year (e.g.
 * 2025: to the stays discharged from 2024-10-01 to 2025-09-30). Without a key,
 * a weight applies to every stay of its CMG and tier. Cells are separated by
 * commas and may be quoted ("..."); lines end with LF or CRLF; blank lines and
 * a UTF-8 byte-order mark are skipped. Rows of a CMG this grouper never gives
 * (e.g. 5001) are read, counted and not used. Weights are kept exactly.
 *
 * Returns the weights, to be freed with rehabcmg_weights_free, and writes ""
 * to `message`; or returns NULL and writes why the text cannot be read, e.g.
 * "weights file line 4: tier \"E\" is not one of A, B, C, D" (a wrong header,
 * a bad CMG, tier, weight, rule set or fiscal year, a CMG and tier given twice
 * under one key, no rows). The message is NUL-terminated and cut as
 * rehabcmg_group_table_row cuts its own; REHABCMG_MESSAGE_SIZE bytes hold any.
 * A NULL message or message_size 0 is not written; `text` may be NULL when
 * `length` is 0. Allocates (about 560 kB with a fiscal_year key).
 */
REHABCMG_EXPORT rehabcmg_weights *rehabcmg_weights_read(const char *text, size_t length, char *message,
                                                        size_t message_size);

/*
 * The discharge date that grouping reads from a fixed-width record, as the
 * number YYYYMMDD that rehabcmg_summary_add takes: R40 (positions 996 to
 * 1003) read by the rule of every number of the record (blanks, then digits
 * up to the first other character), so 0 when the field is blank. The record
 * is read as CMG_400 reads it (NULL as all blank). Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_record_discharge_date(const char *record);

/* Frees weights (NULL: nothing); every summary made with them must be freed first. */
REHABCMG_EXPORT void rehabcmg_weights_free(rehabcmg_weights *weights);

/*
 * Makes an empty summary that weighs its stays with `weights` (NULL: no
 * case-mix index), which it reads until it is freed. Returns NULL when memory
 * runs out. The summary takes about 160 kB.
 */
REHABCMG_EXPORT rehabcmg_summary *rehabcmg_summary_new(const rehabcmg_weights *weights);

/* Frees a summary (NULL: nothing). */
REHABCMG_EXPORT void rehabcmg_summary_free(rehabcmg_summary *summary);

/*
 * Counts one grouped assessment of kind `input_kind` (enum
 * rehabcmg_input_kind) whose outputs are *result, as a grouping, explain or
 * check function wrote them:
 *   discharge_date  its discharge date (R40) as the number YYYYMMDD, 0 when
 *                   unknown; a date outside 1990-01-01 to 2100-12-31 or without
 *                   a month 1 to 12 and day 1 to 31 is counted as outside
 *   message         for return code 99, why it could not be used, as the
 *                   grouping function gave it (the `detail` of
 *                   rehabcmg_row_message; NULL reads as ""): the summary counts
 *                   the row message rehabcmg_row_message makes of it; for
 *                   REHABCMG_INPUT_GROUPED_ROW, the row message itself. Not
 *                   read for other codes.
 *   warnings        its warning_count warnings, when it was checked; a
 *                   warning_count of -1 (any negative) says it was not checked
 *                   (warnings is then not read), 0 that it was checked and has
 *                   none (warnings may be NULL)
 * An assessment with return code 99 is counted only by return code, input
 * kind, message and warnings: its other outputs are not read. A grouped
 * assessment whose result is no tier letter and CMG of this library is
 * counted as an unrecognised result, not by RIC, tier or CMG.
 *
 * Returns 0, or -1 without counting anything when summary or result is NULL,
 * input_kind is unknown, or warnings is NULL while warning_count is above 0.
 * Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_summary_add(rehabcmg_summary *summary, int32_t input_kind,
                                             const rehabcmg_result *result, int32_t discharge_date,
                                             const char *message, const rehabcmg_warning *warnings,
                                             int64_t warning_count);

/* Option of rehabcmg_summary_add_typed_table: check every row and count its
 * warnings (REHABCMG_NORMALIZE_CODES checks too). */
#define REHABCMG_CHECK_ROWS 2

/*
 * Groups rows first_row, first_row + 1, ..., row_count - 1 of a table of typed
 * columns and counts each in the summary, in one call: the summary is the one
 * that rehabcmg_group_typed_table_row of each row, then rehabcmg_summary_add
 * of its outputs, would give. Each row is counted as a table row
 * (REHABCMG_INPUT_TABLE_ROW) with its discharge date as the grouper reads it
 * from R40; a row that cannot be used is counted with the message of
 * rehabcmg_group_typed_table_row. With REHABCMG_CHECK_ROWS or
 * REHABCMG_NORMALIZE_CODES in `options` each row is grouped and checked as
 * rehabcmg_check_typed_table_row does with those options, and its warnings
 * are counted (a row that cannot be used is checked, with none); without
 * them no row is counted as checked. The rows of a table may be added in
 * parts, by several calls on one summary or by calls on several summaries
 * merged later: the counts are those of the whole table added at once.
 *
 * Returns 0, or -1 without counting anything when summary is NULL, columns
 * is NULL while column_count is not 0, first_row is above row_count, or
 * `options` holds another bit. Allocates nothing; a summary serves one
 * thread at a time, as for rehabcmg_summary_add.
 */
REHABCMG_EXPORT int32_t rehabcmg_summary_add_typed_table(rehabcmg_summary *summary,
                                                         const rehabcmg_typed_column *columns,
                                                         size_t column_count, size_t row_count,
                                                         size_t first_row, uint32_t options);

/*
 * Counts one row written of a grouped assessment, read back: a row that
 * `rehabcmg group` wrote (CSV or JSON Lines, with or without kept, --check and
 * --explain columns), or a host's row with the same columns. `count` columns:
 * names[i] (NUL-terminated; NULL is passed over) is the header's name of
 * cells[i], whose length is lengths[i] bytes (NUL-terminated when lengths is
 * NULL; a NULL cell is empty). The row is counted as input kind
 * REHABCMG_INPUT_GROUPED_ROW, by these columns (others are passed over):
 *   return_code      0 to 99
 *   result, motor_score, grouper_version, cognitive_score, age
 *                    the outputs as the row shows them (texts without their
 *                    blanks; whole numbers); not read for a 99
 *   message          for a 99, counted as the message, as written
 *   R40              when the row kept the discharge-date item's column: the
 *                    discharge date, read as grouping reads it; without it
 *                    the date is unknown (counted under "unknown")
 *   warnings         when present, the assessment counts as checked: the
 *                    JSON array of objects with "kind" and "item" that JSON
 *                    Lines rows hold is counted warning by warning; any other
 *                    text (a CSV row's sentences joined by "; ", which cannot
 *                    be told apart) counts the assessment as one with warnings
 *                    when it is not empty, and no warning by kind or item
 * The first seven are required. Returns 0 once counted; 1, counting nothing,
 * with `message` saying why the cells are no such row (a column missing or
 * named twice, a return code or number that is none, a text longer than its
 * output, warnings that are no such array), e.g. "return_code \"x\" is no
 * return code (0 to 99)"; -1 when summary is NULL, or names is NULL while
 * count is not 0. The message is cut as rehabcmg_weights_read cuts its own.
 */
REHABCMG_EXPORT int32_t rehabcmg_summary_add_row(rehabcmg_summary *summary, const char *const *names,
                                                 const char *const *cells, const size_t *lengths, size_t count,
                                                 char *message, size_t message_size);

/*
 * Counts the assessments added to the summary from now on under an input as
 * well (a file, standard input): `index` numbers the input among the batch's
 * (0 for the first; the same number for the same input in every summary of
 * the batch), `name` (NUL-terminated UTF-8; cut at 255 bytes, before a whole
 * character) names it. Index -1 counts what follows under no input (name is
 * then not read). The summary names the 64 inputs of the smallest numbers one
 * by one, with their assessments read, grouped and not grouped, and counts
 * the others together; "source_count" is one more than the highest number
 * given. A summary of a batch that names no input shows none.
 * Returns 0, or -1 without a change when summary is NULL, index is below -1,
 * name is NULL for an index of 0 or more, or the input of this number is
 * named otherwise in this summary. Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_summary_set_source(rehabcmg_summary *summary, int64_t index, const char *name);

/*
 * Adds the counts of `from` to `into`, as if the assessments added to `from`
 * had been added to `into`: summaries of the parts of a batch, however it was
 * split and in whatever order they are merged, give exactly the summary of the
 * whole batch added to one, the messages counted one by one included.
 * Returns 0, or -1 without adding anything when either is NULL, they are the
 * same summary, or they were made with different weights. Allocates nothing.
 */
REHABCMG_EXPORT int32_t rehabcmg_summary_merge(rehabcmg_summary *into, const rehabcmg_summary *from);

/*
 * Writes the summary as one JSON object, UTF-8, into out[0..size)
 * (NUL-terminated; cut when it does not fit) and returns its whole length
 * without the NUL, so that a call with size 0 (out may then be NULL) gives the
 * size to allocate, less one. Returns -1 when summary is NULL or min_cell is
 * negative. Allocates nothing.
 *
 * Small counts are suppressed: every count of assessments, stays or warnings
 * from 1 to min_cell - 1 is written as null, wherever it stands, totals
 * included; the weight sum and case-mix index beside a suppressed count are
 * null too; 0 is written as 0. So that no suppressed count can be worked out
 * by subtraction, every sum the JSON shows (a total and its parts: a table's
 * rows, a row's cells, a month's fiscal year) holds either no null or at
 * least two: beside a lone small count, the smallest other part is written
 * as null too (the total only when no part can be). Every count written is
 * exact. min_cell 0 means 11 (null for 1 to 10); min_cell 1 suppresses
 * nothing.
 *
 * Messages: at most 64 distinct messages are counted one by one, chosen by a
 * hash of their text (the 64 smallest), so that the choice depends only on
 * which messages the batch holds, never on its order or split; every other
 * message is counted in "other_messages". A batch of at most 64 distinct
 * messages has each counted. A message counted fewer than min_cell times is
 * not shown: its count joins "other_messages" too, and when that leaves a
 * small count there, so does the least frequent message shown. When the
 * count of return code 99 is null, so are the messages' counts. The shape, "format": 1, is described in
 * docs/c-interface.md; lists leave out what has no assessment.
 */
REHABCMG_EXPORT int64_t rehabcmg_summary_json(const rehabcmg_summary *summary, int64_t min_cell, char *out,
                                              size_t size);

/*
 * Writes the summary as a report: one HTML page, UTF-8, into out[0..size)
 * (NUL-terminated; cut when it does not fit), and returns its whole length
 * without the NUL, as rehabcmg_summary_json does (a first call with size 0
 * gives the size). `title` (NUL-terminated UTF-8; NULL or "" for "Case-mix
 * report") heads the page. The page shows the counts the JSON shows, hidden
 * where the JSON hides them (written as "—"), in charts drawn as inline SVG,
 * each with a text description and a table of its numbers; it holds its
 * styles and the summary's JSON (in the element with id "summary-json"), runs
 * no script and loads nothing from anywhere, so that it opens offline and
 * prints. Its size depends on the counts, not on how many assessments were
 * added. Returns -1 when summary is NULL or min_cell is negative. Allocates
 * nothing.
 */
REHABCMG_EXPORT int64_t rehabcmg_summary_html(const rehabcmg_summary *summary, int64_t min_cell, const char *title,
                                              char *out, size_t size);

/*
 * The release version of this library, e.g. "0.1.0". It is independent of the
 * "4.00" that every grouping reports in library_version, which names the
 * version of the grouping rules.
 */
REHABCMG_EXPORT const char *rehabcmg_version(void);

/*
 * What a return code means, in words, for messages and logs: e.g.
 * "impairment group not in the RIC table" for 9, "grouped" for 0, and
 * "unknown return code" for a number that is none of the codes above. The text
 * is static and NUL-terminated; the caller must not free it.
 */
REHABCMG_EXPORT const char *rehabcmg_return_code_text(int32_t return_code);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* REHABCMG_REHABCMG_H_ */
