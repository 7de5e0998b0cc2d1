// autoLogon.dll on the machine's own registry and LSA, the one place where
// the password's way into the LSA private data can be proven: loaded as the
// service loads it, the module sets automatic logon for a throwaway account,
// the private data "DefaultPassword" is read back with LsaRetrievePrivateData
// and compared, query reports the account, and clear removes the secret.
//
// It changes the machine, so before its first change it takes the five
// Winlogon values the module touches and the secret found, and an owner puts
// them back when it ends, a step failing or not. It needs an administrator
// and an LSA that stores private data; without either it says it skipped and
// exits with kSkipped, which ctest reports as skipped (under Wine, whose
// private data is a stub). docs/windows-build.md says how to run it by hand.
#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_record.h"
#include "host_registration.h"
#include "loaded_module.h"
#include "module_beside_program.h"
#include "names/lsa_names.h"
#include "names/winlogon_names.h"
#include "ostrel_test_hooks.h"
#include "utf16le_bytes.h"
#include "wipe/secure_wipe.h"
#include "wire/wire_messages.h"

namespace {

// The exit status ctest reads as "skipped" (SKIP_RETURN_CODE in
// tests/windows/CMakeLists.txt).
constexpr int kSkipped = 77;

constexpr NTSTATUS kStatusSuccess = 0;
const NTSTATUS kNothingStored = static_cast<NTSTATUS>(AUTOLOGON_LSA_STATUS_NOTHING_STORED);

const wchar_t kWinlogonKey[] = L"" AUTOLOGON_WINLOGON_KEY;
const wchar_t kAutoAdminLogon[] = L"" AUTOLOGON_AUTO_ADMIN_LOGON;
const wchar_t kAutoLogonCount[] = L"" AUTOLOGON_AUTO_LOGON_COUNT;
const wchar_t kDefaultUserName[] = L"" AUTOLOGON_DEFAULT_USER_NAME;
const wchar_t kDefaultDomainName[] = L"" AUTOLOGON_DEFAULT_DOMAIN_NAME;
const wchar_t kDefaultPassword[] = L"" AUTOLOGON_DEFAULT_PASSWORD;
// What set and clear may change in the key; everything else stays as found.
const wchar_t *const kTouchedValues[] = {kAutoAdminLogon, kAutoLogonCount, kDefaultUserName,
                                         kDefaultDomainName, kDefaultPassword};

// The throwaway account: no such account exists, so even a machine left
// configured by a crash logs nobody on.
const char kDomain[] = "AUTOLOGON-TEST";
const char kUser[] = "autologon-lsa-test-nobody";
// A plain-text password value as an older tool left it: set and clear delete it.
const wchar_t kStalePlainText[] = L"stale plain text left by another tool";

#ifdef _WIN64
const char kArchitecture[] = "x64";
#else
const char kArchitecture[] = "x86";
#endif

bool RunningUnderWine() {
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// An administrator's token that is not filtered by UAC: only such a token
// holds the Administrators group for an access check.
bool RunningAsAdministrator() {
   SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
   PSID administrators = nullptr;
   if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                 DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
      return false;
   }
   BOOL member = FALSE;
   const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
   FreeSid(administrators);
   return checked && member;
}

std::string Utf8(const std::wstring &text) {
   if (text.empty()) {
      return {};
   }
   const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
   std::string out(static_cast<std::size_t>(size), '\0');
   WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                       nullptr, nullptr);
   return out;
}

// ---- bytes that may be a password ----

// One owner of bytes that may hold a password (the throwaway one, the secret
// found, a plain-text value found): wiped before they go, never copied.
class WipedBytes {
 public:
   WipedBytes() = default;
   explicit WipedBytes(std::size_t size) : bytes_(size) {}
   WipedBytes(const void *data, std::size_t size) : bytes_(size) {
      if (size != 0) {
         std::memcpy(bytes_.data(), data, size);
      }
   }
   ~WipedBytes() { Wipe(); }
   WipedBytes(WipedBytes &&other) noexcept : bytes_(std::move(other.bytes_)) {}
   WipedBytes &operator=(WipedBytes &&other) noexcept {
      if (this != &other) {
         Wipe();
         bytes_ = std::move(other.bytes_);
      }
      return *this;
   }
   WipedBytes(const WipedBytes &) = delete;
   WipedBytes &operator=(const WipedBytes &) = delete;

