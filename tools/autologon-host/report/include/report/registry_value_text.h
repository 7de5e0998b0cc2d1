// Registry values as the host shows them, in text and in JSON: show lists
// them, doctor says what it saw, and a failed set or clear says what it
// left. A value named "DefaultPassword", in any case and of any type, is
// shown as there with its size only.
#ifndef AUTOLOGON_HOST_REGISTRY_VALUE_TEXT_H
#define AUTOLOGON_HOST_REGISTRY_VALUE_TEXT_H

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "machine/machine.h"
#include "machine/registry_data.h"

namespace cli {

// A registry type's name as <windows.h> has it ("REG_SZ"), or "type N".
std::string RegistryTypeName(std::uint32_t type);
// A value's data as text output shows it: quoted and escaped text, a
// number in hex and decimal, hex bytes.
std::string RegistryValueText(const RegistryValueView &value);
// A value as the JSON output lists it: name, type, data_hex, and text or
// number where its type has one.
nlohmann::ordered_json RegistryValueJson(const RegistryValueView &value);
// The LSA private data "DefaultPassword" as show and "left" list it.
nlohmann::ordered_json LsaPrivateDataJson(const SecretStatus &secret);

}  // namespace cli

#endif
