// How the Windows test binary prepares the scratch key of the shared registry
// cases: through the real registry API of the machine it runs on (Wine's
// registry here). Handles cannot be counted from outside, so that check is
// left to the native side.
#include <windows.h>

#include <vector>

#include "registry_behaviour_cases.h"

namespace registry_cases {
namespace {

void Remove(const WCHAR *root) {
   RegDeleteTreeW(HKEY_CURRENT_USER, root);
}

void Prepare(const WCHAR *root, const std::vector<ScratchKey> &keys) {
   Remove(root);
   for (const ScratchKey &key : keys) {
      const WString path = key.path.empty() ? WString(root) : WString(root) + L"\\" + key.path;
      HKEY handle = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &handle, nullptr) != ERROR_SUCCESS) {
         continue;  // the case finds the key missing and fails there
      }
      for (const ScratchValue &value : key.values) {
         // A non-zero byte pair after the data: Windows would count a zero
         // code unit that followed as the string's terminator.
         std::vector<BYTE> data = value.data;
         data.push_back(0x58);
         data.push_back(0x58);
         RegSetValueExW(handle, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                        data.data(), static_cast<DWORD>(value.data.size()));
      }
      RegCloseKey(handle);
   }
}

}  // namespace

const ScratchSetup kScratchSetup = {Prepare, Remove, nullptr};

}  // namespace registry_cases
