// Parses each conversion of a format itself, so that %S can mean UTF-16 on
// every platform, and hands every other conversion, one at a time, to the C
// library's snprintf with an argument of exactly the type it expects.
#include "log_format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <type_traits>

#include "utf_codec.h"

namespace ostrel {

namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrdiff, kLongDouble };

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
         ++p;
         return Length::kMax;
      case 't':
         ++p;
         return Length::kPtrdiff;
      case 'L':
         ++p;
         return Length::kLongDouble;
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
      case Length::kMax:
         return "j";
      case Length::kPtrdiff:
         return "t";
      case Length::kLongDouble:
         return "L";
      case Length::kNone:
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
      case Length::kLongDouble:
         AppendC(out, CFormat(conv, Length::kLongLong, conv.letter), va_arg(args, long long));
         break;
      case Length::kSize:
         AppendC(out, cformat, va_arg(args, std::make_signed_t<std::size_t>));
         break;
      case Length::kMax:
         AppendC(out, cformat, va_arg(args, std::intmax_t));
         break;
      case Length::kPtrdiff:
         AppendC(out, cformat, va_arg(args, std::ptrdiff_t));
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
      case Length::kLongDouble:
         AppendC(out, CFormat(conv, Length::kLongLong, conv.letter),
                 va_arg(args, unsigned long long));
         break;
      case Length::kSize:
         AppendC(out, cformat, va_arg(args, std::size_t));
         break;
      case Length::kMax:
         AppendC(out, cformat, va_arg(args, std::uintmax_t));
         break;
      case Length::kPtrdiff:
         AppendC(out, cformat, va_arg(args, std::make_unsigned_t<std::ptrdiff_t>));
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
   if (conv.length == Length::kLong) {
      const wchar_t *text = va_arg(args, const wchar_t *);
      if (text != nullptr) {
         AppendC(out, CFormat(conv, Length::kLong, 's'), text);
      } else {
         AppendPadded(out, conv, NullText(conv));
      }
      return;
   }
   const char *text = va_arg(args, const char *);
   if (text != nullptr) {
      AppendC(out, CFormat(conv, Length::kNone, 's'), text);
   } else {
      AppendPadded(out, conv, NullText(conv));
   }
}

// Formats one conversion; false for a conversion this formatter does not
// know, whose text is then copied as written.
bool AppendConversion(std::string &out, const Conversion &conv, va_list &args) {
   switch (conv.letter) {
      case 'd':
      case 'i':
         AppendSigned(out, conv, args);
         return true;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
         AppendUnsigned(out, conv, args);
         return true;
      case 'c':
         if (conv.length == Length::kLong) {
            // wint_t may be narrower than int (it is on Windows) and then
            // arrives promoted.
            using PassedWint = decltype(+std::wint_t{});
            AppendC(out, CFormat(conv, Length::kLong, 'c'),
                    static_cast<std::wint_t>(va_arg(args, PassedWint)));
         } else {
            AppendC(out, CFormat(conv, Length::kNone, 'c'), va_arg(args, int));
         }
         return true;
      case 's':
         AppendString(out, conv, args);
         return true;
      case 'S':
         AppendUtf16(out, conv, args);
         return true;
      case 'p':
         AppendC(out, CFormat(conv, Length::kNone, 'p'), va_arg(args, void *));
         return true;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
         if (conv.length == Length::kLongDouble) {
            AppendC(out, CFormat(conv, Length::kLongDouble, conv.letter),
                    va_arg(args, long double));
         } else {
            AppendC(out, CFormat(conv, Length::kNone, conv.letter), va_arg(args, double));
         }
         return true;
      case 'n':
         // Writing through a log argument is never wanted; skip it.
         (void)va_arg(args, void *);
         return true;
      default:
         return false;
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
      if (!AppendConversion(out, conv, args.list)) {
         out.append(start, static_cast<std::size_t>(p - start));
      }
   }
   return out;
}

}  // namespace ostrel
