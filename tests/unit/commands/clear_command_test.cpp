// "ghi.guest.autologon.clear": automatic logon off and the stored password
// gone, in the LSA store and as a plain-text registry value, the rest left
// as it was, and every failure answered with FALSE.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using command_test::KeyValues;
using command_test::kPassword;
using command_test::kPasswordWide;
using command_test::Outcome;
using command_test::WideText;
using command_test::WinlogonString;
using host_record::DebugLines;
using host_record::LogLines;
using host_record::RetVals;

const char kEnter[] = "AutologonClear: Enter.\n";
const char kExit[] = "AutologonClear: Exit.\n";

class ClearCommandTest : public command_test::CommandTest {
 protected:
   // What a set leaves: automatic logon on for alice, her password stored.
   static void SeedConfigured() {
      command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
      command_test::SeedWinlogonString(WL("DefaultDomainName"), WL("CORP"));
      command_test::SeedWinlogonString(WL("DefaultUserName"), WL("alice"));
      win32_standin::SeedSecret(WL("DefaultPassword"), kPasswordWide);
   }

   // A password in clear text that a setup script or another tool wrote.
   static void SeedPlainPassword() {
      command_test::SeedWinlogonString(WL("DefaultPassword"), WL("plain-old"));
   }

   static bool PlainPasswordKept() { return command_test::WinlogonHas(WL("DefaultPassword")); }

   // The values a clear leaves alone.
   static KeyValues Untouched() {
      KeyValues values = command_test::WinlogonValues();
      values.erase(WL("AutoAdminLogon"));
      values.erase(WL("DefaultPassword"));
      return values;
   }

   static void ExpectEmptySuccess(const Outcome &outcome) {
      EXPECT_EQ(outcome.returned, TRUE);
      EXPECT_TRUE(outcome.replySet);
      EXPECT_EQ(outcome.replyLength, 0u);
      EXPECT_EQ(outcome.freeReply, FALSE);
      EXPECT_TRUE(RetVals().empty());
   }
};

TEST_F(ClearCommandTest, SucceedsWhereAutomaticLogonWasNeverSet) {
   ASSERT_FALSE(command_test::WinlogonHas(WL("AutoAdminLogon")));
   ASSERT_FALSE(PlainPasswordKept());
   const KeyValues others = Untouched();

   // Argument bytes are not the command's and change nothing.
   const Outcome outcome = Call(AutologonClear, "ignored argument");

   ExpectEmptySuccess(outcome);
   EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
   // No plain-text password to delete is no failure; RegistryKey still says so.
   EXPECT_EQ(LogLines(),
             std::vector<std::string>{
                 "RegistryKey::DeleteValue: Failed to delete value \"DefaultPassword\", "
                 "last error 0x2.\n"});
   const std::optional<win32_standin::RawValue> value = win32_standin::ReadValue(
       HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), WL("AutoAdminLogon"));
   ASSERT_TRUE(value.has_value());
   EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
   EXPECT_EQ(value->data, command_test::SzBytes(WL("0")));
   EXPECT_EQ(Untouched(), others);
   EXPECT_TRUE(win32_standin::SecretNames().empty());
}

TEST_F(ClearCommandTest, AfterSetQueryReportsOffAndStillTheUser) {
   ASSERT_EQ(Call(AutologonSet, wire::SetArgument("CORP\\alice", kPassword)).returned, TRUE);
   // A value a clear leaves alone, and a plain-text password written by
   // another tool since, which it removes.
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), WL("AutoLogonCount"),
                            2);
   SeedPlainPassword();
   const KeyValues others = Untouched();
   OstrelTest_Reset();

   ExpectEmptySuccess(Call(AutologonClear));
   EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
   EXPECT_TRUE(LogLines().empty());
   EXPECT_EQ(WinlogonString(WL("AutoAdminLogon")), WideText(WL("0")));
   EXPECT_FALSE(PlainPasswordKept());
   EXPECT_EQ(Untouched(), others);
   EXPECT_FALSE(win32_standin::ReadSecret(WL("DefaultPassword")).has_value());

   const Outcome query = Call(AutologonQuery);
   EXPECT_EQ(query.returned, TRUE);
   EXPECT_EQ(query.reply, wire::QueryReply(false, "alice"));
}

// One platform call of the clear made to fail.
struct ClearFailure {
   const char *label;
   win32_standin::Fault fault;
   const char *reply;
   std::vector<std::string> debug;
   std::vector<std::string> log;
   const WCHAR *autoAdminLogon;  // afterwards
   bool plainPasswordKept;       // afterwards
};

class ClearFailureTest : public ClearCommandTest,
                         public ::testing::WithParamInterface<ClearFailure> {};

