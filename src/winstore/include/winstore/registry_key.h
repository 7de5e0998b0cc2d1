// RegistryKey owns one open registry key and offers the string-value
// operations the commands need. Every operation gives the Windows error code
// of what it did (GetString besides says whether memory ran out) and writes
// its own failure line through the host's Log.
#ifndef AUTOLOGON_WINSTORE_REGISTRY_KEY_H
#define AUTOLOGON_WINSTORE_REGISTRY_KEY_H

#include <windows.h>

#include "winstore/operation_result.h"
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

   // A REG_SZ value's text up to its first zero code unit: kDone with `out`
   // set. kFailed, after its Log line, with the Windows code in `*code` when
   // one is asked for: the registry's, ERROR_INVALID_DATA for another type,
   // or ERROR_NOT_ENOUGH_MEMORY when the read buffer cannot be had (else
   // `*code` is ERROR_SUCCESS). kOutOfMemory, without a line (the caller
   // answers for it), when the text read cannot be kept in `out`. On failure
   // `out` is left as it was.
   [[nodiscard]] OperationResult GetString(WideStringRef name, WideString &out,
                                           LONG *code = nullptr);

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
