// The codec's replacing UTF-16 to UTF-8, which messages and the host's
// output use for text that may hold unpaired surrogates. (The strict coding
// is held to its cases through the host library's conversions.)
#include "utf_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UtfCodecTest, ReplacingConversionShowsEachUnpairedSurrogateAsReplacementCharacter) {
   struct Case {
      const char *label;
      std::u16string units;
      std::string utf8;
   };
   const Case cases[] = {
       {"Empty", u"", ""},
       {"EachLength", u"a\u00E9\u20AC\U0001F600", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
       {"LoneHighThenText", {u'x', 0xD83D, u'y'}, "x\xEF\xBF\xBDy"},
       {"LoneLow", {0xDE00, u'y'}, "\xEF\xBF\xBDy"},
       {"HighAtEnd", {u'x', 0xD83D}, "x\xEF\xBF\xBD"},
       {"LowBeforeHigh", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
       // The unit after an unpaired high surrogate is read on its own.
       {"HighThenPair", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(utf::Utf16ToUtf8Replacing(c.units.data(), c.units.size()), c.utf8);
   }
}

TEST(UtfCodecTest, ReplacingConversionReadsOnlyTheCountedUnits) {
   const std::u16string units = u"ab\U0001F600";
   EXPECT_EQ(utf::Utf16ToUtf8Replacing(units.data(), 3), "ab\xEF\xBF\xBD")
       << "a pair cut by the count is an unpaired surrogate";
}

}  // namespace
