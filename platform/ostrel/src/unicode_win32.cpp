// The converter between UTF-8 and UTF-16 on Windows: the system's own
// converters in their strict modes (MB_ERR_INVALID_CHARS,
// WC_ERR_INVALID_CHARS).
#include <windows.h>

#include <climits>
#include <cstdlib>

#include "unicode_backend.h"

namespace ostrel::text {

// UTF-8 bytes of count UTF-16 units, or null when they are not well-formed.
char *Utf16ToUtf8(const wchar_t *units, std::size_t count) {
   if (count > static_cast<std::size_t>(INT_MAX)) {
      return nullptr;
   }
   const int unitCount = static_cast<int>(count);
   int bytes = 0;
   if (unitCount != 0) {
      bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, unitCount, nullptr, 0,
                                  nullptr, nullptr);
      if (bytes <= 0) {
         return nullptr;
      }
   }
   char *result = static_cast<char *>(std::malloc(static_cast<std::size_t>(bytes) + 1));
   if (result == nullptr) {
      return nullptr;
   }
   if (bytes != 0 && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, unitCount, result,
                                         bytes, nullptr, nullptr) != bytes) {
      std::free(result);
      return nullptr;
   }
   result[bytes] = '\0';
   return result;
}

namespace {

// Code units of length UTF-8 bytes (writing them to out when it is given),
// or -1 when the bytes are not well-formed.
int Utf8Units(const char *text, std::size_t length, wchar_t *out, int room) {
   if (length == 0) {
      return 0;
   }
   if (length > static_cast<std::size_t>(INT_MAX)) {
      return -1;
   }
   const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                         static_cast<int>(length), out, room);
   return units > 0 ? units : -1;
}

}  // namespace

// Zero-terminated UTF-16 units of length UTF-8 bytes, or null when they are
// not well-formed.
wchar_t *Utf8ToUtf16(const char *text, std::size_t length) {
   const int units = Utf8Units(text, length, nullptr, 0);
   if (units < 0) {
      return nullptr;
   }
   auto *result =
       static_cast<wchar_t *>(std::malloc((static_cast<std::size_t>(units) + 1) * sizeof(wchar_t)));
   if (result == nullptr) {
      return nullptr;
   }
   if (units != 0 && Utf8Units(text, length, result, units) != units) {
      std::free(result);
      return nullptr;
   }
   result[units] = L'\0';
   return result;
}

bool IsUtf8(const char *text, std::size_t length) {
   return Utf8Units(text, length, nullptr, 0) >= 0;
}

}  // namespace ostrel::text
