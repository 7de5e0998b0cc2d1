// What Winlogon reads as automatic logon on (see winlogon_values.h).
#include "machine/winlogon_values.h"

#include <windows.h>

#include <algorithm>

#include "machine/registry_data.h"

namespace cli {

const RegistryValueView *FindValue(const std::vector<RegistryValueView> &values, const char *name) {
   const auto value = std::find_if(
       values.begin(), values.end(),
       [name](const RegistryValueView &candidate) { return SameName(candidate.name, name); });
   return value != values.end() ? &*value : nullptr;
}

AutoAdminLogonState ReadAutoAdminLogon(const RegistryValueView *autoAdminLogon) {
   if (autoAdminLogon == nullptr) {
      return AutoAdminLogonState::kMissing;
   }
   // The module reads the value with its string reader, which takes a
   // REG_SZ only and its text up to the first zero code unit.
   if (autoAdminLogon->type != REG_SZ) {
      return AutoAdminLogonState::kOtherType;
   }
   const std::string text = StringText(autoAdminLogon->data);
   if (text == "1") {
      return AutoAdminLogonState::kOn;
   }
   return text == "0" ? AutoAdminLogonState::kOff : AutoAdminLogonState::kOtherText;
}

bool AutomaticLogonIsOn(const std::vector<RegistryValueView> &winlogonValues) {
   return ReadAutoAdminLogon(FindValue(winlogonValues, AUTOLOGON_AUTO_ADMIN_LOGON)) ==
          AutoAdminLogonState::kOn;
}

}  // namespace cli
