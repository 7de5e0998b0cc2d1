// The rights each handler asks for when it opens the Winlogon key: on a key
// whose DACL grants the caller exactly those rights it works, and without
// any one of them its open is refused (5) and it answers as it does for a key
// it cannot open. Together the two pin the mask: a handler asking for more
// fails the first, one asking for less passes the second.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using command_test::KeyValues;
using command_test::kPassword;
using command_test::Outcome;
using command_test::WideText;
using host_record::LogLines;

const char kOpenDenied[] =
    "RegistryKey::Open: Failed to open key \"SOFTWARE\\Microsoft\\Windows "
    "NT\\CurrentVersion\\Winlogon\", last error 0x5.\n";

using wire::QueryReply;

// One handler: the rights it needs on the key, and what the host gets when
// the open passes and when it is refused.
struct AccessRow {
   const char *label;
   RpcCommandHandler handler;
   std::string argument;
   REGSAM rights;  // KEY_READ | KEY_WRITE is 0x2001F
   std::string grantedReply;
   Bool deniedReturns;
   std::string deniedReply;
   std::vector<std::string> deniedLog;  // one line per opening
};

class WinlogonAccessTest : public command_test::CommandTest,
                           public ::testing::WithParamInterface<AccessRow> {
 protected:
   // Automatic logon on for alice, her password stored, and a plain-text
   // password beside it, so that whatever a handler changes shows.
   static void SeedConfigured() {
      win32_standin::ResetToFreshInstall();
      OstrelTest_Reset();
      command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
      command_test::SeedWinlogonString(WL("DefaultUserName"), WL("alice"));
      command_test::SeedWinlogonString(WL("DefaultPassword"), WL("plain-old"));
      win32_standin::SeedSecret(WL("DefaultPassword"), WL("old-secret"));
   }

   static void Restrict(REGSAM rights) {
      win32_standin::RestrictKeyAccess(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), rights);
   }

   void ExpectGranted(const Outcome &outcome) {
      EXPECT_EQ(outcome.returned, TRUE);
      EXPECT_EQ(outcome.reply, GetParam().grantedReply);
      EXPECT_TRUE(host_record::RetVals().empty());
      for (const std::string &line : LogLines()) {
         EXPECT_NE(line, kOpenDenied);
      }
   }

   // Refused at the open: the handler's answer, and nothing changed.
   void ExpectDenied(const Outcome &outcome, const KeyValues &before) {
      EXPECT_EQ(outcome.returned, GetParam().deniedReturns);
      EXPECT_EQ(outcome.reply, GetParam().deniedReply);
      EXPECT_EQ(LogLines(), GetParam().deniedLog);
      EXPECT_EQ(command_test::WinlogonValues(), before);
      EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), WideText(WL("old-secret")));
   }
};

TEST_P(WinlogonAccessTest, WorksWithExactlyTheRightsItNeeds) {
   SeedConfigured();
   Restrict(GetParam().rights);
   ExpectGranted(Call(GetParam().handler, GetParam().argument));
}

TEST_P(WinlogonAccessTest, IsRefusedWithoutAnyOneOfThem) {
   for (REGSAM bit = 1; bit != 0; bit <<= 1) {
      if ((GetParam().rights & bit) == 0) {
         continue;
      }
      SCOPED_TRACE("without right " + std::to_string(bit));
      SeedConfigured();
      Restrict(GetParam().rights & ~bit);
      const KeyValues before = command_test::WinlogonValues();
      ExpectDenied(Call(GetParam().handler, GetParam().argument), before);
      if (HasFailure()) {
         break;
      }
   }
}

// Read-only rights, as a key secured against change grants them: query
// still answers, set and clear are refused at the open.
TEST_P(WinlogonAccessTest, WithQueryRightOnlyOnlyQueryWorks) {
   SeedConfigured();
   Restrict(KEY_QUERY_VALUE);
   const KeyValues before = command_test::WinlogonValues();
   const Outcome outcome = Call(GetParam().handler, GetParam().argument);
   if (GetParam().rights == KEY_QUERY_VALUE) {
      ExpectGranted(outcome);
   } else {
      ExpectDenied(outcome, before);
   }
}

const char kOpenReply[] = "Failed to open registry key.";

INSTANTIATE_TEST_SUITE_P(
    Handlers, WinlogonAccessTest,
    ::testing::Values(
        AccessRow{"Set",
                  AutologonSet,
                  wire::SetArgument("CORP\\bob", kPassword),
                  0x2001F,
                  "",
                  FALSE,
                  kOpenReply,
                  {kOpenDenied}},
        AccessRow{"Clear", AutologonClear, "", 0x2001F, "", FALSE, kOpenReply, {kOpenDenied}},
        // Each of its two readers opens the key; a refused open reads as off
        // and no user name.
        AccessRow{"Query",
                  AutologonQuery,
                  "",
                  KEY_QUERY_VALUE,
                  QueryReply(true, "alice"),
                  TRUE,
                  QueryReply(false, ""),
                  {kOpenDenied, kOpenDenied}}),
    table_row::Name());

}  // namespace
