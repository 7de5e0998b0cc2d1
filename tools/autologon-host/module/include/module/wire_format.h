// The bytes the host exchanges with the module's commands, as XDR (RFC 4506)
// writes them: the set request as the service receives it, and the replies of
// the requirements and query commands. The bytes come from the wire builder
// (tools/wire), written from the wire layout, so that the host speaks the
// format without the module's own headers.
#ifndef AUTOLOGON_HOST_WIRE_FORMAT_H
#define AUTOLOGON_HOST_WIRE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "names/winlogon_names.h"
#include "secret_input/secret_buffer.h"
#include "support/byte_string.h"
#include "support/result.h"
#include "wire/wire_messages.h"

namespace cli {

// The wire builder writes and reads the host's own bytes.
static_assert(std::is_same<ByteString, wire::Bytes>::value, "one type of bytes");

using wire::kMaxMessageString;

// The argument of "ghi.guest.autologon.set": one leading byte (a blank), then
// the AutologonSetMsg of version 1 with its body, in a buffer of exactly its
// size.
outcome::Result<std::unique_ptr<SecretBuffer>> EncodeSetArgument(const std::string &userName,
                                                                 const SecretBuffer &password);
// The same into `argument`, whose capacity never grows. Where the argument
// does not fit, the encoding fails as out of memory (an internal error) and
// `argument` is wiped and left empty: a request cut short would send part of
// a password, or a password cut short, and never goes.
[[nodiscard]] outcome::Result<void> WriteSetArgument(SecretBuffer &argument,
                                                     const std::string &userName,
                                                     const SecretBuffer &password);

// The replies, read as the wire builder reads them: nullopt when the bytes
// are not exactly one message of version 1 with a body.
using QueryReply = wire::DecodedQuery;
using wire::DecodeQueryReply;
using wire::DecodeRequirementsReply;

// Lowercase hex, no separators.
std::string ToHex(const ByteString &bytes);
// Hex in groups of four bytes (one XDR unit) separated by blanks.
std::string ToHexUnits(const ByteString &bytes);
// Pairs of hex digits; blanks, colons and commas between bytes are allowed.
// Nullopt for anything else.
std::optional<ByteString> ParseHex(const std::string &text);

}  // namespace cli

#endif
