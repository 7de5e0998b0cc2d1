// UTF-16 text as the module holds it: WideString owns text with its length;
// WideStringRef names zero-terminated text someone else owns (a constant, a
// WideString, a converted buffer), so that passing a name or value into the
// registry costs no copy.
#ifndef AUTOLOGON_WINSTORE_WIDE_STRING_H
#define AUTOLOGON_WINSTORE_WIDE_STRING_H

#include <cstddef>

#include "winstore/wide_char.h"

// Code units before the terminating zero.
constexpr std::size_t WideLength(const WCHAR *text) noexcept {
   std::size_t length = 0;
   while (text[length] != 0) {
      ++length;
   }
   return length;
}

// Owned, zero-terminated UTF-16 text and its length. The module is built
// without C++ exceptions, so taking text reports whether the memory could be
// had instead of throwing; a failed Assign leaves the string as it was. An
// empty string owns no memory. Moved, never copied.
class WideString {
 public:
   WideString() noexcept = default;
   ~WideString();
   WideString(WideString &&other) noexcept;
   WideString &operator=(WideString &&other) noexcept;
   WideString(const WideString &) = delete;
   WideString &operator=(const WideString &) = delete;

   // The first `count` code units of `text` (which need not be terminated)
   // become the string's text. False, the string unchanged, when the memory
   // for them cannot be had.
   [[nodiscard]] bool Assign(const WCHAR *text, std::size_t count) noexcept;

   const WCHAR *c_str() const noexcept { return units_ != nullptr ? units_ : kEmpty; }
   std::size_t size() const noexcept { return length_; }
   bool empty() const noexcept { return length_ == 0; }
   WCHAR operator[](std::size_t index) const noexcept { return c_str()[index]; }

   void swap(WideString &other) noexcept;

 private:
   static constexpr WCHAR kEmpty[1] = {0};

   WCHAR *units_ = nullptr;  // length_ + 1 code units, or null for the empty text
   std::size_t length_ = 0;
};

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
