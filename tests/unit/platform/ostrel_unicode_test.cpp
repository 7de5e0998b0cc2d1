// The host's strict UTF-8 / UTF-16 conversions and their fault injection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel.h"
#include "ostrel_test_hooks.h"

namespace {

// Checks the strict conversions between UTF-8 and UTF-16 through two helpers, which turn a null
// result into nullopt and any other result into an owned string, so the tests compare plain
// values. The helpers own the returned C buffer only until the copy is made, then give it to
// std::free. Valid and malformed samples, explicit byte lengths and a round trip of all scalar
// values but zero cover the conversion itself. The last test arms faults through hook state shared
// by the process, which the fixture resets around every test.
struct FreeDeleter {
   void operator()(void *p) const { std::free(p); }
};

// The copy runs to the first zero unit, so it relies on the conversion ending its output with a
// full 16-bit zero.
std::optional<std::u16string> ToUtf16(const char *utf8) {
   std::unique_ptr<void, FreeDeleter> result(Unicode_GetAllocBytes(utf8, STRING_ENCODING_UTF16));
   if (result == nullptr) {
      return std::nullopt;
   }
   return std::u16string(static_cast<const char16_t *>(result.get()));
}

// The length counts bytes, not units, and the default -1 lets the text run to its terminator.
// Reading the result back as a C string hides anything after its first zero byte.
std::optional<std::string> ToUtf8(const void *utf16, ptrdiff_t lengthInBytes = -1,
                                  int encoding = STRING_ENCODING_UTF16) {
   std::unique_ptr<char, FreeDeleter> result(
       Unicode_AllocWithLength(utf16, lengthInBytes, encoding));
   if (result == nullptr) {
      return std::nullopt;
   }
   return std::string(result.get());
}

class UnicodeTest : public ::testing::Test {
 protected:
   // The reset comes before as well as after, because the fault test expects exact call counts and
   // an armed fault would make another test's conversion fail.
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override { OstrelTest_Reset(); }
};

struct ValidCase {
   const char *utf8;
   std::u16string utf16;
};

// Each length of sequence at the edges of its range, and either side of the
// surrogate block.
const std::vector<ValidCase> kValid = {
    {"", u""},
    {"autoLogon", u"autoLogon"},
    {"\x7F", u"\u007F"},
    {"\xC2\x80", u"\u0080"},
    {"\xC3\xA9", u"\u00E9"},
    {"\xDF\xBF", u"\u07FF"},
    {"\xE0\xA0\x80", u"\u0800"},
    {"\xE2\x82\xAC", u"\u20AC"},
    {"\xED\x9F\xBF", u"\uD7FF"},
    {"\xEE\x80\x80", u"\uE000"},
    {"\xEF\xBF\xBF", u"\uFFFF"},
    {"\xF0\x90\x80\x80", u"\U00010000"},
    {"\xF0\x9F\x98\x80", u"\U0001F600"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"DOM\\J\xC3\xBCrgen", u"DOM\\J\u00FCrgen"},
};

TEST_F(UnicodeTest, ValidTextConvertsBothWays) {
   for (const auto &c : kValid) {
      EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
      EXPECT_EQ(ToUtf8(c.utf16.c_str()), std::string(c.utf8)) << c.utf8;
   }
}

TEST_F(UnicodeTest, MalformedUtf8GivesNull) {
   // The literal holding the stray byte inside text is split in two, since a hex escape takes in
   // as many hex digits as follow and would swallow the b.
   const std::vector<const char *> malformed = {
       "\xC0\x80",          // overlong NUL
       "\xC1\xBF",          // overlong 2-byte
       "\xE0\x80\xAF",      // overlong 3-byte
       "\xF0\x80\x80\xAF",  // overlong 4-byte
       "\xED\xA0\x80",      // high surrogate encoded
       "\xED\xBF\xBF",      // low surrogate encoded
       "\xF4\x90\x80\x80",  // above U+10FFFF
       "\xF5\x80\x80\x80",  // lead byte beyond the range
       "\xFF",              // never a lead byte
       "\xC3",              // truncated 2-byte
       "\xE2\x82",          // truncated 3-byte
       "ok\xF0\x9F\x98",    // truncated 4-byte at the end
       "\x80",              // stray continuation
       "a\xBF"
       "b",      // stray continuation inside
       "\xC3(",  // lead followed by a non-continuation
   };
   for (const char *text : malformed) {
      EXPECT_EQ(ToUtf16(text), std::nullopt) << ::testing::PrintToString(text);
      // Asking for UTF-8 from UTF-8 must validate as well, not merely copy the bytes.
      EXPECT_EQ(ToUtf8(text, -1, STRING_ENCODING_UTF8), std::nullopt)
          << ::testing::PrintToString(text);
   }
}

TEST_F(UnicodeTest, UnpairedSurrogatesGiveNull) {
   // c_str() puts a zero unit behind each string, so a lone 0xD800 is a high half followed by the
   // terminator. The last entry holds both halves in the wrong order.
   const std::vector<std::u16string> unpaired = {
       {0xD800}, {0xDC00}, {u'a', 0xD83D}, {0xD83D, u'x'}, {0xDE00, 0xD83D},
   };
   for (const auto &text : unpaired) {
      EXPECT_EQ(ToUtf8(text.c_str()), std::nullopt);
   }
}

TEST_F(UnicodeTest, ExplicitLengthCountsBytesOfWholeUnits) {
   const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0};
   EXPECT_EQ(ToUtf8(u"abc", 4), "ab");
   EXPECT_EQ(ToUtf8(u"abc", 0), "");
   // Eight bytes are four units, so the range takes in the zero at the end, which the helper's C
   // string copy drops again.
   EXPECT_EQ(ToUtf8(pair, 8), "a\xF0\x9F\x98\x80");
   EXPECT_EQ(ToUtf8(pair, 4), std::nullopt) << "the range ends inside a surrogate pair";
   EXPECT_EQ(ToUtf8(u"abc", 3), std::nullopt) << "half a unit";
   EXPECT_EQ(ToUtf8(u"abc", -2), std::nullopt);
}

