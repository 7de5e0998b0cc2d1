// Registry behaviour that the Linux stand-in must share with Windows, as test
// cases written against <windows.h> alone. They use only RegOpenKeyExW,
// RegQueryValueExW, RegSetValueExW, RegDeleteValueW and RegCloseKey on a
// scratch key below HKEY_CURRENT_USER, so the same cases run natively against
// the stand-in and in a Windows test binary against a real registry. Each
// binary that links them defines kScratchSetup: how its side prepares and
// removes the scratch key.
#ifndef AUTOLOGON_TESTS_REGISTRY_BEHAVIOUR_CASES_H
#define AUTOLOGON_TESTS_REGISTRY_BEHAVIOUR_CASES_H

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

namespace registry_cases {

using WString = std::basic_string<WCHAR>;

struct ScratchValue {
   WString name;  // empty: the key's default value
   DWORD type;
   std::vector<BYTE> data;  // stored exactly, byte for byte
};

struct ScratchKey {
   WString path;  // relative to the scratch key; empty: the scratch key itself
   std::vector<ScratchValue> values;
};

struct ScratchSetup {
   // Replaces whatever is at HKEY_CURRENT_USER\<root> by these keys (parents
   // first) holding exactly these values. A side that writes them through
   // RegSetValueExW must keep a non-zero code unit right after each string's
   // data: Windows counts a terminator that the byte count leaves out but that
   // follows in memory, and the cases store strings without one on purpose.
   void (*prepare)(const WCHAR *root, const std::vector<ScratchKey> &keys);
   // Removes HKEY_CURRENT_USER\<root> with everything below it.
   void (*remove)(const WCHAR *root);
   // Registry handles open in the process, or null where the side cannot
   // count them; when given, every case proves it leaves none open.
   std::size_t (*openHandleCount)();
};

extern const ScratchSetup kScratchSetup;

}  // namespace registry_cases

#endif
