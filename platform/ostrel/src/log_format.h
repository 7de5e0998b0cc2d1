// The formatter behind Debug and Log, sized to the lines written through
// them.
#ifndef OSTREL_LOG_FORMAT_H
#define OSTREL_LOG_FORMAT_H

#include <cstdarg>
#include <string>

namespace ostrel {

// Formats one line with these conversions, each exactly as written here:
// - %s: narrow text; a null pointer prints "(null)".
// - %S: zero-terminated UTF-16 text (char16_t units, whatever the platform's
//   wchar_t is) as UTF-8, each unpaired surrogate becoming U+FFFD; a null
//   pointer prints "(null)".
// - %u: an unsigned int in decimal.
// - %lx, %#lx: an unsigned long in lowercase hexadecimal; '#' puts "0x" in
//   front of a value that is not 0, as C's printf does.
// - %%: one '%'.
// Anything else after a '%' (another letter, a flag, a width, a precision, a
// length, or the end of the format) is refused: the type of its argument is
// not known, so no argument after it is read, and the line ends there with
// "<unsupported conversion %...>" showing the conversion as written.
// A null format gives an empty line.
std::string FormatLine(const char *format, va_list args);

}  // namespace ostrel

#endif
