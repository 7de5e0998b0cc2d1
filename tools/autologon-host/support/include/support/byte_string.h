// Bytes as the host holds them: a registry value's data as the machine reads
// it, and the messages the host exchanges with the module (which the wire
// builder writes in the same type). What may hold a password is wiped by
// whoever holds it (WipeMemory); the type itself wipes nothing.
#ifndef AUTOLOGON_HOST_BYTE_STRING_H
#define AUTOLOGON_HOST_BYTE_STRING_H

#include <cstdint>
#include <vector>

namespace cli {

using ByteString = std::vector<std::uint8_t>;

}  // namespace cli

#endif
