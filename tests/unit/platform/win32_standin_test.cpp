// Tests of the ADVAPI32 stand-in where it goes beyond what the shared registry
// cases can check on Windows: the fresh-install machine and its resets, case
// handling as the hooks see it, handle accounting, deleted keys, the LSA
// private-data store, fault injection, after-call actions and the call log,
// and the snapshot, restore and change reports for whoever persists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "table_row.h"
#include "utf16le_bytes.h"
#include "wide_literal.h"
#include "win32_standin_hooks.h"

namespace {

using table_row::operator<<;

using win32_standin::Fault;
using win32_standin::Function;
using win32_standin::WideText;

// Win32StandInTest resets the simulated machine before each test and afterwards checks that no key
// handle, policy handle or LSA block is left, so a test must release what it obtains. The tests
// arrange state with the win32_standin hooks, act through the Win32 calls and read the result back
// through hooks that go by path and need no handle. Faults and after-call actions are armed ahead
// of the calls they affect. The parameterised fixtures derive from the same class and share its
// reset and checks. kScratch lies below HKEY_CURRENT_USER and is absent from a fresh install, so
// tests seed it first.
const WideText kScratch = u"Software\\Stand-in tests";

// Encodes text as registry string data: UTF-16LE with one terminator. A single character gives (1
// + 1) * 2 = 4 bytes, the size some tests pass as a literal.
std::vector<BYTE> StringBytes(const WideText &text) {
   return utf16le::Bytes<std::vector<BYTE>>(text, utf16le::Terminator::kOne);
}

// Wraps text as an LSA string without copying it, so text must outlive the result and must not be
// a temporary. The lengths are in bytes and leave out the terminator: DefaultPassword has 15 units
// and gives 30. Empty text gives a null buffer with both lengths zero.
LSA_UNICODE_STRING Counted(const WideText &text) {
   LSA_UNICODE_STRING string;
   string.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
   string.MaximumLength = string.Length;
   // The Buffer field is not const, hence the cast.
   string.Buffer = text.empty() ? nullptr : const_cast<WCHAR *>(text.data());
   return string;
}

class Win32StandInTest : public ::testing::Test {
 protected:
   void SetUp() override { win32_standin::ResetToFreshInstall(); }

   // A key handle survives a reset and stays counted, so one left open here would show up in the
   // counts of later tests too.
   void TearDown() override {
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u) << "a registry key was left open";
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u) << "an LSA policy handle was left open";
      EXPECT_EQ(win32_standin::LsaAllocationCount(), 0u) << "an LSA block was never freed";
   }

   // For opens that should succeed: a failure is recorded but does not end the test, which then
   // goes on with whatever handle came back. The caller closes the handle.
   HKEY Open(HKEY root, const WideText &path, REGSAM access = KEY_ALL_ACCESS) {
      HKEY key = nullptr;
      EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, access, &key), ERROR_SUCCESS);
      return key;
   }

   // Returns the status instead of checking it, so that tests can also expect a refusal. The byte
   // count includes the terminator.
   LSTATUS SetString(HKEY key, const WCHAR *name, const WideText &text) {
      const std::vector<BYTE> data = StringBytes(text);
      return RegSetValueExW(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
   }

   LSA_HANDLE OpenPolicy(ACCESS_MASK access = POLICY_ALL_ACCESS) {
      LSA_OBJECT_ATTRIBUTES attributes = {};
      LSA_HANDLE policy = nullptr;
      EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, access, &policy), STATUS_SUCCESS);
      return policy;
   }
};

// ---- The fresh install and the resets ----

TEST_F(Win32StandInTest, FreshInstallHasTheWinlogonKeyWithoutAutomaticLogon) {
   const WideText &winlogon = win32_standin::WinlogonPath();
   EXPECT_EQ(winlogon, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
   for (const char16_t *parent :
        {u"SOFTWARE", u"SOFTWARE\\Microsoft", u"SOFTWARE\\Microsoft\\Windows NT",
         u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}) {
      EXPECT_TRUE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, parent));
   }
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, winlogon, u"Shell"), u"explorer.exe");
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, winlogon, u"Userinit"),
             u"C:\\Windows\\system32\\userinit.exe,");
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, winlogon, u"LegalNoticeText"), u"");
   const std::optional<win32_standin::RawValue> restart =
       win32_standin::ReadValue(HKEY_LOCAL_MACHINE, winlogon, u"AutoRestartShell");
   ASSERT_TRUE(restart.has_value());
   EXPECT_EQ(restart->type, static_cast<DWORD>(REG_DWORD));
   // A DWORD is stored little-endian, so these four bytes are the number 1.
   EXPECT_EQ(restart->data, (std::vector<BYTE>{1, 0, 0, 0}));
   for (const char16_t *written : {u"AutoAdminLogon", u"DefaultUserName", u"DefaultDomainName",
                                   u"DefaultPassword", u"AutoLogonCount"}) {
      EXPECT_FALSE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, winlogon, written).has_value())
          << "a fresh install must not hold what the module writes";
   }
   EXPECT_TRUE(win32_standin::SecretNames().empty());
}

TEST_F(Win32StandInTest, ResetToFreshInstallUndoesChangesAndForgetsFaultsAndCounts) {
   win32_standin::SeedString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), u"Shell",
                             u"cmd.exe");
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   win32_standin::SeedSecret(u"DefaultPassword", u"secret");
   // This first fault and action are used up by the open below, which proves that arming works.
   // The action runs although the call it follows was made to fail.
   win32_standin::InjectFault(Fault{Function::RegOpenKeyExW, 1, std::nullopt, ERROR_ACCESS_DENIED});
   bool ran = false;
   win32_standin::AfterCall(Function::RegOpenKeyExW, 1, [&ran] { ran = true; });
   HKEY key = nullptr;
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key),
             ERROR_ACCESS_DENIED);
   EXPECT_TRUE(ran);
   // Armed again and deliberately not triggered, so that the reset has a pending fault and a
   // pending action to forget.
   win32_standin::InjectFault(Fault{Function::RegOpenKeyExW, 1, std::nullopt, ERROR_ACCESS_DENIED});
   ran = false;
   win32_standin::AfterCall(Function::RegOpenKeyExW, 1, [&ran] { ran = true; });

   win32_standin::ResetToFreshInstall();

   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), u"Shell"),
             u"explorer.exe");
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_CURRENT_USER, kScratch));
   EXPECT_TRUE(win32_standin::SecretNames().empty());
   EXPECT_EQ(win32_standin::CallCount(Function::RegOpenKeyExW), 0u);
   EXPECT_TRUE(win32_standin::CallLog().empty());
   // This is the first open after the reset, the very call the pending fault and action were
   // waiting for. If the fault had survived, the check inside Open would fail; if the action had,
   // ran would be true.
   key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
   EXPECT_FALSE(ran) << "an action armed before the reset ran";
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, ResetToEmptyLeavesOnlyTheRoots) {
   win32_standin::ResetToEmpty();
   EXPECT_TRUE(win32_standin::SubkeyNames(HKEY_LOCAL_MACHINE, u"").empty());
   HKEY key = nullptr;
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key),
             ERROR_FILE_NOT_FOUND);
   // The predefined roots are used as handles without being opened, and they take values of their
   // own even on an empty machine.
   for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                     HKEY_CURRENT_CONFIG}) {
      const std::vector<BYTE> data = StringBytes(u"v");
      EXPECT_EQ(RegSetValueExW(root, u"OnTheRoot", 0, REG_SZ, data.data(), 4), ERROR_SUCCESS);
   }
   // The second reset has to remove values stored directly on a root, not just the subkeys below
   // it.
   win32_standin::ResetToEmpty();
   EXPECT_TRUE(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, u"").empty());
}

// ---- Snapshot, restore and the change reports ----

