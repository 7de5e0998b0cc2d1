// autoLogon.dll driven the way the host service drives it: loaded by path
// with LoadLibraryW, TalvoOnLoad resolved by name, the registration walked,
// and the commands dispatched by name against the real Winlogon key of the
// machine (Wine's registry), whose values are read back in the 64-bit view.
// It changes the Winlogon key, so it runs only under Wine, in the build
// tree's own prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <glib.h>

#include "host_record.h"
#include "host_registration.h"
#include "loaded_module.h"
#include "module_beside_program.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"
#include "table_row.h"
#include "utf16le_bytes.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

// ---- the host's view of the module's records ----
// Declared as the service declares them (host_registration.h), not taken from
// the module's headers: the test checks that the two agree.

using host_registration::At;
using host_registration::CapabilitiesCallback;
using host_registration::CapabilityEntry;
using host_registration::PluginRegistration;
using host_registration::RegistrationEntry;
using host_registration::RpcCommandEntry;
using host_registration::SignalEntry;

#ifndef _WIN64
// The host steps through the arrays by these sizes, so a wrong one would shift the records after
// the first. The numbers hold for 4-byte pointers, hence the check on x86 only.
static_assert(sizeof(RpcCommandEntry) == 24 && sizeof(SignalEntry) == 12 &&
                  sizeof(RegistrationEntry) == 8 && sizeof(CapabilityEntry) == 16,
              "the host's 32-bit records");
#endif

// Wine's ntdll exports wine_get_version and the one of Windows does not. The tests that change the
// machine's key depend on this answer.
bool RunningUnderWine() {
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// ---- the Winlogon key, read and written directly ----

const wchar_t kWinlogon[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Type and bytes are compared together, so the text "1" and the number 1 are different values.
struct RawValue {
   DWORD type = REG_NONE;
   std::vector<BYTE> data;
   bool operator==(const RawValue &other) const { return type == other.type && data == other.data; }
   bool operator!=(const RawValue &other) const { return !(*this == other); }
};

// Lets a failed comparison print both values. The cast makes a byte print as a number, not a
// character: REG_SZ "1" gives "type 1, bytes { 49 0 0 0 }".
std::ostream &operator<<(std::ostream &out, const RawValue &value) {
   out << "type " << value.type << ", bytes {";
   for (BYTE b : value.data) {
      out << ' ' << static_cast<unsigned>(b);
   }
   return out << " }";
}

// The text with one terminator, as UTF-16LE bytes: "1" becomes 49 0 0 0. Tests use it both to
// write a value and to state the value they expect.
RawValue StringValue(const std::wstring &text, DWORD type = REG_SZ) {
   return {type, utf16le::Bytes<std::vector<BYTE>>(text, utf16le::Terminator::kOne)};
}

// The key opened in one registry view; closed when the holder goes.
class WinlogonKey {
 public:
   // A failed open is only kept in the status, so users must ask open() before they use the
   // handle. The access passed in has to name the registry view as well.
   explicit WinlogonKey(REGSAM access) {
      status_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, access, &key_);
   }
   ~WinlogonKey() {
      // Without a successful open there is no handle to close.
      if (status_ == ERROR_SUCCESS) {
         RegCloseKey(key_);
      }
   }
   WinlogonKey(const WinlogonKey &) = delete;
   WinlogonKey &operator=(const WinlogonKey &) = delete;

   bool open() const { return status_ == ERROR_SUCCESS; }
   HKEY get() const { return key_; }

 private:
   HKEY key_ = nullptr;
   LSTATUS status_ = ERROR_INVALID_HANDLE;
};

// Reads the 64-bit view unless told otherwise. A missing key, a missing value and a failed read
// all give nullopt, so a check against nullopt does not tell them apart.
std::optional<RawValue> ReadValue(const wchar_t *name, REGSAM view = KEY_WOW64_64KEY) {
   const WinlogonKey key(KEY_QUERY_VALUE | view);
   if (!key.open()) {
      return std::nullopt;
   }
   RawValue value;
   DWORD size = 0;
   // With no data pointer the call reports only type and size; the second call then fetches the
   // bytes into a buffer of that size.
   if (RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
   }
   value.data.resize(size);
   if (RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) !=
       ERROR_SUCCESS) {
      return std::nullopt;
   }
   // Cut to what the second call delivered, in case the value became shorter between the two. One
   // that grew fails that call and ends in nullopt.
   value.data.resize(size);
   return value;
}

