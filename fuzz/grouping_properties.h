// What every grouping call must keep, whatever its input, checked by the fuzz
// targets; a violation is described on standard error and aborts the process,
// so that the fuzzer keeps the input.
//
// The seven outputs of a call are captured in buffers larger than their
// documented sizes and filled beforehand with a marker byte, so that the NUL of
// each text, any byte written past a documented size and any output written by
// a call that must write none all show.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::fuzz {

inline constexpr unsigned char kMarker = 0xA5;         // no output text holds it
inline constexpr std::int32_t kIntMarker = -0x5A5A5A5B;  // nor does any number
inline constexpr std::size_t kSlack = 16;               // bytes past each documented size

// The outputs of one call, with the function result.
struct Outputs {
  std::int32_t function_result;
  std::int32_t return_code;
  std::int32_t cognitive_score;
  std::int32_t age;
  char result[REHABCMG_RESULT_SIZE + kSlack];
  char motor_score[REHABCMG_MOTOR_SCORE_SIZE + kSlack];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE + kSlack];
  char library_version[REHABCMG_LIBRARY_VERSION_SIZE + kSlack];
};

using EntryPoint = std::int32_t (*)(const char*, char*, std::int32_t*, char*, std::int32_t*,
                                    std::int32_t*, char*, char*);

inline Outputs call(EntryPoint entry_point, const char* input) {
  Outputs out;
  std::memset(&out, kMarker, sizeof out);
  out.return_code = kIntMarker;
  out.cognitive_score = kIntMarker;
  out.age = kIntMarker;
  out.function_result = entry_point(input, out.result, &out.return_code, out.motor_score,
                                    &out.cognitive_score, &out.age, out.grouper_version,
                                    out.library_version);
  return out;
}

// ---------------------------------------------------------------------------
// Reporting

inline void print_bytes(const char* name, const char* bytes, std::size_t size) {
  std::fprintf(stderr, "  %-16s", name);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == kMarker) {
      std::fputs(" ~", stderr);
    } else if (c >= 0x20 && c < 0x7f) {
      std::fprintf(stderr, " %c", c);
    } else {
      std::fprintf(stderr, " \\x%02x", c);
    }
  }
  std::fputc('\n', stderr);
}

inline void describe(const char* label, const Outputs& out) {
  std::fprintf(stderr, " %s: returned %d, return_code %d, cognitive_score %d, age %d ('~' = not written)\n",
               label, out.function_result, out.return_code, out.cognitive_score, out.age);
  print_bytes("result", out.result, sizeof out.result);
  print_bytes("motor_score", out.motor_score, sizeof out.motor_score);
  print_bytes("grouper_version", out.grouper_version, sizeof out.grouper_version);
  print_bytes("library_version", out.library_version, sizeof out.library_version);
}

[[noreturn]] inline void fail(const char* what, const Outputs* out = nullptr,
                              const Outputs* other = nullptr) {
  std::fprintf(stderr, "\n*** property violated: %s\n", what);
  if (out != nullptr) describe("call", *out);
  if (other != nullptr) describe("compared with", *other);
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const char* what, const Outputs* out = nullptr,
                    const Outputs* other = nullptr) {
  if (!holds) fail(what, out, other);
}

// ---------------------------------------------------------------------------
// The outputs of one call

inline bool all_marker(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(bytes[i]) != kMarker) return false;
  }
  return true;
}

inline bool untouched(const Outputs& out) {
  return out.return_code == kIntMarker && out.cognitive_score == kIntMarker &&
         out.age == kIntMarker && all_marker(out.result, sizeof out.result) &&
         all_marker(out.motor_score, sizeof out.motor_score) &&
         all_marker(out.grouper_version, sizeof out.grouper_version) &&
         all_marker(out.library_version, sizeof out.library_version);
}

