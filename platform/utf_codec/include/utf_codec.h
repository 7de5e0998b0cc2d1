// Strict UTF-8 and UTF-16 coding of single code points, shared by the
// host's text conversions and its log formatter. Portable C++ only: the
// same code is built into the Windows ostrel.dll.
#ifndef OSTREL_UTF_CODEC_H
#define OSTREL_UTF_CODEC_H

#include <cstddef>
#include <cstdint>

namespace ostrel::utf {

// What a decoder returns for a malformed sequence.
constexpr char32_t kInvalid = 0xFFFFFFFFu;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at p (p < end) and moves p past it. Overlong
// forms, encoded surrogates, values above U+10FFFF, truncated sequences and
// stray continuation bytes give kInvalid; p then moves past the first byte.
char32_t DecodeUtf8(const unsigned char *&p, const unsigned char *end);

// Decodes the code point at p (p < end) and moves p past it. An unpaired
// surrogate gives kInvalid; p then moves past that one unit.
char32_t DecodeUtf16(const char16_t *&p, const char16_t *end);

// Bytes (1 to 4) and units (1 or 2) a valid code point takes.
std::size_t Utf8Length(char32_t cp);
std::size_t Utf16Length(char32_t cp);

// Write a valid code point and return the pointer past it.
char *EncodeUtf8(char32_t cp, char *out);
char16_t *EncodeUtf16(char32_t cp, char16_t *out);

}  // namespace ostrel::utf

#endif
