// The exported batch function rehabcmg_group_records: the same outputs as one
// CMG_400 call per record, over whole, cut, NUL-padded and over-long records,
// and its answers to an empty batch and to missing arrays. Also the return codes
// in words, rehabcmg_return_code_text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"

namespace rehabcmg {
namespace {

using testing::assessment_mix;

// What CMG_400 writes for one NUL-terminated record, in the batch layout.
rehabcmg_result group_one(const char* record) {
  rehabcmg_result r;
  std::memset(&r, '#', sizeof r);
  CMG_400(record, r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
          r.grouper_version, r.library_version);
  return r;
}

// A text field of the batch result ends with a NUL inside its array.
template <std::size_t N>
bool terminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

void expect_same(const rehabcmg_result& got, const rehabcmg_result& want) {
  EXPECT_EQ(got.return_code, want.return_code);
  EXPECT_EQ(got.cognitive_score, want.cognitive_score);
  EXPECT_EQ(got.age, want.age);
  ASSERT_TRUE(terminated(got.result) && terminated(got.motor_score) &&
              terminated(got.grouper_version) && terminated(got.library_version));
  EXPECT_STREQ(got.result, want.result);
  EXPECT_STREQ(got.motor_score, want.motor_score);
  EXPECT_STREQ(got.grouper_version, want.grouper_version);
  EXPECT_STREQ(got.library_version, want.library_version);
}

// Lays `records` out at a fixed stride: each record is cut to the stride, and
// the rest of its slot is filled with `fill`.
std::string lay_out(const std::vector<std::string>& records, std::size_t stride, char fill) {
  std::string buffer(records.size() * stride, fill);
  for (std::size_t i = 0; i < records.size(); ++i) {
    buffer.replace(i * stride, std::min(stride, records[i].size()), records[i], 0, stride);
  }
  return buffer;
}

std::vector<rehabcmg_result> group_batch(const std::string& buffer, std::size_t stride,
                                         std::size_t count) {
  std::vector<rehabcmg_result> results(count);
  std::memset(results.data(), '#', count * sizeof(rehabcmg_result));
  EXPECT_EQ(rehabcmg_group_records(buffer.data(), stride, count, results.data()), 0);
  return results;
}

std::size_t count_code(const std::vector<rehabcmg_result>& results, int32_t code) {
  std::size_t n = 0;
  for (const rehabcmg_result& r : results) n += r.return_code == code;
  return n;
}

// Whole records at strides of exactly a record, one byte more (each record then
// ends with a NUL) and much more (NUL padding): every slot groups as CMG_400
// groups the record.
TEST(GroupRecords, WholeRecordsGroupAsCmg400) {
  const std::vector<std::string> mix = assessment_mix(3000, 7);
  std::vector<rehabcmg_result> singles;
  for (const std::string& record : mix) singles.push_back(group_one(record.c_str()));
  // The mix must exercise more than one outcome and every band for the
  // comparison to mean something.
  ASSERT_GT(count_code(singles, 0), mix.size() / 2);
  for (const char* version : {"2.40", "2.50", "2.60", "2.70", "2.82", "2.90", "3.00", "3.10", "4.00"}) {
    std::size_t in_band = 0;
    for (const rehabcmg_result& r : singles) in_band += std::strcmp(r.grouper_version, version) == 0;
    EXPECT_GT(in_band, 0u) << version;
  }

  for (std::size_t stride : {std::size_t{REHABCMG_RECORD_LENGTH}, std::size_t{REHABCMG_RECORD_LENGTH + 1},
                             std::size_t{2048}}) {
    SCOPED_TRACE("stride " + std::to_string(stride));
    const std::vector<rehabcmg_result> batch = group_batch(lay_out(mix, stride, '\0'), stride, mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      expect_same(batch[i], singles[i]);
    }
  }
}

// Back-to-back records at stride 1615 are not NUL-terminated: record i must end
// at the stride and not run on into record i+1. Likewise, bytes past position
// 1615 in a longer slot are never read.
TEST(GroupRecords, NothingPastTheStrideOrPosition1615IsRead) {
  const std::vector<std::string> mix = assessment_mix(400, 11);
  std::vector<rehabcmg_result> singles;
  for (const std::string& record : mix) singles.push_back(group_one(record.c_str()));

  // Slots of 1700 bytes whose last 85 bytes hold digits and letters.
  std::string buffer = lay_out(mix, 1700, 'Z');
  for (std::size_t i = 0; i < mix.size(); ++i) {
    for (std::size_t j = REHABCMG_RECORD_LENGTH; j < 1700; ++j) buffer[i * 1700 + j] = static_cast<char>('0' + j % 43);
  }
  const std::vector<rehabcmg_result> long_slots = group_batch(buffer, 1700, mix.size());
  const std::vector<rehabcmg_result> packed = group_batch(lay_out(mix, REHABCMG_RECORD_LENGTH, '\0'),
                                                                 REHABCMG_RECORD_LENGTH, mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    expect_same(long_slots[i], singles[i]);
    expect_same(packed[i], singles[i]);
  }
}

// A stride shorter than a record cuts every record to the stride; the positions
// from the cut on read as blanks, as for the record padded with blanks to 1615.
TEST(GroupRecords, ShortStridesCutRecordsToBlank) {
  const std::vector<std::string> mix = assessment_mix(600, 3);
  struct Case {
    std::size_t stride;
    const char* what;
  } cases[] = {
      {1614, "H0400 lost"},
      {1300, "Section GG items and the last diagnosis codes lost"},
      {1000, "discharge date cut after its year and month"},
      {700, "admission date cut"},
      {11, "identity and transaction type only"},
      {1, "one character"},
      {0, "empty records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stride " + std::to_string(c.stride) + ": " + c.what);
    const std::vector<rehabcmg_result> batch = group_batch(lay_out(mix, c.stride, ' '), c.stride, mix.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      std::string padded = mix[i].substr(0, c.stride);
      padded.resize(REHABCMG_RECORD_LENGTH, ' ');
      const rehabcmg_result want = group_one(padded.c_str());
      expect_same(batch[i], want);
      const rehabcmg_result whole = group_one(mix[i].c_str());
      changed += std::strcmp(want.result, whole.result) != 0 || want.return_code != whole.return_code ||
                 std::strcmp(want.motor_score, whole.motor_score) != 0;
    }
    // Each cut removes something the grouping reads.
    EXPECT_GT(changed, 0u);
  }
  // With nothing but the identity left, no record passes screening.
  const std::vector<rehabcmg_result> identity_only = group_batch(lay_out(mix, 11, ' '), 11, mix.size());
  EXPECT_EQ(count_code(identity_only, 3), mix.size());
  const std::vector<rehabcmg_result> empty = group_batch(lay_out(mix, 0, ' '), 0, mix.size());
  EXPECT_EQ(count_code(empty, 1), mix.size());
}

// A record ends at its first NUL; whatever follows it in the slot, the rest of
// the record, is not read.
TEST(GroupRecords, RecordEndsAtItsFirstNul) {
  const std::vector<std::string> mix = assessment_mix(300, 5);
  const std::size_t cuts[] = {1614, 1460, 1004, 1003, 727, 0};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("NUL at index " + std::to_string(cut));
    std::string buffer = lay_out(mix, REHABCMG_RECORD_LENGTH, ' ');
    for (std::size_t i = 0; i < mix.size(); ++i) buffer[i * REHABCMG_RECORD_LENGTH + cut] = '\0';
    const std::vector<rehabcmg_result> batch = group_batch(buffer, REHABCMG_RECORD_LENGTH, mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      std::string padded = mix[i].substr(0, cut);
      padded.resize(REHABCMG_RECORD_LENGTH, ' ');
      expect_same(batch[i], group_one(padded.c_str()));
    }
  }
}

TEST(GroupRecords, EmptyBatchAndMissingArrays) {
  const std::string record = assessment_mix(1, 1).front();
  rehabcmg_result result;
  std::memset(&result, '#', sizeof result);
  rehabcmg_result untouched = result;

  struct Case {
    const char* label;
    const char* records;
    size_t count;
    rehabcmg_result* results;
    int32_t expected;
  } cases[] = {
      {"count 0, both NULL", nullptr, 0, nullptr, 0},
      {"count 0, both given", record.data(), 0, &result, 0},
      {"records NULL", nullptr, 1, &result, -1},
      {"results NULL", record.data(), 1, nullptr, -1},
      {"both NULL", nullptr, 1, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rehabcmg_group_records(c.records, REHABCMG_RECORD_LENGTH, c.count, c.results), c.expected);
    EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0) << "a result was written";
  }
  // The same arrays with count 1 are grouped.
  ASSERT_EQ(rehabcmg_group_records(record.data(), record.size(), 1, &result), 0);
  expect_same(result, group_one(record.c_str()));
}

