// Text conversions of the host (see text_convert.h).
#include "support/text_convert.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "utf_codec.h"

namespace cli {

std::string Utf16ToUtf8(const char16_t *text, std::size_t length) {
   return utf::Utf16ToUtf8Replacing(text, length);
}

std::u16string Utf8ToUtf16(const std::string &text) {
   std::u16string wide;
   const auto *p = reinterpret_cast<const unsigned char *>(text.data());
   const unsigned char *end = p + text.size();
   // DecodeUtf8 moves p past what it read, which is what ends the loop. A character above U+FFFF
   // fills both units, any other just one.
   while (p < end) {
      char16_t units[2];
      char16_t *last = utf::EncodeUtf16(utf::DecodeUtf8(p, end), units);
      wide.append(units, last);
   }
   return wide;
}

#ifdef _WIN32

std::wstring Utf8ToWide(const std::string &text) {
   // MultiByteToWideChar fails on a length of 0, so empty text is answered before it.
   if (text.empty()) {
      return std::wstring();
   }
   // The first call only measures. The size is passed, so no terminator is counted; a result of 0,
   // a failure, gives an empty string.
   const int length =
       MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
   std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
   if (length > 0) {
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
   }
   return wide;
}

std::string WideToUtf8(const std::wstring &text) {
   static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide strings");
   return Utf16ToUtf8(reinterpret_cast<const char16_t *>(text.data()), text.size());
}

std::string Win32ErrorText(unsigned long code) {
   wchar_t *buffer = nullptr;
   // The system allocates the text and stores its address in buffer, hence the cast and the
   // LocalFree. Inserts such as %1 stay as they are, since no arguments are passed.
   const DWORD length = FormatMessageW(
       FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
   std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
   LocalFree(buffer);
   // The code follows on the same line: "Access is denied." and its line end become "Access is
   // denied (error 5)".
   while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                               message.back() == L' ' || message.back() == L'.')) {
      message.pop_back();
   }
   std::string text = "error " + std::to_string(code);
   return message.empty() ? text : WideToUtf8(message) + " (" + text + ")";
}

#endif

}  // namespace cli
