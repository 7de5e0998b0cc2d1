// The allocation countdown the out-of-memory tests rely on: it fails exactly
// the armed allocation, spares the stand-in libraries, and leaves the blocks
// under the sanitizers' watch.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_new.h"
#include "host_record.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Calls of the allocation function itself: unlike new-expressions, an
// optimised build may not leave them out.
struct Block {
   Block() : memory(::operator new(sizeof(int))) {}
   ~Block() { ::operator delete(memory); }
   Block(const Block &) = delete;
   Block &operator=(const Block &) = delete;
   void *memory;
};

TEST(FailingNewTest, FailsTheArmedAllocationOnly) {
   failing_new::Arm(3);
   Block first;
   Block second;
   bool thrown = false;
   try {
      Block third;
   } catch (const std::bad_alloc &) {
      thrown = true;
   }
   Block fourth;
   EXPECT_TRUE(failing_new::Disarm());
   EXPECT_TRUE(thrown);
   EXPECT_NE(fourth.memory, nullptr);

   failing_new::Arm(2);
   Block only;
   EXPECT_FALSE(failing_new::Disarm()) << "only one allocation was made";
}

TEST(FailingNewTest, NothrowFormsGiveNull) {
   failing_new::Arm(1);
   int *none = new (std::nothrow) int[4];
   EXPECT_TRUE(failing_new::Disarm());
   EXPECT_EQ(none, nullptr);
   delete[] none;
}

TEST(FailingNewTest, SparesExemptLibraries) {
   failing_new::ExemptLibraryOf(reinterpret_cast<void (*)()>(&Debug));
   OstrelTest_Reset();
   const std::string longText(200, 'x');

   failing_new::Arm(1);
   // The host library allocates for the line; none of it is counted.
   Debug("%s: %s\n", "FailingNewTest", longText.c_str());
   bool thrown = false;
   try {
      std::unique_ptr<std::string> mine(new std::string(longText));
   } catch (const std::bad_alloc &) {
      thrown = true;
   }
   EXPECT_TRUE(failing_new::Disarm());
   EXPECT_TRUE(thrown);
   EXPECT_EQ(host_record::DebugLines(),
             std::vector<std::string>{"FailingNewTest: " + longText + "\n"});
   OstrelTest_Reset();
}

TEST(FailingNewTest, BlocksStayUnderAddressSanitizer) {
#if defined(__SANITIZE_ADDRESS__)
   char *block = new char[10];
   EXPECT_EQ(__asan_region_is_poisoned(block, 10), nullptr);
   EXPECT_NE(__asan_address_is_poisoned(block + 10), 0) << "an overflow would go unseen";
   delete[] block;
   EXPECT_NE(__asan_address_is_poisoned(block), 0) << "a use after free would go unseen";
#else
   GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

}  // namespace