// Opens the key but does not create it, so the key must exist. A failed ASSERT leaves only this
// helper: the failure is recorded and the calling test goes on.
void WriteValue(const wchar_t *name, const RawValue &value) {
   const WinlogonKey key(KEY_SET_VALUE | KEY_WOW64_64KEY);
   ASSERT_TRUE(key.open());
   ASSERT_EQ(RegSetValueExW(key.get(), name, 0, value.type, value.data.data(),
                            static_cast<DWORD>(value.data.size())),
             ERROR_SUCCESS);
}

// A REG_SZ written without its terminator. Windows adds one that the byte
// count leaves out when it follows in memory, so a non-zero unit follows.
void WriteUnterminated(const wchar_t *name, const std::wstring &text) {
   // For "1" the buffer holds "1X" while the byte count given is 2, so the unit right behind the
   // counted text is 'X' and not zero.
   const std::wstring withGuard = text + L"X";
   const WinlogonKey key(KEY_SET_VALUE | KEY_WOW64_64KEY);
   ASSERT_TRUE(key.open());
   ASSERT_EQ(
       RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(withGuard.c_str()),
                      static_cast<DWORD>(text.size() * sizeof(wchar_t))),
       ERROR_SUCCESS);
}

// Accepts a value that is already gone, so tests can ask for its absence without knowing what the
// machine had. The key itself must exist.
void DeleteValue(const wchar_t *name) {
   const WinlogonKey key(KEY_SET_VALUE | KEY_WOW64_64KEY);
   ASSERT_TRUE(key.open());
   const LSTATUS status = RegDeleteValueW(key.get(), name);
   ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

// Every value of the key, so that a test can put the machine back as it was.
struct Snapshot {
   // Tells a missing key from a key without values; Restore removes the key in the first case and
   // keeps it in the second.
   bool keyExisted = false;
   // In the order of enumeration, which counts when two snapshots are compared.
   std::vector<std::pair<std::wstring, RawValue>> values;
};

// Steps through the indexes until a call fails, which is also how the enumeration ends after the
// last value. Each value takes two calls, one for the size of its data and one for the data.
Snapshot TakeSnapshot() {
   Snapshot snapshot;
   const WinlogonKey key(KEY_QUERY_VALUE | KEY_WOW64_64KEY);
   snapshot.keyExisted = key.open();
   if (!snapshot.keyExisted) {
      return snapshot;
   }
   for (DWORD index = 0;; ++index) {
      // Room for the longest value name Windows allows, 16383 characters, and its terminator.
      wchar_t name[16384];
      DWORD nameLength = static_cast<DWORD>(std::size(name));
      RawValue value;
      DWORD size = 0;
      if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &value.type, nullptr,
                        &size) != ERROR_SUCCESS) {
         break;
      }
      value.data.resize(size);
      // The length is both input and output. After the first call it holds the name's length
      // without terminator, 14 for "AutoAdminLogon", and the second call would find no room for
      // the 15 units it writes. So the full capacity is set again.
      nameLength = static_cast<DWORD>(std::size(name));
      if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &value.type,
                        value.data.data(), &size) != ERROR_SUCCESS) {
         break;
      }
      value.data.resize(size);
      snapshot.values.emplace_back(std::wstring(name, nameLength), value);
   }
   return snapshot;
}

// Deletes the key in the 64-bit view, where the module works.
void DeleteWinlogonKey() {
   // RegDeleteTreeW takes no flag for the registry view, so the view is chosen here, with the
   // parent's handle, and the key is deleted relative to it.
   HKEY parent = nullptr;
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent),
             ERROR_SUCCESS);
   const LSTATUS status = RegDeleteTreeW(parent, L"Winlogon");
   // Closed before the result is checked, because a failed ASSERT returns at once and would leave
   // the handle open.
   RegCloseKey(parent);
   ASSERT_EQ(status, ERROR_SUCCESS);
}

