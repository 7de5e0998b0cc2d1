// "ghi.guest.autologon.set": what the handler leaves in the Winlogon key and
// the LSA store, how it answers, and how far it got when something failed.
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
using command_test::kPassword;
using command_test::kPasswordWide;
using command_test::Outcome;
using command_test::SzBytes;
using command_test::WideText;
using command_test::WinlogonString;
using host_record::DebugLines;
using host_record::LogLines;
using host_record::RetVals;

// The only debug line of a successful set, and also of one stopped by the registry or by lack of
// memory. Decode, conversion and LSA failures add their own lines after it.
const char kEnter[] = "AutologonSet: Enter.\n";

// The changes of a successful call, in the order the handler makes them.
enum Change {
   // Each enumerator also counts the changes that come before it, so a failure row can name the
   // step that failed as its expected count. When writing the domain fails, kDomainSet (1) says
   // that only AutoAdminLogon was changed. Reordering the handler's steps means reordering this
   // list.
   kAutoAdminLogonSet,
   kDomainSet,
   kUserSet,
   kCountDeleted,
   kPlainPasswordDeleted,
   // Comes last, so a failing LSA store leaves all five registry changes in place.
   kSecretStored,
   kChangeCount
};

// A machine configured before for someone else, with the values a set
// deletes present, so that every change shows.
class SetCommandTest : public command_test::CommandTest {
 protected:
   // Runs before each parameterised row as well, so the suites derived from this one start from
   // the same configured machine.
   void SetUp() override {
      CommandTest::SetUp();
      SeedPreviousConfiguration();
   }

   // Each text seeded here differs from what Request() leads to, which is how ChangesMade tells
   // old from new. Static and separate from SetUp because the allocation test seeds again before
   // each of its rounds.
   static void SeedPreviousConfiguration() {
      command_test::SeedWinlogonString(WL("AutoAdminLogon"), WL("0"));
      command_test::SeedWinlogonString(WL("DefaultDomainName"), WL("OLDDOMAIN"));
      command_test::SeedWinlogonString(WL("DefaultUserName"), WL("olduser"));
      // Only the presence of this value is looked at later, not its number.
      win32_standin::SeedDword(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                               WL("AutoLogonCount"), 3);
      command_test::SeedWinlogonString(WL("DefaultPassword"), WL("plain-old"));
      // Shares its name with the registry value above but lives in the LSA store. A set deletes
      // the one and overwrites the other.
      win32_standin::SeedSecret(WL("DefaultPassword"), WL("old-secret"));
   }

   // Splits into CORP and alice, the two texts ChangesMade looks for; keep them in step.
   static std::string Request() { return wire::SetArgument("CORP\\alice", kPassword); }

   // How many changes of a successful call the machine shows, counted from
   // the first; -1 when it shows a later change without an earlier one, or a
   // value in neither its old nor its new state.
   static int ChangesMade() {
      // Left uninitialised: the six state() calls below must fill every element before the loops
      // read them.
      bool made[kChangeCount];
      bool unexpected = false;
      // Records one change. A value that is neither new nor old, such as a half-written or missing
      // text, marks the whole result as unexpected.
      auto state = [&](Change change, bool isNew, bool isOld) {
         made[change] = isNew;
         unexpected = unexpected || (!isNew && !isOld);
      };
      // An absent value compares unequal to both texts, so a set that wrongly deleted it gives -1.
      const std::optional<WideText> autoAdminLogon = WinlogonString(WL("AutoAdminLogon"));
      state(kAutoAdminLogonSet, autoAdminLogon == WideText(WL("1")),
            autoAdminLogon == WideText(WL("0")));
      const std::optional<WideText> domain = WinlogonString(WL("DefaultDomainName"));
      state(kDomainSet, domain == WL("CORP"), domain == WL("OLDDOMAIN"));
      const std::optional<WideText> user = WinlogonString(WL("DefaultUserName"));
      state(kUserSet, user == WL("alice"), user == WL("olduser"));
      const bool count = command_test::WinlogonHas(WL("AutoLogonCount"));
      // A deletion has just two states, present and absent, so it can never count as unexpected by
      // itself.
      state(kCountDeleted, !count, count);
      const bool plain = command_test::WinlogonHas(WL("DefaultPassword"));
      state(kPlainPasswordDeleted, !plain, plain);
      const std::optional<WideText> secret = win32_standin::ReadSecret(WL("DefaultPassword"));
      // The old secret has to be intact until the new one replaces it; a secret that is gone gives
      // -1.
      state(kSecretStored, secret == kPasswordWide, secret == WideText(WL("old-secret")));

      // Length of the unbroken run of changes from the first. With only the first two made, this
      // is 2.
      int leading = 0;
      while (leading < kChangeCount && made[leading]) {
         ++leading;
      }
      // Looks for a change made after a gap. With the first and third made but not the second,
      // leading stops at 1 and the third, at index 2, turns the result into -1.
      for (int later = leading; later < kChangeCount; ++later) {
         unexpected = unexpected || made[later];
      }
      // No expected count is negative, so -1 fails whatever comparison a test makes.
      return unexpected ? -1 : leading;
   }

