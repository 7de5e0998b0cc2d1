// Debug and Log: the formatter (the conversions the module's lines use, %S
// as UTF-16 text), the two line lists and the line sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host_record.h"
#include "ostrel.h"

namespace {

// The one Debug line that the format makes.
template <typename... Args>
std::string Formatted(const char *format, Args... args) {
   // Empties the list first, so that the line made below is the one at index 0 and several calls
   // can stand in one table. It also clears any records and armed faults from before.
   OstrelTest_Reset();
   Debug(format, args...);
   // The count is checked first because an index past the end gives a null pointer, which a
   // std::string cannot be made from. The returned string is a copy, so the reset in the next call
   // does not touch it.
   return OstrelTest_DebugLineCount() == 1 ? OstrelTest_DebugLine(0) : "<not one line>";
}

class LoggingTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override {
      // A sink may point at a local of the test that set it, so it is taken off before another
      // test can write a line.
      Ostrel_SetLineSink(nullptr, nullptr);
      OstrelTest_Reset();
   }
};

// One row per conversion the formatter takes.
TEST_F(LoggingTest, FormatsTheConversionsTheLinesUse) {
   // The last character of the %S row is a surrogate pair in UTF-16 and comes out as one four-byte
   // UTF-8 sequence. The %u row is the largest 32-bit value, which a signed reading would print as
   // -1. With %#lx, zero has no 0x prefix, as in printf.
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("%s: Enter.\n", "AutologonQuery"), "AutologonQuery: Enter.\n"},
       {Formatted("%S", u"J\u00FCrgen \u65E5\U0001F600"),
        "J\xC3\xBCrgen \xE6\x97\xA5\xF0\x9F\x98\x80"},
       {Formatted("%u", 4294967295u), "4294967295"},
       {Formatted("0x%lx", 0xC0000034UL), "0xc0000034"},
       {Formatted("%#lx %#lx", 0UL, 2UL), "0 0x2"},
       {Formatted("100%%"), "100%"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, TextsAsTheModuleWritesThem) {
   // An empty text prints nothing, while a null pointer prints "(null)" for both kinds of text.
   // The casts give the null its pointer type, as the template would otherwise pass on a plain
   // nullptr.
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("%S", u"DefaultUserName"), "DefaultUserName"},
       {Formatted("%S", u""), ""},
       {Formatted("%s: %S: 0x%lx\n", "AutologonSet", u"LsaStorePrivateData", 0xC0000022UL),
        "AutologonSet: LsaStorePrivateData: 0xc0000022\n"},
       {Formatted("%s: Failed to open key \"%S\", last error %#lx.\n", "RegistryKey::Open", u"",
                  2UL),
        "RegistryKey::Open: Failed to open key \"\", last error 0x2.\n"},
       {Formatted("%s", static_cast<const char *>(nullptr)), "(null)"},
       {Formatted("%S", static_cast<const char16_t *>(nullptr)), "(null)"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, InvalidUtf16PrintsOneReplacementPerBadUnit) {
   const std::string fffd = "\xEF\xBF\xBD";
   // A lone high surrogate must not swallow the unit after it, so the 'b' survives. In the
   // reversed pair neither unit can join the other, which gives two replacements and not one.
   const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
   const char16_t loneLow[] = {0xDC00, u'b', 0};
   const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
   const char16_t reversedPair[] = {0xDE00, 0xD83D, 0};
   EXPECT_EQ(Formatted("%S", loneHigh), "a" + fffd + "b");
   EXPECT_EQ(Formatted("%S", loneLow), fffd + "b");
   EXPECT_EQ(Formatted("%S", highAtEnd), "a" + fffd);
   EXPECT_EQ(Formatted("%S", reversedPair), fffd + fffd);
}

