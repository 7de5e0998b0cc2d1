// RpcChannel_SetRetVals: the reply fields it sets and the record of calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "host_record.h"
#include "ostrel.h"

namespace {

class RpcChannelTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override { OstrelTest_Reset(); }
};

TEST_F(RpcChannelTest, SetsATextReplyThatTheHostDoesNotFree) {
   // The fields start with other values, so the checks below show that the call replaces each of
   // them.
   char stale[] = "stale";
   RpcCommandData data{};
   data.reply = stale;
   data.replyLength = 99;
   data.freeReply = TRUE;
   static const char kText[] = "Failed to create DynXdr.";

   EXPECT_EQ(RpcChannel_SetRetVals(&data, kText, FALSE), FALSE);
   // Compares pointers, not characters: the reply is the caller's own text, which therefore has to
   // live as long as the reply is used. The result of the call is the flag passed in.
   EXPECT_EQ(data.reply, kText);
   EXPECT_EQ(data.replyLength, std::strlen(kText));
   EXPECT_EQ(data.freeReply, FALSE);
   EXPECT_EQ(RpcChannel_SetRetVals(&data, "", TRUE), TRUE);
   EXPECT_EQ(data.replyLength, 0u);
}

TEST_F(RpcChannelTest, RecordsACopyOfEachTextWithItsFlag) {
   RpcCommandData data{};
   char text[] = "Invalid argument.";
   RpcChannel_SetRetVals(&data, text, FALSE);
   // Changes the caller's buffer after the call. The record must still read "Invalid argument.",
   // which a stored pointer would not give.
   text[0] = 'X';
   RpcChannel_SetRetVals(&data, "ok", TRUE);
   EXPECT_THAT(host_record::RetVals(),
               ::testing::ElementsAre(std::make_pair(std::string("Invalid argument."), FALSE),
                                      std::make_pair(std::string("ok"), TRUE)));
   EXPECT_EQ(OstrelTest_RetValText(2), nullptr);
}

}  // namespace
