// UTF-16 text as bytes, the way the registry stores a string value and a
// regedit file holds its lines: each code unit low byte first. One helper for
// the tests of every tier, whatever their code unit (char16_t on Linux,
// wchar_t on Windows) and whatever container they compare bytes in.
#ifndef AUTOLOGON_TESTS_UTF16LE_BYTES_H
#define AUTOLOGON_TESTS_UTF16LE_BYTES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utf_codec.h"

namespace utf16le {

enum class Terminator { kNone, kOne };

namespace detail {

template <typename Out, typename Unit>
Out Bytes(std::basic_string_view<Unit> units, Terminator terminator) {
   static_assert(sizeof(Unit) == 2, "UTF-16 code units");
   Out out;
   out.reserve((units.size() + 1) * 2);
   for (Unit unit : units) {
      const auto value = static_cast<char16_t>(unit);
      out.push_back(static_cast<typename Out::value_type>(value & 0xFF));
      out.push_back(static_cast<typename Out::value_type>(value >> 8));
   }
   if (terminator == Terminator::kOne) {
      out.push_back(0);
      out.push_back(0);
   }
   return out;
}

}  // namespace detail

// The bytes of these code units, zeros inside included.
template <typename Out = std::vector<unsigned char>>
Out Bytes(std::u16string_view units, Terminator terminator = Terminator::kNone) {
   return detail::Bytes<Out>(units, terminator);
}

#ifdef _WIN32
template <typename Out = std::vector<unsigned char>>
Out Bytes(std::wstring_view units, Terminator terminator = Terminator::kNone) {
   return detail::Bytes<Out>(units, terminator);
}
#endif

// The bytes of a UTF-8 text's UTF-16 form; a malformed sequence becomes
// U+FFFD, which no test text holds.
template <typename Out = std::vector<unsigned char>>
Out FromUtf8(std::string_view utf8, Terminator terminator = Terminator::kNone) {
   std::u16string units;
   const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
   const auto *end = p + utf8.size();
   while (p < end) {
      char32_t cp = utf::DecodeUtf8(p, end);
      if (cp == utf::kInvalid) {
         cp = utf::kReplacement;
      }
      char16_t encoded[2];
      units.append(encoded, utf::EncodeUtf16(cp, encoded));
   }
   return Bytes<Out>(units, terminator);
}

}  // namespace utf16le

#endif
