// "ghi.guest.autologon.query": the reply bytes for what the Winlogon key
// holds, the string bound of the reply, and the failures that end it.
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.h"
#include "repeated.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using command_test::KeyValues;
using command_test::Outcome;
using command_test::WideText;
using host_record::DebugLines;
using host_record::DynXdrDestroyFlags;
using host_record::LogLines;
using host_record::RetVals;

const char kEnter[] = "AutologonQuery: Enter.\n";
const char kExit[] = "AutologonQuery: Exit.\n";
const char kOpenLine[] =
    "RegistryKey::Open: Failed to open key \"SOFTWARE\\Microsoft\\Windows "
    "NT\\CurrentVersion\\Winlogon\", last error 0x%lx.\n";

std::string OpenLine(long code) {
   char line[200];
   std::snprintf(line, sizeof line, kOpenLine, code);
   return line;
}

using wire::QueryReply;

class QueryCommandTest : public command_test::CommandTest {
 protected:
   // A successful query: TRUE, the bytes for the host to free, Enter and
   // Exit, the stream destroyed without its buffer, and nothing changed.
   void ExpectAnswered(const Outcome &outcome, const std::string &reply) {
      EXPECT_EQ(outcome.returned, TRUE);
      EXPECT_EQ(outcome.reply, reply);
      EXPECT_EQ(outcome.replyLength, reply.size());
      EXPECT_EQ(outcome.freeReply, TRUE);
      EXPECT_TRUE(RetVals().empty());
      EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
      EXPECT_EQ(DynXdrDestroyFlags(), std::vector<Bool>{FALSE});
   }
};

TEST_F(QueryCommandTest, RepliesEnabledAndUserName) {
   command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
   command_test::SeedWinlogonString(WL("DefaultUserName"), WL("abc"));
   const KeyValues before = command_test::WinlogonValues();

   // Argument bytes, which the command does not take, change nothing.
   const Outcome outcome = Call(AutologonQuery, "ignored argument");

   ExpectAnswered(outcome, QueryReply(true, "abc"));
   EXPECT_EQ(outcome.replyLength, 20u);
   EXPECT_TRUE(LogLines().empty());
   EXPECT_EQ(command_test::WinlogonValues(), before);
}

TEST_F(QueryCommandTest, WithoutTheKeyRepliesOffAndNoUser) {
   ASSERT_TRUE(win32_standin::DeleteKeyTree(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath()));

   const Outcome outcome = Call(AutologonQuery);

   ExpectAnswered(outcome, QueryReply(false, ""));
   // One failed opening for each reader.
   EXPECT_EQ(LogLines(), (std::vector<std::string>{OpenLine(2), OpenLine(2)}));
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath()));
}

// What "AutoAdminLogon" and "DefaultUserName" hold, and what the reply says.
struct ValueCase {
   const char *label;
   std::optional<DWORD> autoAdminLogonType;  // nullopt: no such value
   win32_standin::Bytes autoAdminLogon;
   std::optional<WideText> userName;
   bool enabled;
   std::string replyUserName;
   std::vector<std::string> log;
};

class QueryValueTest : public QueryCommandTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(QueryValueTest, RepliesWhatTheKeyHolds) {
   const ValueCase &value = GetParam();
   const WideText &path = win32_standin::WinlogonPath();
   if (value.autoAdminLogonType) {
      win32_standin::SeedValue(HKEY_LOCAL_MACHINE, path, WL("AutoAdminLogon"),
                               *value.autoAdminLogonType, value.autoAdminLogon);
   }
   if (value.userName) {
      command_test::SeedWinlogonString(WL("DefaultUserName"), *value.userName);
   }
   // Never part of the reply.
   command_test::SeedWinlogonString(WL("DefaultDomainName"), WL("OTHER"));
   const KeyValues before = command_test::WinlogonValues();

   const Outcome outcome = Call(AutologonQuery);

