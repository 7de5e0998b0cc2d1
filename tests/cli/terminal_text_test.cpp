// Text as a terminal shows it: which user names look like no name at all,
// how many columns text takes, and what reaches the terminal escaped.
#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "report/display_width.h"
#include "support/unicode_tables.h"
#include "support/user_name.h"
#include "table_row.h"
#include "text_escape.h"

namespace {

using table_row::operator<<;

std::string Utf8(char32_t c) {
   std::string text;
   if (c < 0x80) {
      text += static_cast<char>(c);
   } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
   } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
   } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
   }
   return text;
}

TEST(UnicodeTablesTest, FollowUnicode15) {
   EXPECT_STREQ(unicode_tables::kUnicodeVersion, "15.0.0");
}

// A range of code points, each of which makes "CORP\" + it a name whose
// user part shows nothing, or none of which does.
struct BlankCase {
   const char *label;
   char32_t first;
   char32_t last;
   bool blank;
};

class InvisibleNameTest : public testing::TestWithParam<BlankCase> {};

TEST_P(InvisibleNameTest, UserPartOfOnlyTheseIsRefused) {
   const BlankCase &given = GetParam();
   for (char32_t c = given.first; c <= given.last; ++c) {
      const std::string name = "CORP\\" + Utf8(c) + Utf8(given.first);
      EXPECT_EQ(cli::FindUserNameFault(name),
                given.blank ? cli::UserNameFault::kUserPartOnlySpaces : cli::UserNameFault::kNone)
          << std::hex << "U+" << static_cast<unsigned long>(c);
      // On its own, such a name is no name at all.
      if (given.blank) {
         EXPECT_EQ(cli::FindUserNameFault(Utf8(c)), cli::UserNameFault::kOnlySpaces);
      }
   }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvisibleNameTest,
                         testing::Values(
                             // Tag characters (Cf, Default_Ignorable_Code_Point).
                             BlankCase{"LanguageTag", 0xE0001, 0xE0001, true},
                             BlankCase{"Tags", 0xE0020, 0xE007F, true},
                             BlankCase{"VariationSelectors17To256", 0xE0100, 0xE01EF, true},
                             BlankCase{"VariationSelectors1To16", 0xFE00, 0xFE0F, true},
                             BlankCase{"MusicalSymbolFormatControls", 0x1D173, 0x1D17A, true},
                             BlankCase{"ShorthandFormatControls", 0x1BCA0, 0x1BCA3, true},
                             BlankCase{"EgyptianHieroglyphFormatControls", 0x13430, 0x1343F, true},
                             BlankCase{"KhmerInherentVowels", 0x17B4, 0x17B5, true},
                             // Unassigned, but reserved as default ignorable.
                             BlankCase{"ReservedIgnorables", 0xFFF0, 0xFFF8, true},
                             // No property says blank: its glyph is blank by its definition.
                             BlankCase{"BraillePatternBlank", 0x2800, 0x2800, true},
                             BlankCase{"EgyptianHieroglyphBlanks", 0x13441, 0x13442, true},
                             BlankCase{"Spaces", 0x2000, 0x200A, true},
                             BlankCase{"ZeroWidthAndBidiControls", 0x200B, 0x200F, true},
                             BlankCase{"HangulFillers", 0x3164, 0x3164, true},
                             BlankCase{"SoftHyphen", 0x00AD, 0x00AD, true},
                             // Their neighbours show something.
                             BlankCase{"BrailleDots", 0x2801, 0x2803, false},
                             BlankCase{"MusicalSymbolsAround", 0x1D16D, 0x1D172, false},
                             BlankCase{"KhmerVowelSignAA", 0x17B6, 0x17B6, false},
                             BlankCase{"ObjectReplacementCharacter", 0xFFFC, 0xFFFD, false},
                             BlankCase{"DuployanBefore", 0x1BC9C, 0x1BC9C, false},
                             BlankCase{"Letters", 0x41, 0x5A, false},
                             BlankCase{"BlankSymbol", 0x2422, 0x2422, false}),
                         table_row::Name());

struct WidthCase {
   const char *label;
   std::string text;
   std::size_t columns;
};

class DisplayWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, CountsTheColumnsATerminalGives) {
   EXPECT_EQ(cli::DisplayWidth(GetParam().text), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWidthTest,
    testing::Values(WidthCase{"Ascii", "alice", 5},
                    // A flag's tag sequence: the tags take no column.
                    WidthCase{"TagCharacters", "a" + Utf8(0xE0067) + Utf8(0xE007F) + "b", 2},
                    WidthCase{"MusicalFormatControls", "a" + Utf8(0x1D173) + Utf8(0x1D17A), 1},
                    WidthCase{"VariationSelector17", "a" + Utf8(0xE0100), 1},
                    WidthCase{"CombiningAcute", "e" + Utf8(0x0301), 1},
                    WidthCase{"HangulJamoMedialAndFinal",
                              Utf8(0x1100) + Utf8(0x1161) + Utf8(0x11A8) + Utf8(0xD7B0), 2},
                    // Shown as a hyphen.
                    WidthCase{"SoftHyphen", "a" + Utf8(0x00AD), 2},
                    WidthCase{"BraillePatternBlank", Utf8(0x2800), 1},
                    WidthCase{"Wide", Utf8(0x540D) + Utf8(0x1F510), 4},
                    WidthCase{"MalformedByte", "a\xFF", 2}),
    table_row::Name());

struct EscapeCase {
   const char *label;
   std::string text;
   std::string shown;
};

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, ReachesTheTerminalAsShown) {
   EXPECT_EQ(text_escape::EscapeControls(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    testing::Values(EscapeCase{"Plain", "CORP\\alice", "CORP\\alice"},
                    EscapeCase{"Utf8Kept", "zo\xC3\xAB \xE5\x90\x8D \xF0\x9F\x94\x90",
                               "zo\xC3\xAB \xE5\x90\x8D \xF0\x9F\x94\x90"},
                    EscapeCase{"C0AndDel", "a\x1b[2J\x7f\tb", "a\\u001b[2J\\u007f\\tb"},
                    EscapeCase{"C1",
                               "a\xC2\x9B"
                               "2J",
                               "a\\u009b2J"},
                    EscapeCase{"Bidi", "CONTOSO\\\xE2\x80\xAEnimda", "CONTOSO\\\\u202enimda"},
                    // A raw 8-bit control, CSI on a terminal that takes them, and every
                    // other byte that is not UTF-8: escaped as the byte it is.
                    EscapeCase{"Raw8BitCsi",
                               "x\x9b"
                               "2J.reg",
                               "x\\x9b2J.reg"},
                    EscapeCase{"Latin1", "caf\xE9", "caf\\xe9"},
                    EscapeCase{"StrayContinuation", "\x80\xBF", "\\x80\\xbf"},
                    EscapeCase{"Truncated", "a\xE2\x80", "a\\xe2\\x80"},
                    EscapeCase{"TruncatedBeforeAscii", "\xF0\x9F\x94z", "\\xf0\\x9f\\x94z"},
                    // The forms UTF-8 does not allow: an overlong ESC and NUL (which
                    // a terminal might decode as the control), a surrogate, past U+10FFFF.
                    EscapeCase{"OverlongEscape", "\xC0\x9B", "\\xc0\\x9b"},
                    EscapeCase{"OverlongNul", "\xE0\x80\x80", "\\xe0\\x80\\x80"},
                    EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
                    EscapeCase{"AboveUnicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                    EscapeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    EscapeCase{"InvalidLeadBytes", "\xF8\xFE\xFF", "\\xf8\\xfe\\xff"}),
    table_row::Name());

}  // namespace