// Without a key in the snapshot, one that the test created is deleted. Otherwise the key is
// opened, or made anew if the test deleted it, before its values are put back.
void Restore(const Snapshot &snapshot) {
   if (!snapshot.keyExisted) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, KEY_WOW64_64KEY, 0);
      return;
   }
   HKEY key = nullptr;
   ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, nullptr, 0,
                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
             ERROR_SUCCESS);
   // Values written since the snapshot go, then the old ones come back.
   const Snapshot now = TakeSnapshot();
   // Works from a finished list of names. Deleting during an enumeration by index would move the
   // later values down and skip some of them.
   for (const auto &entry : now.values) {
      RegDeleteValueW(key, entry.first.c_str());
   }
   for (const auto &entry : snapshot.values) {
      RegSetValueExW(key, entry.first.c_str(), 0, entry.second.type, entry.second.data.data(),
                     static_cast<DWORD>(entry.second.data.size()));
   }
   RegCloseKey(key);
}

// ---- messages, as the peer sends them ----

using Bytes = std::vector<uint8_t>;

// The set argument: one byte the module skips (any value), then the message.
Bytes SetArgument(const std::string &userName, const std::string &password) {
   // The byte belongs to no field of the message, so a module that began to decode at it would
   // read everything one byte off.
   wire::SetRequest request{userName, password};
   request.leadingByte = 'Z';
   return wire::AsBytes(wire::SetArgument(request));
}

Bytes QueryReply(bool enabled, const std::string &userName) {
   return wire::AsBytes(wire::QueryReply(enabled, userName));
}

// ---- the loaded module ----

// One load of the module per test program, as the service loads it once; the
// registration arrays are the host's and go back to GLib at the end.
using loaded_module::LoadedModule;
using loaded_module::Outcome;

class ModuleTest : public ::testing::Test {
 protected:
   // googletest calls this once for each suite. The parameterized fixtures below inherit it, so
   // their suites load the module again after the previous suite has unloaded it.
   static void SetUpTestSuite() {
      if (RunningUnderWine()) {
         LoadedModule::Load();
      }
   }
   static void TearDownTestSuite() { LoadedModule::Unload(); }

   // The skip comes before anything touches the registry. The snapshot is taken before the test
   // body runs, so whatever a test writes to prepare its state is undone too.
   void SetUp() override {
      if (!RunningUnderWine()) {
         GTEST_SKIP() << "changes the machine's Winlogon key: runs under Wine only";
      }
      ASSERT_NE(LoadedModule::registration(), nullptr);
      snapshot_ = TakeSnapshot();
      OstrelTest_Reset();
   }

   void TearDown() override {
      // TearDown runs after a skipped SetUp as well. The snapshot is empty then and says that no
      // key existed, so an unguarded Restore would delete the machine's Winlogon key.
      if (RunningUnderWine()) {
         Restore(snapshot_);
      }
   }

   // As the service dispatches a command; no DynXdr stream outlives it.
   static Outcome Dispatch(const std::string &command, const Bytes &argument = {}) {
      Outcome outcome = loaded_module::Dispatch(command, argument);
      EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u) << "a DynXdr stream was left alive";
      return outcome;
   }

 private:
   Snapshot snapshot_;
};

// Leaves the terminator out, so a reply whose length counted one would not compare equal.
Bytes Text(const char *text) {
   return Bytes(text, text + std::strlen(text));
}

// ---- registration ----

