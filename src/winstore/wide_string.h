// UTF-16 text as the module holds it: WideString owns text with its length;
// WideStringRef names zero-terminated text someone else owns (a constant, a
// WideString, a converted buffer), so that passing a name or value into the
// registry costs no copy.
#ifndef AUTOLOGON_WINSTORE_WIDE_STRING_H
#define AUTOLOGON_WINSTORE_WIDE_STRING_H

#include <cstddef>
#include <string>

#include "winstore/wide_char.h"

using WideString = std::basic_string<WCHAR>;

// Code units before the terminating zero.
constexpr std::size_t WideLength(const WCHAR *text) noexcept {
   std::size_t length = 0;
   while (text[length] != 0) {
      ++length;
   }
   return length;
}

class WideStringRef {
 public:
   // `text` must be zero-terminated and outlive the reference.
   constexpr WideStringRef(const WCHAR *text) noexcept  // NOLINT(google-explicit-constructor)
       : text_(text), length_(WideLength(text)) {}
   WideStringRef(const WideString &text) noexcept  // NOLINT(google-explicit-constructor)
       : text_(text.c_str()), length_(text.size()) {}

   constexpr const WCHAR *c_str() const noexcept { return text_; }
   constexpr std::size_t size() const noexcept { return length_; }
   constexpr bool empty() const noexcept { return length_ == 0; }

 private:
   const WCHAR *text_;
   std::size_t length_;
};

#endif
