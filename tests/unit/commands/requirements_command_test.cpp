// The requirements command: its fixed reply and its two failures.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "host_record.h"
#include "standin_fixture.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using Lines = std::vector<std::string>;

// The command reaches neither registry nor LSA; the fixture's checks that
// nothing was left open hold for it all the same.
using RequirementsCommandTest = StandInMachineTest;

// One row of the reply test: an argument as the host would hand it over.
struct Argument {
   const char *name;
   // Kept as a vector because the Garbage row has a zero byte in its middle, where a C string
   // would end.
   std::vector<char> bytes;
};

class RequirementsReplyTest : public RequirementsCommandTest,
                              public ::testing::WithParamInterface<Argument> {};

TEST_P(RequirementsReplyTest, AnswersTheSameTwelveBytesWhateverTheArgument) {
   // data.argument points into this copy, so it has to outlive the handler's call.
   std::vector<char> argument = GetParam().bytes;
   RpcCommandData data = {};
   // data() of an empty vector may or may not be null, so the None row passes null explicitly,
   // with length 0.
   data.argument = argument.empty() ? nullptr : argument.data();
   data.argumentLength = static_cast<uint32_t>(argument.size());

   ASSERT_EQ(AutologonGetRequirements(&data), TRUE);
   // Three XDR units of four bytes: version, body presence and the flag. Asserted, because the
   // next line reads that many bytes.
   ASSERT_EQ(data.replyLength, 12u);
   // Built with an explicit length: the reply starts with the unit 00 00 00 01, and a C string
   // would end at its first byte.
   EXPECT_EQ(std::string(data.reply, data.replyLength), wire::RequirementsReply(true));
   EXPECT_EQ(data.freeReply, TRUE);
   // The host frees the reply with the C runtime once sent.
   std::free(data.reply);

   EXPECT_EQ(host_record::DebugLines(),
             (Lines{"AutologonGetRequirements: Enter.\n", "AutologonGetRequirements: Exit.\n"}));
   // One stream was destroyed, and with FALSE: its buffer lives on as the reply.
   EXPECT_EQ(host_record::DynXdrDestroyFlags(), std::vector<Bool>{FALSE});
   // Success fills in the reply directly; only a failure goes through the recorded call.
   EXPECT_TRUE(host_record::RetVals().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, RequirementsReplyTest,
                         ::testing::Values(Argument{"None", {}}, Argument{"OneByte", {' '}},
                                           Argument{"Garbage", {'\x01', '\xff', '\0', 'x', 'y'}}),
                         table_row::Name());

struct Failure {
   const char *name;
   OstrelFault fault;
   const char *line;
   const char *reply;
   // The flag of each stream destroyed, in order; empty when none was.
   std::vector<Bool> destroyFlags;
};

class RequirementsFailureTest : public RequirementsCommandTest,
                                public ::testing::WithParamInterface<Failure> {};

TEST_P(RequirementsFailureTest, RepliesTheFailureBetweenEnterAndExit) {
   // The count starts at 1, so the very first call of this kind fails. It has to be armed before
   // the handler runs.
   OstrelTest_FailNthCall(GetParam().fault, 1);
   RpcCommandData data = {};
   EXPECT_EQ(AutologonGetRequirements(&data), FALSE);

   EXPECT_EQ(host_record::DebugLines(),
             (Lines{"AutologonGetRequirements: Enter.\n", GetParam().line,
                    "AutologonGetRequirements: Exit.\n"}));
   using RetVal = std::pair<std::string, Bool>;
   EXPECT_EQ(host_record::RetVals(), std::vector<RetVal>{RetVal(GetParam().reply, FALSE)});
   EXPECT_STREQ(data.reply, GetParam().reply);
   // Unlike the encoded reply, the failure text is not the host's to free, so this test frees
   // nothing.
   EXPECT_EQ(data.freeReply, FALSE);
   EXPECT_EQ(host_record::DynXdrDestroyFlags(), GetParam().destroyFlags);
}

INSTANTIATE_TEST_SUITE_P(Failures, RequirementsFailureTest,
                         ::testing::Values(
                             // No stream was made, so none is destroyed.
                             Failure{"Create",
                                     OSTREL_FAULT_DYNXDR_CREATE,
                                     "AutologonGetRequirements: Failed to create DynXdr.\n",
                                     "Failed to create DynXdr.",
                                     {}},
                             // The partly written buffer goes with the stream.
                             Failure{"Encode",
                                     OSTREL_FAULT_DYNXDR_GROW,
                                     "AutologonGetRequirements: Failed to encode XDR data.\n",
                                     "Failed to encode XDR data.",
                                     {TRUE}}),
                         table_row::Name());

}  // namespace