   BYTE *data() { return bytes_.data(); }
   const BYTE *data() const { return bytes_.data(); }
   std::size_t size() const { return bytes_.size(); }
   // Keeps the first `size` bytes; the rest are wiped first. A smaller size
   // never moves the buffer.
   void Truncate(std::size_t size) {
      if (size < bytes_.size()) {
         SecureWipe(bytes_.data() + size, bytes_.size() - size);
         bytes_.resize(size);
      }
   }
   bool operator==(const WipedBytes &other) const { return bytes_ == other.bytes_; }
   bool operator!=(const WipedBytes &other) const { return !(*this == other); }

 private:
   void Wipe() noexcept {
      if (!bytes_.empty()) {
         SecureWipe(bytes_.data(), bytes_.size());
      }
   }

   std::vector<BYTE> bytes_;
};

// A sink of a fixed capacity for the wire builders: the password is written
// once into bytes that are wiped, never into a buffer that grows and leaves
// copies behind.
class FixedSink {
 public:
   explicit FixedSink(WipedBytes &out) : out_(out) {}
   bool Append(const void *data, std::size_t count) {
      if (count > out_.size() - used_) {
         return false;
      }
      if (count != 0) {
         std::memcpy(out_.data() + used_, data, count);
      }
      used_ += count;
      return true;
   }
   std::size_t used() const { return used_; }

 private:
   WipedBytes &out_;
   std::size_t used_ = 0;
};

// A password of this run's own: random letters and digits, then a tail of
// two- to four-byte UTF-8 sequences (one outside the BMP, a surrogate pair in
// UTF-16), so that the conversion on the way into LSA is held too.
class ThrowawayPassword {
 public:
   ThrowawayPassword() : utf8_(kRandom + sizeof kTailUtf8 - 1), utf16_(UnitCount() * 2) {
      BYTE random[kRandom] = {};
      generated_ = RtlGenRandom(random, sizeof random) != FALSE;
      static const char kAlphabet[] =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
      for (std::size_t i = 0; i < kRandom; ++i) {
         const char letter = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
         utf8_.data()[i] = static_cast<BYTE>(letter);
         PutUnit(i, static_cast<char16_t>(letter));
      }
      SecureWipe(random, sizeof random);
      std::memcpy(utf8_.data() + kRandom, kTailUtf8, sizeof kTailUtf8 - 1);
      for (std::size_t i = 0; i < std::size(kTailUtf16); ++i) {
         PutUnit(kRandom + i, kTailUtf16[i]);
      }
   }

   bool generated() const { return generated_; }
   std::string_view utf8() const {
      return {reinterpret_cast<const char *>(utf8_.data()), utf8_.size()};
   }
   // Its UTF-16 form as LSA holds it: little-endian code units, no terminator.
   const WipedBytes &utf16() const { return utf16_; }

 private:
   static constexpr std::size_t kRandom = 24;
   static constexpr char kTailUtf8[] = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";  // é € 𝄞
   static constexpr char16_t kTailUtf16[] = {0x00E9, 0x20AC, 0xD834, 0xDD1E};
   static constexpr std::size_t UnitCount() { return kRandom + std::size(kTailUtf16); }

   void PutUnit(std::size_t index, char16_t unit) {
      utf16_.data()[2 * index] = static_cast<BYTE>(unit & 0xFF);
      utf16_.data()[2 * index + 1] = static_cast<BYTE>(unit >> 8);
   }

   WipedBytes utf8_;
   WipedBytes utf16_;
   bool generated_ = false;
};

// ---- the Winlogon key, in the 64-bit view that Winlogon reads ----

class WinlogonKey {
 public:
   WinlogonKey() {
      status_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key_);
   }
   ~WinlogonKey() {
      if (status_ == ERROR_SUCCESS) {
         RegCloseKey(key_);
      }
   }
   WinlogonKey(const WinlogonKey &) = delete;
   WinlogonKey &operator=(const WinlogonKey &) = delete;

   LSTATUS status() const { return status_; }
   HKEY get() const { return key_; }

 private:
   HKEY key_ = nullptr;
   LSTATUS status_ = ERROR_INVALID_HANDLE;
};

