// The host's text conversions between UTF-8 and UTF-16. They are strict: a
// text that is not well-formed converts to null rather than to a guess, so
// that nothing mangled reaches the registry or the peer. Results come from
// malloc, so the C runtime's free releases them.
#include <cstdlib>
#include <cstring>

#include "ostrel.h"
#include "recorder.h"
#include "unicode_backend.h"

namespace {

using ostrel::text::Utf16Unit;

// A NUL-terminated copy of length UTF-8 bytes, or null when they are not
// well-formed.
char *CopyUtf8(const char *text, std::size_t length) {
   if (!ostrel::text::IsUtf8(text, length)) {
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

std::size_t Utf16Length(const Utf16Unit *text) {
   std::size_t count = 0;
   while (text[count] != 0) {
      ++count;
   }
   return count;
}

}  // namespace

extern "C" {

// lengthInBytes -1 means "up to the terminator"; otherwise it is the exact
// size of the text, which for UTF-16 must be whole units. UTF-16 text is
// native-endian and aligned for its unit type.
OSTREL_API char *Unicode_AllocWithLength(const void *text, ptrdiff_t lengthInBytes, int encoding) {
   if (ostrel::CountCall(OSTREL_FAULT_TO_UTF8) || text == nullptr || lengthInBytes < -1) {
      return nullptr;
   }
   const auto length = static_cast<std::size_t>(lengthInBytes);
   switch (encoding) {
      case STRING_ENCODING_UTF16: {
         const auto *units = static_cast<const Utf16Unit *>(text);
         if (lengthInBytes == -1) {
            return ostrel::text::Utf16ToUtf8(units, Utf16Length(units));
         }
         if (length % sizeof(Utf16Unit) != 0) {
            return nullptr;
         }
         return ostrel::text::Utf16ToUtf8(units, length / sizeof(Utf16Unit));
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
         return ostrel::text::Utf8ToUtf16(text, std::strlen(text));
      case STRING_ENCODING_UTF8:
         return CopyUtf8(text, std::strlen(text));
      default:
         return nullptr;
   }
}

}  // extern "C"
