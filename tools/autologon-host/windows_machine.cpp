// The Windows build works on the machine it runs on: the Winlogon key in the
// 64-bit registry view (the one Winlogon reads, also from a 32-bit host) and
// the machine's LSA private data. There is no state file to load or save.
#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

#include <cstdio>
#include <utility>

#include "machine.h"
#include "secret_buffer.h"
#include "text_convert.h"

namespace cli {
namespace {

const wchar_t kWinlogonSubkey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// STATUS_OBJECT_NAME_NOT_FOUND: no private data under that name.
const NTSTATUS kNothingStored = static_cast<NTSTATUS>(0xC0000034L);
const NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
constexpr char kNeedsAdministrator[] = " (reading it needs an administrator)";

std::string Status(const char *call, NTSTATUS status) {
   char text[80];
   std::snprintf(text, sizeof text, "%s failed with status 0x%08lX", call,
                 static_cast<unsigned long>(status));
   return text;
}

SecretStatus DefaultPasswordStatus() {
   SecretStatus result;
   LSA_OBJECT_ATTRIBUTES attributes = {};
   LSA_HANDLE policy = nullptr;
   NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, &policy);
   if (status != 0) {
      result.detail = Status("LsaOpenPolicy", status) + kNeedsAdministrator;
      return result;
   }
   wchar_t keyName[] = L"DefaultPassword";
   LSA_UNICODE_STRING key;
   key.Buffer = keyName;
   key.Length = static_cast<USHORT>(sizeof keyName - sizeof(wchar_t));
   key.MaximumLength = static_cast<USHORT>(sizeof keyName);
   PLSA_UNICODE_STRING data = nullptr;
   status = LsaRetrievePrivateData(policy, &key, &data);
   if (status == 0) {
      result.state = SecretStatus::State::kStored;
      if (data != nullptr) {
         result.length = data->Length / sizeof(wchar_t);
         // Only the length is kept; the content goes before the memory does.
         WipeMemory(data->Buffer, data->Length);
         LsaFreeMemory(data);
      }
   } else if (status == kNothingStored) {
      result.state = SecretStatus::State::kNotStored;
   } else {
      result.detail = Status("LsaRetrievePrivateData", status) +
                      (status == kAccessDenied ? kNeedsAdministrator : "");
   }
   LsaClose(policy);
   return result;
}

// Every value of the Winlogon key in one registry view. The data buffers
// may hold a plain-text password: what is not handed on is wiped.
RegistryKeyView ReadWinlogonKey(REGSAM view) {
   RegistryKeyView result;
   HKEY key = nullptr;
   LONG status =
       RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonSubkey, 0, KEY_QUERY_VALUE | view, &key);
   if (status == ERROR_FILE_NOT_FOUND) {
      return result;
   }
   result.exists = true;
   if (status != ERROR_SUCCESS) {
      result.error = "RegOpenKeyExW: " + Win32ErrorText(static_cast<unsigned long>(status));
      return result;
   }
   DWORD maxName = 0;
   DWORD maxData = 0;
   status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &maxName, &maxData, nullptr, nullptr);
   for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
      std::wstring name(maxName + 1, L'\0');
      ByteString data(maxData);
      DWORD nameLength = maxName + 1;
      DWORD dataSize = maxData;
      DWORD type = 0;
      status = RegEnumValueW(key, index, &name[0], &nameLength, nullptr, &type,
                             data.empty() ? nullptr : data.data(), &dataSize);
      if (status == ERROR_SUCCESS) {
         name.resize(nameLength);
         data.resize(dataSize);
         result.values.push_back(RegistryValueView{WideToUtf8(name), type, std::move(data)});
         continue;
      }
      if (!data.empty()) {
         WipeMemory(data.data(), data.size());
      }
      if (status == ERROR_MORE_DATA) {
         // The key grew since it was measured: measure again.
         status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &maxName, &maxData, nullptr, nullptr);
         --index;
      }
   }
   if (status != ERROR_NO_MORE_ITEMS && status != ERROR_SUCCESS) {
      result.error = "RegEnumValueW: " + Win32ErrorText(static_cast<unsigned long>(status));
   }
   RegCloseKey(key);
   return result;
}

// Whether Windows is 64-bit, so that the registry has a 32-bit view apart.
bool Is64BitWindows() {
#ifdef _WIN64
   return true;
#else
   BOOL wow64 = FALSE;
   return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

class WindowsMachine : public Machine {
 public:
   std::string Description() const override { return "this machine's registry and LSA"; }
   std::string SecretNote() const override { return "its content is not shown"; }
   bool Open(std::string &) override { return true; }
   bool OpenToRead(std::string &) override { return true; }
   bool Commit(std::string &) override { return true; }
   std::string AfterSetNote(const std::string &) const override { return std::string(); }

   WinlogonView Winlogon() const override {
      WinlogonView view;
      view.defaultPassword = DefaultPasswordStatus();
      RegistryKeyView key = ReadWinlogonKey(KEY_WOW64_64KEY);
      view.keyExists = key.exists;
      view.keyError = std::move(key.error);
      view.values = std::move(key.values);
      return view;
   }

   // On 32-bit Windows KEY_WOW64_32KEY is ignored and would open the one
   // Winlogon key again.
   std::optional<RegistryKeyView> Winlogon32BitView() const override {
      if (!Is64BitWindows()) {
         return std::nullopt;
      }
      return ReadWinlogonKey(KEY_WOW64_32KEY);
   }
};

}  // namespace

std::unique_ptr<Machine> MakeMachine(const std::optional<std::string> &stateFile, bool create,
                                     std::string &error) {
   if (stateFile || create) {
      error = std::string(stateFile ? "--state" : "--create") +
              " is for the state file of the simulated machine, which only the Linux build "
              "has; on Windows the host works on this machine's registry. Leave it out.";
      return nullptr;
   }
   return std::make_unique<WindowsMachine>();
}

}  // namespace cli