struct RegistryValue {
   bool present = false;
   DWORD type = REG_NONE;
   WipedBytes data;
};

// The value as it is, or absent (ERROR_SUCCESS both); another status when it
// cannot be read.
LSTATUS ReadValue(HKEY key, const wchar_t *name, RegistryValue &value) {
   for (;;) {
      DWORD size = 0;
      DWORD type = REG_NONE;
      LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
      if (status == ERROR_FILE_NOT_FOUND) {
         value = RegistryValue{};
         return ERROR_SUCCESS;
      }
      if (status != ERROR_SUCCESS) {
         return status;
      }
      WipedBytes data(size);
      status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
      if (status == ERROR_MORE_DATA) {
         continue;  // it grew in between
      }
      if (status != ERROR_SUCCESS) {
         return status;
      }
      data.Truncate(size);
      value.present = true;
      value.type = type;
      value.data = std::move(data);
      return ERROR_SUCCESS;
   }
}

LSTATUS WriteValue(HKEY key, const wchar_t *name, const RegistryValue &value) {
   if (!value.present) {
      const LSTATUS status = RegDeleteValueW(key, name);
      return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
   }
   return RegSetValueExW(key, name, 0, value.type, value.data.data(),
                         static_cast<DWORD>(value.data.size()));
}

RegistryValue StringValue(const std::wstring &text) {
   const auto bytes = utf16le::Bytes(text, utf16le::Terminator::kOne);
   return {true, REG_SZ, WipedBytes(bytes.data(), bytes.size())};
}

RegistryValue StringValue(const std::string &ascii) {
   return StringValue(std::wstring(ascii.begin(), ascii.end()));
}

// Every value of the key but those set and clear change, by name.
struct OtherValues {
   LSTATUS status = ERROR_SUCCESS;
   std::vector<std::pair<std::wstring, RegistryValue>> values;
};

bool Touched(const std::wstring &name) {
   for (const wchar_t *touched : kTouchedValues) {
      if (CompareStringOrdinal(name.c_str(), -1, touched, -1, TRUE) == CSTR_EQUAL) {
         return true;
      }
   }
   return false;
}

OtherValues ReadOtherValues(HKEY key) {
   OtherValues other;
   std::vector<wchar_t> name(16384);
   for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(name.size());
      const LSTATUS status =
          RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) {
         return other;
      }
      if (status != ERROR_SUCCESS) {
         other.status = status;
         return other;
      }
      std::wstring valueName(name.data(), length);
      if (Touched(valueName)) {
         continue;
      }
      RegistryValue value;
      other.status = ReadValue(key, valueName.c_str(), value);
      if (other.status != ERROR_SUCCESS) {
         return other;
      }
      other.values.emplace_back(std::move(valueName), std::move(value));
   }
}

// ---- the LSA private data "DefaultPassword" ----

wchar_t gSecretName[] = L"" AUTOLOGON_LSA_DEFAULT_PASSWORD;
// A name of this test's own, for telling a stub from a store that works.
wchar_t gProbeName[] = L"autoLogon-test-probe";

LSA_UNICODE_STRING Counted(wchar_t *text, std::size_t bytes) {
   LSA_UNICODE_STRING counted;
   std::memset(&counted, 0, sizeof counted);
   counted.Length = static_cast<USHORT>(bytes);
   counted.MaximumLength = static_cast<USHORT>(bytes);
   counted.Buffer = text;
   return counted;
}

template <std::size_t N>
LSA_UNICODE_STRING CountedName(wchar_t (&name)[N]) {
   return Counted(name, (N - 1) * sizeof(wchar_t));
}

class LsaPolicy {
 public:
   LsaPolicy() {
      LSA_OBJECT_ATTRIBUTES attributes;
      std::memset(&attributes, 0, sizeof attributes);
      status_ = LsaOpenPolicy(nullptr, &attributes,
                              POLICY_GET_PRIVATE_INFORMATION | POLICY_CREATE_SECRET, &policy_);
   }
   ~LsaPolicy() {
      if (status_ == kStatusSuccess) {
         LsaClose(policy_);
      }
   }
   LsaPolicy(const LsaPolicy &) = delete;
   LsaPolicy &operator=(const LsaPolicy &) = delete;

