// Wiping a password the stand-in held before its memory goes back.
#ifndef WIN32_STANDIN_WIPE_TEXT_H
#define WIN32_STANDIN_WIPE_TEXT_H

#include <cstddef>
#include <string>

namespace win32_standin {

// Writes that the compiler may not drop.
inline void WipeBytes(void *memory, std::size_t size) {
   volatile unsigned char *bytes = static_cast<volatile unsigned char *>(memory);
   for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = 0;
   }
}

inline void WipeText(std::u16string &text) {
   if (!text.empty()) {
      WipeBytes(&text[0], text.size() * sizeof(char16_t));
   }
}

}  // namespace win32_standin

#endif
