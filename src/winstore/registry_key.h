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
   [[nodiscard]] LONG Open(HKEY parent, WideStringRef path, REGSAM access);

   // A REG_SZ value's text up to its first zero code unit. On failure `out`
   // is left as it was: the registry's code, ERROR_INVALID_DATA for another
   // type, ERROR_NOT_ENOUGH_MEMORY when the read buffer cannot be had (all
   // three logged), kTextNotKept, without a line, when the text read cannot
   // be kept in `out`.
   [[nodiscard]] LONG GetString(WideStringRef name, WideString &out);

   // ERROR_OUTOFMEMORY with bit 29 set, which Windows leaves to
   // applications: no registry call returns it, so a caller tells running
   // out of memory here apart from any code of the registry's own.
   static constexpr LONG kTextNotKept = ERROR_OUTOFMEMORY | (1L << 29);

   // Writes `text` with one terminating zero as REG_SZ.
   [[nodiscard]] LONG SetString(WideStringRef name, WideStringRef text);

   // ERROR_FILE_NOT_FOUND when there is no such value, passed on like any
   // other code (and logged: the caller decides whether it matters).
   [[nodiscard]] LONG DeleteValue(WideStringRef name);

   HKEY handle() const noexcept { return handle_; }

 private:
   void Close() noexcept;

   HKEY handle_ = nullptr;
};

// True when a DeleteValue result leaves the value gone: deleted now, or there
// was none (ERROR_FILE_NOT_FOUND). Whoever removes a value wants it absent.
[[nodiscard]] constexpr bool ValueIsGone(LONG deleteResult) noexcept {
   return deleteResult == ERROR_SUCCESS || deleteResult == ERROR_FILE_NOT_FOUND;
}

#endif
