// Wire bytes of the three messages, and how their decoders fail.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/autologon_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes into a memory stream; nullopt when the routine fails. `position`
// reports how far the stream got.
template <typename Message>
std::optional<Bytes> Encode(bool_t (*routine)(XDR *, Message *), Message &msg,
                            unsigned *position = nullptr) {
   std::vector<char> buffer(2048);
   XDR xdrs;
   xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
   const bool ok = routine(&xdrs, &msg);
   const unsigned length = xdr_getpos(&xdrs);
   xdr_destroy(&xdrs);
   if (position != nullptr) {
      *position = length;
   }
   if (!ok) {
      return std::nullopt;
   }
   return Bytes(buffer.begin(), buffer.begin() + length);
}

// Decodes into a zeroed message, which the caller releases with xdr_free.
template <typename Message>
bool Decode(bool_t (*routine)(XDR *, Message *), const Bytes &bytes, Message &msg) {
   std::memset(&msg, 0, sizeof msg);
   XDR xdrs;
   xdrmem_create(&xdrs, reinterpret_cast<char *>(const_cast<uint8_t *>(bytes.data())),
                 static_cast<u_int>(bytes.size()), XDR_DECODE);
   const bool ok = routine(&xdrs, &msg);
   xdr_destroy(&xdrs);
   return ok;
}

Bytes Unit(uint32_t value) {
   return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// An XDR string: length unit, bytes, zero padding to four.
Bytes XdrString(const std::string &text) {
   Bytes out = Unit(static_cast<uint32_t>(text.size()));
   const size_t start = out.size();
   out.resize(start + (text.size() + 3) / 4 * 4, 0);
   std::memcpy(out.data() + start, text.data(), text.size());
   return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
   Bytes out;
   for (const Bytes &part : parts) {
      out.insert(out.end(), part.begin(), part.end());
   }
   return out;
}

Bytes SetMessage(const std::string &userName, const std::string &password, uint32_t version = 1) {
   return Concat({Unit(version), Unit(1), XdrString(userName), XdrString(password)});
}

TEST(RequirementsMsg, EncodesTheTwelveBytesOfTheFixedReply) {
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirementsMsg msg = {AUTOLOGON_V1, &body};
   EXPECT_EQ(Encode(xdr_AutologonRequirementsMsg, msg),
             (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(QueryMsg, EncodesEnabledWithUserNameAndDisabledWithEmptyName) {
   char abc[] = "abc";
   AutologonQueryV1 enabled = {TRUE, abc};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &enabled};
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg),
             (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0x61, 0x62, 0x63, 0}));

   char empty[] = "";
   AutologonQueryV1 disabled = {FALSE, empty};
   msg.body = &disabled;
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg),
             (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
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
   std::string name = text;
   AutologonQueryV1 body = {TRUE, name.data()};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &body};
   const std::optional<Bytes> encoded = Encode(xdr_AutologonQueryMsg, msg);
   EXPECT_EQ(encoded.has_value(), GetParam().fits);
   if (encoded) {
      EXPECT_EQ(*encoded, Concat({Unit(1), Unit(1), Unit(1), XdrString(text)}));
   }

   AutologonSetMsg decoded;
   EXPECT_EQ(Decode(xdr_AutologonSetMsg, SetMessage(text, "pw"), decoded), GetParam().fits);
   if (GetParam().fits) {
      ASSERT_NE(decoded.body, nullptr);
      EXPECT_EQ(decoded.body->userName, text);
      EXPECT_STREQ(decoded.body->password, "pw");
   }
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StringBoundTest,
                         ::testing::Values(StringBound{"Empty", "", true},
                                           StringBound{"FourBytesNoPadding", "abcd", true},
                                           StringBound{"Exactly256", std::string(256, 'x'), true},
                                           StringBound{"TwoByteCharactersTo256",
                                                       [] {
                                                          std::string s;
                                                          for (int i = 0; i < 128; ++i)
                                                             s += "\xC3\xA9";
                                                          return s;
                                                       }(),
                                                       true},
                                           StringBound{"Over256", std::string(257, 'x'), false}),
                         [](const auto &info) { return info.param.name; });

TEST(StringWire, EmptyIsOneZeroUnitAndFourBytesTakeNoPadding) {
   EXPECT_EQ(SetMessage("", "abcd"),
             Concat({Unit(1), Unit(1), Unit(0), Unit(4), Bytes{'a', 'b', 'c', 'd'}}));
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
   EXPECT_EQ(decoded.body, nullptr);
}

TEST(SetMsg, RefusesAnotherVersionAfterTheFirstUnitAllocatingNothing) {
   AutologonSetMsg decoded;
   EXPECT_FALSE(Decode(xdr_AutologonSetMsg, SetMessage("user", "pw", 2), decoded));
   EXPECT_EQ(decoded.body, nullptr);
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

TEST(SetMsg, PresenceZeroDecodesToAnAbsentBody) {
   AutologonSetMsg decoded;
   EXPECT_TRUE(Decode(xdr_AutologonSetMsg, Concat({Unit(1), Unit(0)}), decoded));
   EXPECT_EQ(decoded.version, AUTOLOGON_V1);
   EXPECT_EQ(decoded.body, nullptr);
}

TEST(SetMsg, LengthUnitOver256FailsAndPartialDecodeFreesCleanly) {
   // The user name decodes, then the password's length unit is 257.
   const Bytes bytes = Concat({Unit(1), Unit(1), XdrString("user"), Unit(257)});
   AutologonSetMsg decoded;
   EXPECT_FALSE(Decode(xdr_AutologonSetMsg, bytes, decoded));
   // Whatever was decoded stays until xdr_free; LeakSanitizer proves it goes.
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
}

TEST(SetMsg, InputEndingAnywhereBeforeTheMessageEndsFailsWithoutLeaking) {
   const Bytes whole = SetMessage("someone", "password");
   for (size_t length = 0; length < whole.size(); ++length) {
      AutologonSetMsg decoded;
      EXPECT_FALSE(
          Decode(xdr_AutologonSetMsg, Bytes(whole.begin(), whole.begin() + length), decoded))
          << "decoded from only " << length << " bytes";
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &decoded);
   }
}

TEST(Envelope, EncodingAnotherVersionFailsAfterWritingTheVersionUnit) {
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirementsMsg msg = {static_cast<AutologonVersion>(2), &body};
   unsigned position = 0;
   EXPECT_FALSE(Encode(xdr_AutologonRequirementsMsg, msg, &position).has_value());
   EXPECT_EQ(position, 4u);
}

TEST(Envelope, EncodesAnAbsentBodyAsPresenceZero) {
   AutologonQueryMsg msg = {AUTOLOGON_V1, nullptr};
   EXPECT_EQ(Encode(xdr_AutologonQueryMsg, msg), Concat({Unit(1), Unit(0)}));
}

TEST(Envelope, FreeingAMessageOfAnotherVersionFreesNothing) {
   // Such a message never holds a decoded body; the routine stops at the
   // version test and must not touch the pointer.
   AutologonSetV1 notOwned = {nullptr, nullptr};
   AutologonSetMsg msg = {static_cast<AutologonVersion>(3), &notOwned};
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg);
   EXPECT_EQ(msg.body, &notOwned);
}

}  // namespace
