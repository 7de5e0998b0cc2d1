// WideString: owned UTF-16 text on the module's non-throwing allocator.
#include "winstore/wide_string.h"

#include <cstring>
#include <utility>

#include "winstore/no_throw.h"

// Manages one heap buffer per string, with null and length 0 for empty text; moves and swaps only
// pass pointers along, and Assign alone allocates.
WideString::~WideString() {
   delete[] units_;
}

WideString::WideString(WideString &&other) noexcept : units_(other.units_), length_(other.length_) {
   other.units_ = nullptr;
   other.length_ = 0;
}

// The temporary leaves `other` empty and frees the old text on return; a self-move keeps its text,
// which is taken out and swapped back.
WideString &WideString::operator=(WideString &&other) noexcept {
   WideString taken(std::move(other));
   swap(taken);
   return *this;
}

bool WideString::Assign(const WCHAR *text, std::size_t count) noexcept {
   if (count == 0) {
      WideString none;
      swap(none);
      return true;
   }
   // Room for the terminator; a count that leaves none is memory no one has.
   if (count >= static_cast<std::size_t>(-1) / sizeof(WCHAR)) {
      return false;
   }
   WCHAR *units = new (kNoThrow) WCHAR[count + 1];
   if (units == nullptr) {
      return false;
   }
   std::memcpy(units, text, count * sizeof(WCHAR));
   units[count] = 0;
   // Freed only after the copy, so `text` may point into this string's own buffer.
   delete[] units_;
   units_ = units;
   length_ = count;
   return true;
}

void WideString::swap(WideString &other) noexcept {
   WCHAR *const units = units_;
   const std::size_t length = length_;
   units_ = other.units_;
   length_ = other.length_;
   other.units_ = units;
   other.length_ = length;
}