   // The Winlogon values a set never touches.
   static KeyValues UntouchedValues() {
      // Takes a copy of all values and strikes out the five a set may change. Comparing this
      // before and after a call shows a stray write, a stray deletion or an added value.
      KeyValues values = command_test::WinlogonValues();
      for (const WCHAR *name :
           {WL("AutoAdminLogon"), WL("DefaultDomainName"), WL("DefaultUserName"),
            WL("AutoLogonCount"), WL("DefaultPassword")}) {
         // Erasing a name that is not there does nothing, so this works before and after the
         // deletions.
         values.erase(name);
      }
      return values;
   }
};

TEST_F(SetCommandTest, ConfiguresAutomaticLogonAndAnswersEmpty) {
   // Taken before the call, to be compared with the same selection afterwards.
   const KeyValues untouched = UntouchedValues();

   const Outcome outcome = Call(AutologonSet, Request());

   EXPECT_EQ(outcome.returned, TRUE);
   // Empty is not the same as unset: the handler must give a reply, even though its length is 0.
   EXPECT_TRUE(outcome.replySet);
   EXPECT_EQ(outcome.replyLength, 0u);
   EXPECT_EQ(outcome.freeReply, FALSE);
   EXPECT_TRUE(RetVals().empty());
   EXPECT_EQ(DebugLines(), std::vector<std::string>{kEnter});
   EXPECT_TRUE(LogLines().empty());

   // Read raw, because ChangesMade compares only the text and would not notice a wrong value type.
   const std::optional<win32_standin::RawValue> autoAdminLogon = win32_standin::ReadValue(
       HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), WL("AutoAdminLogon"));
   // Asserted, since the lines below dereference the optional.
   ASSERT_TRUE(autoAdminLogon.has_value());
   EXPECT_EQ(autoAdminLogon->type, static_cast<DWORD>(REG_SZ));
   EXPECT_EQ(autoAdminLogon->data, SzBytes(WL("1")));
   EXPECT_EQ(ChangesMade(), kChangeCount);
   EXPECT_EQ(UntouchedValues(), untouched);

   // A second run converges on the same state.
   const KeyValues afterFirst = command_test::WinlogonValues();
   // This run finds the two deleted values already gone and the new secret already stored, and
   // must still succeed.
   EXPECT_EQ(Call(AutologonSet, Request()).returned, TRUE);
   EXPECT_EQ(command_test::WinlogonValues(), afterFirst);
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), kPasswordWide);
}

// A value that is already absent is what the set wants, so error 2 from a deletion counts as
// success. Any other error fails the call, as the DeleteCount and DeletePlainPassword rows show.
TEST_F(SetCommandTest, SucceedsWhenNothingIsLeftToDelete) {
   // Undoes the seeding of SetUp, so that both deletions meet a missing value.
   win32_standin::ResetToFreshInstall();
   // Checks the premise: if a fresh install held either value, the test would not reach the case
   // it is for.
   ASSERT_FALSE(command_test::WinlogonHas(WL("AutoLogonCount")));
   ASSERT_FALSE(command_test::WinlogonHas(WL("DefaultPassword")));

   EXPECT_EQ(Call(AutologonSet, Request()).returned, TRUE);

   EXPECT_TRUE(RetVals().empty());
   EXPECT_EQ(DebugLines(), std::vector<std::string>{kEnter});
   // RegistryKey logs each failed deletion by itself, even when the handler then carries on. The
   // order is that of the deletions.
   EXPECT_EQ(LogLines(),
             (std::vector<std::string>{
                 "RegistryKey::DeleteValue: Failed to delete value \"AutoLogonCount\", last error "
                 "0x2.\n",
                 "RegistryKey::DeleteValue: Failed to delete value \"DefaultPassword\", last error "
                 "0x2.\n"}));
   EXPECT_EQ(WinlogonString(WL("DefaultUserName")), WL("alice"));
   // The secret is stored after both deletions, so its presence shows that neither of them stopped
   // the handler.
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), kPasswordWide);
}

