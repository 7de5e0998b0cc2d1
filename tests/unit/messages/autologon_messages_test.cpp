// Wire bytes of the three messages, and how their decoders fail.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/autologon_messages.h"
#include "repeated.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using Bytes = std::vector<uint8_t>;

// Encodes into a memory stream; nullopt when the routine fails. `position`
// reports how far the stream got.
template <typename Message>
std::optional<Bytes> Encode(bool_t (*routine)(XDR *, Message *), Message &msg,
                            unsigned *position = nullptr) {
   // Far more than the largest message here, 16 + 256 = 272 bytes, so an encode that fails does so
   // by the message's own rules and not for want of room.
   std::vector<char> buffer(2048);
   XDR xdrs;
   xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
   const bool ok = routine(&xdrs, &msg);
   // Read before the stream is destroyed, and after a failure too, since a refused message may
   // already have written some units.
   const unsigned length = xdr_getpos(&xdrs);
   xdr_destroy(&xdrs);
   if (position != nullptr) {
      *position = length;
   }
   if (!ok) {
      return std::nullopt;
   }
   // Only the bytes written, without the unused rest of the buffer.
   return Bytes(buffer.begin(), buffer.begin() + length);
}

// Decodes into a zeroed message, which the caller releases with xdr_free.
template <typename Message>
bool Decode(bool_t (*routine)(XDR *, Message *), const Bytes &bytes, Message &msg) {
   // XDR decoding allocates where it finds a null pointer and writes through any other, so stray
   // values here would be followed. It also lets xdr_free run after a decode that stopped halfway.
   std::memset(&msg, 0, sizeof msg);
   XDR xdrs;
   // xdrmem_create takes a writable pointer for both directions; a decoding stream only reads from
   // it, so casting away const does no harm.
   xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data())),
                 static_cast<u_int>(bytes.size()), XDR_DECODE);
   const bool ok = routine(&xdrs, &msg);
   // Ends the stream only. The strings and the body allocated by the decode stay with msg.
   xdr_destroy(&xdrs);
   return ok;
}

using wire::AsBytes;
using wire::String;
using wire::Unit;

Bytes SetMessage(const std::string &userName, const std::string &password, uint32_t version = 1) {
   return AsBytes(wire::SetMessage(wire::SetRequest{userName, password, version}));
}

// Used both ways: as input that decodes to a null body and as the output expected for one.
const Bytes kAbsentBody = AsBytes(wire::AbsentBody());

TEST(RequirementsMsg, EncodesTheTwelveBytesOfTheFixedReply) {
   // The body lives on the stack. Encoding allocates nothing in the message, so it must not be
   // passed to xdr_free.
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirementsMsg msg = {AUTOLOGON_V1, &body};
   // A failed encode yields an empty optional, which never equals the expected bytes.
   EXPECT_EQ(Encode(xdr_AutologonRequirementsMsg, msg), AsBytes(wire::RequirementsReply(true)));
}

TEST(QueryMsg, EncodesEnabledWithUserNameAndDisabledWithEmptyName) {
   char abc[] = "abc";
   AutologonQueryV1 enabled = {TRUE, abc};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &enabled};
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg), AsBytes(wire::QueryReply(true, "abc")));

   // An empty string and not a null pointer: XDR needs a string to measure, even when automatic
   // logon is off.
   char empty[] = "";
   AutologonQueryV1 disabled = {FALSE, empty};
   msg.body = &disabled;
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg), AsBytes(wire::QueryReply(false, "")));
}

struct StringBound {
   std::string name;
   std::string text;
   bool fits;
};

class StringBoundTest : public ::testing::TestWithParam<StringBound> {};

// The bound counts UTF-8 bytes, not characters.
TEST_P(StringBoundTest, EncodesAndDecodesUpTo256BytesAndFailsBeyondBothWays) {
   const std::string &text = GetParam().text;
   // A writable copy, because the message holds a plain char pointer and the parameter is const.
   std::string name = text;
   AutologonQueryV1 body = {TRUE, name.data()};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &body};
   const std::optional<Bytes> encoded = Encode(xdr_AutologonQueryMsg, msg);
   EXPECT_EQ(encoded.has_value(), GetParam().fits);
   if (encoded) {
      EXPECT_EQ(*encoded, AsBytes(wire::QueryReply(true, text)));
   }

   AutologonSetMsg decoded;
   // The query message is only encoded and the set message only decoded, so the bound is tested
   // once in each direction.
   EXPECT_EQ(Decode(xdr_AutologonSetMsg, SetMessage(text, "pw"), decoded), GetParam().fits);
   if (GetParam().fits) {
      // Asserted, because the next lines read through the body.
      ASSERT_NE(decoded.body, nullptr);
      EXPECT_EQ(decoded.body->userName, text);
      EXPECT_STREQ(decoded.body->password, "pw");
   }
   // Also runs for the row that was refused, to release whatever had been decoded by then.
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

