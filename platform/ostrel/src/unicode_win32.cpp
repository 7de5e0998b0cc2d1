// The host's text conversions between UTF-8 and UTF-16 on Windows, through
// the system's own converters in their strict modes (MB_ERR_INVALID_CHARS,
// WC_ERR_INVALID_CHARS): text that is not well-formed converts to null
// rather than to a guess. Results come from malloc, so the C runtime's free
// releases them.
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ostrel.h"
#include "recorder.h"

namespace {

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

// A NUL-terminated copy of length UTF-8 bytes, or null when they are not
// well-formed.
char *CopyUtf8(const char *text, std::size_t length) {
   if (Utf8Units(text, length, nullptr, 0) < 0) {
      return nullptr;
   }
   char *result = static_cast<char *>(std::malloc(length + 1));
   if (result == nullptr) {
      return nullptr;
   }
   std::memcpy(result, text, length);
   result[length] = '\0';
   return result;
}

}  // namespace

extern "C" {

// lengthInBytes -1 means "up to the terminator"; otherwise it is the exact
// size of the text, which for UTF-16 must be whole units.
OSTREL_API char *Unicode_AllocWithLength(const void *text, ptrdiff_t lengthInBytes, int encoding) {
   if (ostrel::CountCall(OSTREL_FAULT_TO_UTF8) || text == nullptr || lengthInBytes < -1) {
      return nullptr;
   }
   const auto length = static_cast<std::size_t>(lengthInBytes);
   switch (encoding) {
      case STRING_ENCODING_UTF16: {
         const auto *units = static_cast<const wchar_t *>(text);
         if (lengthInBytes == -1) {
            return Utf16ToUtf8(units, std::wcslen(units));
         }
         if (length % sizeof(wchar_t) != 0) {
            return nullptr;
         }
         return Utf16ToUtf8(units, length / sizeof(wchar_t));
      }
      case STRING_ENCODING_UTF8: {
         const auto *bytes = static_cast<const char *>(text);
         return CopyUtf8(bytes, lengthInBytes == -1 ? std::strlen(bytes) : length);
      }
      default:
         return nullptr;
   }
}

OSTREL_API void *Unicode_GetAllocBytes(const char *text, int encoding) {
   if (ostrel::CountCall(OSTREL_FAULT_TO_UTF16) || text == nullptr) {
      return nullptr;
   }
   switch (encoding) {
      case STRING_ENCODING_UTF16:
         return Utf8ToUtf16(text, std::strlen(text));
      case STRING_ENCODING_UTF8:
         return CopyUtf8(text, std::strlen(text));
      default:
         return nullptr;
   }
}

}  // extern "C"