TEST_F(Win32StandInTest, RestoreGivesBackWhatTheSnapshotTookButNoSecretContent) {
   // The seeding order is neither alphabetical nor the order of the expected subkeys, so the
   // checks below can tell sorted subkeys from values kept in creation order.
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\Empty");
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch + u"\\b", u"Second", 2);
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch + u"\\b", u"First", u"1");
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch + u"\\A", u"v", 3);
   win32_standin::SeedSecret(u"DefaultPassword", u"secret");
   const win32_standin::MachineSnapshot snapshot = win32_standin::Snapshot();
   ASSERT_EQ(snapshot.secrets.size(), 1u);
   EXPECT_EQ(snapshot.secrets[0].name, u"DefaultPassword");
   // The length counts UTF-16 units, not bytes: the six characters of the secret give 6, not 12.
   EXPECT_EQ(snapshot.secrets[0].length, 6u);
   ASSERT_EQ(snapshot.roots.size(), 5u);
   EXPECT_EQ(snapshot.roots[1].root, HKEY_CURRENT_USER) << "roots come in regedit's order";
   // Opened before the machine is replaced, to show afterwards what becomes of such a handle.
   HKEY handle = Open(HKEY_CURRENT_USER, kScratch + u"\\A");

   // Emptying the machine first makes sure that what is found below was built by Restore and was
   // not simply left over.
   win32_standin::ResetToEmpty();
   win32_standin::Restore(snapshot);

   // Subkeys come sorted without regard to case. A comparison by code unit would put Empty before
   // b.
   EXPECT_EQ(win32_standin::SubkeyNames(HKEY_CURRENT_USER, kScratch),
             (std::vector<WideText>{u"A", u"b", u"Empty"}));
   // Values keep the order in which they were made, so Second stays ahead of First.
   EXPECT_EQ(win32_standin::ValueNames(HKEY_CURRENT_USER, kScratch + u"\\b"),
             (std::vector<WideText>{u"Second", u"First"}));
   EXPECT_EQ(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch + u"\\b", u"First"), u"1");
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), u"Shell"),
             u"explorer.exe");
   EXPECT_EQ(win32_standin::SecretLength(u"DefaultPassword"), 6u);
   EXPECT_NE(win32_standin::ReadSecret(u"DefaultPassword"), u"secret")
       << "the content never left the stand-in, so a placeholder stands for it";
   DWORD size = 0;
   // The same path and value exist again, but the handle belongs to the key that was replaced, so
   // it fails instead of quietly reaching the new one. It still has to be closed.
   EXPECT_EQ(RegQueryValueExW(handle, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED)
       << "a handle on a key the restore replaced";
   EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
}

// What a walk of the machine is handed, one line per call, and the same
// lines made from a snapshot: the walk gives what the snapshot holds, in the
// same order, without copying it.
std::string Hex(const BYTE *data, std::size_t size) {
   std::string hex;
   for (std::size_t i = 0; i < size; ++i) {
      // The high half of each byte comes first, so the DWORD 99, stored as 63 00 00 00, reads
      // 63000000.
      hex += "0123456789abcdef"[data[i] >> 4];
      hex += "0123456789abcdef"[data[i] & 0x0F];
   }
   return hex;
}

std::string Narrow(std::u16string_view text) {
   return std::string(text.begin(), text.end());  // the names here are ASCII
}

// The way back from Narrow for ASCII text, used to build numbered value names.
WideText Widened(const std::string &ascii) {
   return WideText(ascii.begin(), ascii.end());
}

// Turns each callback into one line of text, so that a whole walk can be compared as a list.
// SnapshotLines builds the same lines from a snapshot; a change to the wording or the fields in
// one must be made in the other, or the comparison fails.
class WalkRecorder : public win32_standin::MachineVisitor {
 public:
   void Secret(const WideText &name, std::size_t length) override {
      lines.push_back("secret " + Narrow(name) + " " + std::to_string(length));
   }
   void EnterKey(HKEY, std::size_t depth, std::u16string_view name, std::size_t valueCount,
                 std::size_t subkeyCount) override {
      lines.push_back("key " + std::to_string(depth) + " " + Narrow(name) + " " +
                      std::to_string(valueCount) + " " + std::to_string(subkeyCount));
   }
   void Value(std::u16string_view name, DWORD type, const BYTE *data, std::size_t size) override {
      lines.push_back("value " + Narrow(name) + " " + std::to_string(type) + " " + Hex(data, size));
   }
   // The closing line makes nesting part of the comparison: a key left too early or too late
   // changes the list even if the names agree.
   void LeaveKey() override { lines.push_back("leave"); }

   std::vector<std::string> lines;
};

// Appends one key in the order the walk must follow: the key itself, its values, its subkeys by
// recursion at depth + 1, then a leave line. Callers start a root at depth 0.
void SnapshotLines(const win32_standin::SnapshotKey &key, std::size_t depth,
                   std::vector<std::string> &lines) {
   lines.push_back("key " + std::to_string(depth) + " " + Narrow(key.name) + " " +
                   std::to_string(key.values.size()) + " " + std::to_string(key.subkeys.size()));
   for (const win32_standin::SnapshotValue &value : key.values) {
      lines.push_back("value " + Narrow(value.name) + " " + std::to_string(value.type) + " " +
                      Hex(value.data.data(), value.data.size()));
   }
   for (const win32_standin::SnapshotKey &subkey : key.subkeys) {
      SnapshotLines(subkey, depth + 1, lines);
   }
   lines.push_back("leave");
}

TEST_F(Win32StandInTest, WalkGivesWhatTheSnapshotHoldsInItsOrder) {
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\Empty");
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch + u"\\b", u"Second", 2);
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch + u"\\b", u"First", u"1");
   // The default value with no data at all, the case in which name and data are both empty.
   win32_standin::SeedValue(HKEY_CURRENT_USER, kScratch + u"\\b", u"", REG_BINARY, {});
   // The seeding hook creates the missing keys on the way, which gives the walk several levels to
   // descend.
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch + u"\\A\\Deep\\Deeper", u"v", 3);
   win32_standin::SeedSecret(u"DefaultPassword", u"secret");
   // A key of many values, found by name in any case, one deleted between.
   for (unsigned i = 0; i < 40; ++i) {
      win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kScratch, u"Many" + Widened(std::to_string(i)),
                               i);
   }
   // Of 40 values one is deleted here, and the next line overwrites Many20 instead of adding a
   // value, because names match in any case. That leaves 39.
   EXPECT_TRUE(win32_standin::DeleteValue(HKEY_LOCAL_MACHINE, kScratch, u"MANY7"));
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kScratch, u"many20", 99);
   EXPECT_EQ(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, kScratch).size(), 39u);

   WalkRecorder walk;
   win32_standin::VisitMachine(walk);
   const win32_standin::MachineSnapshot snapshot = win32_standin::Snapshot();
   std::vector<std::string> expected;
   // Secrets come ahead of the roots, as the walk reports them.
   for (const win32_standin::SnapshotSecret &secret : snapshot.secrets) {
      expected.push_back("secret " + Narrow(secret.name) + " " + std::to_string(secret.length));
   }
   for (const win32_standin::SnapshotRoot &root : snapshot.roots) {
      SnapshotLines(root.key, 0, expected);
   }
   EXPECT_EQ(walk.lines, expected);
   // The walk and the snapshot could be wrong in the same way and still agree, so a few lines are
   // also checked against literal text.
   const auto line = [&](const std::string &text) {
      return std::find(walk.lines.begin(), walk.lines.end(), text) != walk.lines.end();
   };
   EXPECT_TRUE(line("secret DefaultPassword 6")) << "a secret by its length, never its content";
   // Type 4 is REG_DWORD and 99 is 0x63. The name keeps the spelling of its creation although the
   // later write used lower case.
   EXPECT_TRUE(line("value Many20 4 63000000")) << "set again under its name as created";
   EXPECT_FALSE(line("value Many7 4 07000000"));
   // Two spaces surround the empty name, 3 is REG_BINARY, and nothing follows the last space
   // because there is no data.
   EXPECT_TRUE(line("value  3 ")) << "the default value, without data";
}

// A visitor that throws ends the walk; the stand-in is unlocked again.
TEST_F(Win32StandInTest, WalkEndsWhereTheVisitorThrows) {
   // Replaces just the value callback. A fresh install holds values below Winlogon, so the walk is
   // certain to reach it.
   struct Throwing : WalkRecorder {
      void Value(std::u16string_view, DWORD, const BYTE *, std::size_t) override {
         throw std::runtime_error("stop");
      }
   } throwing;
   EXPECT_THROW(win32_standin::VisitMachine(throwing), std::runtime_error);
   EXPECT_TRUE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath()));
}