   NTSTATUS status() const { return status_; }
   LSA_HANDLE get() const { return policy_; }

 private:
   LSA_HANDLE policy_ = nullptr;
   NTSTATUS status_ = kNothingStored;
};

struct Secret {
   bool stored = false;
   WipedBytes data;
};

// What LsaRetrievePrivateData hands out: wiped, then given back to LSA.
class RetrievedData {
 public:
   RetrievedData() = default;
   ~RetrievedData() {
      if (data_ != nullptr) {
         if (data_->Buffer != nullptr) {
            SecureWipe(data_->Buffer, data_->Length);
         }
         LsaFreeMemory(data_);
      }
   }
   RetrievedData(const RetrievedData &) = delete;
   RetrievedData &operator=(const RetrievedData &) = delete;

   PLSA_UNICODE_STRING *put() { return &data_; }
   const LSA_UNICODE_STRING *get() const { return data_; }

 private:
   PLSA_UNICODE_STRING data_ = nullptr;
};

// The secret under `name` as it is, or none (kStatusSuccess both); another
// status when it cannot be read.
template <std::size_t N>
NTSTATUS ReadSecret(LSA_HANDLE policy, wchar_t (&name)[N], Secret &secret) {
   LSA_UNICODE_STRING key = CountedName(name);
   RetrievedData retrieved;
   const NTSTATUS status = LsaRetrievePrivateData(policy, &key, retrieved.put());
   if (status == kNothingStored) {
      secret = Secret{};
      return kStatusSuccess;
   }
   if (status != kStatusSuccess) {
      return status;
   }
   const LSA_UNICODE_STRING *data = retrieved.get();
   secret.stored = true;
   secret.data = data != nullptr && data->Buffer != nullptr ? WipedBytes(data->Buffer, data->Length)
                                                            : WipedBytes();
   return kStatusSuccess;
}

// Stores `secret` under `name`, or deletes what is there when it holds none.
template <std::size_t N>
NTSTATUS WriteSecret(LSA_HANDLE policy, wchar_t (&name)[N], Secret &secret) {
   LSA_UNICODE_STRING key = CountedName(name);
   if (!secret.stored) {
      const NTSTATUS status = LsaStorePrivateData(policy, &key, nullptr);
      return status == kNothingStored ? kStatusSuccess : status;
   }
   // An empty secret is stored as an empty string, never as a null one,
   // which would delete it.
   wchar_t empty[1] = {0};
   LSA_UNICODE_STRING data =
       secret.data.size() != 0
           ? Counted(reinterpret_cast<wchar_t *>(secret.data.data()), secret.data.size())
           : Counted(empty, 0);
   return LsaStorePrivateData(policy, &key, &data);
}

std::string Hex(unsigned long value) {
   char text[16];
   std::snprintf(text, sizeof text, "0x%lx", value);
   return text;
}

std::string StatusText(NTSTATUS status) {
   return Hex(static_cast<unsigned long>(static_cast<ULONG>(status)));
}

// ---- what was there before, and its owner that puts it back ----

struct MachineState {
   RegistryValue values[std::size(kTouchedValues)];
   Secret secret;
};

// The state the test changes, or why it cannot be read (nothing changed yet).
std::optional<MachineState> TakeState(std::string &why) {
   MachineState state;
   const WinlogonKey key;
   if (key.status() != ERROR_SUCCESS) {
      why = "cannot open the Winlogon key: error " + std::to_string(key.status());
      return std::nullopt;
   }
   for (std::size_t i = 0; i < std::size(kTouchedValues); ++i) {
      const LSTATUS status = ReadValue(key.get(), kTouchedValues[i], state.values[i]);
      if (status != ERROR_SUCCESS) {
         why = "cannot read " + Utf8(kTouchedValues[i]) + ": error " + std::to_string(status);
         return std::nullopt;
      }
   }
   const LsaPolicy policy;
   if (policy.status() != kStatusSuccess) {
      why = "LsaOpenPolicy fails with " + StatusText(policy.status());
      return std::nullopt;
   }
   const NTSTATUS status = ReadSecret(policy.get(), gSecretName, state.secret);
   if (status != kStatusSuccess) {
      why = "LsaRetrievePrivateData fails with " + StatusText(status);
      return std::nullopt;
   }
   return state;
}

