// The guard that gives the console's output code page back as it was found:
// Wine's consoles without a terminal report no code page, so the guard is
// held here with a console of its own, whose every setting is recorded.
#include "support/console_code_page.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr unsigned kUtf8 = 65001;

// One console: its code page, whether a change is refused, and the code
// pages set on it in order.
struct FakeConsole {
   unsigned codePage = 0;
   bool refuses = false;
   std::vector<unsigned> set;
};
FakeConsole g_console;

cli::CodePageCalls Calls() {
   return {[] { return g_console.codePage; },
           [](unsigned codePage) {
              if (g_console.refuses) {
                 return false;
              }
              g_console.set.push_back(codePage);
              g_console.codePage = codePage;
              return true;
           }};
}

TEST(OutputCodePageGuard, GivesTheConsoleBackWithTheCodePageItFound) {
   struct Row {
      const char *label;
      unsigned found;
      bool refuses;
      unsigned during;
      std::vector<unsigned> set;  // every code page set, in order
   };
   const std::vector<Row> rows = {
       {"OEM code page", 437, false, kUtf8, {kUtf8, 437}},
       {"ANSI code page", 1252, false, kUtf8, {kUtf8, 1252}},
       {"already UTF-8: nothing set", kUtf8, false, kUtf8, {}},
       {"no console: nothing set", 0, false, 0, {}},
       {"the change refused: nothing to put back", 850, true, 850, {}},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.label);
      g_console = FakeConsole{row.found, row.refuses, {}};
      {
         cli::OutputCodePageGuard guard(Calls(), kUtf8);
         EXPECT_EQ(g_console.codePage, row.during);
         EXPECT_EQ(guard.Found(), row.found);
      }
      EXPECT_EQ(g_console.codePage, row.found);
      EXPECT_EQ(g_console.set, row.set);
   }
}

// The console control handler puts it back before the process ends; the
// guard's own end then sets nothing again.
TEST(OutputCodePageGuard, PutsItBackOnce) {
   g_console = FakeConsole{437, false, {}};
   {
      cli::OutputCodePageGuard guard(Calls(), kUtf8);
      EXPECT_TRUE(guard.Changed());
      guard.Restore();
      EXPECT_EQ(g_console.codePage, 437u);
      EXPECT_FALSE(guard.Changed());
   }
   EXPECT_EQ(g_console.set, (std::vector<unsigned>{kUtf8, 437}));
}

}  // namespace