   ExpectAnswered(outcome, QueryReply(value.enabled, value.replyUserName));
   EXPECT_EQ(LogLines(), value.log);
   EXPECT_EQ(command_test::WinlogonValues(), before);
}

const std::optional<DWORD> kSz = REG_SZ;
const WideText kAbc = WL("abc");

ValueCase Enabled(const char *label, const WCHAR *text, bool enabled) {
   return ValueCase{label, kSz, command_test::SzBytes(text), kAbc, enabled, "abc", {}};
}

std::string TypeLine(unsigned type) {
   return "RegistryKey::GetString: Registry value \"AutoAdminLogon\" has unexpected type " +
          std::to_string(type) + ".\n";
}

std::string MissingLine(const char *name) {
   return std::string("RegistryKey::GetString: Failed to get value \"") + name +
          "\", last error 0x2.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Values, QueryValueTest,
    ::testing::Values(
        Enabled("One", WL("1"), true), Enabled("Zero", WL("0"), false),
        Enabled("OneThenBlank", WL("1 "), false), Enabled("BlankThenOne", WL(" 1"), false),
        Enabled("ZeroOne", WL("01"), false), Enabled("Empty", WL(""), false),
        ValueCase{"Missing", std::nullopt, {}, kAbc, false, "abc", {MissingLine("AutoAdminLogon")}},
        ValueCase{"Dword", REG_DWORD, {1, 0, 0, 0}, kAbc, false, "abc", {TypeLine(REG_DWORD)}},
        ValueCase{"ExpandSz",
                  REG_EXPAND_SZ,
                  command_test::SzBytes(WL("1")),
                  kAbc,
                  false,
                  "abc",
                  {TypeLine(REG_EXPAND_SZ)}},
        ValueCase{"NoUserName",
                  kSz,
                  command_test::SzBytes(WL("1")),
                  std::nullopt,
                  true,
                  "",
                  {MissingLine("DefaultUserName")}},
        ValueCase{"EmptyUserName", kSz, command_test::SzBytes(WL("1")), WideText(), true, "", {}},
        // The domain form stays as stored; "DefaultDomainName" is not read.
        ValueCase{"DomainForm",
                  kSz,
                  command_test::SzBytes(WL("1")),
                  WideText(WL("CORP\\alice")),
                  true,
                  "CORP\\alice",
                  {}}),
    table_row::Name());

// A "DefaultUserName" near the 256-byte bound of the reply.
struct BoundCase {
   const char *label;
   WideText userName;
   std::string utf8;
   bool encodes;
};

class QueryBoundTest : public QueryCommandTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(QueryBoundTest, EncodesUpTo256Utf8Bytes) {
   const BoundCase &bound = GetParam();
   command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
   command_test::SeedWinlogonString(WL("DefaultUserName"), bound.userName);

   const Outcome outcome = Call(AutologonQuery);

   if (bound.encodes) {
      ExpectAnswered(outcome, QueryReply(true, bound.utf8));
      return;
   }
   EXPECT_EQ(outcome.returned, FALSE);
   EXPECT_EQ(outcome.reply, "Failed to encode XDR data.");
   EXPECT_EQ(outcome.freeReply, FALSE);
   EXPECT_EQ(RetVals(),
             (std::vector<std::pair<std::string, Bool>>{{"Failed to encode XDR data.", FALSE}}));
   EXPECT_EQ(DebugLines(), (std::vector<std::string>{
                               kEnter, "AutologonQuery: Failed to encode XDR data.\n", kExit}));
   // The partly written buffer goes with the stream.
   EXPECT_EQ(DynXdrDestroyFlags(), std::vector<Bool>{TRUE});
}

const WideText kEuro = WL("\u20ac");  // three UTF-8 bytes
const std::string kEuroUtf8 = "\xe2\x82\xac";
const WideText kEAcute = WL("\u00e9");  // two UTF-8 bytes
const std::string kEAcuteUtf8 = "\xc3\xa9";