TEST_F(ModuleTest, RegistersTheFourCommandsAndTheCapabilitiesSignal) {
   const PluginRegistration *registration = LoadedModule::registration();
   EXPECT_STREQ(registration->name, "autoLogon");
   EXPECT_EQ(registration->reserved[0], nullptr);
   EXPECT_EQ(registration->reserved[1], nullptr);
   // One call each for the commands, the signals and the array of registrations that holds both.
   EXPECT_EQ(LoadedModule::wrapCalls(), 3u);

   GArray *entries = registration->registrations;
   ASSERT_EQ(entries->len, 2u);
   EXPECT_EQ(At<RegistrationEntry>(entries, 0).kind, 1u);
   EXPECT_EQ(At<RegistrationEntry>(entries, 1).kind, 2u);

   GArray *commands = At<RegistrationEntry>(entries, 0).array;
   // The order is checked along with the names: entry i must be the i-th name here.
   const char *const names[] = {"ghi.guest.autologon.requirements", "ghi.guest.autologon.set",
                                "ghi.guest.autologon.query", "ghi.guest.autologon.clear"};
   ASSERT_EQ(commands->len, 4u);
   for (guint i = 0; i < 4; ++i) {
      const RpcCommandEntry &entry = At<RpcCommandEntry>(commands, i);
      EXPECT_STREQ(entry.name, names[i]);
      EXPECT_NE(entry.handler, nullptr);
      for (void *field : entry.reserved) {
         EXPECT_EQ(field, nullptr);
      }
   }

   GArray *signals = At<RegistrationEntry>(entries, 1).array;
   ASSERT_EQ(signals->len, 1u);
   EXPECT_STREQ(At<SignalEntry>(signals, 0).name, "kvr_capabilities");
   EXPECT_NE(At<SignalEntry>(signals, 0).callback, nullptr);
   EXPECT_EQ(At<SignalEntry>(signals, 0).clientData, nullptr);
}

// The element sizes the module gave Ostrel_WrapArray are the host's record
// sizes: on x86 exactly 24, 12 and 8 (and 16 for a capability, below).
TEST_F(ModuleTest, WrapsEachArrayWithTheHostsElementSize) {
   GArray *entries = LoadedModule::registration()->registrations;
   GArray *commands = At<RegistrationEntry>(entries, 0).array;
   GArray *signals = At<RegistrationEntry>(entries, 1).array;
   EXPECT_EQ(g_array_get_element_size(commands), sizeof(RpcCommandEntry));
   EXPECT_EQ(g_array_get_element_size(signals), sizeof(SignalEntry));
   EXPECT_EQ(g_array_get_element_size(entries), sizeof(RegistrationEntry));
#ifndef _WIN64
   // Plain numbers besides the sizeof checks, so that a change made to the module's records and
   // the test's alike still fails.
   EXPECT_EQ(g_array_get_element_size(commands), 24u);
   EXPECT_EQ(g_array_get_element_size(signals), 12u);
   EXPECT_EQ(g_array_get_element_size(entries), 8u);
#endif
}

TEST_F(ModuleTest, CapabilitiesSignalReportsOneCapabilityFromTheFlag) {
   GArray *signals =
       host_registration::ArrayOfKind(LoadedModule::registration(), host_registration::kSignalKind);
   ASSERT_NE(signals, nullptr);
   const auto callback = As<CapabilitiesCallback>(At<SignalEntry>(signals, 0).callback);
   // 7 shows that the flag is reduced to yes or no: the entry's value must be 1 and not 7.
   for (const Bool flag : {0, 1, 7}) {
      SCOPED_TRACE("flag " + std::to_string(flag));
      GArray *capabilities = callback(nullptr, nullptr, flag, nullptr);
      ASSERT_NE(capabilities, nullptr);
      EXPECT_EQ(g_array_get_element_size(capabilities), sizeof(CapabilityEntry));
#ifndef _WIN64
      EXPECT_EQ(g_array_get_element_size(capabilities), 16u);
#endif
      ASSERT_EQ(capabilities->len, 1u);
      const CapabilityEntry &entry = At<CapabilityEntry>(capabilities, 0);
      EXPECT_EQ(entry.kind, 2u);
      EXPECT_EQ(entry.name, nullptr);
      EXPECT_EQ(entry.index, 25u);
      EXPECT_EQ(entry.value, flag != 0 ? 1u : 0u);
      // Each call returns an array that the caller owns. TRUE frees the elements along with it.
      g_array_free(capabilities, TRUE);
   }
}

// ---- commands ----