// Whether a value is there and its type: never what it holds, nor its size,
// since DefaultPassword may hold a password in plain text.
std::string Describe(const RegistryValue &value) {
   return value.present ? "present, type " + std::to_string(value.type) : "absent";
}

// Owns the state found before the first change, and puts it back: when
// Restore is called, or else when it goes, on every way out of the run, and
// when the process crashes (GoogleTest built by MinGW catches no structured
// exception, so a fault in the module would end the process). What it
// cannot put back it names, so that a person can. One at a time.
class MachineRestorer {
 public:
   explicit MachineRestorer(MachineState found) : found_(std::move(found)) {
      active_ = this;
      previousFilter_ = SetUnhandledExceptionFilter(RestoreOnCrash);
   }
   ~MachineRestorer() {
      (void)Restore();
      SetUnhandledExceptionFilter(previousFilter_);
      active_ = nullptr;
   }
   MachineRestorer(const MachineRestorer &) = delete;
   MachineRestorer &operator=(const MachineRestorer &) = delete;

   // True when the values and the secret read back as they were found. Put
   // back once: a later call answers what the first found.
   bool Restore() {
      if (done_) {
         return restored_;
      }
      done_ = true;
      restored_ = PutBack();
      std::fflush(stdout);
      return restored_;
   }

