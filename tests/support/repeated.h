// A text repeated: the long names and passwords of the bound tests, in any
// character type.
#ifndef AUTOLOGON_TESTS_REPEATED_H
#define AUTOLOGON_TESTS_REPEATED_H

#include <string>

template <typename Char>
std::basic_string<Char> Repeated(const std::basic_string<Char> &text, int times) {
   std::basic_string<Char> out;
   for (int i = 0; i < times; ++i) {
      out += text;
   }
   return out;
}

template <typename Char>
std::basic_string<Char> Repeated(const Char *text, int times) {
   return Repeated(std::basic_string<Char>(text), times);
}

#endif