// Calls and hooks report alike, in the order they changed the registry; a
// deletion of a missing value is reported with the name as given.
TEST_F(Win32StandInTest, ObserverHearsEveryChangeInOrder) {
   std::vector<std::string> heard;
   win32_standin::ObserveRegistry([&heard](const win32_standin::RegistryChange &change) {
      using Kind = win32_standin::RegistryChange::Kind;
      // The last branch also takes kinds not named here; of the kinds this test causes, that is
      // kCleared.
      std::string line = change.kind == Kind::kValueSet       ? "set "
                         : change.kind == Kind::kValueDeleted ? "delete "
                         : change.kind == Kind::kKeyDeleted   ? "delete key "
                                                              : "cleared";
      // A clearing concerns the whole machine, so its line carries no root.
      if (change.kind != Kind::kCleared) {
         line += change.root == HKEY_CURRENT_USER ? "HKCU" : "?";
      }
      for (const WideText &component : change.path) {
         line += "\\" + std::string(component.begin(), component.end());
      }
      if (!change.name.empty()) {
         line += " " + std::string(change.name.begin(), change.name.end());
      }
      heard.push_back(line);
   });
   // Creating keys is not reported: the first line expected below is the value set later.
   win32_standin::SeedKey(HKEY_CURRENT_USER, u"Outer\\Inner");
   // Opened in lower case, yet the reports give the path as Outer\\Inner, the spelling it was
   // created with.
   HKEY key = Open(HKEY_CURRENT_USER, u"outer\\inner");
   EXPECT_EQ(SetString(key, WL("Text"), u"x"), ERROR_SUCCESS);
   // An existing value is reported under its stored name, so deleting TEXT is heard as Text.
   EXPECT_EQ(RegDeleteValueW(key, WL("TEXT")), ERROR_SUCCESS);
   // The call fails and is still reported, unlike a change that takes effect silently or not at
   // all.
   EXPECT_EQ(RegDeleteValueW(key, WL("Missing")), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_TRUE(win32_standin::DeleteKeyTree(HKEY_CURRENT_USER, u"Outer"));
   // An empty path means the root itself, which is reported as a deleted key without path
   // components.
   EXPECT_TRUE(win32_standin::DeleteKeyTree(HKEY_CURRENT_USER, u""));
   win32_standin::ResetToEmpty();
   // The observer refers to the local list, so it is taken off before the test ends. The seeding
   // that follows must add no line.
   win32_standin::ObserveRegistry(nullptr);
   win32_standin::SeedDword(HKEY_CURRENT_USER, u"Outer", u"v", 1);

   EXPECT_EQ(heard, (std::vector<std::string>{
                        "set HKCU\\Outer\\Inner Text", "delete HKCU\\Outer\\Inner Text",
                        "delete HKCU\\Outer\\Inner Missing", "delete key HKCU\\Outer",
                        "delete key HKCU", "cleared"}));
}

TEST_F(Win32StandInTest, HandleOnAKeyRemovedByAResetStaysCountedAndReportsTheKeyDeleted) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // The reset builds a key at the same path again, but the open handle stays with the removed
   // one. It keeps counting as open until it is closed.
   win32_standin::ResetToFreshInstall();
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"Shell", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ---- Names ----

TEST_F(Win32StandInTest, NamesKeepTheCaseTheyWereCreatedWith) {
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\Beta");
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\alpha");
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\BETA\\Inner");  // same key as Beta
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch + u"\\Gamma");
   // The sorting ignores case: by code unit Beta would come before alpha. The seeding of
   // BETA\\Inner went into the existing key and did not rename it.
   EXPECT_EQ(win32_standin::SubkeyNames(HKEY_CURRENT_USER, kScratch),
             (std::vector<WideText>{u"alpha", u"Beta", u"Gamma"}));

   HKEY key = Open(HKEY_CURRENT_USER, kScratch);
   ASSERT_EQ(SetString(key, u"First", u"1"), ERROR_SUCCESS);
   ASSERT_EQ(SetString(key, u"Second", u"2"), ERROR_SUCCESS);
   ASSERT_EQ(SetString(key, u"Third", u"3"), ERROR_SUCCESS);
   // Writes to the existing Second: the data changes, while the stored spelling and the position
   // among the values do not.
   ASSERT_EQ(SetString(key, u"SECOND", u"two"), ERROR_SUCCESS);
   EXPECT_EQ(win32_standin::ValueNames(HKEY_CURRENT_USER, kScratch),
             (std::vector<WideText>{u"First", u"Second", u"Third"}))
       << "replacing a value keeps its name and its place";
   EXPECT_EQ(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch, u"second"), u"two");
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// One pair of spellings and whether the registry must treat them as the same name. The stored text
// names both a key and a value, so one row checks both comparisons.
struct FoldCase {
   const char *name;
   WideText stored;
   WideText asked;
   bool same;
};

class StandInFoldTest : public Win32StandInTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(StandInFoldTest, KeyAndValueNamesCompareAsWindowsUpperCasesThem) {
   const FoldCase &c = GetParam();
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch + u"\\" + c.stored, c.stored, u"v");
   HKEY key = nullptr;
   const LSTATUS opened =
       RegOpenKeyExW(HKEY_CURRENT_USER, (kScratch + u"\\" + c.asked).c_str(), 0, KEY_READ, &key);
   EXPECT_EQ(opened, c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch + u"\\" + c.stored, c.asked)
                 .has_value(),
             c.same);
   // The handle stays null when the names differ, so there is something to close just for matching
   // rows.
   if (key != nullptr) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   }
}

// U+00FF has its capital at U+0178, outside Latin-1. The sharp s is not expanded to SS, so the two
// spellings even differ in length. The division sign U+00F7 and the multiplication sign U+00D7 lie
// 0x20 apart like letter pairs, but are not letters; folding by that offset alone would wrongly
// match them.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInFoldTest,
    ::testing::Values(FoldCase{"Ascii", u"Winlogon", u"wINLOGON", true},
                      FoldCase{"Latin1", u"\u00C4rger\u00E9", u"\u00E4RGER\u00C9", true},
                      FoldCase{"YDiaeresis", u"\u00FF", u"\u0178", true},
                      FoldCase{"SharpSIsNoDoubleS", u"Stra\u00DFe", u"STRASSE", false},
                      FoldCase{"DivisionSignIsNoLetter", u"a\u00F7", u"A\u00D7", false},
                      FoldCase{"DifferentLetters", u"Alpha", u"Alpine", false}),
    table_row::Name());

// ---- Handles ----

TEST_F(Win32StandInTest, OpenHandlesAreCountedUntilClosed) {
   HKEY first = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
   HKEY second = Open(first, u"Microsoft");
   // An empty subkey path opens the same key once more under a handle of its own, which counts
   // separately.
   HKEY same = Open(second, u"");
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 3u);

   HKEY missing = nullptr;
   EXPECT_EQ(RegOpenKeyExW(first, u"NoSuchKey", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
   // Closing a predefined root succeeds and changes nothing, so the count stays at 3.
   EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 3u) << "failures and roots are no open handles";

   EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 2u);
   // A second close of the same handle is refused and must not lower the count again.
   EXPECT_EQ(RegCloseKey(second), ERROR_INVALID_HANDLE);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 2u);
   EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
   // This handle was opened through second and stays valid after second is closed.
   EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, HandleValuesAreNeverReused) {
   std::vector<HKEY> seen;
   for (int i = 0; i < 3; ++i) {
      // Each handle is closed before the next open, which is just when a recycling scheme would
      // hand out the old value again.
      HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
      for (HKEY earlier : seen) {
         EXPECT_NE(key, earlier);
      }
      seen.push_back(key);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   }
   DWORD size = 0;
   // Because values are not reused, a handle kept after its close is reported as invalid instead
   // of reaching another key.
   EXPECT_EQ(RegQueryValueExW(seen[0], u"x", nullptr, nullptr, nullptr, &size),
             ERROR_INVALID_HANDLE);
}