TEST_F(UnicodeTest, EveryScalarValueRoundTrips) {
   std::u16string all;
   // Starts at 1 because a zero unit would end the text for both helpers.
   for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) {
         continue;
      }
      if (cp < 0x10000) {
         all += static_cast<char16_t>(cp);
      } else {
         // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and so 0xD83D, its low ten
         // bits give 0x200 and so 0xDE00.
         all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
         all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
   }
   const auto utf8 = ToUtf8(all.c_str());
   ASSERT_TRUE(utf8.has_value());
   // 127 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte
   // characters.
   EXPECT_EQ(utf8->size(), 127u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
   EXPECT_EQ(ToUtf16(utf8->c_str()), all);
}

TEST_F(UnicodeTest, Utf8EncodingCopiesValidText) {
   // Called directly because ToUtf16 would read these bytes as 16-bit units.
   std::unique_ptr<char, FreeDeleter> copy(
       static_cast<char *>(Unicode_GetAllocBytes("J\xC3\xBCrgen", STRING_ENCODING_UTF8)));
   ASSERT_NE(copy, nullptr);
   EXPECT_STREQ(copy.get(), "J\xC3\xBCrgen");
   EXPECT_EQ(ToUtf8("abc", 2, STRING_ENCODING_UTF8), "ab");
}

TEST_F(UnicodeTest, UnknownEncodingAndNullTextGiveNull) {
   EXPECT_EQ(Unicode_GetAllocBytes("abc", 7), nullptr);
   EXPECT_EQ(ToUtf8(u"abc", -1, 7), std::nullopt);
   EXPECT_EQ(Unicode_GetAllocBytes(nullptr, STRING_ENCODING_UTF16), nullptr);
   EXPECT_EQ(ToUtf8(nullptr), std::nullopt);
}

TEST_F(UnicodeTest, EachConversionIsOneCallForItsFault) {
   // Each direction counts its own calls. The second UTF-16 call and the first UTF-8 call fail,
   // the calls after them work again, and the failed ones are included in the totals of 3 and 2.
   OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF16, 2);
   OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF8, 1);
   EXPECT_EQ(ToUtf16("a"), u"a");
   EXPECT_EQ(ToUtf16("a"), std::nullopt);
   EXPECT_EQ(ToUtf16("a"), u"a");
   EXPECT_EQ(ToUtf8(u"a"), std::nullopt);
   EXPECT_EQ(ToUtf8(u"a"), "a");
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_TO_UTF16), 3u);
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_TO_UTF8), 2u);
}

}  // namespace