// The two-byte character comes 128 times, 128 x 2 = 256 bytes, and just fits. 257 is the first
// length that does not.
INSTANTIATE_TEST_SUITE_P(Lengths, StringBoundTest,
                         ::testing::Values(StringBound{"Empty", "", true},
                                           StringBound{"FourBytesNoPadding", "abcd", true},
                                           StringBound{"Exactly256", std::string(256, 'x'), true},
                                           StringBound{"TwoByteCharactersTo256",
                                                       Repeated("\xC3\xA9", 128), true},
                                           StringBound{"Over256", std::string(257, 'x'), false}),
                         table_row::Name());

TEST(StringWire, EmptyIsOneZeroUnitAndFourBytesTakeNoPadding) {
   // Spelled out unit by unit: version, presence, length 0 with nothing after it, then length 4
   // and its bytes, 20 in all. This ties the wire helper itself to the format.
   EXPECT_EQ(SetMessage("", "abcd"), AsBytes(Unit(1) + Unit(1) + Unit(0) + Unit(4) + "abcd"));
   AutologonSetMsg decoded;
   ASSERT_TRUE(Decode(xdr_AutologonSetMsg, SetMessage("", "abcd"), decoded));
   EXPECT_STREQ(decoded.body->userName, "");
   EXPECT_STREQ(decoded.body->password, "abcd");
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

TEST(SetMsg, DecodesAVersion1MessageWithBothStrings) {
   AutologonSetMsg decoded;
   ASSERT_TRUE(Decode(xdr_AutologonSetMsg, SetMessage("DOMAIN\\user", "secret"), decoded));
   EXPECT_EQ(decoded.version, AUTOLOGON_V1);
   ASSERT_NE(decoded.body, nullptr);
   EXPECT_STREQ(decoded.body->userName, "DOMAIN\\user");
   EXPECT_STREQ(decoded.body->password, "secret");
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
   // Freeing also clears the pointer, so the message does not keep pointing at released memory.
   EXPECT_EQ(decoded.body, nullptr);
}

TEST(SetMsg, RefusesAnotherVersionAfterTheFirstUnitAllocatingNothing) {
   AutologonSetMsg decoded;
   EXPECT_FALSE(Decode(xdr_AutologonSetMsg, SetMessage("user", "pw", 2), decoded));
   // The version is tested before the body is read, so nothing has been allocated.
   EXPECT_EQ(decoded.body, nullptr);
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

TEST(SetMsg, PresenceZeroDecodesToAnAbsentBody) {
   AutologonSetMsg decoded;
   // Succeeds with a null body, so a caller must test the body before using it. Nothing was
   // allocated, hence no xdr_free.
   EXPECT_TRUE(Decode(xdr_AutologonSetMsg, kAbsentBody, decoded));
   EXPECT_EQ(decoded.version, AUTOLOGON_V1);
   EXPECT_EQ(decoded.body, nullptr);
}

TEST(SetMsg, LengthUnitOver256FailsAndPartialDecodeFreesCleanly) {
   // The user name decodes, then the password's length unit is 257.
   const Bytes bytes = AsBytes(Unit(1) + Unit(1) + String("user") + Unit(257));
   AutologonSetMsg decoded;
   EXPECT_FALSE(Decode(xdr_AutologonSetMsg, bytes, decoded));
   // Whatever was decoded stays until xdr_free; LeakSanitizer proves it goes.
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

TEST(SetMsg, InputEndingAnywhereBeforeTheMessageEndsFailsWithoutLeaking) {
   const Bytes whole = SetMessage("someone", "password");
   for (size_t length = 0; length < whole.size(); ++length) {
      AutologonSetMsg decoded;
      EXPECT_FALSE(Decode(xdr_AutologonSetMsg, Bytes(whole.data(), whole.data() + length), decoded))
          << "decoded from only " << length << " bytes";
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
   }
}

// AutologonDecodeSetMsg: the set request decoded with each string's length
// as its unit gave it. Lengths not reached keep the caller's value.
constexpr u_int kUnread = 0xdeadbeef;

bool DecodeWithLengths(const Bytes &bytes, AutologonSetMsg &msg, AutologonSetLengths &lengths) {
   std::memset(&msg, 0, sizeof msg);
   // A value no row sends as a length, so a length that was never read can be told from one that
   // was, including 0.
   lengths = {kUnread, kUnread};
   XDR xdrs;
   xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data())),
                 static_cast<u_int>(bytes.size()), XDR_DECODE);
   const bool ok = AutologonDecodeSetMsg(&xdrs, &msg, &lengths);
   xdr_destroy(&xdrs);
   return ok;
}

struct LengthCase {
   std::string name;
   Bytes bytes;
   bool decodes;
   // The length as sent, which is more than strlen would give when the text has a zero byte
   // inside.
   u_int userName;
   u_int password;
   const char *userText;  // null: no decoded user name
   const char *passwordText;
};

class SetLengthsTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SetLengthsTest, RecordsEachLengthUnitAsItIsRead) {
   const LengthCase &c = GetParam();
   AutologonSetMsg msg;
   AutologonSetLengths lengths;
   EXPECT_EQ(DecodeWithLengths(c.bytes, msg, lengths), c.decodes);
   // Checked even when the decode failed: a length counts as read once its unit was, whatever
   // became of the bytes after it.
   EXPECT_EQ(lengths.userName, c.userName);
   EXPECT_EQ(lengths.password, c.password);
   // The body is null when its presence unit was 0 or was never reached.
   const char *userName = msg.body != nullptr ? msg.body->userName : nullptr;
   const char *password = msg.body != nullptr ? msg.body->password : nullptr;
   // Compares presence first; the texts are compared only when both exist.
   EXPECT_EQ(userName == nullptr, c.userText == nullptr);
   EXPECT_EQ(password == nullptr, c.passwordText == nullptr);
   if (userName != nullptr && c.userText != nullptr) {
      EXPECT_STREQ(userName, c.userText);
   }
   if (password != nullptr && c.passwordText != nullptr) {
      EXPECT_STREQ(password, c.passwordText);
   }
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg);
}

// The name is 11 bytes and the password 6, padded to 8. Dropping the last byte, as one row does,
// takes only padding away, and the decode still has to fail.
const Bytes kWholeSet = SetMessage("DOMAIN\\user", "secret");

// Together the rows stop the decode at each stage: at the version, at an absent body, before the
// password's unit, at that unit and within the bytes after it.
INSTANTIATE_TEST_SUITE_P(
    Messages, SetLengthsTest,
    ::testing::Values(
        LengthCase{"Plain", kWholeSet, true, 11, 6, "DOMAIN\\user", "secret"},
        // The texts end at the first zero; the lengths tell what was sent.
        LengthCase{"ZeroBytesInside",
                   SetMessage(std::string("us\0er", 5), std::string("pw\0\0", 4)), true, 5, 4, "us",
                   "pw"},
        LengthCase{"Empty", SetMessage("", ""), true, 0, 0, "", ""},
        LengthCase{"AbsentBody", kAbsentBody, true, kUnread, kUnread, nullptr, nullptr},
        LengthCase{"Version2", SetMessage("user", "pw", 2), false, kUnread, kUnread, nullptr,
                   nullptr},
        // The password's unit was read though its bytes did not all come.
        LengthCase{"PasswordCutShort", Bytes(kWholeSet.begin(), kWholeSet.end() - 1), false, 11, 6,
                   "DOMAIN\\user", nullptr},
        LengthCase{"PasswordOverBound", AsBytes(Unit(1) + Unit(1) + String("user") + Unit(257)),
                   false, 4, 257, "user", nullptr},
        LengthCase{"NoPasswordUnit", AsBytes(Unit(1) + Unit(1) + String("user")), false, 4, kUnread,
                   "user", nullptr}),
    table_row::Name());

// The decode with lengths and the message's routine read the same bytes the
// same way, wherever the input ends.
TEST(SetLengths, DecodesExactlyWhatTheMessageRoutineDecodes) {
   const Bytes whole = AsBytes(wire::SetMessage("someone", std::string("pass\0word", 9)) + Unit(7));
   for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      const Bytes bytes(whole.data(), whole.data() + length);
      AutologonSetMsg plain;
      const bool plainOk = Decode(xdr_AutologonSetMsg, bytes, plain);
      AutologonSetMsg counted;
      AutologonSetLengths lengths;
      EXPECT_EQ(DecodeWithLengths(bytes, counted, lengths), plainOk);
      ASSERT_EQ(counted.body == nullptr, plain.body == nullptr);
      if (plainOk) {
         EXPECT_STREQ(counted.body->userName, plain.body->userName);
         EXPECT_EQ(std::memcmp(counted.body->password, plain.body->password, 10), 0);
         EXPECT_EQ(lengths.password, 9u);
      }
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &plain);
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &counted);
   }
}

TEST(Envelope, EncodingAnotherVersionFailsAfterWritingTheVersionUnit) {
   AutologonRequirementsV1 body = {TRUE};
   // The cast makes a version the messages do not support; the body is valid, so only the version
   // can be the cause.
   AutologonRequirementsMsg msg = {static_cast<AutologonVersion>(2), &body};
   unsigned position = 0;
   EXPECT_FALSE(Encode(xdr_AutologonRequirementsMsg, msg, &position).has_value());
   // One unit of four bytes: the version is written first and refused afterwards. A caller has to
   // discard the stream's content when encoding fails.
   EXPECT_EQ(position, 4u);
}

TEST(Envelope, EncodesAnAbsentBodyAsPresenceZero) {
   AutologonQueryMsg msg = {AUTOLOGON_V1, nullptr};
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg), kAbsentBody);
}

TEST(Envelope, FreeingAMessageOfAnotherVersionFreesNothing) {
   // Such a message never holds a decoded body; the routine stops at the
   // version test and must not touch the pointer.
   AutologonSetV1 notOwned = {nullptr, nullptr};
   AutologonSetMsg msg = {static_cast<AutologonVersion>(3), &notOwned};
   // The body is on the stack, so an attempt to free it would be caught as an invalid free.
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg);
   // The pointer is not cleared either, in contrast to a version 1 message, whose body is null
   // after xdr_free.
   EXPECT_EQ(msg.body, &notOwned);
}

}  // namespace