TEST_F(Win32StandInTest, PolicyAndKeyHandlesAreNotInterchangeable) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
   LSA_HANDLE policy = OpenPolicy();
   // Each handle is offered to the other family's close function. The refusals must leave both
   // open, since the proper closes below still have to succeed.
   EXPECT_EQ(LsaClose(reinterpret_cast<LSA_HANDLE>(key)), STATUS_INVALID_HANDLE);
   EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(policy)), ERROR_INVALID_HANDLE);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(Win32StandInTest, DeletedKeyFailsEveryOperationButClose) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // The deletion is made two levels above the opened key or higher, so it has to reach handles on
   // keys further down the tree.
   ASSERT_TRUE(win32_standin::DeleteKeyTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft"));
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath()));

   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key, u"Shell", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
   EXPECT_EQ(SetString(key, u"AutoAdminLogon", u"1"), ERROR_KEY_DELETED);
   EXPECT_EQ(RegDeleteValueW(key, u"Shell"), ERROR_KEY_DELETED);
   HKEY child = nullptr;
   // Even an empty path, which would open the same key again, fails on a deleted key.
   EXPECT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, &child), ERROR_KEY_DELETED);
   EXPECT_EQ(child, nullptr);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   // Nothing is left at that path, so deleting it again reports false.
   EXPECT_FALSE(win32_standin::DeleteKeyTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft"));
}

TEST_F(Win32StandInTest, RecreatedKeyIsNotTheDeletedOne) {
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   HKEY parent = Open(HKEY_CURRENT_USER, u"Software");
   HKEY key = Open(HKEY_CURRENT_USER, kScratch);
   win32_standin::DeleteKeyTree(HKEY_CURRENT_USER, kScratch);
   // The new key has the same path as the deleted one but is a different key; the old handle must
   // not write into it.
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   EXPECT_EQ(SetString(key, u"Value", u"x"), ERROR_KEY_DELETED);
   EXPECT_FALSE(win32_standin::ReadValue(HKEY_CURRENT_USER, kScratch, u"Value").has_value());
   EXPECT_EQ(SetString(parent, u"OnTheParent", u"x"), ERROR_SUCCESS)
       << "the parent was not deleted";
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
}

// A key whose DACL grants the caller fewer rights than an administrator has:
// an open asking for a right not held is refused, as Windows' access check
// refuses it, and the handle of an open that passes carries what it asked for.
TEST_F(Win32StandInTest, RestrictedKeyRefusesAnOpenAskingForARightNotHeld) {
   // The restriction binds opens made through the API. The seeding hook still writes a value
   // afterwards, although the caller's right would not allow a set.
   win32_standin::RestrictKeyAccess(HKEY_CURRENT_USER, kScratch, KEY_QUERY_VALUE);
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch, u"Value", u"x");
   // In the rows whose open is refused, the last two statuses are fillers: the loop goes on to the
   // next row before reading them.
   const struct {
      const char *label;
      REGSAM desired;
      LSTATUS open;
      LSTATUS query;  // on the handle, when it opened
      LSTATUS set;
   } cases[] = {
       {"ExactlyTheRightHeld", KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
       {"ViewFlagsAreNoRights", KEY_QUERY_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS, ERROR_SUCCESS,
        ERROR_ACCESS_DENIED},
       {"MaximumAllowedGetsWhatIsHeld", MAXIMUM_ALLOWED, ERROR_SUCCESS, ERROR_SUCCESS,
        ERROR_ACCESS_DENIED},
       {"OneRightMore", KEY_QUERY_VALUE | KEY_NOTIFY, ERROR_ACCESS_DENIED, 0, 0},
       {"ReadWrite", KEY_READ | KEY_WRITE, ERROR_ACCESS_DENIED, 0, 0},
       {"GenericReadMapsToKeyRead", GENERIC_READ, ERROR_ACCESS_DENIED, 0, 0},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.label);
      // Starts as a non-null value so that the check after a refused open proves the pointer was
      // cleared.
      HKEY key = reinterpret_cast<HKEY>(1);
      EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kScratch.c_str(), 0, c.desired, &key), c.open);
      if (c.open != ERROR_SUCCESS) {
         EXPECT_EQ(key, nullptr);
         continue;
      }
      DWORD size = 0;
      EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, nullptr, nullptr, &size), c.query);
      // The handle carries just the query right here, so the write is refused, also for
      // MAXIMUM_ALLOWED, which grants what is held and no more.
      EXPECT_EQ(SetString(key, u"Value", u"y"), c.set);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   }

   // Read and write held: exactly those open; all access asks for more.
   win32_standin::RestrictKeyAccess(HKEY_CURRENT_USER, kScratch, KEY_READ | KEY_WRITE);
   EXPECT_EQ(RegCloseKey(Open(HKEY_CURRENT_USER, kScratch, KEY_READ | KEY_WRITE)), ERROR_SUCCESS);
   HKEY key = nullptr;
   // Asking for one right that is not held refuses the whole open; the call does not grant the
   // remaining rights instead.
   EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kScratch.c_str(), 0, KEY_ALL_ACCESS, &key),
             ERROR_ACCESS_DENIED);

   // A fresh machine holds every right again.
   win32_standin::ResetToFreshInstall();
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   EXPECT_EQ(RegCloseKey(Open(HKEY_CURRENT_USER, kScratch)), ERROR_SUCCESS);
}

// ---- Where the stand-in is stricter than Windows guarantees ----

TEST_F(Win32StandInTest, TooSmallBufferAndSlackAreLeftUntouched) {
   // Windows leaves a too small buffer undefined and may terminate an
   // unterminated string in the slack; the stand-in writes neither, so a reader
   // that relies on either shows up here first.
   win32_standin::SeedValue(HKEY_CURRENT_USER, kScratch, u"Raw", REG_SZ, {'a', 0, 'b', 0});
   // The value is the text ab in 4 bytes without a terminator, and the buffer is filled with a
   // marker byte so that any write into it shows.
   HKEY key = Open(HKEY_CURRENT_USER, kScratch, KEY_READ);
   std::vector<BYTE> buffer(16, 0xA5);
   // One byte too few for the data: the call must report the 4 bytes needed and leave the buffer
   // alone.
   DWORD size = 3;
   EXPECT_EQ(RegQueryValueExW(key, u"Raw", nullptr, nullptr, buffer.data(), &size),
             ERROR_MORE_DATA);
   EXPECT_EQ(size, 4u);
   EXPECT_EQ(buffer, std::vector<BYTE>(16, 0xA5));
   size = 16;
   EXPECT_EQ(RegQueryValueExW(key, u"Raw", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
   EXPECT_EQ(size, 4u);
   // Bytes 4 and 5 are where a terminator would go if one were added after the data.
   EXPECT_EQ(buffer[4], 0xA5);
   EXPECT_EQ(buffer[5], 0xA5);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, SetRefusesANonZeroReservedArgument) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   const std::vector<BYTE> data = StringBytes(u"1");
   // The third argument is the reserved one. The rest of the call is valid, so the refusal comes
   // from it, and nothing may be stored.
   EXPECT_EQ(RegSetValueExW(key, u"AutoAdminLogon", 1, REG_SZ, data.data(), 4),
             ERROR_INVALID_PARAMETER);
   EXPECT_FALSE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                                         u"AutoAdminLogon"));
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, ReadStringStopsAtTheFirstZeroAndOnlyReadsRegSz) {
   // Read as UTF-16 units this is a, zero, b, so the text ends after a. The value Odd has 3 bytes,
   // and its last byte makes no whole unit, which also leaves a.
   win32_standin::SeedValue(HKEY_CURRENT_USER, kScratch, u"Embedded", REG_SZ,
                            {'a', 0, 0, 0, 'b', 0});
   win32_standin::SeedValue(HKEY_CURRENT_USER, kScratch, u"Odd", REG_SZ, {'a', 0, 'b'});
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch, u"Expand", u"%PATH%", REG_EXPAND_SZ);
   EXPECT_EQ(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch, u"Embedded"), u"a");
   EXPECT_EQ(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch, u"Odd"), u"a");
   // An expandable string gives no result, just as a missing value does. The raw read below shows
   // that its data is there and was stored unexpanded.
   EXPECT_FALSE(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch, u"Expand").has_value());
   EXPECT_FALSE(win32_standin::ReadString(HKEY_CURRENT_USER, kScratch, u"Missing").has_value());
   EXPECT_EQ(win32_standin::ReadValue(HKEY_CURRENT_USER, kScratch, u"Expand")->data,
             StringBytes(u"%PATH%"));
}

