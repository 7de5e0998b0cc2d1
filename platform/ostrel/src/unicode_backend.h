// The two converters behind the host's text conversions: the portable one
// (unicode.cpp) and the one on the Windows converters (unicode_win32.cpp).
// Both are strict: text that is not well-formed gives null or false.
#ifndef OSTREL_UNICODE_BACKEND_H
#define OSTREL_UNICODE_BACKEND_H

#include <cstddef>

namespace ostrel::text {

#ifdef _WIN32
using Utf16Unit = wchar_t;
#else
using Utf16Unit = char16_t;
#endif

// A new NUL-terminated UTF-8 string of count UTF-16 units (malloc).
char *Utf16ToUtf8(const Utf16Unit *units, std::size_t count);
// New zero-terminated UTF-16 units of length UTF-8 bytes (malloc).
Utf16Unit *Utf8ToUtf16(const char *text, std::size_t length);
// Whether length bytes are well-formed UTF-8.
bool IsUtf8(const char *text, std::size_t length);

}  // namespace ostrel::text

#endif
