// The set handler fed arbitrary argument bytes, on a freshly installed
// stand-in machine for every input. The handler skips the argument's first
// byte; the harness reads that byte too, to choose one stand-in failure to
// inject and whether stale values wait to be deleted, so the failure paths
// meet the same hostile messages as the success path. After every input the
// reply must be the empty success reply or one of the handler's failure
// texts, a request refused for its input (it does not decode, or a text does
// not convert) must have changed nothing, and no registry key or LSA policy
// may be left open. Leaks are the sanitizer's to find.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "ostrel_test_hooks.h"
#include "win32_standin_hooks.h"
#include "winstore/winlogon_constants.h"

namespace {

using win32_standin::Function;

[[noreturn]] void Violation(const char *what) {
   std::fprintf(stderr, "set_command_fuzzer: %s\n", what);
   std::abort();
}

constexpr long kAccessDenied = ERROR_ACCESS_DENIED;
constexpr long kStatusAccessDenied = STATUS_ACCESS_DENIED;

// The registry and LSA failure points of the handler, in the order it meets
// them.
const win32_standin::Fault kPlatformFaults[] = {
    {Function::RegOpenKeyExW, 1, std::nullopt, kAccessDenied},
    {Function::RegSetValueExW, 1, std::nullopt, kAccessDenied},
    {Function::RegSetValueExW, 2, std::nullopt, kAccessDenied},
    {Function::RegSetValueExW, 3, std::nullopt, kAccessDenied},
    {Function::RegDeleteValueW, 1, std::nullopt, kAccessDenied},
    {Function::RegDeleteValueW, 2, std::nullopt, kAccessDenied},
    {Function::LsaOpenPolicy, 1, std::nullopt, kStatusAccessDenied},
    {Function::LsaStorePrivateData, 1, std::nullopt, kStatusAccessDenied},
};
constexpr unsigned kPlatformFaultCount = sizeof kPlatformFaults / sizeof kPlatformFaults[0];

// The low bits of the skipped byte choose the failure: 0 none, 1 and 2 the
// UTF-16 conversion of the user name and of the password, 3 on the entries
// of the table above, anything past it none. The high bit seeds the values
// the handler must delete.
void PrepareMachine(uint8_t selector) {
   OstrelTest_Reset();
   win32_standin::ResetToFreshInstall();
   if ((selector & 0x80) != 0) {
      const HKEY root = HKEY_LOCAL_MACHINE;
      const win32_standin::WideText &winlogon = win32_standin::WinlogonPath();
      win32_standin::SeedDword(root, winlogon, winlogon::kAutoLogonCount, 3);
      win32_standin::SeedString(root, winlogon, winlogon::kDefaultPassword, u"plain text");
   }
   const unsigned choice = selector & 0x7fu;
   if (choice == 1 || choice == 2) {
      OstrelTest_FailNthCall(OSTREL_FAULT_TO_UTF16, choice);
   } else if (choice >= 3 && choice - 3 < kPlatformFaultCount) {
      win32_standin::InjectFault(kPlatformFaults[choice - 3]);
   }
}

bool IsSetFailureText(const std::string &text) {
   static const char *const kTexts[] = {
       "Failed to decode XDR data.",        "Failed to convert username to UTF16.",
       "Failed to open registry key.",      "Failed to set registry value.",
       "Failed to delete registry value.",  "Failed to convert password to UTF16.",
       "Failed to set autologon password.",
   };
   for (const char *known : kTexts) {
      if (text == known) {
         return true;
      }
   }
   return false;
}

void CheckSuccess(const RpcCommandData &data) {
   if (OstrelTest_RetValCount() != 0) {
      Violation("success came with a failure reply");
   }
   if (data.reply == nullptr || data.replyLength != 0 || data.freeReply != FALSE) {
      Violation("success reply is not the empty text the host must not free");
   }
   const HKEY root = HKEY_LOCAL_MACHINE;
   const win32_standin::WideText &winlogon = win32_standin::WinlogonPath();
   if (win32_standin::ReadString(root, winlogon, winlogon::kAutoAdminLogon) != u"1") {
      Violation("success left AutoAdminLogon other than \"1\"");
   }
   if (win32_standin::ReadValue(root, winlogon, winlogon::kDefaultPassword) ||
       win32_standin::ReadValue(root, winlogon, winlogon::kAutoLogonCount)) {
      Violation("success left DefaultPassword or AutoLogonCount in the registry");
   }
   if (!win32_standin::SecretLength(winlogon::kLsaDefaultPasswordKey)) {
      Violation("success stored no LSA private data");
   }
}

// Every Winlogon value as (name, type, bytes), and whether a secret is stored.
struct MachineSnapshot {
   std::vector<std::pair<win32_standin::WideText, win32_standin::RawValue>> values;
   bool secretStored = false;
};

MachineSnapshot TakeSnapshot() {
   MachineSnapshot snapshot;
   const HKEY root = HKEY_LOCAL_MACHINE;
   const win32_standin::WideText &winlogon = win32_standin::WinlogonPath();
   for (const win32_standin::WideText &name : win32_standin::ValueNames(root, winlogon)) {
      if (std::optional<win32_standin::RawValue> value =
              win32_standin::ReadValue(root, winlogon, name)) {
         snapshot.values.emplace_back(name, std::move(*value));
      }
   }
   snapshot.secretStored =
       win32_standin::SecretLength(winlogon::kLsaDefaultPasswordKey).has_value();
   return snapshot;
}

bool Same(const MachineSnapshot &a, const MachineSnapshot &b) {
   if (a.secretStored != b.secretStored || a.values.size() != b.values.size()) {
      return false;
   }
   for (std::size_t i = 0; i < a.values.size(); ++i) {
      if (a.values[i].first != b.values[i].first ||
          a.values[i].second.type != b.values[i].second.type ||
          a.values[i].second.data != b.values[i].second.data) {
         return false;
      }
   }
   return true;
}

// The machine before the handler runs. PrepareMachine makes one of two
// (with the stale values or without), the same each time, so each is read
// once, the first time it is made: reading the whole key before every input
// took half of the run.
const MachineSnapshot &SnapshotBefore(uint8_t selector) {
   static std::optional<MachineSnapshot> made[2];
   std::optional<MachineSnapshot> &snapshot = made[(selector & 0x80) != 0 ? 1 : 0];
   if (!snapshot) {
      snapshot = TakeSnapshot();
   }
   return *snapshot;
}

// Refusals of the request itself, which come before anything is changed.
bool IsInputRefusal(const std::string &text) {
   return text == "Failed to decode XDR data." || text == "Failed to convert username to UTF16." ||
          text == "Failed to convert password to UTF16.";
}

void CheckFailure(const RpcCommandData &data, const MachineSnapshot &before) {
   if (OstrelTest_RetValCount() != 1) {
      Violation("failure without exactly one failure reply");
   }
   if (OstrelTest_RetValFlag(0) != FALSE || !IsSetFailureText(OstrelTest_RetValText(0))) {
      Violation("failure reply is not one of the set command's texts with FALSE");
   }
   // The host's RpcChannel_SetRetVals points the reply at its text.
   if (data.reply == nullptr || data.freeReply != FALSE ||
       std::string(data.reply, data.replyLength) != OstrelTest_RetValText(0)) {
      Violation("the record's reply is not the failure text the host was given");
   }
   if (IsInputRefusal(OstrelTest_RetValText(0)) && !Same(before, TakeSnapshot())) {
      Violation("a request refused for its input changed the machine");
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
   if (size > UINT32_MAX) {
      return -1;
   }
   const uint8_t selector = size == 0 ? 0 : bytes[0];
   PrepareMachine(selector);
   const MachineSnapshot &before = SnapshotBefore(selector);

   // libFuzzer hands over a heap block of exactly `size` bytes, so a read
   // past the argument is the sanitizer's to catch.
   RpcCommandData data = {};
   data.argument = reinterpret_cast<const char *>(bytes);
   data.argumentLength = static_cast<uint32_t>(size);

   const Bool result = AutologonSet(&data);

   if (result == TRUE) {
      CheckSuccess(data);
   } else if (result == FALSE) {
      CheckFailure(data, before);
   } else {
      Violation("handler returned neither TRUE nor FALSE");
   }
   if (win32_standin::OpenKeyHandleCount() != 0) {
      Violation("a registry key was left open");
   }
   if (win32_standin::OpenPolicyHandleCount() != 0) {
      Violation("an LSA policy handle was left open");
   }
   return 0;
}
