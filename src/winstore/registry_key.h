// RegistryKey owns one open registry key and offers the string-value
// operations the commands need. Every operation returns the Windows error
// code of what it did and writes its own failure line through the host's Log.
#ifndef AUTOLOGON_WINSTORE_REGISTRY_KEY_H
#define AUTOLOGON_WINSTORE_REGISTRY_KEY_H

#include <windows.h>

#include "winstore/wide_string.h"

class RegistryKey {
 public:
   RegistryKey() noexcept = default;
   ~RegistryKey();
   RegistryKey(const RegistryKey &) = delete;
   RegistryKey &operator=(const RegistryKey &) = delete;

   // Closes the key first if it is open, so a failed reopening leaves it
   // unopened.
   LONG Open(HKEY parent, WideStringRef path, REGSAM access);

   // A REG_SZ value's text up to its first zero code unit. On failure `out`
   // is left as it was: the registry's code, 13 for another type, 8 when the
   // read buffer cannot be had.
   LONG GetString(WideStringRef name, WideString &out);

   // Writes `text` with one terminating zero as REG_SZ.
   LONG SetString(WideStringRef name, WideStringRef text);

   // 2 (ERROR_FILE_NOT_FOUND) when there is no such value, passed on like any
   // other code.
   LONG DeleteValue(WideStringRef name);

   HKEY handle() const noexcept { return handle_; }

 private:
   void Close() noexcept;

   HKEY handle_ = nullptr;
};

#endif
