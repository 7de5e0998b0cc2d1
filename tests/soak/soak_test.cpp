// 100,000 set, query and clear cycles in one process against the stand-ins.
// A handle or a block that one call forgets is too small to see once and
// plain after a hundred thousand calls: no registry key or LSA policy may
// stay open after any cycle, and the heap in use after the run must equal
// the heap before it, to the byte.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "ostrel_test_hooks.h"
#include "win32_standin_hooks.h"
#include "wire/wire_messages.h"

namespace {

constexpr unsigned kCycles = 100000;
constexpr unsigned kWarmUpCycles = 1000;

// Bytes handed out by malloc and not yet freed, from the heap and from
// separately mapped blocks.
size_t HeapInUse() {
   const struct mallinfo2 info = mallinfo2();
   return info.uordblks + info.hblkhd;
}

class SoakTest : public ::testing::Test {
 protected:
   // One cycle from a freshly installed machine; false when a command did not
   // answer as it should or a handle stayed open. The stand-ins' records are
   // reset first, so that what they keep about the calls does not grow.
   bool Cycle() {
      OstrelTest_Reset();
      win32_standin::ResetToFreshInstall();

      RpcCommandData set = {};
      set.argument = setArgument_.data();
      set.argumentLength = static_cast<uint32_t>(setArgument_.size());
      bool ok = AutologonSet(&set) == TRUE;

      RpcCommandData query = {};
      ok = AutologonQuery(&query) == TRUE && ok;
      ok = ok && query.freeReply == TRUE &&
           std::string(query.reply, query.replyLength) == expectedQuery_;
      if (query.freeReply == TRUE) {
         std::free(query.reply);  // as the host does once the reply is sent
      }

      RpcCommandData clear = {};
      ok = AutologonClear(&clear) == TRUE && ok;

      return ok && win32_standin::OpenKeyHandleCount() == 0 &&
             win32_standin::OpenPolicyHandleCount() == 0 && OstrelTest_LiveDynXdrCount() == 0;
   }

   const std::string setArgument_ = wire::SetArgument("CORP\\alice", "Soak-pw-9917");
   // The query reply after the set: enabled, user name "alice".
   const std::string expectedQuery_ = wire::QueryReply(true, "alice");
};

TEST_F(SoakTest, CyclesLeaveNoHandleOpenAndTheHeapAsItWas) {
   // The warm-up fills what lives as long as the process and only grows to a
   // steady size: the stand-ins' records and tables and the runtime's own
   // buffers settle within the first few dozen cycles, and malloc's own
   // bookkeeping once more at a cycle that depends on how the heap was laid
   // out before (seen past the hundredth). A leak grows with every cycle and
   // still shows.
   for (unsigned i = 0; i < kWarmUpCycles; ++i) {
      ASSERT_TRUE(Cycle());
   }
   OstrelTest_Reset();
   win32_standin::ResetToFreshInstall();
   const size_t before = HeapInUse();

   unsigned failed = 0;
   for (unsigned i = 0; i < kCycles; ++i) {
      if (!Cycle()) {
         ++failed;
      }
   }
   OstrelTest_Reset();
   win32_standin::ResetToFreshInstall();
   const size_t after = HeapInUse();

   EXPECT_EQ(failed, 0u) << "cycles with a wrong answer or a handle left open";
   EXPECT_EQ(after, before) << "heap bytes in use changed over " << kCycles << " cycles";
}

}  // namespace