INSTANTIATE_TEST_SUITE_P(
    Bound, QueryBoundTest,
    ::testing::Values(BoundCase{"Bytes256ThreeByte", Repeated(kEuro, 85) + WL("a"),
                                Repeated(kEuroUtf8, 85) + "a", true},
                      BoundCase{"Bytes256TwoByte", Repeated(kEAcute, 128),
                                Repeated(kEAcuteUtf8, 128), true},
                      BoundCase{"Bytes257", Repeated(kEuro, 85) + kEAcute, "", false},
                      BoundCase{"Bytes258", Repeated(kEuro, 86), "", false}),
    table_row::Name());

// One platform call of the query made to fail.
struct QueryFailure {
   const char *label;
   std::optional<win32_standin::Fault> fault;
   OstrelFault hostFault;  // OSTREL_FAULT_COUNT: none
   Bool returned;
   std::string reply;  // the bytes after success, the text after failure
   std::vector<std::string> debug;
   std::vector<std::string> log;
   std::vector<Bool> destroyFlags;
};

class QueryFailureTest : public QueryCommandTest,
                         public ::testing::WithParamInterface<QueryFailure> {};

TEST_P(QueryFailureTest, RepliesAsThePathGives) {
   const QueryFailure &failure = GetParam();
   command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
   command_test::SeedWinlogonString(WL("DefaultUserName"), WL("abc"));
   const KeyValues before = command_test::WinlogonValues();
   if (failure.fault) {
      win32_standin::InjectFault(*failure.fault);
   }
   if (failure.hostFault != OSTREL_FAULT_COUNT) {
      OstrelTest_FailNthCall(failure.hostFault, 1);
   }

   const Outcome outcome = Call(AutologonQuery);

   EXPECT_EQ(outcome.returned, failure.returned);
   EXPECT_EQ(outcome.reply, failure.reply);
   EXPECT_EQ(outcome.freeReply, failure.returned);
   if (failure.returned == TRUE) {
      EXPECT_TRUE(RetVals().empty());
   } else {
      EXPECT_EQ(RetVals(), (std::vector<std::pair<std::string, Bool>>{{failure.reply, FALSE}}));
   }
   EXPECT_EQ(DebugLines(), failure.debug);
   EXPECT_EQ(LogLines(), failure.log);
   EXPECT_EQ(DynXdrDestroyFlags(), failure.destroyFlags);
   EXPECT_EQ(command_test::WinlogonValues(), before);
}

using F = win32_standin::Function;

// A host library call that fails: the query ends with a failure reply, its
// own line between Enter and Exit.
QueryFailure HostFailure(const char *label, OstrelFault fault, const std::string &what,
                         std::vector<Bool> destroyFlags) {
   return QueryFailure{label,
                       std::nullopt,
                       fault,
                       FALSE,
                       "Failed to " + what + ".",
                       {kEnter, "AutologonQuery: Failed to " + what + ".\n", kExit},
                       {},
                       std::move(destroyFlags)};
}

// A registry call that fails: the value counts as off, or as no user name,
// the other reader is not affected, and the query still answers.
QueryFailure RegistryFailure(const char *label, win32_standin::Fault fault, bool enabled,
                             const std::string &userName, std::string logLine) {
   return QueryFailure{label,
                       fault,
                       OSTREL_FAULT_COUNT,
                       TRUE,
                       QueryReply(enabled, userName),
                       {kEnter, kExit},
                       {std::move(logLine)},
                       {FALSE}};
}

