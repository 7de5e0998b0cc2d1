// DynXdr streams driven by libtirpc's own XDR primitives: the bytes they
// hold, their growth and its fault, and how they are destroyed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_record.h"
#include "ostrel.h"

namespace {

using ::testing::ElementsAre;

// Each test creates its stream in the shared member and must destroy it before it ends, since
// TearDown counts the streams still alive.
class DynXdrTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override {
      // Checked ahead of the reset, which sets the live count to zero and would hide a stream left
      // open.
      EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
      OstrelTest_Reset();
   }

   // Copies the bytes from the start of the buffer up to the current position, so after a rewind
   // it shows only what lies before that position. It needs a live stream, as DynXdr_Get gives
   // null once the stream is destroyed through xdr_destroy.
   std::vector<unsigned char> Bytes() {
      const auto *begin = static_cast<const unsigned char *>(DynXdr_Get(&xdrs_));
      return {begin, begin + xdr_getpos(&xdrs_)};
   }

   XDR xdrs_{};
};

// Takes the value as a parameter because the XDR primitive wants the address of a variable, which
// a literal does not have.
bool EncodeUInt(XDR *xdrs, u_int value) {
   return xdr_u_int(xdrs, &value) != 0;
}

// The copy gives xdr_string the writable pointer it asks for, and ~0u sets the largest bound, so
// no test text is refused for its length. The primitive measures the text up to its first zero
// byte.
bool EncodeString(XDR *xdrs, std::string text) {
   char *p = text.data();
   return xdr_string(xdrs, &p, ~0u) != 0;
}

TEST_F(DynXdrTest, HoldsWhatThePrimitivesEncode) {
   ASSERT_EQ(DynXdr_Create(&xdrs_), &xdrs_);
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 1u);
   bool_t flag = TRUE;
   ASSERT_TRUE(EncodeUInt(&xdrs_, 1));
   ASSERT_TRUE(xdr_bool(&xdrs_, &flag));
   ASSERT_TRUE(EncodeString(&xdrs_, "abc"));
   ASSERT_TRUE(EncodeUInt(&xdrs_, 0xC0000034u));
   // 4 for the number, 4 for the bool, 4 + 3 + 1 for the padded text and 4 for the last number.
   EXPECT_EQ(xdr_getpos(&xdrs_), 20u);
   EXPECT_THAT(Bytes(),
               ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0, 0xC0, 0, 0, 0x34));

   // Fetched while the stream is alive. Destroying with FALSE then ends the stream without freeing
   // this buffer.
   void *reply = DynXdr_Get(&xdrs_);
   DynXdr_Destroy(&xdrs_, FALSE);
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
   EXPECT_THAT(host_record::DynXdrDestroyFlags(), ElementsAre(FALSE));
   // The bytes outlive the stream and belong to whoever took them.
   EXPECT_EQ(static_cast<unsigned char *>(reply)[3], 1);
   std::free(reply);
}

TEST_F(DynXdrTest, GrowsForLongTexts) {
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   // 1001 is 0x03E9, the length unit expected below, and one more than a multiple of four, so
   // three zero bytes follow the text: 4 + 1001 + 3 = 1008.
   const std::string text(1001, 'x');
   ASSERT_TRUE(EncodeString(&xdrs_, text));
   EXPECT_GT(OstrelTest_CallCount(OSTREL_FAULT_DYNXDR_GROW), 1u);
   const std::vector<unsigned char> bytes = Bytes();
   ASSERT_EQ(bytes.size(), 4u + 1001u + 3u);
   EXPECT_THAT(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
               ElementsAre(0, 0, 0x03, 0xE9));
   EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 1005), text);
   EXPECT_THAT(std::vector<unsigned char>(bytes.end() - 3, bytes.end()), ElementsAre(0, 0, 0));
   DynXdr_Destroy(&xdrs_, TRUE);
}