TEST_F(ModuleTest, RequirementsAnswersTheFixedTwelveBytes) {
   const Outcome outcome = Dispatch("ghi.guest.autologon.requirements");
   EXPECT_EQ(outcome.result, TRUE);
   EXPECT_EQ(outcome.reply, wire::AsBytes(wire::RequirementsReply(true)));
   EXPECT_EQ(outcome.freeReply, TRUE);
   EXPECT_EQ(outcome.debugLines, (std::vector<std::string>{"AutologonGetRequirements: Enter.\n",
                                                           "AutologonGetRequirements: Exit.\n"}));
}

const char kUser[] = "autologon-wine-user";
// A text of its own kind, so that finding it in a debug line can only mean the password was
// printed.
const char kPassword[] = "wine-password-never-shown";

// Wine's LSA private data answers every store with 0xC0000034: the registry
// is fully configured, then the password store fails as it would on a
// Windows machine whose LSA refused it.
TEST_F(ModuleTest, SetWritesTheWinlogonValuesInThe64BitViewThenReportsTheRefusedPassword) {
   // Two values that a set has to remove: a logon count and a password in plain text.
   WriteValue(L"AutoLogonCount", {REG_DWORD, {3, 0, 0, 0}});
   WriteValue(L"DefaultPassword", StringValue(L"plain text"));
   // A 32-bit copy of the key of its own, so that a write through the 32-bit
   // view would show as a changed value there rather than depend on whether
   // the prefix has that copy yet.
   const RawValue sentinel = StringValue(L"32-bit view sentinel");
   HKEY view32 = nullptr;
   ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, nullptr, 0,
                             KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &view32, nullptr),
             ERROR_SUCCESS);
   const LSTATUS written =
       RegSetValueExW(view32, L"DefaultUserName", 0, sentinel.type, sentinel.data.data(),
                      static_cast<DWORD>(sentinel.data.size()));
   RegCloseKey(view32);
   ASSERT_EQ(written, ERROR_SUCCESS);
   // If both views were one key, the value just written to the 32-bit view would be read back
   // here, and the check at the end of the test would prove nothing.
   ASSERT_NE(ReadValue(L"DefaultUserName"), std::optional<RawValue>(sentinel))
       << "the two views are one key here: nothing below could tell them apart";

   // The name is sent as "WINEDOM\autologon-wine-user" and is to be split at the backslash into
   // domain and user.
   const Outcome outcome = Dispatch("ghi.guest.autologon.set",
                                    SetArgument(std::string("WINEDOM\\") + kUser, kPassword));

   EXPECT_EQ(outcome.result, FALSE);
   EXPECT_EQ(outcome.reply, Text("Failed to set autologon password."));
   EXPECT_EQ(outcome.freeReply, FALSE);
   EXPECT_EQ(outcome.debugLines,
             (std::vector<std::string>{
                 "AutologonSet: Enter.\n",
                 "AutologonUpdateDefaultPassword: Failed to store password data.\n",
                 "AutologonUpdateDefaultPassword: LsaStorePrivateData error 0xc0000034.\n",
                 "AutologonSet: Failed to set autologon password.\n"}));
   EXPECT_EQ(outcome.logLines, std::vector<std::string>{});

   // These values stay although the command failed: the registry is written before the password is
   // stored, and nothing is rolled back.
   EXPECT_EQ(ReadValue(L"AutoAdminLogon"), StringValue(L"1"));
   EXPECT_EQ(ReadValue(L"DefaultDomainName"), StringValue(L"WINEDOM"));
   EXPECT_EQ(ReadValue(L"DefaultUserName"), StringValue(L"autologon-wine-user"));
   // The removals, too, have happened before the password store refused.
   EXPECT_EQ(ReadValue(L"AutoLogonCount"), std::nullopt);
   EXPECT_EQ(ReadValue(L"DefaultPassword"), std::nullopt);
   // Nothing went to the 32-bit view, which Winlogon never reads.
   EXPECT_EQ(ReadValue(L"DefaultUserName", KEY_WOW64_32KEY), std::optional<RawValue>(sentinel));

   for (const auto &line : outcome.debugLines) {
      EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
   }
}