TEST_F(SetCommandTest, SkipsAnyLeadingByteAndIgnoresTrailingBytes) {
   for (char leading : {'\0', '\x01', '\x7f', '\x80', '\xff'}) {
      // Goes through unsigned char so that '\xff' is reported as 255 and not as -1 where char is
      // signed.
      SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(leading)));
      wire::SetRequest request{"CORP\\alice", kPassword};
      // This byte stands before the XDR data and is not part of it, so no value of it may matter.
      request.leadingByte = leading;
      // The decoder takes the bytes the message needs and leaves the rest, so eight more after it
      // are no error.
      EXPECT_EQ(Call(AutologonSet, wire::SetArgument(request) + "trailing").returned, TRUE);
      EXPECT_EQ(ChangesMade(), kChangeCount);
   }
}

// A request cut short at every byte count fails to decode and changes
// nothing; the record's block is exactly the bytes given, so a read past
// them is AddressSanitizer's to report.
TEST_F(SetCommandTest, RequestShorterThanItClaimsChangesNothingAtEveryLength) {
   const std::string request = Request();
   // Starts at no bytes at all and stops one short of the whole request, which would succeed.
   for (std::size_t length = 0; length < request.size(); ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      OstrelTest_Reset();
      const Outcome outcome = Call(AutologonSet, request.substr(0, length));
      EXPECT_EQ(outcome.returned, FALSE);
      EXPECT_EQ(outcome.reply, "Failed to decode XDR data.");
      EXPECT_EQ(ChangesMade(), 0);
      // The machine is not seeded again between rounds. Once a round has changed something, every
      // later one would report the same leftover, so the first failure ends the loop.
      if (HasFailure()) {
         break;
      }
   }
}

struct SplitCase {
   const char *label;
   // The name as it is sent, before any splitting.
   const char *userName;
   const WCHAR *domain;
   const WCHAR *user;
};

class SetUserNameSplitTest : public SetCommandTest,
                             public ::testing::WithParamInterface<SplitCase> {};

// A backslash takes precedence, and the first one splits: domain before it, user after it. Without
// a backslash the first at sign splits the other way round, user before domain. So "A@B\C" gives
// domain "A@B" and user "C", while "A@B@C" gives user "A" and domain "B@C". With neither, the
// whole name is the user.
TEST_P(SetUserNameSplitTest, WritesDomainAndUser) {
   EXPECT_EQ(Call(AutologonSet, wire::SetArgument(GetParam().userName, kPassword)).returned, TRUE);
   // A name without a domain still writes the domain value, as empty text.
   EXPECT_EQ(WinlogonString(WL("DefaultDomainName")), WideText(GetParam().domain));
   EXPECT_EQ(WinlogonString(WL("DefaultUserName")), WideText(GetParam().user));
}

// A separator at either end leaves one half empty, and that is accepted: both values are then
// written, one of them as empty text.
INSTANTIATE_TEST_SUITE_P(
    Names, SetUserNameSplitTest,
    ::testing::Values(SplitCase{"Backslash", "A\\B", WL("A"), WL("B")},
                      SplitCase{"AtSign", "A@B", WL("B"), WL("A")},
                      SplitCase{"NoSeparator", "A", WL(""), WL("A")},
                      SplitCase{"TwoBackslashes", "A\\B\\C", WL("A"), WL("B\\C")},
                      SplitCase{"TwoAtSigns", "A@B@C", WL("B@C"), WL("A")},
                      SplitCase{"BackslashBeforeAt", "A\\B@C", WL("A"), WL("B@C")},
                      SplitCase{"AtBeforeBackslash", "A@B\\C", WL("A@B"), WL("C")},
                      SplitCase{"LeadingBackslash", "\\B", WL(""), WL("B")},
                      SplitCase{"TrailingBackslash", "A\\", WL("A"), WL("")},
                      SplitCase{"LeadingAtSign", "@B", WL("B"), WL("")}),
    table_row::Name());

// A password as sent and the UTF-16 text that must end up in the LSA store.
struct PasswordCase {
   const char *label;
   std::string utf8;
   WideText stored;
};

