// The wire builder against the bytes spelled out by hand, once: every other
// test compares with the builder, so this is what ties them to the format.
// And the host's reader of replies, which takes exactly one well-formed
// message and nothing else.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;
using wire::Bytes;

// A row pairs the bytes the builder makes with the same message written out by hand. The built
// text is computed while the rows are made, before the test body compares it.
struct BuiltCase {
   const char *label;
   std::string built;
   Bytes expected;
};

class WireBuilderTest : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(WireBuilderTest, WritesTheXdrUnits) {
   EXPECT_EQ(wire::AsBytes(GetParam().built), GetParam().expected);
}

// Integers take four bytes, high byte first, and a text is its length, its characters and zeros up
// to the next multiple of four. "abc" thus takes 4 + 3 + 1 bytes, while the empty text is just a
// zero length with nothing after it. A set argument has one extra byte in front of these units, so
// "a" with an empty password comes to 1 + 4 + 4 + 8 + 4 = 21 bytes.
INSTANTIATE_TEST_SUITE_P(
    Messages, WireBuilderTest,
    ::testing::Values(BuiltCase{"RequirementsReply",
                                wire::RequirementsReply(true),
                                {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
                      BuiltCase{"QueryReplyEnabledAbc",
                                wire::QueryReply(true, "abc"),
                                {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0}},
                      BuiltCase{"QueryReplyDisabledEmpty",
                                wire::QueryReply(false, ""),
                                {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
                      // Four bytes take no padding.
                      BuiltCase{"SetMessage",
                                wire::SetMessage("D\\u", "abcd"),
                                {0,   0,    0,   1, 0, 0, 0, 1, 0,   0,   0,   3,
                                 'D', '\\', 'u', 0, 0, 0, 0, 4, 'a', 'b', 'c', 'd'}},
                      BuiltCase{"SetArgumentLeadingByte",
                                wire::SetArgument("a", ""),
                                {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0}},
                      BuiltCase{"SetArgumentOtherVersion",
                                [] {
                                   // The 2 and the 'Z' differ from what the two-argument form
                                   // writes (1 and a zero byte), so this row shows that both reach
                                   // the front of the argument.
                                   wire::SetRequest request{"a", "b", 2, true, 'Z'};
                                   return wire::SetArgument(request);
                                }(),
                                {'Z', 0, 0, 0, 2, 0, 0, 0, 1,   0, 0, 0, 1,
                                 'a', 0, 0, 0, 0, 0, 0, 1, 'b', 0, 0, 0}},
                      BuiltCase{"AbsentBody", wire::AbsentBody(), {0, 0, 0, 1, 0, 0, 0, 0}},
                      BuiltCase{"UnitIsBigEndian", wire::Unit(0x01020304), {1, 2, 3, 4}}),
    table_row::Name());

TEST(WireBuilder, SetArgumentSizeIsWhatTheArgumentTakes) {
   // Lengths 0 to 8 meet each remainder by four at least twice for both texts, so a size that
   // miscounts the padding of either one differs in some pair.
   for (std::size_t user = 0; user < 9; ++user) {
      for (std::size_t password = 0; password < 9; ++password) {
         EXPECT_EQ(wire::SetArgumentSize(user, password),
                   wire::SetArgument(std::string(user, 'u'), std::string(password, 'p')).size())
             << user << " " << password;
      }
   }
}

// Each row is given to both readers, so a reply that one of them takes also has to be refused by
// the other.
struct ReplyCase {
   const char *label;
   std::string bytes;
   std::optional<bool> requirements;  // nullopt: refused
   bool queryRead;
};

class ReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReaderTest, ReadsOnlyOneWholeVersionOneMessage) {
   const ReplyCase &c = GetParam();
   // Comparing the optionals keeps a refused message (nullopt) apart from one that was read and
   // says false.
   EXPECT_EQ(wire::DecodeRequirementsReply(wire::AsBytes(c.bytes)), c.requirements);
   EXPECT_EQ(wire::DecodeQueryReply(wire::AsBytes(c.bytes)).has_value(), c.queryRead);
}

using wire::Unit;

// The bound on the name is tried from both sides: 256 characters are read and 257 are refused.
// CutShort keeps 18 of 20 bytes, so the length still says 3 but only 'a' and 'b' follow.
// TrailingBytes adds one zero unit after a whole reply. Version2 and BoolTwo have the size of a
// requirements reply and differ from it in a single unit.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyReaderTest,
    ::testing::Values(
        ReplyCase{"Requirements", wire::RequirementsReply(true), true, false},
        ReplyCase{"RequirementsFalse", wire::RequirementsReply(false), false, false},
        ReplyCase{"Query", wire::QueryReply(true, "abc"), std::nullopt, true},
        ReplyCase{"QueryLongestName", wire::QueryReply(true, std::string(256, 'q')), std::nullopt,
                  true},
        ReplyCase{"QueryNameOverBound", wire::QueryReply(true, std::string(257, 'q')), std::nullopt,
                  false},
        ReplyCase{"TrailingBytes", wire::QueryReply(true, "abc") + Unit(0), std::nullopt, false},
        ReplyCase{"CutShort", wire::QueryReply(true, "abc").substr(0, 18), std::nullopt, false},
        ReplyCase{"Version2", Unit(2) + Unit(1) + Unit(1), std::nullopt, false},
        ReplyCase{"AbsentBody", wire::AbsentBody(), std::nullopt, false},
        ReplyCase{"BoolTwo", Unit(1) + Unit(1) + Unit(2), std::nullopt, false},
        ReplyCase{"Empty", "", std::nullopt, false}),
    table_row::Name());

TEST(ReplyReader, GivesTheQueryFields) {
   const std::optional<wire::DecodedQuery> decoded =
       wire::DecodeQueryReply(wire::AsBytes(wire::QueryReply(false, "CORP\\bob")));
   // Stops the test on a refused reply, because the lines below dereference the optional.
   ASSERT_TRUE(decoded.has_value());
   EXPECT_FALSE(decoded->enabled);
   EXPECT_EQ(decoded->userName, "CORP\\bob");
}

}  // namespace
