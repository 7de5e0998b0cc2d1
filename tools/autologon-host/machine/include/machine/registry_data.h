// A registry value's data read as its type has it: the machine reads
// "AutoAdminLogon" by these, as the reports show every value.
#ifndef AUTOLOGON_HOST_REGISTRY_DATA_H
#define AUTOLOGON_HOST_REGISTRY_DATA_H

#include <cstdint>
#include <string>

#include "support/byte_string.h"

namespace cli {

// REG_SZ, REG_EXPAND_SZ and REG_LINK: one string each.
bool IsStringType(std::uint32_t type);
// The text of a string value up to its first zero code unit, whole code
// units only; unpaired surrogates show as U+FFFD.
std::string StringText(const ByteString &data);
// The number a REG_DWORD or REG_QWORD value's bytes hold, least
// significant byte first.
std::uint64_t LittleEndian(const ByteString &data);

}  // namespace cli

#endif