// The length of a text output, after checking that its NUL lies within its
// documented size and that nothing was written from that size on.
template <std::size_t N>
std::size_t text_length(const char (&buffer)[N], std::size_t documented_size, const char* name,
                        const Outputs& out) {
  static char what[128];
  if (!all_marker(buffer + documented_size, N - documented_size)) {
    std::snprintf(what, sizeof what, "%s written past its %zu bytes", name, documented_size);
    fail(what, &out);
  }
  const void* nul = std::memchr(buffer, '\0', documented_size);
  if (nul == nullptr) {
    std::snprintf(what, sizeof what, "%s not NUL-terminated within its %zu bytes", name,
                  documented_size);
    fail(what, &out);
  }
  return static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The rule set of a grouper_version, from the library's own list; nullptr for
// any other text.
inline const rehabcmg_rule_set* rule_set_of(std::string_view version) {
  std::size_t count = 0;
  const rehabcmg_rule_set* sets = rehabcmg_rule_sets(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (version == sets[i].version) return &sets[i];
  }
  return nullptr;
}

// A motor score text: an optional "-", digits, and in the weighted era a point
// followed by one digit (the digits before the point may be absent: ".5").
inline bool is_motor_score(std::string_view text, bool weighted) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (weighted) {
    if (text.size() < 2 || text[text.size() - 2] != '.' || !is_digit(text.back())) return false;
    text.remove_suffix(2);
  } else if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// The rules of the outcome table that hold for every call: the return code and
// the function result, the text sizes, and what each outcome leaves behind.
inline void check_outcome(const Outputs& out, bool xml_function) {
  const std::int32_t code = out.function_result;
  if (code == REHABCMG_UNUSABLE_XML) {
    require(xml_function, "CMG_400 returned 99", &out);
    require(untouched(out), "a call that returned 99 wrote an output", &out);
    return;
  }
  require(code == REHABCMG_GROUPED || code == REHABCMG_NOT_IRF_PAI || code == REHABCMG_TRANSACTION_TYPE_3 ||
              code == REHABCMG_DISCHARGE_TOO_EARLY || code == REHABCMG_BIRTH_YEAR_UNCERTAIN ||
              code == REHABCMG_ADMISSION_BEFORE_BIRTH || code == REHABCMG_AGE_ABOVE_140 ||
              code == REHABCMG_IMPAIRMENT_GROUP_UNKNOWN,
          "return code outside 0, 1, 2, 3, 5, 6, 7, 9", &out);
  require(out.return_code == code, "*return_code differs from the function result", &out);

  const std::size_t result_length = text_length(out.result, REHABCMG_RESULT_SIZE, "result", out);
  const std::size_t motor_length =
      text_length(out.motor_score, REHABCMG_MOTOR_SCORE_SIZE, "motor_score", out);
  const std::size_t grouper_length =
      text_length(out.grouper_version, REHABCMG_GROUPER_VERSION_SIZE, "grouper_version", out);
  const std::size_t library_length =
      text_length(out.library_version, REHABCMG_LIBRARY_VERSION_SIZE, "library_version", out);
  const std::string_view result(out.result, result_length);
  const std::string_view motor(out.motor_score, motor_length);
  const std::string_view grouper(out.grouper_version, grouper_length);
  const std::string_view library(out.library_version, library_length);

  require(library == "4.00", "library_version is not \"4.00\"", &out);
  require(result_length == 5, "result is not five characters", &out);
  const rehabcmg_rule_set* rule_set = rule_set_of(grouper);
  require(grouper == "    " || rule_set != nullptr,
          "grouper_version is neither four blanks nor a band's version", &out);
  require((result == "     ") == (code != 0), "result is five blanks exactly when not grouped", &out);

  switch (code) {
    case REHABCMG_GROUPED: {
      require(result[0] >= 'A' && result[0] <= 'D', "tier letter outside A to D", &out);
      require(is_digit(result[1]) && is_digit(result[2]) && is_digit(result[3]) && is_digit(result[4]),
              "CMG is not four digits", &out);
      const int ric = (result[1] - '0') * 10 + (result[2] - '0');
      require(result.substr(1) == "0000" || (ric >= 1 && ric <= 21),
              "CMG is neither 0000 nor led by a RIC 01 to 21", &out);
      require(out.age <= 140, "grouped with an age above 140", &out);
      // A rule set's scoring gives the form of its motor score. A discharge
      // value between two bands is scored by the band before it, which the
      // outputs do not name: either form will do there.
      if (rule_set == nullptr) {
        require(is_motor_score(motor, true) || is_motor_score(motor, false),
                "motor score between bands is no score text", &out);
        break;
      }
      const bool weighted = std::string_view(rule_set->scoring) == "weighted";
      require(is_motor_score(motor, weighted),
              weighted ? "weighted motor score is not a number with one decimal"
                       : "Section GG motor score is not a whole number",
              &out);
      if (!weighted) require(out.cognitive_score == 0, "cognitive score in a Section GG rule set", &out);
      break;
    }
    case REHABCMG_DISCHARGE_TOO_EARLY:
      require(grouper == "    ", "code 3 with a grouper version", &out);
      [[fallthrough]];
    case REHABCMG_NOT_IRF_PAI:
    case REHABCMG_TRANSACTION_TYPE_3:
    case REHABCMG_BIRTH_YEAR_UNCERTAIN:
    case REHABCMG_ADMISSION_BEFORE_BIRTH:
      require(motor == " 0.0" && out.cognitive_score == 0 && out.age == 0,
              "screening code without the initial motor score, cognitive score and age", &out);
      break;
    case REHABCMG_AGE_ABOVE_140:
      require(motor == " 0.0" && out.cognitive_score == 0, "code 7 with scores", &out);
      require(out.age > 140, "code 7 with an age of 140 or less", &out);
      break;
    case REHABCMG_IMPAIRMENT_GROUP_UNKNOWN:
      require(motor == " 0.0" && out.cognitive_score == 0, "code 9 with scores", &out);
      require(out.age <= 140, "code 9 with an age above 140", &out);
      break;
    default:
      break;
  }
}

// Two calls that must agree: the same function result and every byte of every
// buffer the same, the bytes past the texts included.
inline void require_same(const Outputs& a, const Outputs& b, const char* what) {
  const bool same = a.function_result == b.function_result && a.return_code == b.return_code &&
                    a.cognitive_score == b.cognitive_score && a.age == b.age &&
                    std::memcmp(a.result, b.result, sizeof a.result) == 0 &&
                    std::memcmp(a.motor_score, b.motor_score, sizeof a.motor_score) == 0 &&
                    std::memcmp(a.grouper_version, b.grouper_version, sizeof a.grouper_version) == 0 &&
                    std::memcmp(a.library_version, b.library_version, sizeof a.library_version) == 0;
  require(same, what, &a, &b);
}

// A batch result must hold what CMG_400 wrote.
template <std::size_t N, std::size_t M>
bool same_text(const char (&batch)[N], const char (&single)[M]) {
  static_assert(M >= N);
  const void* nul = std::memchr(batch, '\0', N);
  return nul != nullptr && std::strcmp(batch, single) == 0;
}

inline void require_batch_matches(const rehabcmg_result& r, const Outputs& single, const char* what) {
  const bool same = r.return_code == single.return_code &&
                    r.cognitive_score == single.cognitive_score && r.age == single.age &&
                    same_text(r.result, single.result) &&
                    same_text(r.motor_score, single.motor_score) &&
                    same_text(r.grouper_version, single.grouper_version) &&
                    same_text(r.library_version, single.library_version);
  if (same) return;
  Outputs batch;
  std::memset(&batch, kMarker, sizeof batch);
  batch.function_result = r.return_code;
  batch.return_code = r.return_code;
  batch.cognitive_score = r.cognitive_score;
  batch.age = r.age;
  std::memcpy(batch.result, r.result, sizeof r.result);
  std::memcpy(batch.motor_score, r.motor_score, sizeof r.motor_score);
  std::memcpy(batch.grouper_version, r.grouper_version, sizeof r.grouper_version);
  std::memcpy(batch.library_version, r.library_version, sizeof r.library_version);
  fail(what, &batch, &single);
}

// ---------------------------------------------------------------------------
// Checks
//
// A check groups as the grouping functions do, writes at most `capacity`
// warnings and nothing past them, counts them all, and writes each text
// NUL-terminated, in printable ASCII, within its field.

inline void require_printable(const char* text, std::size_t size, const char* what) {
  const void* nul = std::memchr(text, '\0', size);
  require(nul != nullptr, what);
  for (const char* p = text; p != nul; ++p) require(*p >= 0x20 && *p <= 0x7E, what);
}

template <typename Check>
void require_checks_keep(const Outputs& grouped, Check check) {
  constexpr std::size_t kCapacity = 3;
  for (const std::uint32_t options : {0U, static_cast<std::uint32_t>(REHABCMG_NORMALIZE_CODES)}) {
    rehabcmg_warning warnings[kCapacity + 1];
    std::memset(warnings, kMarker, sizeof warnings);
    rehabcmg_result result;
    std::size_t count = 0;
    const std::int32_t code = check(options, &result, warnings, kCapacity, &count);
    if (options == 0 && code != REHABCMG_UNUSABLE_INPUT) {
      require_batch_matches(result, grouped, "a check groups differently from the grouping function");
    }
    require(all_marker(reinterpret_cast<const char*>(&warnings[kCapacity]), sizeof warnings[kCapacity]),
            "a check wrote past its capacity of warnings");
    std::size_t all = 0;
    rehabcmg_warning* none = nullptr;
    check(options, nullptr, none, 0, &all);
    require(all == count, "a check counts its warnings differently without room for them");
    for (std::size_t i = 0; i < count && i < kCapacity; ++i) {
      const rehabcmg_warning& w = warnings[i];
      require_printable(w.kind, sizeof w.kind, "a warning's kind is not printable text");
      require_printable(w.item, sizeof w.item, "a warning's item is not printable text");
      require_printable(w.value, sizeof w.value, "a warning's value is not printable text");
      require_printable(w.read, sizeof w.read, "a warning's read value is not printable text");
      require_printable(w.intended, sizeof w.intended, "a warning's intended value is not printable text");
      require_printable(w.text, sizeof w.text, "a warning's text is not printable text");
    }
  }
}

// ---------------------------------------------------------------------------
// Standard output
//
// Standard output is sent to an unnamed temporary file once per process, which
// keeps the runs quiet and lets each call's printing be checked: the XML
// functions print one line when they refuse a document, and nothing otherwise.

inline void capture_stdout() {
  static const bool captured = [] {
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    if (file == nullptr || dup2(fileno(file), STDOUT_FILENO) < 0) {
      std::perror("standard output to a temporary file");
      std::abort();
    }
    return true;
  }();
  (void)captured;
}

// What was printed since the last call, which empties the file again.
inline std::string take_stdout() {
  std::fflush(stdout);
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || st.st_size == 0) return {};
  std::string printed(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t n = pread(STDOUT_FILENO, printed.data(), printed.size(), 0);
  printed.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    std::perror("emptying the captured standard output");
    std::abort();
  }
  return printed;
}

// Nothing printed after a call that used its input; after a 99, exactly the
// line expected (`line`, with its line feed).
inline void check_printed(const std::string& printed, const Outputs& out, const std::string& line) {
  if (out.function_result != REHABCMG_UNUSABLE_XML) {
    require(printed.empty(), "printed to standard output although it returned no 99", &out);
    return;
  }
  if (printed == line) return;
  std::fprintf(stderr, "printed:  \"%s\"\nexpected: \"%s\"\n", printed.c_str(), line.c_str());
  fail("a call that returned 99 did not print the line expected", &out);
}

// The bytes of a fuzz input as a C string: the input and a NUL after it.
inline std::string c_string(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace rehabcmg::fuzz
