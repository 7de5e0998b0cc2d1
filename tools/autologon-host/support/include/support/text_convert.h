// UTF-16 to UTF-8 for what the host shows of registry names and values, and
// the conversions to and from the wide strings of the Windows API.
#ifndef AUTOLOGON_HOST_TEXT_CONVERT_H
#define AUTOLOGON_HOST_TEXT_CONVERT_H

#include <cstddef>
#include <string>

namespace cli {

// Unpaired surrogates show as U+FFFD: this text is for display.
std::string Utf16ToUtf8(const char16_t *text, std::size_t length);
// UTF-8 as the UTF-16 the account and LSA calls take: a malformed sequence
// is encoded as the codec gives it.
std::u16string Utf8ToUtf16(const std::string &text);

#ifdef _WIN32
std::wstring Utf8ToWide(const std::string &text);
std::string WideToUtf8(const std::wstring &text);
// The system's message for a Win32 error code, without the line end.
std::string Win32ErrorText(unsigned long code);
#endif

}  // namespace cli

#endif
