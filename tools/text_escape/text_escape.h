// Text for a terminal: what the host prints on standard output and standard
// error passes through EscapeControls, so that a user name, a value or a
// file name cannot move the cursor, clear the screen, set the window title
// or turn the text around it. A header-only library of its own, so that the
// state file's lock, a library the host links, escapes the file names it
// prints the same way without reaching into the host.
#ifndef AUTOLOGON_HOST_TEXT_ESCAPE_H
#define AUTOLOGON_HOST_TEXT_ESCAPE_H

#include <cstddef>
#include <ostream>
#include <string>

namespace cli {

// Whether the three UTF-8 bytes at `text[i]` are a bidirectional control:
// U+200E and U+200F (E2 80 8E, E2 80 8F), U+202A to U+202E (E2 80 AA to
// E2 80 AE), U+2066 to U+2069 (E2 81 A6 to E2 81 A9). A terminal that
// honours them shows "CONTOSO\" U+202E "nimda" as "CONTOSO\admin".
inline bool IsBidiControlAt(const std::string &text, std::size_t i) {
   if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) {
      return false;
   }
   const auto second = static_cast<unsigned char>(text[i + 1]);
   const auto third = static_cast<unsigned char>(text[i + 2]);
   return (second == 0x80 &&
           (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
          (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// Each control character (U+0000 to U+001F, U+007F to U+009F) as a JSON
// string escapes it ("\n", "\u001b"), and each bidirectional control as
// "\u202e". Everything else, malformed bytes too, stays.
inline std::string EscapeControls(const std::string &text) {
   static const char kDigits[] = "0123456789abcdef";
   std::string shown;
   shown.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i) {
      auto code = static_cast<unsigned char>(text[i]);
      if (IsBidiControlAt(text, i)) {
         // U+2000 + the low six bits of the second byte, then of the third.
         const unsigned point = 0x2000u | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
         shown += "\\u";
         for (int shift = 12; shift >= 0; shift -= 4) {
            shown += kDigits[(point >> static_cast<unsigned>(shift)) & 0x0Fu];
         }
         i += 2;
         continue;
      }
      const bool c1 = code == 0xC2 && i + 1 < text.size() &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (c1) {
         code = static_cast<unsigned char>(text[++i]);
      } else if (code >= 0x20 && code != 0x7F) {
         shown += text[i];
         continue;
      }
      switch (code) {
         case '\b':
            shown += "\\b";
            break;
         case '\t':
            shown += "\\t";
            break;
         case '\n':
            shown += "\\n";
            break;
         case '\f':
            shown += "\\f";
            break;
         case '\r':
            shown += "\\r";
            break;
         default:
            shown += "\\u00";
            shown += kDigits[code >> 4];
            shown += kDigits[code & 0x0F];
            break;
      }
   }
   return shown;
}

// A line of text output: `line`, escaped, and a line end.
inline void PrintLine(std::ostream &stream, const std::string &line) {
   stream << EscapeControls(line) << "\n";
}

}  // namespace cli

#endif