// One row per form that is refused: the line ends with the conversion as
// written, and no argument after it is read.
TEST_F(LoggingTest, EveryOtherFormIsRefused) {
   int object = 0;
   // The text before the refused conversion is kept and the rest of the format is dropped, so
   // "[%-6s]" loses its closing bracket. A flag, width, precision or other length modifier is
   // enough to refuse even s, S and u. A format that ends inside a conversion is quoted up to its
   // end.
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("at %d|%s", -5, "next"), "at <unsupported conversion %d>"},
       {Formatted("%x", 255u), "<unsupported conversion %x>"},
       {Formatted("%zu", size_t{7}), "<unsupported conversion %zu>"},
       {Formatted("%ls|%s", L"wide", "narrow"), "<unsupported conversion %ls>"},
       {Formatted("[%-6s]", "ab"), "[<unsupported conversion %-6s>"},
       {Formatted("[%8S]", u"abc"), "[<unsupported conversion %8S>"},
       {Formatted("[%.2s]", "xyz"), "[<unsupported conversion %.2s>"},
       {Formatted("[%*u]", 4, 7u), "[<unsupported conversion %*u>"},
       {Formatted("at %p|%u", static_cast<void *>(&object), 1u), "at <unsupported conversion %p>"},
       {Formatted("%.2f", 2.5), "<unsupported conversion %.2f>"},
       {Formatted("%y|%u", 3u), "<unsupported conversion %y>"},
       {Formatted("tail %"), "tail <unsupported conversion %>"},
       {Formatted("tail %-5"), "tail <unsupported conversion %-5>"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, PercentNIsRefusedAndStoresNothing) {
   // In printf, %n would store the number of characters written so far, here 1. The 5 must still
   // be there afterwards.
   int stored = 5;
   EXPECT_EQ(Formatted("a%nb%u", &stored, 1u), "a<unsupported conversion %n>");
   EXPECT_EQ(stored, 5);
}

TEST_F(LoggingTest, DebugAndLogKeepSeparateListsInOrder) {
   Debug("%s: Enter.\n", "A");
   Log("%s: opened\n", "B");
   Debug("%s: Exit.\n", "A");
   EXPECT_THAT(host_record::DebugLines(), ::testing::ElementsAre("A: Enter.\n", "A: Exit.\n"));
   EXPECT_THAT(host_record::LogLines(), ::testing::ElementsAre("B: opened\n"));
   // Two Debug lines take indexes 0 and 1. The Log line between them does not count here, so 2 is
   // past the end.
   EXPECT_EQ(OstrelTest_DebugLine(2), nullptr);
}

TEST_F(LoggingTest, LinePointersStayValidWhileMoreLinesArrive) {
   Debug("first");
   const char *first = OstrelTest_DebugLine(0);
   // Enough lines to make a growing list move its elements, which would leave the pointer taken
   // above dangling if the texts moved with them.
   for (unsigned i = 0; i < 1000; ++i) {
      Debug("line %u", i);
   }
   EXPECT_STREQ(first, "first");
}

TEST_F(LoggingTest, SinkReceivesEveryLineAndWhichListItBelongsTo) {
   std::vector<std::pair<int, std::string>> received;
   // The lambda captures nothing, so that it converts to a plain function pointer, and the vector
   // reaches it through the context argument. The vector must outlive the sink.
   Ostrel_SetLineSink(
       [](int isLog, const char *line, void *context) {
          static_cast<std::vector<std::pair<int, std::string>> *>(context)->emplace_back(isLog,
                                                                                         line);
       },
       &received);
   Debug("d%u\n", 1u);
   Log("l%S\n", u"2");
   // Without a sink, lines still go to their list: the sink has seen one Debug line and one Log
   // line, but the Debug list ends with two.
   Ostrel_SetLineSink(nullptr, nullptr);
   Debug("after\n");
   EXPECT_THAT(received, ::testing::ElementsAre(std::make_pair(0, std::string("d1\n")),
                                                std::make_pair(1, std::string("l2\n"))));
   EXPECT_EQ(OstrelTest_DebugLineCount(), 2u);
}

}  // namespace