 private:
   static LONG WINAPI RestoreOnCrash(EXCEPTION_POINTERS *exception) {
      if (active_ != nullptr) {
         std::printf(
             "FAILED: the test process crashed (exception 0x%lx); putting the machine back\n",
             static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
         (void)active_->Restore();
         if (active_->previousFilter_ != nullptr) {
            return active_->previousFilter_(exception);
         }
      }
      return EXCEPTION_CONTINUE_SEARCH;
   }

   bool PutBack() {
      bool whole = true;
      const WinlogonKey key;
      if (key.status() != ERROR_SUCCESS) {
         std::printf("NOT RESTORED: cannot open the Winlogon key (error %ld): set back by hand\n",
                     static_cast<long>(key.status()));
         whole = false;
      } else {
         for (std::size_t i = 0; i < std::size(kTouchedValues); ++i) {
            whole = RestoreValue(key.get(), kTouchedValues[i], found_.values[i]) && whole;
         }
      }
      whole = RestoreSecret() && whole;
      return whole;
   }

 private:
   static bool RestoreValue(HKEY key, const wchar_t *name, const RegistryValue &found) {
      const std::string shown = Utf8(name);
      const LSTATUS written = WriteValue(key, name, found);
      RegistryValue now;
      const LSTATUS read = ReadValue(key, name, now);
      if (written != ERROR_SUCCESS || read != ERROR_SUCCESS || now.present != found.present ||
          (found.present && (now.type != found.type || now.data != found.data))) {
         std::printf("NOT RESTORED: Winlogon value %s (was %s; write error %ld, read error %ld)\n",
                     shown.c_str(), Describe(found).c_str(), static_cast<long>(written),
                     static_cast<long>(read));
         return false;
      }
      std::printf("Restored: Winlogon value %s as found (%s)\n", shown.c_str(),
                  Describe(found).c_str());
      return true;
   }

   bool RestoreSecret() {
      const LsaPolicy policy;
      NTSTATUS written = policy.status();
      NTSTATUS read = policy.status();
      Secret now;
      if (policy.status() == kStatusSuccess) {
         written = WriteSecret(policy.get(), gSecretName, found_.secret);
         read = ReadSecret(policy.get(), gSecretName, now);
      }
      const std::string was = found_.secret.stored ? "stored" : "none stored";
      if (written != kStatusSuccess || read != kStatusSuccess ||
          now.stored != found_.secret.stored || now.data != found_.secret.data) {
         std::printf("NOT RESTORED: LSA private data DefaultPassword (was %s; store %s, read %s)\n",
                     was.c_str(), StatusText(written).c_str(), StatusText(read).c_str());
         return false;
      }
      std::printf("Restored: LSA private data DefaultPassword as found (%s)\n", was.c_str());
      return true;
   }

   static MachineRestorer *active_;
   MachineState found_;
   LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
   bool done_ = false;
   bool restored_ = false;
};

MachineRestorer *MachineRestorer::active_ = nullptr;

// Ctrl+C and Ctrl+Break do not end the process while the machine is changed:
// the run takes well under a second, and an interrupted one would leave the
// throwaway account configured.
BOOL WINAPI HoldInterrupt(DWORD event) {
   return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class InterruptsHeld {
 public:
   InterruptsHeld() { SetConsoleCtrlHandler(HoldInterrupt, TRUE); }
   ~InterruptsHeld() { SetConsoleCtrlHandler(HoldInterrupt, FALSE); }
   InterruptsHeld(const InterruptsHeld &) = delete;
   InterruptsHeld &operator=(const InterruptsHeld &) = delete;
};

// Under Wine: whether its LSA stores private data at all. A probe under a name
// of the test's own; what it stores is deleted at once.
bool LsaPrivateDataIsStub(std::string &why) {
   const LsaPolicy policy;
   if (policy.status() != kStatusSuccess) {
      why = "LsaOpenPolicy fails with " + StatusText(policy.status());
      return false;
   }
   wchar_t probeText[] = L"probe";
   LSA_UNICODE_STRING key = CountedName(gProbeName);
   LSA_UNICODE_STRING data = Counted(probeText, (std::size(probeText) - 1) * sizeof(wchar_t));
   const NTSTATUS status = LsaStorePrivateData(policy.get(), &key, &data);
   if (status == kNothingStored) {
      return true;
   }
   if (status != kStatusSuccess) {
      why = "the probe's LsaStorePrivateData fails with " + StatusText(status);
   }
   (void)LsaStorePrivateData(policy.get(), &key, nullptr);
   return false;
}

// ---- the module, loaded as the service loads it ----

using Bytes = std::vector<uint8_t>;

using loaded_module::Dispatch;
using loaded_module::LoadedModule;
using loaded_module::Outcome;

std::string ReplyText(const Outcome &outcome) {
   return std::string(outcome.reply.begin(), outcome.reply.end());
}

// ---- the tests ----

class LsaRoundTrip : public ::testing::Test {
 protected:
   static void SetUpTestSuite() { LoadedModule::Load(); }
   static void TearDownTestSuite() { LoadedModule::Unload(); }

   void SetUp() override {
      ASSERT_NE(LoadedModule::registration(), nullptr);
      ASSERT_EQ(key_.status(), ERROR_SUCCESS);
      ASSERT_EQ(policy_.status(), kStatusSuccess);
   }

   // The value now, with what it holds shown only for what is no password.
   ::testing::AssertionResult Holds(const wchar_t *name, const RegistryValue &expected) {
      RegistryValue now;
      const LSTATUS status = ReadValue(key_.get(), name, now);
      const std::string shown = Utf8(name);
      if (status != ERROR_SUCCESS) {
         return ::testing::AssertionFailure() << shown << ": read error " << status;
      }
      if (now.present != expected.present ||
          (expected.present && (now.type != expected.type || now.data != expected.data))) {
         auto failure = ::testing::AssertionFailure()
                        << shown << " is " << Describe(now) << ", not " << Describe(expected);
         if (now.present && now.type == REG_SZ && std::wcscmp(name, kDefaultPassword) != 0) {
            std::wstring text(now.data.size() / sizeof(wchar_t), L'\0');
            std::memcpy(&text[0], now.data.data(), text.size() * sizeof(wchar_t));
            failure << ": \"" << Utf8(text) << "\"";
         }
         return failure;
      }
      return ::testing::AssertionSuccess();
   }

   void Put(const wchar_t *name, const RegistryValue &value) {
      ASSERT_EQ(WriteValue(key_.get(), name, value), ERROR_SUCCESS) << Utf8(name);
   }

   Secret StoredSecret() {
      Secret secret;
      EXPECT_EQ(ReadSecret(policy_.get(), gSecretName, secret), kStatusSuccess);
      return secret;
   }

   const WinlogonKey key_;
   const LsaPolicy policy_;
};

// The set argument for the throwaway account and `password`: the leading
// byte the module skips, then the message.
WipedBytes SetArgument(std::string_view password) {
   const std::string account = std::string(kDomain) + "\\" + kUser;
   WipedBytes argument(wire::SetArgumentSize(account.size(), password.size()));
   FixedSink sink(argument);
   const char leading = ' ';
   const bool written = sink.Append(&leading, 1) && wire::AppendSetMessage(sink, account, password);
   EXPECT_TRUE(written && sink.used() == argument.size());
   return argument;
}

void ExpectNoLineHolds(const Outcome &outcome, std::string_view password) {
   for (const auto *lines : {&outcome.debugLines, &outcome.logLines}) {
      for (const std::string &line : *lines) {
         EXPECT_EQ(line.find(password), std::string::npos) << "a line holds the password";
      }
   }
}

TEST_F(LsaRoundTrip, SetStoresThePasswordQueryReportsTheAccountAndClearRemovesIt) {
   const ThrowawayPassword password;
   ASSERT_TRUE(password.generated()) << "RtlGenRandom failed";
   const OtherValues othersBefore = ReadOtherValues(key_.get());
   ASSERT_EQ(othersBefore.status, ERROR_SUCCESS);
   // Values an earlier configuration left, which set removes.
   const BYTE three[] = {3, 0, 0, 0};
   Put(kAutoLogonCount, {true, REG_DWORD, WipedBytes(three, sizeof three)});
   Put(kDefaultPassword, StringValue(kStalePlainText));

   {
      SCOPED_TRACE("set");
      const WipedBytes argument = SetArgument(password.utf8());
      const Outcome set = Dispatch(wire::kSetCommand, argument.data(), argument.size());
      ASSERT_EQ(set.result, TRUE) << "set answered: " << ReplyText(set);
      EXPECT_EQ(set.reply, Bytes{});
      EXPECT_EQ(set.freeReply, FALSE);
      EXPECT_EQ(set.debugLines, std::vector<std::string>{"AutologonSet: Enter.\n"});
      EXPECT_EQ(set.logLines, std::vector<std::string>{});
      ExpectNoLineHolds(set, password.utf8());

      EXPECT_TRUE(Holds(kAutoAdminLogon, StringValue(std::string("1"))));
      EXPECT_TRUE(Holds(kDefaultDomainName, StringValue(std::string(kDomain))));
      EXPECT_TRUE(Holds(kDefaultUserName, StringValue(std::string(kUser))));
      EXPECT_TRUE(Holds(kAutoLogonCount, RegistryValue{}));
      EXPECT_TRUE(Holds(kDefaultPassword, RegistryValue{}));

      // The password is the LSA private data, exactly its UTF-16 code units.
      const Secret stored = StoredSecret();
      ASSERT_TRUE(stored.stored) << "no private data DefaultPassword after set";
      EXPECT_EQ(stored.data.size(), password.utf16().size()) << "bytes of the private data";
      EXPECT_TRUE(stored.data == password.utf16())
          << "the private data read back is not the password set";
   }
   {
      SCOPED_TRACE("query after set");
      const Outcome query = Dispatch(wire::kQueryCommand);
      EXPECT_EQ(query.result, TRUE);
      const auto decoded = wire::DecodeQueryReply(query.reply);
      ASSERT_TRUE(decoded.has_value()) << "not a query reply";
      EXPECT_TRUE(decoded->enabled);
      EXPECT_EQ(decoded->userName, kUser);
   }
   {
      SCOPED_TRACE("clear");
      Put(kDefaultPassword, StringValue(kStalePlainText));
      const Outcome clear = Dispatch(wire::kClearCommand);
      ASSERT_EQ(clear.result, TRUE) << "clear answered: " << ReplyText(clear);
      EXPECT_EQ(clear.reply, Bytes{});
      EXPECT_EQ(clear.debugLines,
                (std::vector<std::string>{"AutologonClear: Enter.\n", "AutologonClear: Exit.\n"}));
      EXPECT_EQ(clear.logLines, std::vector<std::string>{});

      EXPECT_TRUE(Holds(kAutoAdminLogon, StringValue(std::string("0"))));
      EXPECT_TRUE(Holds(kDefaultPassword, RegistryValue{}));
      // Windows keeps the names for its logon screen.
      EXPECT_TRUE(Holds(kDefaultUserName, StringValue(std::string(kUser))));
      EXPECT_TRUE(Holds(kDefaultDomainName, StringValue(std::string(kDomain))));
      EXPECT_FALSE(StoredSecret().stored) << "the private data DefaultPassword is still there";
   }
   {
      SCOPED_TRACE("query after clear");
      const auto decoded = wire::DecodeQueryReply(Dispatch(wire::kQueryCommand).reply);
      ASSERT_TRUE(decoded.has_value()) << "not a query reply";
      EXPECT_FALSE(decoded->enabled);
      EXPECT_EQ(decoded->userName, kUser);
   }

   // Nothing else of the key changed.
   const OtherValues othersAfter = ReadOtherValues(key_.get());
   ASSERT_EQ(othersAfter.status, ERROR_SUCCESS);
   ASSERT_EQ(othersAfter.values.size(), othersBefore.values.size()) << "values of the key";
   for (std::size_t i = 0; i < othersBefore.values.size(); ++i) {
      const auto &before = othersBefore.values[i];
      const auto &after = othersAfter.values[i];
      EXPECT_TRUE(after.first == before.first && after.second.type == before.second.type &&
                  after.second.data == before.second.data)
          << Utf8(before.first) << " changed";
   }
}

TEST_F(LsaRoundTrip, ClearSucceedsWithNoPasswordStored) {
   Secret none;
   ASSERT_EQ(WriteSecret(policy_.get(), gSecretName, none), kStatusSuccess);

   const Outcome clear = Dispatch(wire::kClearCommand);
   EXPECT_EQ(clear.result, TRUE) << "clear answered: " << ReplyText(clear);
   EXPECT_EQ(clear.debugLines,
             (std::vector<std::string>{"AutologonClear: Enter.\n", "AutologonClear: Exit.\n"}));
   EXPECT_TRUE(Holds(kAutoAdminLogon, StringValue(std::string("0"))));
   EXPECT_FALSE(StoredSecret().stored);
}

// The machine is checked and its state taken before anything changes; the
// tests run; the state goes back. Exit status 0 when the tests pass and the
// state is back, kSkipped when the machine cannot run them, 1 otherwise.
int Run() {
   std::printf("autoLogon LSA round trip, %s: %s\n", kArchitecture,
               Utf8(ModuleBesideProgram()).c_str());
   if (!RunningAsAdministrator()) {
      std::printf(
          "SKIPPED: changing Winlogon and the LSA private data needs an administrator: "
          "run it from an elevated prompt\n");
      return kSkipped;
   }
   if (RunningUnderWine()) {
      std::string why;
      if (LsaPrivateDataIsStub(why)) {
         std::printf(
             "SKIPPED: Wine's LSA private data is a stub (LsaStorePrivateData answers "
             "0xc0000034): it runs on Windows\n");
         return kSkipped;
      }
      if (!why.empty()) {
         std::printf("FAILED: %s\n", why.c_str());
         return 1;
      }
   }

   const InterruptsHeld interrupts;
   std::string why;
   std::optional<MachineState> found = TakeState(why);
   if (!found) {
      std::printf("FAILED before any change: %s\n", why.c_str());
      return 1;
   }
   std::printf("Found: LSA private data DefaultPassword %s; Winlogon values:",
               found->secret.stored ? "stored" : "none stored");
   for (std::size_t i = 0; i < std::size(kTouchedValues); ++i) {
      std::printf(" %s (%s)", Utf8(kTouchedValues[i]).c_str(), Describe(found->values[i]).c_str());
   }
   std::printf("\nThey are put back when the tests end, as found.\n");
   std::fflush(stdout);

   MachineRestorer restorer(std::move(*found));
   const int failed = RUN_ALL_TESTS();
   const bool restored = restorer.Restore();
   if (!restored) {
      std::printf("FAILED: the machine is not as it was found (NOT RESTORED above)\n");
   }
   return failed == 0 && restored ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
   ::testing::InitGoogleTest(&argc, argv);
   // An exception out of the run unwinds through the restorer before the
   // process ends (GoogleTest catches those of the tests themselves).
   try {
      return Run();
   } catch (const std::exception &error) {
      std::printf("FAILED: %s\n", error.what());
   } catch (...) {
      std::printf("FAILED: an exception of no known type\n");
   }
   return 1;
}