TEST_F(DynXdrTest, FailedGrowthFailsTheEncode) {
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   // The first write already needs a growth, so the fault hits it and the position stays at 0.
   OstrelTest_FailNthCall(OSTREL_FAULT_DYNXDR_GROW, 1);
   EXPECT_FALSE(EncodeUInt(&xdrs_, 1));
   EXPECT_EQ(xdr_getpos(&xdrs_), 0u);
   DynXdr_Destroy(&xdrs_, TRUE);
   EXPECT_THAT(host_record::DynXdrDestroyFlags(), ElementsAre(TRUE));
}

TEST_F(DynXdrTest, FailedLaterGrowthKeepsWhatWasWritten) {
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   // The number uses the first growth, and the long text then needs the second, which fails.
   OstrelTest_FailNthCall(OSTREL_FAULT_DYNXDR_GROW, 2);
   ASSERT_TRUE(EncodeUInt(&xdrs_, 7));
   EXPECT_FALSE(EncodeString(&xdrs_, std::string(1000, 'y')));
   const std::vector<unsigned char> bytes = Bytes();
   // A lower bound only: the test leaves open whether part of the failed text, such as its length,
   // was written before the growth failed.
   ASSERT_GE(bytes.size(), 4u);
   EXPECT_THAT(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
               ElementsAre(0, 0, 0, 7));
   DynXdr_Destroy(&xdrs_, TRUE);
}

TEST_F(DynXdrTest, CreateFaultLeavesNoStream) {
   // The fault hits one call only, so the same XDR can be created right after it. The failed call
   // is counted too, which makes two.
   OstrelTest_FailNthCall(OSTREL_FAULT_DYNXDR_CREATE, 1);
   EXPECT_EQ(DynXdr_Create(&xdrs_), nullptr);
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
   ASSERT_EQ(DynXdr_Create(&xdrs_), &xdrs_);
   DynXdr_Destroy(&xdrs_, TRUE);
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_DYNXDR_CREATE), 2u);
}

TEST_F(DynXdrTest, RewindsOnlyOverWrittenBytes) {
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   ASSERT_TRUE(EncodeUInt(&xdrs_, 1));
   ASSERT_TRUE(EncodeUInt(&xdrs_, 2));
   // Two numbers fill 8 bytes, so 9 lies past the written end and is refused, while 8 is still
   // allowed below.
   EXPECT_FALSE(xdr_setpos(&xdrs_, 9));
   ASSERT_TRUE(xdr_setpos(&xdrs_, 0));
   ASSERT_TRUE(EncodeUInt(&xdrs_, 9));
   // Back to the end, since Bytes() stops at the position. The 9 has replaced the first number and
   // the second is still there.
   ASSERT_TRUE(xdr_setpos(&xdrs_, 8));
   EXPECT_THAT(Bytes(), ElementsAre(0, 0, 0, 9, 0, 0, 0, 2));
   DynXdr_Destroy(&xdrs_, TRUE);
}

TEST_F(DynXdrTest, GenericDestroyReleasesTheStreamAndItsBytes) {
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   ASSERT_TRUE(EncodeUInt(&xdrs_, 1));
   // Goes through the stream's own operations table and not through DynXdr_Destroy, so the live
   // count falls but no destroy flag is recorded.
   xdr_destroy(&xdrs_);
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
   EXPECT_EQ(DynXdr_Get(&xdrs_), nullptr);
   EXPECT_FALSE(EncodeUInt(&xdrs_, 2)) << "a destroyed stream takes no more bytes";
   EXPECT_EQ(OstrelTest_DynXdrDestroyCount(), 0u) << "only DynXdr_Destroy calls are recorded";
}

TEST_F(DynXdrTest, StreamFromBeforeAResetDoesNotDisturbTheLiveCount) {
   XDR old{};
   ASSERT_NE(DynXdr_Create(&old), nullptr);
   OstrelTest_Reset();
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
   ASSERT_NE(DynXdr_Create(&xdrs_), nullptr);
   // The old stream was already dropped from the count by the reset. Destroying it must leave the
   // count at 1, for the new stream, and not take it to 0.
   DynXdr_Destroy(&old, TRUE);
   EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 1u);
   DynXdr_Destroy(&xdrs_, TRUE);
}

}  // namespace