TEST_F(ModuleTest, SetSplitsUserAtDomainAndDeletesValuesThatAreAbsent) {
   DeleteValue(L"AutoLogonCount");
   DeleteValue(L"DefaultPassword");

   // The other form of the name: what follows the '@' becomes the domain and what precedes it the
   // user.
   const Outcome outcome = Dispatch("ghi.guest.autologon.set",
                                    SetArgument(std::string(kUser) + "@wine.example", kPassword));

   // Deleting a value that is not there is no failure: the command still
   // reaches the password store.
   EXPECT_EQ(outcome.reply, Text("Failed to set autologon password."));
   EXPECT_EQ(ReadValue(L"DefaultDomainName"), StringValue(L"wine.example"));
   EXPECT_EQ(ReadValue(L"DefaultUserName"), StringValue(L"autologon-wine-user"));
   EXPECT_EQ(ReadValue(L"AutoAdminLogon"), StringValue(L"1"));
}

// A request whose texts are not what the peer meant is refused before the
// key is touched: the previous configuration stays whole.
struct RefusedInput {
   std::string name;
   std::string userName;
   std::string password;
   // The module writes the same text as a debug line, behind "AutologonSet: " and with a newline,
   // so one field serves both checks.
   std::string reply;
};

class SetRefusalTest : public ModuleTest, public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(SetRefusalTest, ChangesNothing) {
   // Each of these would be changed by an accepted request: the first would become "1", the user
   // name would be replaced and the count deleted. A request refused halfway would therefore show.
   WriteValue(L"AutoAdminLogon", StringValue(L"0"));
   WriteValue(L"DefaultUserName", StringValue(L"previous-user"));
   WriteValue(L"AutoLogonCount", {REG_DWORD, {3, 0, 0, 0}});
   const Snapshot before = TakeSnapshot();

   const Outcome outcome =
       Dispatch("ghi.guest.autologon.set", SetArgument(GetParam().userName, GetParam().password));

   EXPECT_EQ(outcome.result, FALSE);
   EXPECT_EQ(outcome.reply, Text(GetParam().reply.c_str()));
   EXPECT_EQ(outcome.debugLines,
             (std::vector<std::string>{"AutologonSet: Enter.\n",
                                       "AutologonSet: " + GetParam().reply + "\n"}));
   EXPECT_EQ(outcome.logLines, std::vector<std::string>{});
   const Snapshot after = TakeSnapshot();
   EXPECT_EQ(after.values, before.values);
}

// The byte 0xc3 opens a two-byte UTF-8 sequence, and nothing follows it. The lengths 13 and 14 are
// given because a string built from the bare literal would end at its zero byte and lose the bad
// part.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SetRefusalTest,
    ::testing::Values(RefusedInput{"PasswordNotUtf8", std::string("WINEDOM\\") + kUser,
                                   std::string(kPassword) + "\xc3",
                                   "Failed to convert password to UTF16."},
                      RefusedInput{"ZeroByteInPassword", std::string("WINEDOM\\") + kUser,
                                   std::string("wine\0password", 13),
                                   "Failed to convert password to UTF16."},
                      RefusedInput{"ZeroByteInUserName", std::string("WINEDOM\\user\0x", 14),
                                   kPassword, "Failed to convert username to UTF16."}),
    table_row::Name());

// The set before it fails at the password store, yet the query reports autologon as enabled: its
// answer comes from the registry values. The reply carries the user name without the domain.
TEST_F(ModuleTest, QueryReportsWhatSetWrote) {
   Dispatch("ghi.guest.autologon.set", SetArgument(std::string("WINEDOM\\") + kUser, kPassword));

   const Outcome outcome = Dispatch("ghi.guest.autologon.query");
   EXPECT_EQ(outcome.result, TRUE);
   EXPECT_EQ(outcome.reply, QueryReply(true, kUser));
   EXPECT_EQ(outcome.freeReply, TRUE);
   EXPECT_EQ(outcome.debugLines,
             (std::vector<std::string>{"AutologonQuery: Enter.\n", "AutologonQuery: Exit.\n"}));
}

