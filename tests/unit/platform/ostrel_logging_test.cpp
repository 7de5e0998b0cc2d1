// Debug and Log: the formatter (C's printf, with %S as UTF-16 text), the two
// line lists and the line sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "host_record.h"
#include "ostrel.h"

namespace {

// The one Debug line that the format makes.
template <typename... Args>
std::string Formatted(const char *format, Args... args) {
   OstrelTest_Reset();
   Debug(format, args...);
   return OstrelTest_DebugLineCount() == 1 ? OstrelTest_DebugLine(0) : "<not one line>";
}

class LoggingTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override {
      Ostrel_SetLineSink(nullptr, nullptr);
      OstrelTest_Reset();
   }
};

TEST_F(LoggingTest, FormatsAsCPrintf) {
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("%s: Enter.\n", "AutologonQuery"), "AutologonQuery: Enter.\n"},
       {Formatted("%u", 4294967295u), "4294967295"},
       {Formatted("%d %i", -5, 12), "-5 12"},
       {Formatted("%#lx", 0UL), "0"},
       {Formatted("%#lx", 2UL), "0x2"},
       {Formatted("0x%lx", 0xC0000034UL), "0xc0000034"},
       {Formatted("%08lX", 0xBEEFUL), "0000BEEF"},
       {Formatted("100%%"), "100%"},
       {Formatted("[%5d|%-5d|%05d]", 42, 42, 42), "[   42|42   |00042]"},
       {Formatted("[%+d|% d]", 3, 3), "[+3| 3]"},
       {Formatted("[%*d|%*d]", 4, 7, -4, 7), "[   7|7   ]"},
       {Formatted("[%.*s|%.2s]", 3, "abcdef", "xyz"), "[abc|xy]"},
       {Formatted("[%-6s|%6s]", "ab", "cd"), "[ab    |    cd]"},
       {Formatted("%zu %lld %llu", size_t{7}, -1LL, 18446744073709551615ULL),
        "7 -1 18446744073709551615"},
       {Formatted("%hhd %hu", 257, 65537), "1 1"},
       {Formatted("%c%c", 'o', 'k'), "ok"},
       {Formatted("%.2f %g", 2.5, 0.125), "2.50 0.125"},
       {Formatted("%o %X", 8u, 255u), "10 FF"},
       {Formatted("%s", static_cast<const char *>(nullptr)), "(null)"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, PercentCapitalSTakesUtf16) {
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("%S", u"DefaultUserName"), "DefaultUserName"},
       {Formatted("%S", u""), ""},
       {Formatted("%S", u"J\u00FCrgen \u65E5\U0001F600"),
        "J\xC3\xBCrgen \xE6\x97\xA5\xF0\x9F\x98\x80"},
       {Formatted("%s: %S: 0x%lx\n", "AutologonSet", u"LsaStorePrivateData", 0xC0000022UL),
        "AutologonSet: LsaStorePrivateData: 0xc0000022\n"},
       {Formatted("%S", static_cast<const char16_t *>(nullptr)), "(null)"},
       // Width and precision count UTF-8 bytes, as C's %ls does; a precision
       // keeps whole characters only.
       {Formatted("[%8S]", u"abc"), "[     abc]"},
       {Formatted("[%-6S]", u"ab"), "[ab    ]"},
       {Formatted("[%*S]", 5, u"ab"), "[   ab]"},
       {Formatted("[%4S]", u"\u00E9"), "[  \xC3\xA9]"},
       {Formatted("[%.2S]", u"abc"), "[ab]"},
       {Formatted("[%.2S]", u"a\u00E9"), "[a]"},
       {Formatted("[%.3S]", u"a\u00E9"), "[a\xC3\xA9]"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, InvalidUtf16PrintsOneReplacementPerBadUnit) {
   const std::string fffd = "\xEF\xBF\xBD";
   const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
   const char16_t loneLow[] = {0xDC00, u'b', 0};
   const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
   const char16_t reversedPair[] = {0xDE00, 0xD83D, 0};
   EXPECT_EQ(Formatted("%S", loneHigh), "a" + fffd + "b");
   EXPECT_EQ(Formatted("%S", loneLow), fffd + "b");
   EXPECT_EQ(Formatted("%S", highAtEnd), "a" + fffd);
   EXPECT_EQ(Formatted("%S", reversedPair), fffd + fffd);
}

TEST_F(LoggingTest, UnknownConversionsAreCopiedAndPercentNStoresNothing) {
   int stored = 5;
   EXPECT_EQ(Formatted("a%nb%d", &stored, 1), "ab1");
   EXPECT_EQ(stored, 5);
   EXPECT_EQ(Formatted("%y|%d", 3), "%y|3");
   EXPECT_EQ(Formatted("tail %"), "tail %");
   EXPECT_EQ(Formatted("tail %-5"), "tail %-5");
}

// A conversion of C's that nothing here formats ends the line with a
// refusal, and no argument after it is read.
TEST_F(LoggingTest, ConversionsNobodyUsesAreRefused) {
   int object = 0;
   const std::vector<std::pair<std::string, std::string>> cases = {
       {Formatted("at %p|%d", static_cast<void *>(&object), 1), "at <unsupported conversion %p>"},
       {Formatted("%ls|%s", L"wide", "narrow"), "<unsupported conversion %ls>"},
       {Formatted("%lc", static_cast<wint_t>(L'w')), "<unsupported conversion %lc>"},
       {Formatted("%.3e", 1.5), "<unsupported conversion %.3e>"},
       {Formatted("%Lf", 1.5L), "<unsupported conversion %Lf>"},
       {Formatted("%jd|%td", intmax_t{1}, ptrdiff_t{2}), "<unsupported conversion %jd>"},
   };
   for (const auto &[actual, expected] : cases) {
      EXPECT_EQ(actual, expected);
   }
}

TEST_F(LoggingTest, DebugAndLogKeepSeparateListsInOrder) {
   Debug("%s: Enter.\n", "A");
   Log("%s: opened\n", "B");
   Debug("%s: Exit.\n", "A");
   EXPECT_THAT(host_record::DebugLines(), ::testing::ElementsAre("A: Enter.\n", "A: Exit.\n"));
   EXPECT_THAT(host_record::LogLines(), ::testing::ElementsAre("B: opened\n"));
   EXPECT_EQ(OstrelTest_DebugLine(2), nullptr);
}

TEST_F(LoggingTest, LinePointersStayValidWhileMoreLinesArrive) {
   Debug("first");
   const char *first = OstrelTest_DebugLine(0);
   for (int i = 0; i < 1000; ++i) {
      Debug("line %d", i);
   }
   EXPECT_STREQ(first, "first");
}

TEST_F(LoggingTest, SinkReceivesEveryLineAndWhichListItBelongsTo) {
   std::vector<std::pair<int, std::string>> received;
   Ostrel_SetLineSink(
       [](int isLog, const char *line, void *context) {
          static_cast<std::vector<std::pair<int, std::string>> *>(context)->emplace_back(isLog,
                                                                                         line);
       },
       &received);
   Debug("d%d\n", 1);
   Log("l%S\n", u"2");
   Ostrel_SetLineSink(nullptr, nullptr);
   Debug("after\n");
   EXPECT_THAT(received, ::testing::ElementsAre(std::make_pair(0, std::string("d1\n")),
                                                std::make_pair(1, std::string("l2\n"))));
   EXPECT_EQ(OstrelTest_DebugLineCount(), 2u);
}

}  // namespace
