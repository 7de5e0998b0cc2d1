// The module's messages as bytes on the wire, written from the XDR layout
// (RFC 4506: 4-byte big-endian units; a string is a length unit, its bytes
// and zero padding to a multiple of four) and not from the module's headers,
// so that whatever speaks to the module holds it to the format rather than to
// its own code. Builders also take what no well-formed message holds (other
// versions, an absent body, strings over the bound), for the tests that feed
// such bytes to the module.
#ifndef AUTOLOGON_WIRE_MESSAGES_H
#define AUTOLOGON_WIRE_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names/winlogon_names.h"
#include "wire/rpc_names.h"

namespace wire {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kVersion1 = 1;
// Strings in the messages hold at most this many UTF-8 bytes.
constexpr std::size_t kMaxMessageString = AUTOLOGON_MAX_STRING_BYTES;

constexpr std::size_t Padding(std::size_t length) {
   return (4 - length % 4) % 4;
}
// The bytes an XDR string of `length` bytes takes, its length unit included.
constexpr std::size_t StringSize(std::size_t length) {
   return 4 + length + Padding(length);
}

// Appends onto any sink with `bool Append(const void *data, std::size_t count)`
// that appends all or nothing; false when the sink refused. A sink with a
// fixed capacity keeps a password from ever being copied by a reallocation.
template <typename Sink>
bool AppendUnit(Sink &out, std::uint32_t value) {
   const unsigned char unit[4] = {
       static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
       static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
   return out.Append(unit, sizeof unit);
}

template <typename Sink>
bool AppendString(Sink &out, std::string_view text) {
   static const unsigned char kZeros[3] = {0, 0, 0};
   return AppendUnit(out, static_cast<std::uint32_t>(text.size())) &&
          out.Append(text.data(), text.size()) && out.Append(kZeros, Padding(text.size()));
}

// The AutologonSetMsg: version, presence, and with a body the user name and
// the password.
template <typename Sink>
bool AppendSetMessage(Sink &out, std::string_view userName, std::string_view password,
                      std::uint32_t version = kVersion1, bool bodyPresent = true) {
   return AppendUnit(out, version) && AppendUnit(out, bodyPresent ? 1 : 0) &&
          (!bodyPresent || (AppendString(out, userName) && AppendString(out, password)));
}

// What the argument of the set command takes for a user name and a password of
// these byte lengths: the leading byte and a version-1 message with its body.
constexpr std::size_t SetArgumentSize(std::size_t userName, std::size_t password) {
   return 1 + 4 + 4 + StringSize(userName) + StringSize(password);
}

// A sink that grows a std::string.
class StringSink {
 public:
   explicit StringSink(std::string &out) : out_(out) {}
   bool Append(const void *data, std::size_t count) {
      out_.append(static_cast<const char *>(data), count);
      return true;
   }

 private:
   std::string &out_;
};

// ---- whole pieces, as strings of bytes ----

std::string Unit(std::uint32_t value);
std::string String(std::string_view text);

struct SetRequest {
   std::string userName;
   std::string password;
   std::uint32_t version = kVersion1;
   bool bodyPresent = true;
   // The first byte of the argument, which the module skips.
   char leadingByte = '\0';
};

// The AutologonSetMsg alone, as the message routines see it.
std::string SetMessage(const SetRequest &request);
std::string SetMessage(std::string_view userName, std::string_view password);
// The argument of the set command (kSetCommand): the leading byte, then the
// message.
std::string SetArgument(const SetRequest &request);
std::string SetArgument(std::string_view userName, std::string_view password);

// The replies of the query and requirements commands, version 1 with a body.
std::string QueryReply(bool enabled, std::string_view userName);
std::string RequirementsReply(bool flag);
// A message of any of the three kinds whose presence unit says "no body".
std::string AbsentBody(std::uint32_t version = kVersion1);

Bytes AsBytes(std::string_view bytes);

// ---- reading replies ----

struct DecodedQuery {
   bool enabled;
   std::string userName;
};
// Nullopt when the bytes are not exactly one message of version 1 with a body.
std::optional<DecodedQuery> DecodeQueryReply(const Bytes &reply);
std::optional<bool> DecodeRequirementsReply(const Bytes &reply);

}  // namespace wire

#endif
