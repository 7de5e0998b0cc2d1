// The XDR primitives that ostrel.dll carries on Windows, held against
// libtirpc on every message case of the module: the same bytes encoded, the
// same decode results and failures, and both equal to the expected wire form.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repeated.h"
#include "table_row.h"
#include "wire/wire_messages.h"
#include "xdr_conformance_codec.h"

namespace {

using table_row::operator<<;

using xdr_conformance::Bytes;
using xdr_conformance::Codec;
using xdr_conformance::DecodedSet;
using xdr_conformance::Encoded;
using xdr_conformance::kOurCodec;
using xdr_conformance::kTirpcCodec;

using wire::AsBytes;
using wire::String;
using wire::Unit;

// Two tables of cases and two hand-written tests drive both codecs with the same input and compare
// the outcomes. The encode cases hold the exact bytes expected, including those left by an encode
// that fails midway. The decode cases go through ExpectSameDecode, which compares how far each
// side got and looks at string contents only when both succeeded. The last two tests feed
// irregular and truncated messages, where agreement between the two sides matters most.
Bytes SetMessage(const std::string &userName, const std::string &password, uint32_t version = 1) {
   return AsBytes(wire::SetMessage(wire::SetRequest{userName, password, version}));
}

// ---- encoding ----

struct EncodeCase {
   std::string name;
   // Takes the codec as a parameter so that one case runs unchanged against both. The lambdas in
   // the table capture nothing, which is what lets them convert to this plain function pointer.
   Encoded (*run)(const Codec &codec);
   bool ok;
   Bytes written;  // the whole message, or what was written before the failure
};

class XdrEncodeConformance : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(XdrEncodeConformance, WritesTheSameBytesAsLibtirpc) {
   const EncodeCase &c = GetParam();
   const Encoded tirpc = c.run(kTirpcCodec);
   const Encoded ours = c.run(kOurCodec);
   // The first pair shows whether the two sides differ, the second whether they match the expected
   // form. Since ours is compared with both, libtirpc is held to the expected bytes as well.
   EXPECT_EQ(ours.ok, tirpc.ok);
   EXPECT_EQ(ours.written, tirpc.written);
   EXPECT_EQ(ours.ok, c.ok);
   EXPECT_EQ(ours.written, c.written);
}

// The two sides of the string bound: 256 bytes is the longest string accepted and 257 the first
// length refused.
const std::string k256(256, 'x');
const std::string k257(257, 'x');

// A failing case lists the units already written when the routine stopped. For the 257-byte user
// name of a query these are the version, the presence, the enabled flag and the length, 16 bytes
// with no character of the string. Version 2 stops after its single unit.
INSTANTIATE_TEST_SUITE_P(
    Messages, XdrEncodeConformance,
    ::testing::Values(
        EncodeCase{"RequirementsReply",
                   [](const Codec &codec) { return codec.encodeRequirements(1, true, true); }, true,
                   AsBytes(wire::RequirementsReply(true))},
        EncodeCase{"QueryEnabledAbc",
                   [](const Codec &codec) { return codec.encodeQuery(1, true, true, "abc"); }, true,
                   AsBytes(wire::QueryReply(true, "abc"))},
        EncodeCase{"QueryDisabledEmpty",
                   [](const Codec &codec) { return codec.encodeQuery(1, true, false, ""); }, true,
                   AsBytes(wire::QueryReply(false, ""))},
        EncodeCase{"QueryFourBytesNoPadding",
                   [](const Codec &codec) { return codec.encodeQuery(1, true, true, "abcd"); },
                   true, AsBytes(wire::QueryReply(true, "abcd"))},
        EncodeCase{"Query256Bytes",
                   [](const Codec &codec) { return codec.encodeQuery(1, true, true, k256); }, true,
                   AsBytes(wire::QueryReply(true, k256))},
        EncodeCase{"Query128TwoByteCharacters",
                   [](const Codec &codec) {
                      // The bound counts bytes, not characters: 128 characters of two bytes each
                      // make exactly 256 and still pass.
                      return codec.encodeQuery(1, true, true, Repeated("\xC3\xA9", 128));
                   },
                   true, AsBytes(wire::QueryReply(true, Repeated("\xC3\xA9", 128)))},
        // The bound is checked once the length unit is out.
        EncodeCase{"Query257BytesFails",
                   [](const Codec &codec) { return codec.encodeQuery(1, true, true, k257); }, false,
                   AsBytes(Unit(1) + Unit(1) + Unit(1) + Unit(257))},
        EncodeCase{"Set",
                   [](const Codec &codec) { return codec.encodeSet(1, true, "DOM\\user", "pw"); },
                   true, SetMessage("DOM\\user", "pw")},
        EncodeCase{"SetPassword257BytesFails",
                   [](const Codec &codec) { return codec.encodeSet(1, true, "user", k257); }, false,
                   AsBytes(Unit(1) + Unit(1) + String("user") + Unit(257))},
        EncodeCase{"AbsentBodyIsPresenceZero",
                   [](const Codec &codec) { return codec.encodeQuery(1, false, true, "abc"); },
                   true, AsBytes(wire::AbsentBody())},
        EncodeCase{"Version2FailsAfterTheVersionUnit",
                   [](const Codec &codec) { return codec.encodeRequirements(2, true, true); },
                   false, AsBytes(Unit(2))}),
    table_row::Name());

// ---- decoding ----

// Results of a failed decode are compared by what was allocated, not by the
// contents of a half-filled string.
void ExpectSameDecode(const DecodedSet &ours, const DecodedSet &tirpc) {
   // Version, body and string presence are compared after a failure too, because they show at
   // which point each side stopped.
   EXPECT_EQ(ours.ok, tirpc.ok);
   EXPECT_EQ(ours.version, tirpc.version);
   EXPECT_EQ(ours.bodyPresent, tirpc.bodyPresent);
   EXPECT_EQ(ours.userName.has_value(), tirpc.userName.has_value());
   EXPECT_EQ(ours.password.has_value(), tirpc.password.has_value());
   EXPECT_EQ(ours.bodyNullAfterFree, tirpc.bodyNullAfterFree);
   if (ours.ok && tirpc.ok) {
      EXPECT_EQ(ours.userName, tirpc.userName);
      EXPECT_EQ(ours.password, tirpc.password);
   }
}

struct DecodeCase {
   std::string name;
   Bytes input;
   bool ok;
   // Can be true although the decode fails: the body is allocated before its strings are read, so
   // a string that is too long leaves it in place, while a refused version fails before the body
   // is reached.
   bool bodyPresent;
   std::optional<std::string> userName;  // checked when ok
   std::optional<std::string> password;
};

class XdrDecodeConformance : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(XdrDecodeConformance, ReadsAndFailsAsLibtirpcDoes) {
   const DecodeCase &c = GetParam();
   const DecodedSet tirpc = kTirpcCodec.decodeSet(c.input);
   const DecodedSet ours = kOurCodec.decodeSet(c.input);
   ExpectSameDecode(ours, tirpc);
   // The expected values are checked on our result only, as ExpectSameDecode has already tied
   // libtirpc's result to it.
   EXPECT_EQ(ours.ok, c.ok);
   EXPECT_EQ(ours.bodyPresent, c.bodyPresent);
   // Holds for each case, whether the body was filled, partly filled or never allocated.
   EXPECT_TRUE(ours.bodyNullAfterFree);
   if (c.ok) {
      EXPECT_EQ(ours.userName, c.userName);
      EXPECT_EQ(ours.password, c.password);
   }
}

// Cases that fail give empty optionals for the strings, which are then not checked. An absent body
// is different from a failure: the decode succeeds and simply yields no body and no strings.
INSTANTIATE_TEST_SUITE_P(
    SetMessages, XdrDecodeConformance,
    ::testing::Values(
        DecodeCase{"UserAndPassword", SetMessage("DOM\\user", "secret"), true, true, "DOM\\user",
                   "secret"},
        DecodeCase{"EmptyAndFourByteStrings", SetMessage("", "abcd"), true, true, "", "abcd"},
        DecodeCase{"UserName256Bytes", SetMessage(k256, "pw"), true, true, k256, "pw"},
        DecodeCase{"UserName128TwoByteCharacters", SetMessage(Repeated("\xC3\xA9", 128), "pw"),
                   true, true, Repeated("\xC3\xA9", 128), "pw"},
        DecodeCase{"UserName257BytesFails", SetMessage(k257, "pw"), false, true, {}, {}},
        // The user name is allocated before the password fails: xdr_free
        // must release it (LeakSanitizer watches).
        DecodeCase{"Password257BytesFailsAfterTheUserName",
                   AsBytes(Unit(1) + Unit(1) + String("user") + Unit(257)),
                   false,
                   true,
                   {},
                   {}},
        DecodeCase{"Version2Fails", SetMessage("user", "pw", 2), false, false, {}, {}},
        DecodeCase{"PresenceZeroIsAnAbsentBody", AsBytes(wire::AbsentBody()), true, false, {}, {}},
        DecodeCase{"BytesAfterTheMessageAreIgnored",
                   AsBytes(wire::SetMessage("user", "pw") + Unit(0xDEADBEEF)), true, true, "user",
                   "pw"}),
    table_row::Name());

// Units that are not what an encoder writes: both sides must agree on them
// too, whatever they make of them.
TEST(XdrDecodeConformance, OddPresenceUnitAndNonzeroPaddingDecodeAlike) {
   // An encoder writes 0 or 1 as the presence unit, so 2 is out of range for a boolean. No result
   // is prescribed here, only that both sides give the same one.
   const Bytes presenceTwo = AsBytes(Unit(1) + Unit(2) + String("user") + String("pw"));
   ExpectSameDecode(kOurCodec.decodeSet(presenceTwo), kTirpcCodec.decodeSet(presenceTwo));

   Bytes dirtyPadding = SetMessage("abc", "pw");
   // The offset is the version unit, the presence unit, the length unit and the three characters,
   // 4 + 4 + 4 + 3 = 15. The length 3 is padded to a multiple of four, which leaves one pad byte
   // there.
   dirtyPadding[4 + 4 + 4 + 3] = 0xFF;  // the pad byte after "abc"
   ExpectSameDecode(kOurCodec.decodeSet(dirtyPadding), kTirpcCodec.decodeSet(dirtyPadding));
}

TEST(XdrDecodeConformance, InputEndingAnywhereBeforeTheMessageEndsFailsAlike) {
   // The message is 32 bytes: two units, then a length unit and 8 bytes for each string, "someone"
   // being padded from 7. The cuts therefore run from 0 to 31 bytes and fall inside units,
   // characters and padding alike.
   const Bytes whole = SetMessage("someone", "password");
   for (size_t length = 0; length < whole.size(); ++length) {
      // The expectations below do not end the loop, so the trace is what ties a failure to its
      // length.
      SCOPED_TRACE("decoded from only " + std::to_string(length) + " bytes");
      const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const DecodedSet ours = kOurCodec.decodeSet(truncated);
      ExpectSameDecode(ours, kTirpcCodec.decodeSet(truncated));
      // With the comparison above, this requires libtirpc to refuse the shortened input too.
      EXPECT_FALSE(ours.ok);
      EXPECT_TRUE(ours.bodyNullAfterFree);
   }
}

}  // namespace