class SetPasswordTest : public SetCommandTest,
                        public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(SetPasswordTest, StoresExactCodeUnits) {
   EXPECT_EQ(Call(AutologonSet, wire::SetArgument("alice", GetParam().utf8)).returned, TRUE);
   // Compares the whole stored text with the expected one, so trimming, cutting or replacing a
   // character would show. For the Empty row the secret must exist and hold no text; a missing
   // secret is an empty optional and does not compare equal.
   EXPECT_EQ(win32_standin::ReadSecret(WL("DefaultPassword")), GetParam().stored);
}

// The longest row repeats a character of four UTF-8 bytes 64 times: 64 x 4 = 256 bytes, just
// within the bound. It is stored as 64 surrogate pairs, 128 code units.
INSTANTIATE_TEST_SUITE_P(
    Passwords, SetPasswordTest,
    ::testing::Values(PasswordCase{"Latin", kPassword, kPasswordWide},
                      PasswordCase{"Empty", "", WideText()},
                      // Outside the basic plane: a surrogate pair per character.
                      PasswordCase{"Astral", "Zebra-7311-\xf0\x9d\x84\x9e",
                                   WL("Zebra-7311-\U0001D11E")},
                      PasswordCase{"LongestAllowed", Repeated("\xf0\x9d\x84\x9e", 64),
                                   Repeated(WideText(WL("\U0001D11E")), 64)}),
    table_row::Name());

// One failure of a set: what makes it fail, and what the host and the
// machine show afterwards.
struct SetFailure {
   const char *label;
   // A std::string because requests contain zero bytes.
   std::string argument;
   // A failure of a Windows call; empty when the request itself or the host library is at fault.
   std::optional<win32_standin::Fault> fault;
   OstrelFault hostFault;  // OSTREL_FAULT_COUNT: none
   // Which call of that kind fails, counted from 1; 0 in rows without a host fault.
   unsigned hostFaultNth;
   std::string reply;
   // Every debug line expected, in order, starting with the Enter line.
   std::vector<std::string> debug;
   std::vector<std::string> log;
   // How many changes stay behind, mostly given as the Change that was not reached.
   int changesMade;
};

class SetFailureTest : public SetCommandTest, public ::testing::WithParamInterface<SetFailure> {};

// A failed set rolls nothing back: what it changed before the failure stays, and nothing after it
// is attempted. ChangesMade checks both, since a later change would give -1.
TEST_P(SetFailureTest, RepliesAndLeavesEarlierChanges) {
   const SetFailure &failure = GetParam();
   const KeyValues untouched = UntouchedValues();
   // A row arms at most one of the two kinds of fault. A row with neither fails by the bytes of
   // its argument alone.
   if (failure.fault) {
      win32_standin::InjectFault(*failure.fault);
   }
   if (failure.hostFault != OSTREL_FAULT_COUNT) {
      OstrelTest_FailNthCall(failure.hostFault, failure.hostFaultNth);
   }

   const Outcome outcome = Call(AutologonSet, failure.argument);

   EXPECT_EQ(outcome.returned, FALSE);
   EXPECT_EQ(outcome.reply, failure.reply);
   // Exactly one reply was set, with the same text the host sees and FALSE.
   EXPECT_EQ(RetVals(), (std::vector<std::pair<std::string, Bool>>{{failure.reply, FALSE}}));
   EXPECT_EQ(DebugLines(), failure.debug);
   EXPECT_EQ(LogLines(), failure.log);
   EXPECT_EQ(ChangesMade(), failure.changesMade);
   // Even a failed call must leave the other Winlogon values as they were.
   EXPECT_EQ(UntouchedValues(), untouched);
}

// A request that is sound but for its version, so that the version alone must cause the refusal.
std::string WithVersion(uint32_t version) {
   wire::SetRequest request{"CORP\\alice", kPassword};
   request.version = version;
   return wire::SetArgument(request);
}

// An absent body is well-formed XDR and decodes without error, so the handler has to notice it by
// itself. It answers as for bytes that do not decode.
std::string WithoutBody() {
   wire::SetRequest request{"CORP\\alice", kPassword};
   request.bodyPresent = false;
   return wire::SetArgument(request);
}

// The same request as SetCommandTest::Request(), which is protected and so out of reach for the
// rows built below.
const std::string kRequest = wire::SetArgument("CORP\\alice", kPassword);
const char kDecodeLine[] = "AutologonSet: Failed to decode XDR data.\n";
// The host gets the bare sentence; the debug line has the same one with the handler's prefix and a
// newline.
const char kDecodeReply[] = "Failed to decode XDR data.";

