// The set request and the replies through the shared wire builder, and the
// hex forms the host shows and reads.
#include "module/wire_format.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "wire/wire_messages.h"

namespace cli {

outcome::Result<void> WriteSetArgument(SecretBuffer &argument, const std::string &userName,
                                       const SecretBuffer &password) {
   const char leading = ' ';
   if (argument.Append(&leading, 1) &&
       wire::AppendSetMessage(argument, userName,
                              std::string_view(password.data(), password.size()))) {
      return outcome::Result<void>();
   }
   argument.Clear();
   return outcome::Error{outcome::kInternalError,
                         "out of memory: the set request did not fit the memory taken for it, "
                         "and was not sent"};
}

outcome::Result<std::unique_ptr<SecretBuffer>> EncodeSetArgument(const std::string &userName,
                                                                 const SecretBuffer &password) {
   // The capacity is exact, so the password is never copied by a growth.
   auto argument =
       std::make_unique<SecretBuffer>(wire::SetArgumentSize(userName.size(), password.size()));
   if (outcome::Result<void> written = WriteSetArgument(*argument, userName, password); !written) {
      return std::move(written).error();
   }
   return argument;
}

std::string ToHex(const ByteString &bytes) {
   static const char kDigits[] = "0123456789abcdef";
   std::string text;
   text.reserve(bytes.size() * 2);
   for (std::uint8_t byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
   }
   return text;
}

std::string ToHexUnits(const ByteString &bytes) {
   const std::string hex = ToHex(bytes);
   std::string text;
   for (std::size_t i = 0; i < hex.size(); i += 8) {
      if (i > 0) {
         text += ' ';
      }
      text += hex.substr(i, 8);
   }
   return text;
}

std::optional<ByteString> ParseHex(const std::string &text) {
   ByteString bytes;
   std::size_t i = 0;
   while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == ':' || c == ',' || c == '\t') {
         ++i;
         continue;
      }
      if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(c)) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
         return std::nullopt;
      }
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
   }
   return bytes;
}

}  // namespace cli
