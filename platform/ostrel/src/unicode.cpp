// The portable converter between UTF-8 and UTF-16, on the library's own
// coding of single characters.
#include <cstdlib>

#include "unicode_backend.h"
#include "utf_codec.h"

namespace ostrel::text {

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

}  // namespace ostrel::text