constexpr OstrelFault kNoHostFault = OSTREL_FAULT_COUNT;

// A request that does not decode: nothing is changed.
SetFailure Undecodable(const char *label, std::string argument) {
   // No fault is armed, so the bytes alone make the call fail. The log stays empty because the
   // registry is not reached.
   return SetFailure{
       label, std::move(argument), {}, kNoHostFault, 0, kDecodeReply, {kEnter, kDecodeLine}, {}, 0};
}

// A text of the request that does not convert to UTF-16, found by the host
// library (hostFaultNth 0) or made to fail there.
SetFailure Unconvertible(const char *label, std::string argument, unsigned hostFaultNth,
                         const std::string &what, int changesMade) {
   // One sentence serves twice. For "username" the reply is "Failed to convert username to UTF16."
   // and the debug line is the same after "AutologonSet: ".
   const std::string reply = "Failed to convert " + what + " to UTF16.";
   return SetFailure{label,
                     std::move(argument),
                     {},
                     hostFaultNth == 0 ? kNoHostFault : OSTREL_FAULT_TO_UTF16,
                     hostFaultNth,
                     reply,
                     {kEnter, "AutologonSet: " + reply + "\n"},
                     {},
                     changesMade};
}

// A registry call that fails: the reply, and RegistryKey's own line.
SetFailure RegistryFailure(const char *label, win32_standin::Fault fault, const char *reply,
                           std::string logLine, int changesMade) {
   // The handler adds no debug line of its own here; the detail is in the one log line from
   // RegistryKey.
   return SetFailure{
       label, kRequest, fault, kNoHostFault, 0, reply, {kEnter}, {std::move(logLine)}, changesMade};
}

// The LSA store that fails, with the lines of the store before the set's own.
SetFailure LsaFailure(const char *label, win32_standin::Fault fault, std::string first,
                      std::string second) {
   // The reply is the same whichever LSA call fails; the two lines given by the row tell them
   // apart. They are debug lines, so the log stays empty. The count is 5: the registry is already
   // changed while the old secret still stands.
   return SetFailure{label,
                     kRequest,
                     fault,
                     kNoHostFault,
                     0,
                     "Failed to set autologon password.",
                     {kEnter, std::move(first), std::move(second),
                      "AutologonSet: Failed to set autologon password.\n"},
                     {},
                     kSecretStored};
}

// The code is fixed because each row that fails a write injects error 5.
std::string SetLine(const char *name) {
   return std::string("RegistryKey::SetString: Failed to set value \"") + name +
          "\", last error 0x5.\n";
}

// Takes the code as text since the rows differ: 5 is logged as 0x5 and 1018 as 0x3fa.
std::string DeleteLine(const char *name, const char *code) {
   return std::string("RegistryKey::DeleteValue: Failed to delete value \"") + name +
          "\", last error " + code + ".\n";
}

using F = win32_standin::Function;
// Shared by all three writes, so only the log line says which value failed.
const char kSetReply[] = "Failed to set registry value.";
const char kDeleteReply[] = "Failed to delete registry value.";

