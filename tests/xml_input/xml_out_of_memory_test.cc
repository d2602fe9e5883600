// XML documents while memory runs out: every allocation from the n-th on fails
// (operator new throws std::bad_alloc), for every n up to the number a whole
// grouping needs. Each call must return 99 with the out-of-memory line, or
// group as usual, and never let the exception out.
//
// This program replaces the global operator new, so it has its own binary, and
// it is left out of sanitizer builds, whose runtime replaces it itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "rehabcmg/rehabcmg.h"
#include "src/xml_input/xml_record.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/scratch_path.h"
#include "tests/support/typical_assessment.h"

namespace {

// Allocations still allowed before they fail; negative: no failure armed.
std::atomic<long> allocations_left{-1};

void* allocate(std::size_t size) {
  if (allocations_left.load() >= 0 && allocations_left.fetch_sub(1) == 0) {
    allocations_left.store(0);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace rehabcmg {
namespace {

using testing::Buffers;

// Allocations fail from the (n+1)-th on while it lives.
struct FailingAllocations {
  explicit FailingAllocations(long n) { allocations_left.store(n); }
  ~FailingAllocations() { allocations_left.store(-1); }
};

std::string typical_document() { return "<ASSESSMENT>" + testing::typical_item_elements() + "</ASSESSMENT>"; }

TEST(XmlOutOfMemory, TheReplacedAllocatorFails) {
  FailingAllocations fail(0);
  EXPECT_THROW((void)new int(1), std::bad_alloc);
}

// The exported functions: 99 and their usual line naming the cause, outputs
// untouched; once enough allocations succeed, the usual grouping.
TEST(XmlOutOfMemory, ExportedFunctionsReturn99) {
  const std::string text = typical_document();
  const std::string path = rehabcmg::testing::scratch_path("out_of_memory.xml").string();
  std::ofstream(path, std::ios::binary) << text;
  Buffers typical;
  ASSERT_EQ(typical.xml(text.c_str()), REHABCMG_GROUPED);

  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "CMG_400_XML_FILE" : "CMG_400_XML");
    const std::string expected_line =
        file ? "Could not load xml file " + path + ". Error=out of memory while parsing the document. Exiting.\n"
             : "Error in : out of memory while parsing the document\n";
    long failed_calls = 0;
    bool grouped = false;
    for (long n = 0; n < 100000 && !grouped; ++n) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(n));
      Buffers out;
      const std::string before = out.bytes();
      ::testing::internal::CaptureStdout();
      int32_t code = -1;
      bool escaped = false;
      try {
        FailingAllocations fail(n);
        code = file ? out.xml_file(path.c_str()) : out.xml(text.c_str());
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      const std::string line = ::testing::internal::GetCapturedStdout();
      ASSERT_FALSE(escaped) << "std::bad_alloc left the call";
      if (code == REHABCMG_UNUSABLE_XML) {
        ++failed_calls;
        ASSERT_EQ(line, expected_line);
        ASSERT_EQ(out.bytes(), before);
      } else {
        grouped = true;
        EXPECT_EQ(code, REHABCMG_GROUPED);
        EXPECT_EQ(line, "");
        EXPECT_EQ(out.bytes(), typical.bytes());
      }
    }
    EXPECT_TRUE(grouped);
    EXPECT_GE(failed_calls, 1);
  }
  std::filesystem::remove(path);
}

// The internal function that the command's worker threads call: 99 with the
// description, nothing printed.
TEST(XmlOutOfMemory, InternalFunctionReturns99) {
  const std::string text = typical_document();
  xml_input::XmlError error{};
  GroupingOutputs out;
  std::int32_t code = -1;
  bool escaped = false;
  ::testing::internal::CaptureStdout();
  try {
    FailingAllocations fail(0);
    code = xml_input::group_xml_text(text.c_str(), out, nullptr, error);
  } catch (const std::bad_alloc&) {
    escaped = true;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(escaped) << "std::bad_alloc left the call";
  EXPECT_EQ(code, REHABCMG_UNUSABLE_XML);
  EXPECT_STREQ(error.description, "out of memory while parsing the document");
}

}  // namespace
}  // namespace rehabcmg