TEST_F(Win32StandInTest, ConcurrentCallersKeepTheMachineConsistent) {
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
         // Each thread writes under its own name, Thread0 to Thread3, so 4 values remain however
         // the threads interleave.
         const WideText name = u"Thread" + WideText(1, static_cast<char16_t>(u'0' + t));
         for (int i = 0; i < 200; ++i) {
            HKEY key = nullptr;
            // Returning on a failed open leaves the number of closes below 800, so the totals
            // checked after the join reveal it.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kScratch.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) {
               return;
            }
            const std::vector<BYTE> data = StringBytes(name);
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, data.data(),
                           static_cast<DWORD>(data.size()));
            DWORD size = 0;
            RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size);
            RegCloseKey(key);
         }
      });
   }
   for (std::thread &thread : threads) {
      thread.join();
   }
   EXPECT_EQ(win32_standin::ValueNames(HKEY_CURRENT_USER, kScratch).size(), 4u);
   // 4 threads of 200 rounds make 800; an update lost between threads would lower the count.
   EXPECT_EQ(win32_standin::CallCount(Function::RegOpenKeyExW), 800u);
   EXPECT_EQ(win32_standin::CallCount(Function::RegCloseKey), 800u);
}

// ---- LSA policy and private data ----

struct OpenPolicyCase {
   // The two flags decide between a null pointer and a pointer to the structure, which keeps a
   // missing system name apart from an empty one.
   const char *name;
   WideText systemName;
   bool systemNameGiven;
   bool attributesGiven;
   NTSTATUS status;
};

class StandInOpenPolicyTest : public Win32StandInTest,
                              public ::testing::WithParamInterface<OpenPolicyCase> {};

TEST_P(StandInOpenPolicyTest, OpensTheLocalPolicyOnly) {
   const OpenPolicyCase &c = GetParam();
   LSA_UNICODE_STRING system = Counted(c.systemName);
   LSA_OBJECT_ATTRIBUTES attributes = {};
   // Starts as a non-null value, so that a refused open has to clear it for the check below to
   // pass.
   LSA_HANDLE policy = reinterpret_cast<LSA_HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFF0));
   EXPECT_EQ(
       LsaOpenPolicy(c.systemNameGiven ? &system : nullptr,
                     c.attributesGiven ? &attributes : nullptr, POLICY_CREATE_SECRET, &policy),
       c.status);
   if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 1u);
      EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
   } else {
      EXPECT_EQ(policy, nullptr);
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
   }
}

// A missing and an empty system name both mean the local machine. Any given name in this table
// stands for a remote one and is answered as an unreachable server, with no attempt to match it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInOpenPolicyTest,
    ::testing::Values(
        OpenPolicyCase{"NoSystemName", u"", false, true, STATUS_SUCCESS},
        OpenPolicyCase{"EmptySystemName", u"", true, true, STATUS_SUCCESS},
        OpenPolicyCase{"NamedSystem", u"OTHERPC", true, true, RPC_NT_SERVER_UNAVAILABLE},
        OpenPolicyCase{"NoObjectAttributes", u"", false, false, STATUS_INVALID_PARAMETER}),
    table_row::Name());