TEST_P(ClearFailureTest, RepliesFalseAndLeavesEarlierChanges) {
   const ClearFailure &failure = GetParam();
   SeedConfigured();
   SeedPlainPassword();
   const KeyValues others = Untouched();
   win32_standin::InjectFault(failure.fault);

   const Outcome outcome = Call(AutologonClear);

   EXPECT_EQ(outcome.returned, FALSE);
   EXPECT_EQ(outcome.reply, failure.reply);
   EXPECT_EQ(outcome.freeReply, FALSE);
   EXPECT_EQ(RetVals(), (std::vector<std::pair<std::string, Bool>>{{failure.reply, FALSE}}));
   EXPECT_EQ(DebugLines(), failure.debug);
   EXPECT_EQ(LogLines(), failure.log);
   EXPECT_EQ(WinlogonString(WL("AutoAdminLogon")), WideText(failure.autoAdminLogon));
   EXPECT_EQ(PlainPasswordKept(), failure.plainPasswordKept);
   EXPECT_EQ(Untouched(), others);
   // Every failure comes before the password is removed, or is its removal.
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), kPasswordWide);
}

using F = win32_standin::Function;
const char kRemoveReply[] = "Failed to remote default logon password.";

INSTANTIATE_TEST_SUITE_P(
    Failures, ClearFailureTest,
    ::testing::Values(
        ClearFailure{"OpenKey",
                     win32_standin::Fault{F::RegOpenKeyExW, 1, std::nullopt, 5},
                     "Failed to open registry key.",
                     {kEnter, kExit},
                     {"RegistryKey::Open: Failed to open key \"SOFTWARE\\Microsoft\\Windows "
                      "NT\\CurrentVersion\\Winlogon\", last error 0x5.\n"},
                     WL("1"),
                     true},
        ClearFailure{"SetAutoAdminLogon",
                     win32_standin::Fault{F::RegSetValueExW, 1, WL("AutoAdminLogon"), 5},
                     "Failed to set registry value.",
                     {kEnter, kExit},
                     {"RegistryKey::SetString: Failed to set value \"AutoAdminLogon\", last error "
                      "0x5.\n"},
                     WL("1"),
                     true},
        // The LSA store is not reached after this failure.
        ClearFailure{"DeletePlainPassword",
                     win32_standin::Fault{F::RegDeleteValueW, 1, WL("DefaultPassword"), 5},
                     "Failed to delete registry value.",
                     {kEnter, kExit},
                     {"RegistryKey::DeleteValue: Failed to delete value \"DefaultPassword\", last "
                      "error 0x5.\n"},
                     WL("0"),
                     true},
        ClearFailure{"LsaOpen",
                     win32_standin::Fault{F::LsaOpenPolicy, 1, std::nullopt, 0xC0000022},
                     kRemoveReply,
                     {kEnter, "AutologonOpenLsaPolicy: Failed to open policy handle.\n",
                      "AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n", kExit},
                     {},
                     WL("0"),
                     false},
        ClearFailure{
            "LsaDelete",
            win32_standin::Fault{F::LsaStorePrivateData, 1, std::nullopt, 0xC000009A},
            kRemoveReply,
            {kEnter, "AutologonRemoveDefaultPassword: Failed to delete password data.\n",
             "AutologonRemoveDefaultPassword: LsaStorePrivateData error 0xc000009a.\n", kExit},
            {},
            WL("0"),
            false}),
    table_row::Name());

// Every allocation of the handler fails in turn: "Out of memory." with FALSE
// each time and, as when an exception leaves a handler, no Exit line; the
// change made before is kept, nothing is left open. Past the last allocation
// the clear succeeds.
TEST_F(ClearCommandTest, AnswersOutOfMemoryAtEveryAllocation) {
   const auto prepare = [this] {
      win32_standin::ResetToFreshInstall();
      SeedConfigured();
      SeedPlainPassword();
   };
   int outOfMemoryReplies = 0;
   CallFailingEachAllocation(AutologonClear, std::string(), prepare, [&](const Outcome &outcome) {
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
      const std::optional<WideText> autoAdminLogon = WinlogonString(WL("AutoAdminLogon"));
      const bool secretKept = win32_standin::ReadSecret(WL("DefaultPassword")).has_value();
      const bool plainKept = PlainPasswordKept();
      if (!outcome.allocationFailed) {
         EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
         EXPECT_EQ(outcome.returned, TRUE);
         EXPECT_EQ(autoAdminLogon, WideText(WL("0")));
         EXPECT_FALSE(plainKept);
         EXPECT_FALSE(secretKept);
         return;
      }
      ++outOfMemoryReplies;
      EXPECT_EQ(DebugLines(), std::vector<std::string>{kEnter});
      EXPECT_EQ(outcome.returned, FALSE);
      EXPECT_EQ(RetVals(), (std::vector<std::pair<std::string, Bool>>{{"Out of memory.", FALSE}}));
      // The plain-text value goes only after "AutoAdminLogon" is "0", the
      // stored password only after the plain-text value.
      EXPECT_TRUE(autoAdminLogon == WideText(WL("0")) || plainKept);
      EXPECT_TRUE(!plainKept || secretKept);
      EXPECT_TRUE(autoAdminLogon == WideText(WL("0")) || autoAdminLogon == WideText(WL("1")));
   });
   // The LSA key name's buffer and its header.
   EXPECT_EQ(outOfMemoryReplies, 2);
}

}  // namespace
