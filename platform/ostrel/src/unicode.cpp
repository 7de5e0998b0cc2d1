// The host's text conversions between UTF-8 and UTF-16, on every platform
// through the one codec (utf_codec). They are strict: a text that is not
// well-formed converts to null rather than to a guess, so that nothing
// mangled reaches the registry or the peer. UTF-16 text is char16_t here; on
// Windows the caller's wchar_t units are the same 16-bit units. Results come
// from malloc, so the C runtime's free releases them.
#include <cstdlib>
#include <cstring>

#include "ostrel.h"
#include "recorder.h"
#include "utf_codec.h"

namespace {

using utf::kInvalid;

// UTF-8 bytes of count UTF-16 units, or null when they are not well-formed.
char *Utf16ToUtf8(const char16_t *units, std::size_t count) {
   const char16_t *const end = units + count;
   std::size_t bytes = 0;
   for (const char16_t *p = units; p != end;) {
      const char32_t cp = utf::DecodeUtf16(p, end);
      if (cp == kInvalid) {
         return nullptr;
      }
      bytes += utf::Utf8Length(cp);
   }
   char *result = static_cast<char *>(std::malloc(bytes + 1));
   if (result == nullptr) {
      return nullptr;
   }
   char *out = result;
   for (const char16_t *p = units; p != end;) {
      out = utf::EncodeUtf8(utf::DecodeUtf16(p, end), out);
   }
   *out = '\0';
   return result;
}

// Zero-terminated UTF-16 units of length UTF-8 bytes, or null when they are
// not well-formed.
char16_t *Utf8ToUtf16(const char *utf8, std::size_t length) {
   const auto *const text = reinterpret_cast<const unsigned char *>(utf8);
   const unsigned char *const end = text + length;
   std::size_t units = 0;
   for (const unsigned char *p = text; p != end;) {
      const char32_t cp = utf::DecodeUtf8(p, end);
      if (cp == kInvalid) {
         return nullptr;
      }
      units += utf::Utf16Length(cp);
   }
   auto *result = static_cast<char16_t *>(std::malloc((units + 1) * sizeof(char16_t)));
   if (result == nullptr) {
      return nullptr;
   }
   char16_t *out = result;
   for (const unsigned char *p = text; p != end;) {
      out = utf::EncodeUtf16(utf::DecodeUtf8(p, end), out);
   }
   *out = 0;
   return result;
}

bool IsUtf8(const char *text, std::size_t length) {
   const auto *const begin = reinterpret_cast<const unsigned char *>(text);
   const unsigned char *const end = begin + length;
   for (const unsigned char *p = begin; p != end;) {
      if (utf::DecodeUtf8(p, end) == kInvalid) {
         return false;
      }
   }
   return true;
}

// A NUL-terminated copy of length UTF-8 bytes, or null when they are not
// well-formed.
char *CopyUtf8(const char *text, std::size_t length) {
   if (!IsUtf8(text, length)) {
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

std::size_t Utf16Length(const char16_t *text) {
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
         const auto *units = static_cast<const char16_t *>(text);
         if (lengthInBytes == -1) {
            return Utf16ToUtf8(units, Utf16Length(units));
         }
         if (length % sizeof(char16_t) != 0) {
            return nullptr;
         }
         return Utf16ToUtf8(units, length / sizeof(char16_t));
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
