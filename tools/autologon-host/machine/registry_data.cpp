// A registry value's data read as its type has it (see registry_data.h).
#include "machine/registry_data.h"

#include <windows.h>

#include "utf_codec.h"

namespace cli {

bool IsStringType(std::uint32_t type) {
   return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK;
}

// Decoded from the data's bytes in place, without a copy of its units: a
// string value may be as large as the state file.
std::string StringText(const ByteString &data) {
   auto unit = [&data](std::size_t i) {
      return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
   };
   const std::size_t count = data.size() / 2;
   std::string text;
   for (std::size_t i = 0; i < count && unit(i) != 0;) {
      const char16_t pair[2] = {unit(i), i + 1 < count ? unit(i + 1) : char16_t(0)};
      const char16_t *p = pair;
      char32_t code = utf::DecodeUtf16(p, pair + (i + 1 < count ? 2 : 1));
      i += static_cast<std::size_t>(p - pair);
      char bytes[4];
      text.append(bytes, utf::EncodeUtf8(code == utf::kInvalid ? utf::kReplacement : code, bytes));
   }
   return text;
}

std::uint64_t LittleEndian(const ByteString &data) {
   std::uint64_t value = 0;
   for (std::size_t i = data.size(); i-- > 0;) {
      value = value << 8 | data[i];
   }
   return value;
}

}  // namespace cli
