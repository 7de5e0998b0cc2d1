// The Winlogon values as the host reads them: the ones the module writes,
// finding one by name, and the one rule in the host for what Winlogon reads
// as automatic logon on: "AutoAdminLogon" a REG_SZ whose text is exactly
// "1", as the module's query reads it. Doctor, the report of what a failed
// set or clear left, and the note after a set all ask it here.
#ifndef AUTOLOGON_HOST_WINLOGON_VALUES_H
#define AUTOLOGON_HOST_WINLOGON_VALUES_H

#include <cstddef>
#include <vector>

#include "machine/machine.h"
#include "names/winlogon_names.h"

namespace cli {

// The values that the module writes or deletes, in the order show lists
// the missing ones and "left" lists them all.
constexpr const char *kModuleValues[] = {AUTOLOGON_AUTO_ADMIN_LOGON, AUTOLOGON_DEFAULT_DOMAIN_NAME,
                                         AUTOLOGON_DEFAULT_USER_NAME, AUTOLOGON_AUTO_LOGON_COUNT,
                                         AUTOLOGON_DEFAULT_PASSWORD};
constexpr std::size_t kModuleValueCount = sizeof kModuleValues / sizeof kModuleValues[0];

// The value of that name among `values` (names compare without regard to
// case), or null.
const RegistryValueView *FindValue(const std::vector<RegistryValueView> &values, const char *name);

// What "AutoAdminLogon" holds, in the terms of the rule.
enum class AutoAdminLogonState {
   kMissing,
   kOn,         // the REG_SZ "1"
   kOff,        // the REG_SZ "0"
   kOtherText,  // a REG_SZ of another text ("1 ", "yes", "10"): off to the query
   kOtherType,  // not a REG_SZ (a REG_DWORD 1, a REG_EXPAND_SZ "1"): off to the query
};

AutoAdminLogonState ReadAutoAdminLogon(const RegistryValueView *autoAdminLogon);

// Whether these Winlogon values have automatic logon on.
bool AutomaticLogonIsOn(const std::vector<RegistryValueView> &winlogonValues);

}  // namespace cli

#endif
