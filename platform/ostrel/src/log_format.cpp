// Each conversion is matched whole against the table of the forms the lines
// use; printf's flags, widths and lengths are not taken apart, so a form
// nobody writes cannot be half understood.
#include "log_format.h"

#include <cstddef>
#include <cstring>

#include "utf_codec.h"

namespace ostrel {

namespace {

enum class Kind { kText, kUtf16, kUnsigned, kHex, kPrefixedHex };

struct Form {
   const char *written;  // what follows the '%'
   Kind kind;
};

// The forms the lines use, as log_format.h describes them.
constexpr Form kForms[] = {
    {"s", Kind::kText},           // narrow text
    {"S", Kind::kUtf16},          // UTF-16 text
    {"u", Kind::kUnsigned},       // unsigned int, decimal
    {"lx", Kind::kHex},           // unsigned long, hexadecimal
    {"#lx", Kind::kPrefixedHex},  // the same, with 0x unless 0
};

// What C allows between a '%' and its letter: a refused conversion is shown
// up to and with its letter.
bool IsModifier(char c) {
   return c != '\0' && std::strchr("-+ #0123456789.*hlLjzt", c) != nullptr;
}

// Owns the copy of the caller's argument list so that it is ended on every
// path out of the formatter.
struct Arguments {
   va_list list;
   explicit Arguments(va_list args) { va_copy(list, args); }
   ~Arguments() { va_end(list); }
   Arguments(const Arguments &) = delete;
   Arguments &operator=(const Arguments &) = delete;
};

void AppendHex(std::string &out, unsigned long value) {
   char digits[2 * sizeof value];
   std::size_t count = 0;
   do {
      digits[count++] = "0123456789abcdef"[value % 16];
      value /= 16;
   } while (value != 0);
   while (count > 0) {
      out += digits[--count];
   }
}

void Append(std::string &out, Kind kind, va_list &args) {
   switch (kind) {
      case Kind::kText: {
         const char *text = va_arg(args, const char *);
         out += text != nullptr ? text : "(null)";
         break;
      }
      case Kind::kUtf16: {
         const char16_t *text = va_arg(args, const char16_t *);
         if (text == nullptr) {
            out += "(null)";
            break;
         }
         std::size_t units = 0;
         while (text[units] != 0) {
            ++units;
         }
         out += utf::Utf16ToUtf8Replacing(text, units);
         break;
      }
      case Kind::kUnsigned:
         out += std::to_string(va_arg(args, unsigned int));
         break;
      case Kind::kHex:
      case Kind::kPrefixedHex: {
         const unsigned long value = va_arg(args, unsigned long);
         if (kind == Kind::kPrefixedHex && value != 0) {
            out += "0x";
         }
         AppendHex(out, value);
         break;
      }
   }
}

const Form *Find(const std::string &written) {
   for (const Form &form : kForms) {
      if (written == form.written) {
         return &form;
      }
   }
   return nullptr;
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
         out += *p++;
         continue;
      }
      if (p[1] == '%') {
         out += '%';
         p += 2;
         continue;
      }
      const char *start = ++p;
      while (IsModifier(*p)) {
         ++p;
      }
      if (*p != '\0') {
         ++p;
      }
      const std::string written(start, p);
      const Form *form = Find(written);
      if (form == nullptr) {
         out += "<unsupported conversion %" + written + ">";
         return out;
      }
      Append(out, form->kind, args.list);
   }
   return out;
}

}  // namespace ostrel