// The rows follow the handler's order: decode, convert, open the key, write, delete, store the
// secret. The conversion rows fail call 1 for the user name and call 2 for the password, so they
// also fix that order. CutOff drops the last XDR unit, four bytes, and the 257-byte texts are one
// over the bound. Texts with a zero byte inside are given an explicit length, as a plain literal
// would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Failures, SetFailureTest,
    ::testing::Values(
        Undecodable("Version2", WithVersion(2)), Undecodable("NoBytes", ""),
        Undecodable("LeadingByteOnly", std::string(1, '\0')),
        Undecodable("AbsentBody", WithoutBody()),
        Undecodable("CutOff", kRequest.substr(0, kRequest.size() - 4)),
        Undecodable("UserNameOverBound", wire::SetArgument(std::string(257, 'a'), kPassword)),
        Undecodable("PasswordOverBound", wire::SetArgument("CORP\\alice", std::string(257, 'p'))),
        Unconvertible("UserNameNotUtf8", wire::SetArgument("CORP\\\xff", kPassword), 0, "username",
                      0),
        // Both texts are checked before the key is opened: a password that
        // does not convert leaves the previous user's configuration whole.
        Unconvertible("PasswordNotUtf8",
                      wire::SetArgument("CORP\\alice", std::string(kPassword) + "\xc3"), 0,
                      "password", 0),
        Unconvertible("UserNameConversion", kRequest, 1, "username", 0),
        Unconvertible("PasswordConversion", kRequest, 2, "password", 0),
        // A zero byte would cut the text short of what the peer sent. The
        // password's length stands behind the padding of an 11-byte name.
        Unconvertible("UserNameWithZeroByte",
                      wire::SetArgument(std::string("CORP\\alice\0", 11), kPassword), 0, "username",
                      0),
        Unconvertible("PasswordWithZeroByte",
                      wire::SetArgument("CORP\\alicia", std::string("zero\0after", 10)), 0,
                      "password", 0),
        RegistryFailure("OpenKey",
                        win32_standin::Fault{F::RegOpenKeyExW, 1, win32_standin::WinlogonPath(), 5},
                        "Failed to open registry key.",
                        "RegistryKey::Open: Failed to open key \"SOFTWARE\\Microsoft\\Windows "
                        "NT\\CurrentVersion\\Winlogon\", last error 0x5.\n",
                        0),
        RegistryFailure("SetAutoAdminLogon",
                        win32_standin::Fault{F::RegSetValueExW, 1, WL("AutoAdminLogon"), 5},
                        kSetReply, SetLine("AutoAdminLogon"), 0),
        RegistryFailure("SetDomain",
                        win32_standin::Fault{F::RegSetValueExW, 1, WL("DefaultDomainName"), 5},
                        kSetReply, SetLine("DefaultDomainName"), kDomainSet),
        RegistryFailure("SetUser",
                        win32_standin::Fault{F::RegSetValueExW, 1, WL("DefaultUserName"), 5},
                        kSetReply, SetLine("DefaultUserName"), kUserSet),
        RegistryFailure("DeleteCount",
                        win32_standin::Fault{F::RegDeleteValueW, 1, WL("AutoLogonCount"), 5},
                        kDeleteReply, DeleteLine("AutoLogonCount", "0x5"), kCountDeleted),
        RegistryFailure("DeletePlainPassword",
                        win32_standin::Fault{F::RegDeleteValueW, 1, WL("DefaultPassword"), 1018},
                        kDeleteReply, DeleteLine("DefaultPassword", "0x3fa"),
                        kPlainPasswordDeleted),
        LsaFailure("LsaOpen", win32_standin::Fault{F::LsaOpenPolicy, 1, std::nullopt, 0xC0000022},
                   "AutologonOpenLsaPolicy: Failed to open policy handle.\n",
                   "AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n"),
        LsaFailure("LsaStore",
                   win32_standin::Fault{F::LsaStorePrivateData, 1, std::nullopt, 0xC000009A},
                   "AutologonUpdateDefaultPassword: Failed to store password data.\n",
                   "AutologonUpdateDefaultPassword: LsaStorePrivateData error 0xc000009a.\n")),
    table_row::Name());

// Every allocation the handler makes fails in turn. Each time it answers
// "Out of memory." with FALSE, leaves the changes it made before in place,
// and releases everything it took; past the last allocation it succeeds.
TEST_F(SetCommandTest, AnswersOutOfMemoryAtEveryAllocation) {
   // Restores the same starting point for each round, since a round that fails late leaves changes
   // behind. The reset must come first, or it would wipe the seeded values.
   const auto prepare = [this] {
      win32_standin::ResetToFreshInstall();
      SeedPreviousConfiguration();
   };
   CallFailingEachAllocation(AutologonSet, Request(), prepare, [this](const Outcome &outcome) {
      EXPECT_EQ(DebugLines(), std::vector<std::string>{kEnter});
      // Checked in every round, failed or not: an early return must close its handles just as the
      // normal path does.
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
      ExpectPasswordNowhere();
      // This is the round in which no allocation was left to fail, so the full result is due.
      if (!outcome.allocationFailed) {
         EXPECT_EQ(outcome.returned, TRUE);
         EXPECT_EQ(ChangesMade(), kChangeCount);
         return;
      }
      EXPECT_EQ(outcome.returned, FALSE);
      EXPECT_EQ(RetVals(), (std::vector<std::pair<std::string, Bool>>{{"Out of memory.", FALSE}}));
      // The number depends on which allocation failed, so no exact count is asked for. It must
      // still not be -1: the changes made have to be an unbroken run from the first.
      EXPECT_GE(ChangesMade(), 0);
   });
}

}  // namespace
