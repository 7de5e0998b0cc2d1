// The printf-style formatter behind Debug and Log. It formats as the C
// library does, except that %S always takes UTF-16 text (zero-terminated
// char16_t units), whatever the platform's wchar_t is.
#ifndef OSTREL_LOG_FORMAT_H
#define OSTREL_LOG_FORMAT_H

#include <cstdarg>
#include <string>

namespace ostrel {

// Formats one line with the conversions of C's printf that the module and
// the tests use: d i o u x X (with hh, h, l, ll or z), c, s, f, g, %%, the
// flags, width and precision (also as *). Beyond C's printf:
// - %S converts UTF-16 to UTF-8, each unpaired surrogate becoming U+FFFD;
//   a null pointer prints "(null)". As with C's %ls, width and precision
//   count output bytes, and a precision never cuts a character in two.
// - %s with a null pointer prints "(null)" on every platform.
// - %n consumes its argument and stores nothing.
// Any other conversion of C's (%p, %ls, %lc, %e, %a, the lengths j, t, L,
// ...) is refused: the line ends there with "<unsupported conversion %p>".
// A letter that is no conversion of C's, or a conversion the format ends
// in the middle of, is copied as written.
// A null format gives an empty line.
std::string FormatLine(const char *format, va_list args);

}  // namespace ostrel

#endif
