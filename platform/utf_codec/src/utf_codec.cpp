// Strict UTF-8 / UTF-16 coding of single code points (Unicode 15, chapter 3,
// "well-formed" sequences only), and the replacing UTF-16 to UTF-8 built on it.
#include "utf_codec.h"

namespace utf {

namespace {

// The top two bits 10 mark a continuation byte, which covers 0x80 to 0xBF.
bool IsContinuation(unsigned char byte) {
   return (byte & 0xC0u) == 0x80u;
}

}  // namespace

char32_t DecodeUtf8(const unsigned char *&p, const unsigned char *end) {
   const unsigned char lead = *p;
   if (lead < 0x80u) {
      ++p;
      return lead;
   }
   std::size_t length;
   char32_t cp;
   // Smallest code point that needs this length. Without it C0 80 would pass as a two-byte form of
   // zero.
   char32_t minimum;
   if ((lead & 0xE0u) == 0xC0u) {
      length = 2;
      cp = lead & 0x1Fu;
      minimum = 0x80;
   } else if ((lead & 0xF0u) == 0xE0u) {
      length = 3;
      cp = lead & 0x0Fu;
      minimum = 0x800;
   } else if ((lead & 0xF8u) == 0xF0u) {
      length = 4;
      cp = lead & 0x07u;
      minimum = 0x10000;
   } else {
      // A continuation byte without a lead, or a lead byte no valid
      // sequence starts with (F8..FF).
      ++p;
      return kInvalid;
   }
   // Checked before the loop so that p[i] never reads past end. E2 82 at the end of a text is two
   // bytes of three: E2 is refused, and the next call refuses 82.
   if (static_cast<std::size_t>(end - p) < length) {
      ++p;
      return kInvalid;
   }
   for (std::size_t i = 1; i < length; ++i) {
      if (!IsContinuation(p[i])) {
         ++p;
         return kInvalid;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3Fu);
   }
   // The lead masks still admit values out of range: F4 90 80 80 gives 0x110000, and ED A0 80
   // gives the surrogate 0xD800.
   if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++p;
      return kInvalid;
   }
   p += length;
   return cp;
}

char32_t DecodeUtf16(const char16_t *&p, const char16_t *end) {
   const char32_t unit = *p++;
   if (unit < 0xD800 || unit > 0xDFFF) {
      return unit;
   }
   // A low surrogate cannot come first. The end test must precede the reads of *p; p stays on a
   // unit that is no low surrogate, so the next call decodes it by itself.
   if (unit >= 0xDC00 || p == end || *p < 0xDC00 || *p > 0xDFFF) {
      return kInvalid;
   }
   const char32_t low = *p++;
   // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
   return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// The limits must match those in EncodeUtf8, because callers size their buffers from these counts.
std::size_t Utf8Length(char32_t cp) {
   if (cp < 0x80) {
      return 1;
   }
   if (cp < 0x800) {
      return 2;
   }
   if (cp < 0x10000) {
      return 3;
   }
   return 4;
}

std::size_t Utf16Length(char32_t cp) {
   return cp < 0x10000 ? 1 : 2;
}

// Neither checks for room nor adds a terminator; both are the caller's part.
char *EncodeUtf8(char32_t cp, char *out) {
   auto put = [&out](char32_t byte) {
      *out++ = static_cast<char>(static_cast<unsigned char>(byte));
   };
   if (cp < 0x80) {
      put(cp);
   } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 0x3F));
   } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
   } else {
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
   }
   return out;
}

char16_t *EncodeUtf16(char32_t cp, char16_t *out) {
   if (cp < 0x10000) {
      *out++ = static_cast<char16_t>(cp);
   } else {
      // 0x1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten 0x200 give D83D DE00.
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
   }
   return out;
}

std::string Utf16ToUtf8Replacing(const char16_t *units, std::size_t count) {
   std::string result;
   const char16_t *const end = units + count;
   for (const char16_t *p = units; p != end;) {
      char32_t cp = DecodeUtf16(p, end);
      if (cp == kInvalid) {
         cp = kReplacement;
      }
      // Four bytes hold the longest form; the pointer EncodeUtf8 returns ends the range to append.
      char bytes[4];
      result.append(bytes, EncodeUtf8(cp, bytes));
   }
   return result;
}

}  // namespace utf