TEST_F(Win32StandInTest, PrivateDataIsStoredRetrievedAndDeleted) {
   // Asks for just the two rights used here: one for storing and deleting, the other for
   // retrieving.
   LSA_HANDLE policy = OpenPolicy(POLICY_CREATE_SECRET | POLICY_GET_PRIVATE_INFORMATION);
   WideText keyText = u"DefaultPassword";
   WideText password = u"pa55";
   LSA_UNICODE_STRING key = Counted(keyText);
   LSA_UNICODE_STRING data = Counted(password);
   ASSERT_EQ(LsaStorePrivateData(policy, &key, &data), STATUS_SUCCESS);
   password[0] = u'X';  // the store kept its own copy
   // Looked up in lower case, while the list of names keeps the spelling used when storing.
   EXPECT_EQ(win32_standin::ReadSecret(u"defaultpassword"), u"pa55");
   EXPECT_EQ(win32_standin::SecretNames(), std::vector<WideText>{u"DefaultPassword"});

   PLSA_UNICODE_STRING retrieved = nullptr;
   ASSERT_EQ(LsaRetrievePrivateData(policy, &key, &retrieved), STATUS_SUCCESS);
   ASSERT_NE(retrieved, nullptr);
   // Four units of two bytes make 8. No terminator is counted in either length, so the text is
   // read by its length.
   EXPECT_EQ(retrieved->Length, 8u);
   EXPECT_EQ(retrieved->MaximumLength, 8u);
   EXPECT_EQ(WideText(retrieved->Buffer, retrieved->Length / 2), u"pa55");
   // The structure and its text count as one block, released by one call.
   EXPECT_EQ(win32_standin::LsaAllocationCount(), 1u);
   EXPECT_EQ(LsaFreeMemory(retrieved), STATUS_SUCCESS);
   EXPECT_EQ(LsaFreeMemory(retrieved), STATUS_INVALID_PARAMETER) << "freed twice";

   WideText otherCase = u"DEFAULTPASSWORD";
   LSA_UNICODE_STRING upper = Counted(otherCase);
   // A null data pointer means delete, and the name matches in any case. Deleting a second time
   // then finds no such name.
   EXPECT_EQ(LsaStorePrivateData(policy, &upper, nullptr), STATUS_SUCCESS);
   EXPECT_FALSE(win32_standin::ReadSecret(u"DefaultPassword").has_value());
   EXPECT_EQ(LsaStorePrivateData(policy, &key, nullptr), STATUS_OBJECT_NAME_NOT_FOUND);
   // Given a non-null start so that the failed retrieval must visibly clear it.
   retrieved = reinterpret_cast<PLSA_UNICODE_STRING>(&key);
   EXPECT_EQ(LsaRetrievePrivateData(policy, &key, &retrieved), STATUS_OBJECT_NAME_NOT_FOUND);
   EXPECT_EQ(retrieved, nullptr);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(Win32StandInTest, EmptyPrivateDataIsStoredAsAnEmptyValue) {
   LSA_HANDLE policy = OpenPolicy();
   WideText keyText = u"DefaultPassword";
   LSA_UNICODE_STRING key = Counted(keyText);
   // A structure of length zero stores an empty secret, whereas a null pointer in its place would
   // delete the secret.
   LSA_UNICODE_STRING empty = {0, 0, nullptr};
   ASSERT_EQ(LsaStorePrivateData(policy, &key, &empty), STATUS_SUCCESS);
   EXPECT_EQ(win32_standin::ReadSecret(u"DefaultPassword"), u"");
   PLSA_UNICODE_STRING retrieved = nullptr;
   ASSERT_EQ(LsaRetrievePrivateData(policy, &key, &retrieved), STATUS_SUCCESS);
   EXPECT_EQ(retrieved->Length, 0u);
   // Even an empty secret is returned in a block, which must be freed.
   EXPECT_EQ(LsaFreeMemory(retrieved), STATUS_SUCCESS);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

// Delete has no function of its own in LSA: it is a store with a null data pointer, but gets its
// own rows in the access table.
enum class LsaOperation { Store, Delete, Retrieve };

struct PolicyAccessCase {
   const char *name;
   ACCESS_MASK access;
   LsaOperation operation;
   NTSTATUS status;
};

class StandInPolicyAccessTest : public Win32StandInTest,
                                public ::testing::WithParamInterface<PolicyAccessCase> {};

TEST_P(StandInPolicyAccessTest, OperationNeedsItsRight) {
   const PolicyAccessCase &c = GetParam();
   // Seeded by hook, so that deleting and retrieving have something to act on and a refusal can be
   // seen to have changed nothing.
   win32_standin::SeedSecret(u"DefaultPassword", u"old");
   LSA_HANDLE policy = OpenPolicy(c.access);
   WideText keyText = u"DefaultPassword";
   WideText value = u"new";
   LSA_UNICODE_STRING key = Counted(keyText);
   LSA_UNICODE_STRING data = Counted(value);
   PLSA_UNICODE_STRING retrieved = nullptr;
   switch (c.operation) {
      case LsaOperation::Store:
         EXPECT_EQ(LsaStorePrivateData(policy, &key, &data), c.status);
         break;
      case LsaOperation::Delete:
         EXPECT_EQ(LsaStorePrivateData(policy, &key, nullptr), c.status);
         break;
      case LsaOperation::Retrieve:
         EXPECT_EQ(LsaRetrievePrivateData(policy, &key, &retrieved), c.status);
         // After a refused retrieval the pointer is null, and freeing null succeeds, so one line
         // serves both outcomes.
         EXPECT_EQ(LsaFreeMemory(retrieved), STATUS_SUCCESS);
         break;
   }
   if (c.status != STATUS_SUCCESS) {
      EXPECT_EQ(win32_standin::ReadSecret(u"DefaultPassword"), u"old");
   }
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

// Neither specific right implies the other. The generic rows require a mapping: GENERIC_WRITE must
// include the right to create secrets and GENERIC_READ the right to retrieve them.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInPolicyAccessTest,
    ::testing::Values(PolicyAccessCase{"CreateSecretStores", POLICY_CREATE_SECRET,
                                       LsaOperation::Store, STATUS_SUCCESS},
                      PolicyAccessCase{"CreateSecretDeletes", POLICY_CREATE_SECRET,
                                       LsaOperation::Delete, STATUS_SUCCESS},
                      PolicyAccessCase{"CreateSecretCannotRetrieve", POLICY_CREATE_SECRET,
                                       LsaOperation::Retrieve, STATUS_ACCESS_DENIED},
                      PolicyAccessCase{"GetPrivateCannotStore", POLICY_GET_PRIVATE_INFORMATION,
                                       LsaOperation::Store, STATUS_ACCESS_DENIED},
                      PolicyAccessCase{"GetPrivateCannotDelete", POLICY_GET_PRIVATE_INFORMATION,
                                       LsaOperation::Delete, STATUS_ACCESS_DENIED},
                      PolicyAccessCase{"GetPrivateRetrieves", POLICY_GET_PRIVATE_INFORMATION,
                                       LsaOperation::Retrieve, STATUS_SUCCESS},
                      PolicyAccessCase{"ViewLocalCannotStore", POLICY_VIEW_LOCAL_INFORMATION,
                                       LsaOperation::Store, STATUS_ACCESS_DENIED},
                      PolicyAccessCase{"GenericWriteStores", GENERIC_WRITE, LsaOperation::Store,
                                       STATUS_SUCCESS},
                      PolicyAccessCase{"GenericReadRetrieves", GENERIC_READ, LsaOperation::Retrieve,
                                       STATUS_SUCCESS},
                      PolicyAccessCase{"MaximumAllowedStores", MAXIMUM_ALLOWED, LsaOperation::Store,
                                       STATUS_SUCCESS},
                      PolicyAccessCase{"AllAccessStores", POLICY_ALL_ACCESS, LsaOperation::Store,
                                       STATUS_SUCCESS}),
    table_row::Name());

// A key and a data string for one store call. A flag set to false passes a null pointer and leaves
// the structure beside it unused.
struct MalformedCase {
   const char *name;
   bool keyGiven;
   LSA_UNICODE_STRING key;
   bool dataGiven;
   LSA_UNICODE_STRING data;
};

// Not const, because the Buffer field of an LSA string is a pointer to writable units. The arrays
// live at namespace scope, so the case table can keep pointers into them.
WCHAR gKeyUnits[] = u"DefaultPassword";
WCHAR gDataUnits[] = u"pw";

class StandInMalformedStringTest : public Win32StandInTest,
                                   public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(StandInMalformedStringTest, IsRefusedAndStoresNothing) {
   const MalformedCase &c = GetParam();
   LSA_HANDLE policy = OpenPolicy();
   // The case is const and the call takes pointers to non-const structures, hence the local
   // copies.
   LSA_UNICODE_STRING key = c.key;
   LSA_UNICODE_STRING data = c.data;
   EXPECT_EQ(
       LsaStorePrivateData(policy, c.keyGiven ? &key : nullptr, c.dataGiven ? &data : nullptr),
       STATUS_INVALID_PARAMETER);
   EXPECT_TRUE(win32_standin::SecretNames().empty());
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

// The lengths are in bytes without the terminator: 15 units make 30 for the key and 2 units make 4
// for the data.
const LSA_UNICODE_STRING kGoodKey = {30, 30, gKeyUnits};
const LSA_UNICODE_STRING kGoodData = {4, 4, gDataUnits};

// The rows break one rule at a time: a key name must be given and not empty, a length must be even
// and no larger than the maximum, and a non-zero length needs a buffer. The two delete rows show
// that the key name is checked even when no data is passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInMalformedStringTest,
    ::testing::Values(
        MalformedCase{"NoKeyName", false, {}, true, kGoodData},
        MalformedCase{"EmptyKeyName", true, {0, 0, nullptr}, true, kGoodData},
        MalformedCase{"OddKeyLength", true, {29, 30, gKeyUnits}, true, kGoodData},
        MalformedCase{"KeyLongerThanMaximum", true, {30, 28, gKeyUnits}, true, kGoodData},
        MalformedCase{"KeyWithoutBuffer", true, {30, 30, nullptr}, true, kGoodData},
        MalformedCase{"OddDataLength", true, kGoodKey, true, {3, 4, gDataUnits}},
        MalformedCase{"DataLongerThanMaximum", true, kGoodKey, true, {4, 2, gDataUnits}},
        MalformedCase{"DataWithoutBuffer", true, kGoodKey, true, {4, 4, nullptr}},
        MalformedCase{"DeleteWithoutKeyName", false, {}, false, {}},
        MalformedCase{"DeleteWithEmptyKeyName", true, {0, 0, nullptr}, false, {}}),
    table_row::Name());

TEST_F(Win32StandInTest, ClosedOrUnknownPolicyHandleIsInvalid) {
   LSA_HANDLE policy = OpenPolicy();
   ASSERT_EQ(LsaClose(policy), STATUS_SUCCESS);
   WideText keyText = u"DefaultPassword";
   LSA_UNICODE_STRING key = Counted(keyText);
   LSA_UNICODE_STRING data = Counted(keyText);
   // The strings are well formed, so the closed handle is what gets refused. Store, delete,
   // retrieve and close all have to notice it.
   EXPECT_EQ(LsaStorePrivateData(policy, &key, &data), STATUS_INVALID_HANDLE);
   EXPECT_EQ(LsaStorePrivateData(policy, &key, nullptr), STATUS_INVALID_HANDLE);
   EXPECT_EQ(LsaStorePrivateData(nullptr, &key, &data), STATUS_INVALID_HANDLE);
   PLSA_UNICODE_STRING retrieved = nullptr;
   EXPECT_EQ(LsaRetrievePrivateData(policy, &key, &retrieved), STATUS_INVALID_HANDLE);
   EXPECT_EQ(LsaClose(policy), STATUS_INVALID_HANDLE);
   EXPECT_EQ(LsaClose(nullptr), STATUS_INVALID_HANDLE);
   EXPECT_TRUE(win32_standin::SecretNames().empty());
}

TEST_F(Win32StandInTest, FreeMemoryTakesNullAndRefusesWhatLsaNeverHandedOut) {
   EXPECT_EQ(LsaFreeMemory(nullptr), STATUS_SUCCESS);
   // The address of a local variable stands for memory that did not come from LSA; it must be
   // refused and not released.
   int notFromLsa = 0;
   EXPECT_EQ(LsaFreeMemory(&notFromLsa), STATUS_INVALID_PARAMETER);
}

// ---- Fault injection, after-call actions, the call log ----

TEST_F(Win32StandInTest, FaultByNumberFailsThatCallOnlyAndDoesNothingElse) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // The fields are the function, which of its calls to fail, an optional argument to match, and
   // the status to return. Without an argument, calls count whatever value they name.
   win32_standin::InjectFault(Fault{Function::RegSetValueExW, 2, std::nullopt, ERROR_OUTOFMEMORY});
   EXPECT_EQ(SetString(key, u"First", u"1"), ERROR_SUCCESS);
   EXPECT_EQ(SetString(key, u"Second", u"2"), ERROR_OUTOFMEMORY);
   EXPECT_EQ(SetString(key, u"Third", u"3"), ERROR_SUCCESS);
   EXPECT_EQ(SetString(key, u"Second", u"2"), ERROR_SUCCESS) << "a fault fires once";
   const WideText &path = win32_standin::WinlogonPath();
   // The final order is First, Third, Second. Had the faulted call stored anything, Second would
   // stand ahead of Third, because replacing a value keeps its place.
   EXPECT_EQ(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, path).back(), u"Second");
   EXPECT_EQ(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, path).end()[-2], u"Third")
       << "the faulted call stored nothing";
   EXPECT_EQ(win32_standin::CallCount(Function::RegSetValueExW), 4u) << "faulted calls count";
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, FaultByArgumentCountsOnlyMatchingCalls) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // With an argument given, just calls naming that value count. The first write is match 1, the
   // write of AutoAdminLogon is skipped, and DEFAULTUSERNAME is match 2 because the comparison
   // ignores case.
   win32_standin::InjectFault(
       Fault{Function::RegSetValueExW, 2, WideText(u"DefaultUserName"), ERROR_ACCESS_DENIED});
   EXPECT_EQ(SetString(key, u"DefaultUserName", u"alice"), ERROR_SUCCESS);
   EXPECT_EQ(SetString(key, u"AutoAdminLogon", u"1"), ERROR_SUCCESS);
   EXPECT_EQ(SetString(key, u"DEFAULTUSERNAME", u"bob"), ERROR_ACCESS_DENIED);
   // The refused write must leave the data of the first one in place.
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                                       u"DefaultUserName"),
             u"alice");
   EXPECT_EQ(SetString(key, u"DefaultUserName", u"carol"), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, FaultOnTheDefaultValueMatchesTheEmptyName) {
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   HKEY key = Open(HKEY_CURRENT_USER, kScratch);
   // An empty argument is a filter of its own and differs from no argument: it matches just the
   // default value, which callers name with a null pointer. The named deletion therefore gets its
   // ordinary answer.
   win32_standin::InjectFault(Fault{Function::RegDeleteValueW, 1, WideText(), ERROR_ACCESS_DENIED});
   EXPECT_EQ(RegDeleteValueW(key, u"Named"), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_ACCESS_DENIED);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, FaultsOnTheSameCallFireOneAfterTheOther) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // Both deletion faults are due on the first call. The one armed earlier fires, the other waits
   // for the next call, and the differing statuses tell them apart.
   win32_standin::InjectFault(Fault{Function::RegDeleteValueW, 1, std::nullopt, 1001});
   win32_standin::InjectFault(Fault{Function::RegDeleteValueW, 1, WideText(u"Shell"), 1002});
   win32_standin::InjectFault(Fault{Function::RegCloseKey, 1, std::nullopt, ERROR_INVALID_HANDLE});
   EXPECT_EQ(RegDeleteValueW(key, u"Shell"), 1001);
   EXPECT_EQ(RegDeleteValueW(key, u"Shell"), 1002);
   // The value is still there to delete, which proves that the two faulted calls removed nothing.
   EXPECT_EQ(RegDeleteValueW(key, u"Shell"), ERROR_SUCCESS);
   EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u) << "a faulted close leaves the handle open";
   // The handle must be closed for real after the faulted attempt, or TearDown would count it.
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, FaultedOpensGiveNoHandle) {
   // For an open, the argument a fault matches is the subkey path, again without regard to case.
   win32_standin::InjectFault(
       Fault{Function::RegOpenKeyExW, 1, WideText(u"software\\microsoft"), ERROR_ACCESS_DENIED});
   win32_standin::InjectFault(
       Fault{Function::LsaOpenPolicy, 1, std::nullopt, STATUS_ACCESS_DENIED});
   // Both handles start as non-null values, so the null checks prove that a faulted open clears
   // them.
   HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFFF0));
   EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ, &key),
             ERROR_ACCESS_DENIED);
   EXPECT_EQ(key, nullptr);
   LSA_OBJECT_ATTRIBUTES attributes = {};
   LSA_HANDLE policy = reinterpret_cast<LSA_HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFF0));
   EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy),
             STATUS_ACCESS_DENIED);
   EXPECT_EQ(policy, nullptr);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
}

