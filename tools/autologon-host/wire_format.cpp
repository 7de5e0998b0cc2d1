// XDR encoding of the set request and decoding of the replies, by hand:
// 4-byte big-endian units, strings as a length unit, the bytes and zero
// padding to a multiple of four.
#include "wire_format.h"

#include <cctype>

namespace cli {
namespace {

constexpr std::uint32_t kVersion1 = 1;
constexpr std::uint32_t kBodyPresent = 1;

std::size_t Padding(std::size_t length) {
   return (4 - length % 4) % 4;
}

bool AppendUnit(SecretBuffer &out, std::uint32_t value) {
   const unsigned char unit[4] = {
       static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
       static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
   return out.Append(unit, sizeof unit);
}

bool AppendString(SecretBuffer &out, const char *text, std::size_t length) {
   static const unsigned char kZeros[3] = {0, 0, 0};
   return AppendUnit(out, static_cast<std::uint32_t>(length)) && out.Append(text, length) &&
          out.Append(kZeros, Padding(length));
}

class Reader {
 public:
   explicit Reader(const ByteString &bytes) : bytes_(bytes) {}

   bool Unit(std::uint32_t &value) {
      if (bytes_.size() - position_ < 4) {
         return false;
      }
      value = static_cast<std::uint32_t>(bytes_[position_]) << 24 |
              static_cast<std::uint32_t>(bytes_[position_ + 1]) << 16 |
              static_cast<std::uint32_t>(bytes_[position_ + 2]) << 8 |
              static_cast<std::uint32_t>(bytes_[position_ + 3]);
      position_ += 4;
      return true;
   }
   bool Bool(bool &value) {
      std::uint32_t unit;
      if (!Unit(unit) || unit > 1) {
         return false;
      }
      value = unit == 1;
      return true;
   }
   bool String(std::string &value) {
      std::uint32_t length;
      if (!Unit(length) || length > kMaxMessageString) {
         return false;
      }
      const std::size_t padded = length + Padding(length);
      if (bytes_.size() - position_ < padded) {
         return false;
      }
      value.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
      position_ += padded;
      return true;
   }
   // The version-1 envelope: version unit 1, presence unit 1.
   bool Envelope() {
      std::uint32_t version;
      std::uint32_t present;
      return Unit(version) && version == kVersion1 && Unit(present) && present == kBodyPresent;
   }
   bool AtEnd() const { return position_ == bytes_.size(); }

 private:
   const ByteString &bytes_;
   std::size_t position_ = 0;
};

}  // namespace

std::unique_ptr<SecretBuffer> EncodeSetArgument(const std::string &userName,
                                                const SecretBuffer &password) {
   const std::size_t size = 1 + 4 + 4 + 4 + userName.size() + Padding(userName.size()) + 4 +
                            password.size() + Padding(password.size());
   auto argument = std::make_unique<SecretBuffer>(size);
   const char leading = ' ';
   argument->Append(&leading, 1);
   AppendUnit(*argument, kVersion1);
   AppendUnit(*argument, kBodyPresent);
   AppendString(*argument, userName.data(), userName.size());
   AppendString(*argument, password.data(), password.size());
   return argument;
}

std::optional<QueryReply> DecodeQueryReply(const ByteString &reply) {
   Reader reader(reply);
   QueryReply decoded{false, {}};
   if (!reader.Envelope() || !reader.Bool(decoded.enabled) || !reader.String(decoded.userName) ||
       !reader.AtEnd()) {
      return std::nullopt;
   }
   return decoded;
}

std::optional<bool> DecodeRequirementsReply(const ByteString &reply) {
   Reader reader(reply);
   bool flag = false;
   if (!reader.Envelope() || !reader.Bool(flag) || !reader.AtEnd()) {
      return std::nullopt;
   }
   return flag;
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