struct QueryState {
   std::string name;
   // Called in the test body, after SetUp has taken the snapshot, so that even a deleted key is
   // put back.
   std::function<void()> prepare;
   bool enabled;
   std::string userName;
};

class QueryStateTest : public ModuleTest, public ::testing::WithParamInterface<QueryState> {};

TEST_P(QueryStateTest, AnswersFromTheStateFound) {
   GetParam().prepare();
   const Outcome outcome = Dispatch("ghi.guest.autologon.query");
   // The query succeeds in each of these states. Missing values or a missing key are an answer,
   // disabled and without a name, and not an error.
   EXPECT_EQ(outcome.result, TRUE);
   EXPECT_EQ(outcome.reply, QueryReply(GetParam().enabled, GetParam().userName));
}

INSTANTIATE_TEST_SUITE_P(
    States, QueryStateTest,
    ::testing::Values(QueryState{"EnabledWithUser",
                                 [] {
                                    WriteValue(L"AutoAdminLogon", StringValue(L"1"));
                                    WriteValue(L"DefaultUserName", StringValue(L"someone"));
                                 },
                                 true, "someone"},
                      QueryState{"Disabled",
                                 [] {
                                    WriteValue(L"AutoAdminLogon", StringValue(L"0"));
                                    WriteValue(L"DefaultUserName", StringValue(L"someone"));
                                 },
                                 false, "someone"},
                      // Only the text "1" turns it on; the number 1 does not.
                      QueryState{"DwordAutoAdminLogonIsOff",
                                 [] {
                                    WriteValue(L"AutoAdminLogon", {REG_DWORD, {1, 0, 0, 0}});
                                    WriteValue(L"DefaultUserName", StringValue(L"someone"));
                                 },
                                 false, "someone"},
                      QueryState{"ValuesWithoutTerminator",
                                 [] {
                                    WriteUnterminated(L"AutoAdminLogon", L"1");
                                    // U+00FC is one UTF-16 unit here and must come back as the two
                                    // UTF-8 bytes C3 BC.
                                    WriteUnterminated(L"DefaultUserName", L"J\u00FCrgen");
                                 },
                                 true, "J\xC3\xBCrgen"},
                      QueryState{"NoValues",
                                 [] {
                                    DeleteValue(L"AutoAdminLogon");
                                    DeleteValue(L"DefaultUserName");
                                 },
                                 false, ""},
                      QueryState{"KeyMissing", [] { DeleteWinlogonKey(); }, false, ""}),
    table_row::Name());

TEST_F(ModuleTest, ClearTurnsAutologonOffRemovesAPlainTextPasswordAndSucceedsWithNothingStored) {
   // Its result is not looked at. It fails at the password store but leaves AutoAdminLogon at "1",
   // which gives the clear something to turn off, and no stored password.
   Dispatch("ghi.guest.autologon.set", SetArgument(std::string("WINEDOM\\") + kUser, kPassword));
   // Written by another tool after the set, in the view Winlogon reads.
   WriteValue(L"DefaultPassword", StringValue(L"plain text"));

   const Outcome outcome = Dispatch("ghi.guest.autologon.clear");
   EXPECT_EQ(outcome.result, TRUE);
   // Success is told by the result alone; there is no reply and so nothing for the host to free.
   EXPECT_EQ(outcome.reply, Bytes{});
   EXPECT_EQ(outcome.freeReply, FALSE);
   EXPECT_EQ(outcome.debugLines,
             (std::vector<std::string>{"AutologonClear: Enter.\n", "AutologonClear: Exit.\n"}));
   EXPECT_EQ(outcome.logLines, std::vector<std::string>{});
   // The value is set to "0", not deleted.
   EXPECT_EQ(ReadValue(L"AutoAdminLogon"), StringValue(L"0"));
   EXPECT_EQ(ReadValue(L"DefaultPassword"), std::nullopt);
   // The user name stays.
   EXPECT_EQ(ReadValue(L"DefaultUserName"), StringValue(L"autologon-wine-user"));
   EXPECT_EQ(Dispatch("ghi.guest.autologon.query").reply, QueryReply(false, kUser));
}

}  // namespace
