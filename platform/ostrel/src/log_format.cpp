// Parses each conversion of a format itself, so that %S can mean UTF-16 on
// every platform, and hands every other conversion, one at a time, to the C
// library's snprintf with an argument of exactly the type it expects. Only
// the conversions that callers of the host library here use are formatted
// (see log_format.h); the rest of C's are refused, not guessed at.
#include "log_format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "utf_codec.h"

namespace ostrel {

namespace {

// kUnsupported: a length of C's (j, t, L) that this formatter refuses.
enum class Length { kNone, kChar, kShort, kLong, kLongLong, kSize, kUnsupported };

struct Conversion {
   std::string flags;
   bool leftAlign = false;
   int width = 0;       // 0: none
   int precision = -1;  // negative: none
   Length length = Length::kNone;
   char letter = '\0';
};

// Owns the copy of the caller's argument list so that it is ended on every
// path out of the formatter.
struct Arguments {
   va_list list;
   explicit Arguments(va_list args) { va_copy(list, args); }
   ~Arguments() { va_end(list); }
   Arguments(const Arguments &) = delete;
   Arguments &operator=(const Arguments &) = delete;
};

bool IsDigit(char c) {
   return c >= '0' && c <= '9';
}

int ParseNumber(const char *&p) {
   int value = 0;
   while (IsDigit(*p)) {
      const int digit = *p++ - '0';
      value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
   }
   return value;
}

Length ParseLength(const char *&p) {
   switch (*p) {
      case 'h':
         ++p;
         if (*p == 'h') {
            ++p;
            return Length::kChar;
         }
         return Length::kShort;
      case 'l':
         ++p;
         if (*p == 'l') {
            ++p;
            return Length::kLongLong;
         }
         return Length::kLong;
      case 'z':
         ++p;
         return Length::kSize;
      case 'j':
      case 't':
      case 'L':
         ++p;
         return Length::kUnsupported;
      default:
         return Length::kNone;
   }
}

const char *LengthText(Length length) {
   switch (length) {
      case Length::kChar:
         return "hh";
      case Length::kShort:
         return "h";
      case Length::kLong:
         return "l";
      case Length::kLongLong:
         return "ll";
      case Length::kSize:
         return "z";
      case Length::kNone:
      case Length::kUnsupported:
         break;
   }
   return "";
}

// The conversion rebuilt for snprintf, with * replaced by the numbers read.
std::string CFormat(const Conversion &conv, Length length, char letter) {
   std::string text = "%" + conv.flags;
   if (conv.width > 0) {
      text += std::to_string(conv.width);
   }
   if (conv.precision >= 0) {
      text += "." + std::to_string(conv.precision);
   }
   text += LengthText(length);
   text += letter;
   return text;
}

template <typename T>
void AppendC(std::string &out, const std::string &cformat, T value) {
   char small[64];
   const int n = std::snprintf(small, sizeof small, cformat.c_str(), value);
   if (n < 0) {
      return;
   }
   const auto count = static_cast<std::size_t>(n);
   if (count < sizeof small) {
      out.append(small, count);
      return;
   }
   const std::size_t start = out.size();
   out.resize(start + count + 1);
   std::snprintf(&out[start], count + 1, cformat.c_str(), value);
   out.resize(start + count);
}

void AppendSigned(std::string &out, const Conversion &conv, va_list &args) {
   const std::string cformat = CFormat(conv, conv.length, conv.letter);
   switch (conv.length) {
      case Length::kLong:
         AppendC(out, cformat, va_arg(args, long));
         break;
      case Length::kLongLong:
         AppendC(out, cformat, va_arg(args, long long));
         break;
      case Length::kSize:
         AppendC(out, cformat, va_arg(args, std::make_signed_t<std::size_t>));
         break;
      default:  // char and short arrive promoted to int; snprintf narrows them
         AppendC(out, cformat, va_arg(args, int));
         break;
   }
}

void AppendUnsigned(std::string &out, const Conversion &conv, va_list &args) {
   const std::string cformat = CFormat(conv, conv.length, conv.letter);
   switch (conv.length) {
      case Length::kLong:
         AppendC(out, cformat, va_arg(args, unsigned long));
         break;
      case Length::kLongLong:
         AppendC(out, cformat, va_arg(args, unsigned long long));
         break;
      case Length::kSize:
         AppendC(out, cformat, va_arg(args, std::size_t));
         break;
      default:
         AppendC(out, cformat, va_arg(args, unsigned int));
         break;
   }
}

void AppendPadded(std::string &out, const Conversion &conv, const std::string &text) {
   const std::size_t width = static_cast<std::size_t>(conv.width);
   const std::size_t pad = width > text.size() ? width - text.size() : 0;
   if (!conv.leftAlign) {
      out.append(pad, ' ');
   }
   out += text;
   if (conv.leftAlign) {
      out.append(pad, ' ');
   }
}

// Zero-terminated UTF-16 as UTF-8, at most maxBytes bytes and only whole
// characters. Units past the limit are not read, as C's %ls does not read
// past its precision.
std::string Utf16Text(const char16_t *text, std::size_t maxBytes) {
   std::string result;
   const char16_t *p = text;
   while (*p != 0) {
      // A high surrogate may pair with the next unit, which is at worst the
      // terminator.
      const char16_t *end = (*p >= 0xD800 && *p <= 0xDBFF) ? p + 2 : p + 1;
      char32_t cp = utf::DecodeUtf16(p, end);
      if (cp == utf::kInvalid) {
         cp = utf::kReplacement;
      }
      const std::size_t n = utf::Utf8Length(cp);
      if (maxBytes - result.size() < n) {
         break;
      }
      char bytes[4];
      utf::EncodeUtf8(cp, bytes);
      result.append(bytes, n);
   }
   return result;
}

// "(null)" cut to the precision; ASCII, so any cut is a whole character.
std::string NullText(const Conversion &conv) {
   std::string text = "(null)";
   if (conv.precision >= 0 && static_cast<std::size_t>(conv.precision) < text.size()) {
      text.resize(static_cast<std::size_t>(conv.precision));
   }
   return text;
}

void AppendUtf16(std::string &out, const Conversion &conv, va_list &args) {
   const char16_t *text = va_arg(args, const char16_t *);
   const std::size_t maxBytes =
       conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : SIZE_MAX;
   AppendPadded(out, conv, text != nullptr ? Utf16Text(text, maxBytes) : NullText(conv));
}

void AppendString(std::string &out, const Conversion &conv, va_list &args) {
   const char *text = va_arg(args, const char *);
   if (text != nullptr) {
      AppendC(out, CFormat(conv, Length::kNone, 's'), text);
   } else {
      AppendPadded(out, conv, NullText(conv));
   }
}

enum class Outcome {
   kFormatted,
   kUnknown,      // not a conversion of C's: copied as written
   kUnsupported,  // one of C's that this formatter refuses
};

bool IsIntegerLength(Length length) {
   return length != Length::kUnsupported;
}

// Formats one conversion, or says why it did not.
Outcome AppendConversion(std::string &out, const Conversion &conv, va_list &args) {
   switch (conv.letter) {
      case 'd':
      case 'i':
         if (!IsIntegerLength(conv.length)) {
            return Outcome::kUnsupported;
         }
         AppendSigned(out, conv, args);
         return Outcome::kFormatted;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
         if (!IsIntegerLength(conv.length)) {
            return Outcome::kUnsupported;
         }
         AppendUnsigned(out, conv, args);
         return Outcome::kFormatted;
      case 'c':
         if (conv.length != Length::kNone) {
            return Outcome::kUnsupported;
         }
         AppendC(out, CFormat(conv, Length::kNone, 'c'), va_arg(args, int));
         return Outcome::kFormatted;
      case 's':
         if (conv.length != Length::kNone) {
            return Outcome::kUnsupported;
         }
         AppendString(out, conv, args);
         return Outcome::kFormatted;
      case 'S':
         if (conv.length != Length::kNone) {
            return Outcome::kUnsupported;
         }
         AppendUtf16(out, conv, args);
         return Outcome::kFormatted;
      case 'f':
      case 'g':
         if (conv.length != Length::kNone) {
            return Outcome::kUnsupported;
         }
         AppendC(out, CFormat(conv, Length::kNone, conv.letter), va_arg(args, double));
         return Outcome::kFormatted;
      case 'n':
         // Writing through a log argument is never wanted; skip it.
         (void)va_arg(args, void *);
         return Outcome::kFormatted;
      case 'p':
      case 'e':
      case 'E':
      case 'F':
      case 'G':
      case 'a':
      case 'A':
         return Outcome::kUnsupported;
      default:
         return conv.length == Length::kUnsupported ? Outcome::kUnsupported : Outcome::kUnknown;
   }
}

}  // namespace

std::string FormatLine(const char *format, va_list callerArgs) {
   std::string out;
   if (format == nullptr) {
      return out;
   }
   Arguments args(callerArgs);
   const char *p = format;
   while (*p != '\0') {
      if (*p != '%') {
         const char *run = p;
         while (*p != '\0' && *p != '%') {
            ++p;
         }
         out.append(run, static_cast<std::size_t>(p - run));
         continue;
      }
      const char *start = p++;
      if (*p == '%') {
         out += '%';
         ++p;
         continue;
      }
      Conversion conv;
      for (;; ++p) {
         const char c = *p;
         if (c != '-' && c != '+' && c != ' ' && c != '#' && c != '0') {
            break;
         }
         conv.flags += c;
         conv.leftAlign = conv.leftAlign || c == '-';
      }
      if (*p == '*') {
         ++p;
         const int width = va_arg(args.list, int);
         if (width < 0) {
            // A negative * width is a '-' flag and its magnitude.
            conv.flags += '-';
            conv.leftAlign = true;
            conv.width = width == INT_MIN ? INT_MAX : -width;
         } else {
            conv.width = width;
         }
      } else {
         conv.width = ParseNumber(p);
      }
      if (*p == '.') {
         ++p;
         if (*p == '*') {
            ++p;
            const int precision = va_arg(args.list, int);
            conv.precision = precision < 0 ? -1 : precision;
         } else {
            conv.precision = ParseNumber(p);
         }
      }
      conv.length = ParseLength(p);
      conv.letter = *p;
      if (conv.letter == '\0') {
         out.append(start);
         break;
      }
      ++p;
      // The conversion as written, for the two outcomes that show it.
      const std::size_t writtenLength = static_cast<std::size_t>(p - start);
      switch (AppendConversion(out, conv, args.list)) {
         case Outcome::kFormatted:
            break;
         case Outcome::kUnknown:
            out.append(start, writtenLength);
            break;
         case Outcome::kUnsupported:
            // Its argument's type is not known here, so nothing after it can
            // be read safely: the line ends with the refusal.
            out += "<unsupported conversion ";
            out.append(start, writtenLength);
            out += '>';
            return out;
      }
   }
   return out;
}

}  // namespace ostrel
