// Strict UTF-8 and UTF-16 coding of single code points, and UTF-16 shown
// as UTF-8 for messages. One codec for the host library stand-in's text
// conversions and log formatter, the command-line host's state files and
// its output. Portable C++ only: it is built for Windows too.
#ifndef AUTOLOGON_UTF_CODEC_H
#define AUTOLOGON_UTF_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace utf {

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

// The UTF-8 form of `count` UTF-16 units for a person to read: each unpaired
// surrogate shows as U+FFFD rather than failing the whole text, which suits
// messages about text that may be malformed. Conversions that must refuse
// such text use DecodeUtf16 and its kInvalid instead.
std::string Utf16ToUtf8Replacing(const char16_t *units, std::size_t count);

}  // namespace utf

#endif
