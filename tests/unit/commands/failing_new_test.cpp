// The replacement allocator the out-of-memory and wipe tests rely on: it
// fails exactly the armed allocation, spares the stand-in libraries, leaves
// the blocks under the sanitizers' watch, and tells truly whether a watched
// block was zero when freed.
#include <cstddef>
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
   explicit Block(std::size_t bytes = sizeof(int)) : memory(::operator new(bytes)) {}
   ~Block() { ::operator delete(memory); }
   Block(const Block &) = delete;
   Block &operator=(const Block &) = delete;
   void *memory;
};

// Volatile stores, which an optimiser keeps even right before the free.
void Fill(void *memory, std::size_t bytes, char value) {
   volatile char *byte = static_cast<volatile char *>(memory);
   for (std::size_t i = 0; i < bytes; ++i) {
      byte[i] = value;
   }
}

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

TEST(FailingNewTest, SizeTriggerFailsTheNextBlockOfThatSizeOnly) {
   failing_new::ArmSize(48);
   Block other;
   bool thrown = false;
   try {
      Block armed(48);
   } catch (const std::bad_alloc &) {
      thrown = true;
   }
   Block again(48);
   EXPECT_TRUE(failing_new::Disarm());
   EXPECT_TRUE(thrown);
   EXPECT_NE(again.memory, nullptr);
}

TEST(FailingNewTest, CountsLiveBlocksAndSeesWhetherAWatchedBlockWasWiped) {
   // The addresses, as the wipe tests keep them: looked up, never followed.
   std::vector<const void *> freed;
   freed.reserve(2);
   const long live = failing_new::LiveBlocks();
   {
      Block wiped(16);
      Block kept(16);
      EXPECT_EQ(failing_new::LiveBlocks(), live + 2);
      Fill(wiped.memory, 16, 0);
      Fill(kept.memory, 15, 0);
      Fill(static_cast<char *>(kept.memory) + 15, 1, 'x');
      failing_new::Watch(wiped.memory, 16);
      failing_new::Watch(kept.memory, 16);
      EXPECT_FALSE(failing_new::Watched(wiped.memory).freed);
      freed = {wiped.memory, kept.memory};
   }
   EXPECT_EQ(failing_new::LiveBlocks(), live);
   EXPECT_TRUE(failing_new::Watched(freed[0]).freed);
   EXPECT_TRUE(failing_new::Watched(freed[0]).zeroed);
   EXPECT_TRUE(failing_new::Watched(freed[1]).freed);
   EXPECT_FALSE(failing_new::Watched(freed[1]).zeroed) << "a byte was left unwiped";
   failing_new::ForgetWatches();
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
