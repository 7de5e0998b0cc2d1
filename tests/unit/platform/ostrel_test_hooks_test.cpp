// The fault and record hooks: which call an armed fault hits, and what a
// reset forgets.
#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

#include "ostrel.h"
#include "ostrel_test_hooks.h"

namespace {

class TestHooksTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override { OstrelTest_Reset(); }

   // One Ostrel_WrapArray call: true when it succeeded.
   static bool Wrap() {
      const int value = 1;
      // Null stands for the armed fault. Otherwise the caller owns the array and frees it together
      // with its elements.
      GArray *array = Ostrel_WrapArray(&value, sizeof value, 1);
      if (array == nullptr) {
         return false;
      }
      g_array_free(array, TRUE);
      return true;
   }

   // Makes n calls in a row and keeps their results in order, so a test can see which one the
   // fault hit.
   static std::vector<bool> Calls(int n) {
      std::vector<bool> results;
      for (int i = 0; i < n; ++i) {
         results.push_back(Wrap());
      }
      return results;
   }
};

TEST_F(TestHooksTest, NthCallFromArmingFailsOnce) {
   // These two calls come before arming and do not count towards the 2. The fault hits the second
   // call after arming, the fourth in all, and is then used up. The call count runs on through all
   // of it: 2 + 4 = 6, the failed one included.
   Calls(2);
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 2);
   EXPECT_EQ(Calls(4), (std::vector<bool>{true, false, true, true}));
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY), 6u);
}

TEST_F(TestHooksTest, ArmingAgainReplacesAndZeroDisarms) {
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 1);
   // Had the first arming stayed, call 1 would fail. Only the later one holds, so calls 1 and 2
   // pass and call 3 fails.
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 3);
   EXPECT_EQ(Calls(3), (std::vector<bool>{true, true, false}));
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 1);
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 0);
   EXPECT_TRUE(Wrap());
}

TEST_F(TestHooksTest, FaultsOfOtherKindsAreCountedApart) {
   OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF8, 1);
   // This call leaves the armed fault of the other kind alone, and each kind keeps its own call
   // count.
   EXPECT_TRUE(Wrap());
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY), 1u);
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_TO_UTF8), 0u);
}

TEST_F(TestHooksTest, ResetForgetsRecordsCountsAndFaults) {
   RpcCommandData data{};
   XDR xdrs{};
   Debug("d");
   Log("l");
   RpcChannel_SetRetVals(&data, "t", FALSE);
   ASSERT_NE(DynXdr_Create(&xdrs), nullptr);
   DynXdr_Destroy(&xdrs, TRUE);
   Wrap();
   // Armed after the Wrap() above, which would have used the fault up. The last check then
   // succeeds only if the reset removed it.
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 1);

   OstrelTest_Reset();
   EXPECT_EQ(OstrelTest_DebugLineCount(), 0u);
   EXPECT_EQ(OstrelTest_LogLineCount(), 0u);
   EXPECT_EQ(OstrelTest_RetValCount(), 0u);
   EXPECT_EQ(OstrelTest_DynXdrDestroyCount(), 0u);
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY), 0u);
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_DYNXDR_CREATE), 0u);
   EXPECT_TRUE(Wrap());
}

}  // namespace