// Several threads grouping into their own arrays get the single-threaded results.
TEST(GroupRecords, ConcurrentBatchesAgree) {
  const std::vector<std::string> mix = assessment_mix(2000, 13);
  const std::string buffer = lay_out(mix, REHABCMG_RECORD_LENGTH, '\0');
  const std::vector<rehabcmg_result> reference = group_batch(buffer, REHABCMG_RECORD_LENGTH, mix.size());
  std::vector<std::vector<rehabcmg_result>> per_thread(4, std::vector<rehabcmg_result>(mix.size()));
  std::vector<std::thread> threads;
  for (auto& out : per_thread) {
    threads.emplace_back([&buffer, &out, n = mix.size()] {
      for (int round = 0; round < 5; ++round) {
        rehabcmg_group_records(buffer.data(), REHABCMG_RECORD_LENGTH, n, out.data());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < per_thread.size(); ++t) {
    for (std::size_t i = 0; i < mix.size(); ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", record " + std::to_string(i));
      expect_same(per_thread[t][i], reference[i]);
    }
  }
}

// Each code the functions return has words of its own; any other number is
// "unknown return code", and the text never depends on anything but the code.
TEST(ReturnCodeText, EveryCodeHasWordsOfItsOwn) {
  std::set<std::string> texts;
  for (const std::int32_t code :
       {REHABCMG_GROUPED, REHABCMG_NOT_IRF_PAI, REHABCMG_TRANSACTION_TYPE_3, REHABCMG_DISCHARGE_TOO_EARLY,
        REHABCMG_BIRTH_YEAR_UNCERTAIN, REHABCMG_ADMISSION_BEFORE_BIRTH, REHABCMG_AGE_ABOVE_140,
        REHABCMG_IMPAIRMENT_GROUP_UNKNOWN, REHABCMG_UNUSABLE_XML}) {
    SCOPED_TRACE(code);
    const char* text = rehabcmg_return_code_text(code);
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "unknown return code");
    EXPECT_TRUE(texts.insert(text).second) << "shared by two codes: " << text;
  }
  EXPECT_STREQ(rehabcmg_return_code_text(REHABCMG_GROUPED), "grouped");
  EXPECT_STREQ(rehabcmg_return_code_text(REHABCMG_IMPAIRMENT_GROUP_UNKNOWN), "impairment group not in the RIC table");
  for (const std::int32_t code : {4, 8, 10, 98, 100, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(rehabcmg_return_code_text(code), "unknown return code");
  }
}

}  // namespace
}  // namespace rehabcmg
