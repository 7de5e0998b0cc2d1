// The result of show: the Winlogon values, in columns as a terminal shows
// them, and whether the LSA private data "DefaultPassword" is stored.
#include "show_report.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "display_width.h"
#include "registry_value_text.h"
#include "winlogon_values.h"

namespace cli {
namespace {

using Json = Reporter::Json;

void ShowFields(Json &fields, const Machine &machine, const WinlogonView &view) {
   const SecretStatus &secret = view.defaultPassword;
   Json values = Json::array();
   std::transform(view.values.begin(), view.values.end(), std::back_inserter(values),
                  RegistryValueJson);
   fields["command"] = "show";
   fields["machine"] = machine.Description();
   fields["key"] = kWinlogonKeyPath;
   fields["key_exists"] = view.keyExists;
   if (!view.keyError.empty()) {
      fields["key_error"] = view.keyError;
   }
   fields["values"] = values;
   fields["lsa_private_data"] = LsaPrivateDataJson(secret);
}

void ShowText(const Machine &machine, const WinlogonView &view) {
   const SecretStatus &secret = view.defaultPassword;
   PrintLine(std::cout, "machine: " + machine.Description());
   std::cout << kWinlogonKeyPath << "\n";
   if (!view.keyExists) {
      std::cout << "  the key does not exist\n";
   } else if (!view.keyError.empty()) {
      PrintLine(std::cout, "  cannot read the key: " + view.keyError);
   }
   // Names as they are shown, control and bidirectional characters escaped,
   // so that the columns are counted on what the terminal gets.
   std::vector<std::string> names;
   std::size_t nameWidth = 0;
   std::size_t typeWidth = 0;
   for (const RegistryValueView &value : view.values) {
      names.push_back(value.name.empty() ? "(default)" : EscapeControls(value.name));
      nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
      typeWidth = std::max(typeWidth, RegistryTypeName(value.type).size());
   }
   for (std::size_t i = 0; i < view.values.size(); ++i) {
      const RegistryValueView &value = view.values[i];
      const std::string type = RegistryTypeName(value.type);
      PrintLine(std::cout,
                "  " + names[i] + std::string(nameWidth + 2 - DisplayWidth(names[i]), ' ') + type +
                    std::string(typeWidth + 2 - type.size(), ' ') + RegistryValueText(value));
   }
   std::string missing;
   for (const char *name : kModuleValues) {
      if (FindValue(view.values, name) == nullptr) {
         missing += (missing.empty() ? "" : ", ") + std::string(name);
      }
   }
   if (view.keyExists && !missing.empty()) {
      std::cout << "  not present: " << missing << "\n";
   }
   std::cout << "LSA private data \"DefaultPassword\": ";
   switch (secret.state) {
      case SecretStatus::State::kStored:
         PrintLine(std::cout, "stored, " + std::to_string(secret.length) + " code units (" +
                                  machine.SecretNote() + ")");
         break;
      case SecretStatus::State::kNotStored:
         std::cout << "not stored\n";
         break;
      case SecretStatus::State::kUnknown:
         PrintLine(std::cout, "unknown: " + secret.detail);
         break;
   }
}

}  // namespace

void ReportShow(Reporter &reporter, const Machine &machine, const WinlogonView &view) {
   reporter.Result([&](Json &fields) { ShowFields(fields, machine, view); },
                   [&] { ShowText(machine, view); });
}

}  // namespace cli
