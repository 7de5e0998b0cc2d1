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

namespace text_escape {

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

// The length of the well-formed UTF-8 sequence that starts at `text[i]`
// (1 to 4), or 0 where none does: a stray continuation byte, a byte that
// never starts one (C0, C1, F5 to FF), a sequence cut short, an overlong
// form, an encoded surrogate or a value above U+10FFFF.
inline std::size_t Utf8SequenceAt(const std::string &text, std::size_t i) {
   const auto lead = static_cast<unsigned char>(text[i]);
   if (lead < 0x80) {
      return 1;
   }
   std::size_t length = 0;
   unsigned char low = 0x80;  // the range of the second byte
   unsigned char high = 0xBF;
   if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
   } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
      high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
   } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
      high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
   } else {
      return 0;
   }
   if (text.size() - i < length) {
      return 0;
   }
   const auto second = static_cast<unsigned char>(text[i + 1]);
   if (second < low || second > high) {
      return 0;
   }
   for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
         return 0;
      }
   }
   return length;
}

// Each control character (U+0000 to U+001F, U+007F to U+009F) as a JSON
// string escapes it ("\n", "\u001b"), and each bidirectional control as
// "\u202e". A byte that is not part of well-formed UTF-8 shows as "\x9b":
// the byte 9B alone is the control sequence introducer on a terminal that
// takes 8-bit controls, and others may be read as one by a terminal that
// decodes loosely. Everything else stays.
inline std::string EscapeControls(const std::string &text) {
   static const char kDigits[] = "0123456789abcdef";
   std::string shown;
   shown.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i) {
      auto code = static_cast<unsigned char>(text[i]);
      const std::size_t length = Utf8SequenceAt(text, i);
      if (length == 0) {
         shown += "\\x";
         shown += kDigits[code >> 4];
         shown += kDigits[code & 0x0F];
         continue;
      }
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
      // C2 80 to C2 9F: the sequence is well formed, so the second byte is
      // at least 80.
      const bool c1 = code == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (!c1 && length > 1) {
         shown.append(text, i, length);
         i += length - 1;
         continue;
      }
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

}  // namespace text_escape

#endif