TEST_F(Win32StandInTest, FaultOnTheStoreOfOneSecretName) {
   LSA_HANDLE policy = OpenPolicy();
   // For a store, the argument is the secret's name, so storing the other secret passes and does
   // not use up the fault.
   win32_standin::InjectFault(Fault{Function::LsaStorePrivateData, 1, WideText(u"defaultpassword"),
                                    STATUS_INTERNAL_ERROR});
   WideText otherName = u"OtherSecret";
   WideText keyText = u"DefaultPassword";
   WideText value = u"pw";
   LSA_UNICODE_STRING other = Counted(otherName);
   LSA_UNICODE_STRING key = Counted(keyText);
   LSA_UNICODE_STRING data = Counted(value);
   EXPECT_EQ(LsaStorePrivateData(policy, &other, &data), STATUS_SUCCESS);
   EXPECT_EQ(LsaStorePrivateData(policy, &key, &data), STATUS_INTERNAL_ERROR);
   EXPECT_EQ(win32_standin::SecretNames(), std::vector<WideText>{u"OtherSecret"});
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(Win32StandInTest, ClearFaultsDisarmsEveryFault) {
   win32_standin::InjectFault(Fault{Function::RegOpenKeyExW, 1, std::nullopt, ERROR_ACCESS_DENIED});
   win32_standin::InjectFault(Fault{Function::LsaClose, 3, std::nullopt, STATUS_INTERNAL_ERROR});
   win32_standin::ClearFaults();
   // This open is the first call the cleared fault was waiting for, and Open would record a
   // failure if it were still armed.
   HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Every stand-in function can be made to fail, and the faulted call shows in
// the count and the log like any other.
struct EveryFunctionCase {
   // The name serves twice: as the label of the test and as the exact text expected in the call
   // log.
   const char *name;
   Function function;
   // The registry and LSA functions return different status types; long takes both, so one table
   // can hold them.
   long (*call)();
};

// This and the following functions each make a single call, with arguments as simple as possible.
// They run with a fault armed, so nothing is opened or allocated that would need releasing.
long CallOpenKey() {
   HKEY key = nullptr;
   return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key);
}
long CallQuery() {
   DWORD size = 0;
   return RegQueryValueExW(HKEY_LOCAL_MACHINE, u"x", nullptr, nullptr, nullptr, &size);
}
// The null key would be invalid in a real call. The injected status must win over the argument
// checks, here and in the LSA functions that pass null.
long CallEnum() {
   WCHAR name[4];
   DWORD length = 4;
   return RegEnumValueW(nullptr, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
}
long CallSet() {
   return RegSetValueExW(HKEY_CURRENT_USER, u"x", 0, REG_SZ, nullptr, 0);
}
long CallDelete() {
   return RegDeleteValueW(HKEY_CURRENT_USER, u"x");
}
long CallClose() {
   return RegCloseKey(HKEY_LOCAL_MACHINE);
}
long CallOpenPolicy() {
   LSA_OBJECT_ATTRIBUTES attributes = {};
   LSA_HANDLE policy = nullptr;
   return LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
}
long CallStore() {
   return LsaStorePrivateData(nullptr, nullptr, nullptr);
}
long CallRetrieve() {
   PLSA_UNICODE_STRING data = nullptr;
   return LsaRetrievePrivateData(nullptr, nullptr, &data);
}
long CallLsaClose() {
   return LsaClose(nullptr);
}
long CallFree() {
   return LsaFreeMemory(nullptr);
}

// RegEnumValueW as Win32 documents it: values by index in the order they
// were made, 259 (ERROR_NO_MORE_ITEMS) past the last, 234 (ERROR_MORE_DATA)
// when the name (counted with its terminator) or the data does not fit, with
// the data's size then given.
TEST_F(Win32StandInTest, RegEnumValueWListsEachValueOnceByIndex) {
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch, u"Second", 2);
   win32_standin::SeedString(HKEY_CURRENT_USER, kScratch, u"first", u"xy");
   win32_standin::SeedValue(HKEY_CURRENT_USER, kScratch, u"", REG_BINARY, {});
   win32_standin::SeedDword(HKEY_CURRENT_USER, kScratch, u"SECOND", 3);  // replaced in place
   // The query right alone is enough for listing values.
   HKEY key = Open(HKEY_CURRENT_USER, kScratch, KEY_QUERY_VALUE);

   struct Listed {
      WideText name;
      DWORD type;
      std::vector<BYTE> data;
      bool operator==(const Listed &other) const {
         return name == other.name && type == other.type && data == other.data;
      }
   };
   std::vector<Listed> listed;
   LSTATUS status = ERROR_SUCCESS;
   // The loop ends at the first status other than success, and the check after it requires that to
   // be the end of the list and not some other failure.
   for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
      WCHAR name[16];
      BYTE data[16];
      // Both lengths go in as capacities and come back as sizes used, so they are set anew in each
      // round.
      DWORD length = 16;
      DWORD size = sizeof data;
      DWORD type = REG_NONE;
      status = RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size);
      if (status == ERROR_SUCCESS) {
         // The returned length leaves out the terminator, but the terminator is written.
         EXPECT_EQ(name[length], u'\0');
         listed.push_back(
             Listed{WideText(name, length), type, std::vector<BYTE>(data, data + size)});
      }
   }
   EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
   EXPECT_EQ(ERROR_NO_MORE_ITEMS, 259);
   // Three entries for four writes: SECOND went into the existing Second, which keeps its spelling
   // and first place and now holds 3.
   EXPECT_EQ(listed, (std::vector<Listed>{{u"Second", REG_DWORD, {3, 0, 0, 0}},
                                          {u"first", REG_SZ, StringBytes(u"xy")},
                                          {u"", REG_BINARY, {}}}));

   WCHAR name[8];
   BYTE data[8];
   DWORD length = 6;  // "Second" without room for its terminator
   DWORD size = sizeof data;
   EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
   EXPECT_EQ(length, 6u);
   // Seven units fit Second with its terminator, so now the data is what does not fit: 3 bytes
   // offered for a DWORD of 4.
   length = 7;
   size = 3;
   EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
   EXPECT_EQ(size, 4u) << "the size the data needs";
   length = 7;
   size = 0;
   DWORD type = REG_NONE;
   // Without a data buffer the size given does not matter and the call succeeds. The text xy with
   // its terminator takes 3 * 2 = 6 bytes.
   EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
   EXPECT_EQ(WideText(name, length), u"first");
   EXPECT_EQ(size, 6u) << "the size alone, without a data buffer";
   EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
   DWORD reserved = 0;
   length = 8;
   // The reserved pointer must be null, and the next call shows that the name length may not be.
   EXPECT_EQ(RegEnumValueW(key, 0, name, &length, &reserved, nullptr, nullptr, nullptr),
             ERROR_INVALID_PARAMETER);
   EXPECT_EQ(RegEnumValueW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
             ERROR_INVALID_PARAMETER);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

   // A handle opened for writing alone may not list values. After its close the same handle is
   // reported as invalid instead of denied.
   key = Open(HKEY_CURRENT_USER, kScratch, KEY_SET_VALUE);
   length = 8;
   EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_ACCESS_DENIED);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_INVALID_HANDLE);
}