INSTANTIATE_TEST_SUITE_P(
    Failures, QueryFailureTest,
    ::testing::Values(
        HostFailure("UserNameConversion", OSTREL_FAULT_TO_UTF8, "convert username to UTF8", {}),
        HostFailure("DynXdrCreate", OSTREL_FAULT_DYNXDR_CREATE, "create DynXdr", {}),
        // The partly written buffer goes with the stream.
        HostFailure("Encode", OSTREL_FAULT_DYNXDR_GROW, "encode XDR data", {TRUE}),
        RegistryFailure("OpenForEnabled",
                        win32_standin::Fault{F::RegOpenKeyExW, 1, std::nullopt, 5}, false, "abc",
                        OpenLine(5)),
        RegistryFailure("OpenForUserName",
                        win32_standin::Fault{F::RegOpenKeyExW, 2, std::nullopt, 5}, true, "",
                        OpenLine(5)),
        RegistryFailure("SizeQuery",
                        win32_standin::Fault{F::RegQueryValueExW, 1, WL("AutoAdminLogon"), 5},
                        false, "abc",
                        "RegistryKey::GetString: Failed to get value \"AutoAdminLogon\", last "
                        "error 0x5.\n"),
        // The registry's own out-of-memory code is a registry failure like
        // any other, not the module running out of memory.
        RegistryFailure("DataQueryOutOfMemory",
                        win32_standin::Fault{F::RegQueryValueExW, 2, WL("DefaultUserName"), 14},
                        true, "",
                        "RegistryKey::GetString: Failed to get value \"DefaultUserName\", last "
                        "error 0xe.\n"),
        RegistryFailure("DataQuery",
                        win32_standin::Fault{F::RegQueryValueExW, 2, WL("DefaultUserName"), 234},
                        true, "",
                        "RegistryKey::GetString: Failed to get value \"DefaultUserName\", last "
                        "error 0xea.\n")),
    table_row::Name());

// Every allocation of the handler fails in turn. Running out while a value
// is read is the reader's own failure (code 8, logged), after which the
// query answers as for an unreadable value, between its Enter and Exit
// lines; anywhere else it answers "Out of memory." with FALSE and, as when an
// exception leaves a handler, writes no Exit line.
TEST_F(QueryCommandTest, AnswersAtEveryAllocation) {
   // Long enough that the strings holding it live on the heap.
   const std::string userName = "someone.with.a.long.name@corp";
   const WideText userNameWide = WL("someone.with.a.long.name@corp");
   const std::string enabledAllocationLine =
       "RegistryKey::GetString: Failed to allocate 4 bytes.\n";
   const std::string userAllocationLine = "RegistryKey::GetString: Failed to allocate " +
                                          std::to_string((userNameWide.size() + 1) * 2) +
                                          " bytes.\n";
   command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("1"));
   command_test::SeedWinlogonString(WL("DefaultUserName"), userNameWide);

   int outOfMemoryReplies = 0;
   // The machine is the same for every call.
   CallFailingEachAllocation(
       AutologonQuery, std::string(), [] {},
       [&](const Outcome &outcome) {
          EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
          EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u);
          const std::vector<std::string> log = LogLines();
          if (!outcome.allocationFailed) {
             EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
             EXPECT_EQ(outcome.returned, TRUE);
             EXPECT_EQ(outcome.reply, QueryReply(true, userName));
             return;
          }
          if (outcome.returned == TRUE) {
             const bool enabledLost = log == std::vector<std::string>{enabledAllocationLine};
             const bool userLost = log == std::vector<std::string>{userAllocationLine};
             EXPECT_TRUE(enabledLost || userLost) << "a TRUE reply after a failed allocation";
             EXPECT_EQ(DebugLines(), (std::vector<std::string>{kEnter, kExit}));
             EXPECT_EQ(outcome.reply, QueryReply(!enabledLost, userLost ? "" : userName));
             EXPECT_EQ(outcome.freeReply, TRUE);
          } else {
             ++outOfMemoryReplies;
             EXPECT_EQ(DebugLines(), std::vector<std::string>{kEnter});
             EXPECT_EQ(RetVals(),
                       (std::vector<std::pair<std::string, Bool>>{{"Out of memory.", FALSE}}));
             EXPECT_EQ(outcome.reply, "Out of memory.");
             EXPECT_TRUE(log.empty());
          }
       });
   // Both texts read, "1" and the user name, can fail to be kept.
   EXPECT_EQ(outOfMemoryReplies, 2);
}

}  // namespace