class StandInEveryFunctionTest : public Win32StandInTest,
                                 public ::testing::WithParamInterface<EveryFunctionCase> {};

TEST_P(StandInEveryFunctionTest, CanBeMadeToFailAndIsRecorded) {
   const EveryFunctionCase &c = GetParam();
   win32_standin::InjectFault(Fault{c.function, 1, std::nullopt, 4711});
   // The injected number must come back unchanged, whatever status type the function uses.
   EXPECT_EQ(c.call(), 4711);
   EXPECT_EQ(win32_standin::CallCount(c.function), 1u);
   // The log must hold exactly this one entry, so the faulted call is recorded once and causes no
   // further recorded calls.
   EXPECT_EQ(win32_standin::CallLog(), std::vector<std::string>{c.name});
}

// Each row pairs a name, its enumerator and the function that calls it; a mismatch between them
// shows in the count or the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInEveryFunctionTest,
    ::testing::Values(
        EveryFunctionCase{"RegOpenKeyExW", Function::RegOpenKeyExW, CallOpenKey},
        EveryFunctionCase{"RegQueryValueExW", Function::RegQueryValueExW, CallQuery},
        EveryFunctionCase{"RegEnumValueW", Function::RegEnumValueW, CallEnum},
        EveryFunctionCase{"RegSetValueExW", Function::RegSetValueExW, CallSet},
        EveryFunctionCase{"RegDeleteValueW", Function::RegDeleteValueW, CallDelete},
        EveryFunctionCase{"RegCloseKey", Function::RegCloseKey, CallClose},
        EveryFunctionCase{"LsaOpenPolicy", Function::LsaOpenPolicy, CallOpenPolicy},
        EveryFunctionCase{"LsaStorePrivateData", Function::LsaStorePrivateData, CallStore},
        EveryFunctionCase{"LsaRetrievePrivateData", Function::LsaRetrievePrivateData, CallRetrieve},
        EveryFunctionCase{"LsaClose", Function::LsaClose, CallLsaClose},
        EveryFunctionCase{"LsaFreeMemory", Function::LsaFreeMemory, CallFree}),
    table_row::Name());

TEST_F(Win32StandInTest, CallLogKeepsTheOrderOfCalls) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   DWORD size = 0;
   RegQueryValueExW(key, u"Shell", nullptr, nullptr, nullptr, &size);
   RegCloseKey(key);
   LSA_HANDLE policy = OpenPolicy();
   LsaClose(policy);
   // Calls on keys and on policies share one log, so their relative order can be checked.
   EXPECT_EQ(win32_standin::CallLog(),
             (std::vector<std::string>{"RegOpenKeyExW", "RegQueryValueExW", "RegCloseKey",
                                       "LsaOpenPolicy", "LsaClose"}));
   win32_standin::SeedKey(HKEY_CURRENT_USER, kScratch);
   EXPECT_EQ(win32_standin::CallLog().size(), 5u) << "hooks are no calls";
}

TEST_F(Win32StandInTest, AfterCallMakesAValueGrowBetweenTwoQueries) {
   const WideText &path = win32_standin::WinlogonPath();
   win32_standin::SeedString(HKEY_LOCAL_MACHINE, path, u"DefaultUserName", u"bob");
   HKEY key = Open(HKEY_LOCAL_MACHINE, path, KEY_READ);
   unsigned runs = 0;
   // Changes the value right after the first query, as another process might between asking for
   // the size and reading the data. The action refers to local variables, so it must run while
   // they exist.
   win32_standin::AfterCall(Function::RegQueryValueExW, 1, [&runs, &path] {
      ++runs;
      win32_standin::SeedString(HKEY_LOCAL_MACHINE, path, u"DefaultUserName", u"bobby");
   });

   DWORD size = 0;
   ASSERT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, nullptr, &size),
             ERROR_SUCCESS);
   // The size belongs to the value before the change: bob with its terminator is 4 * 2 = 8 bytes.
   EXPECT_EQ(size, 8u) << "the action runs after the call returned";
   std::vector<BYTE> buffer(size);
   // The value is now bobby, which needs 6 * 2 = 12 bytes. The buffer sized by the first query is
   // too small, and the call reports the new size.
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, buffer.data(), &size),
             ERROR_MORE_DATA);
   EXPECT_EQ(size, 12u);
   // A further query shows that the action does not run again: runs stays at 1.
   EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, nullptr, &size),
             ERROR_SUCCESS);
   EXPECT_EQ(runs, 1u);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32StandInTest, AfterCallCountsFromArmingAndMayCallTheStandIn) {
   HKEY key = Open(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
   // Made before the action is armed and so not counted. The action waits for the second write
   // after arming, which is the one that stores Second.
   EXPECT_EQ(SetString(key, u"Before", u"x"), ERROR_SUCCESS);
   win32_standin::AfterCall(Function::RegSetValueExW, 2,
                            [key] { EXPECT_EQ(RegDeleteValueW(key, u"Second"), ERROR_SUCCESS); });
   EXPECT_EQ(SetString(key, u"First", u"1"), ERROR_SUCCESS);
   EXPECT_EQ(SetString(key, u"Second", u"2"), ERROR_SUCCESS);
   const WideText &path = win32_standin::WinlogonPath();
   EXPECT_TRUE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, path, u"First").has_value());
   EXPECT_FALSE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, path, u"Second").has_value());
   // A call made by an action counts like any other.
   EXPECT_EQ(win32_standin::CallCount(Function::RegDeleteValueW), 1u);
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
