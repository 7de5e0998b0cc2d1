// What a failed set or clear left (see left_report.h).
#include "report/left_report.h"

#include <array>

#include <nlohmann/json.hpp>

#include "machine/winlogon_values.h"
#include "report/registry_value_text.h"

namespace cli {
namespace {

using Json = Reporter::Json;

// The module's values in a reading, in the order of kModuleValues; null for
// one that is absent.
using ModuleValues = std::array<const RegistryValueView *, kModuleValueCount>;

ModuleValues FindModuleValues(const WinlogonView &view) {
   ModuleValues found = {};
   for (std::size_t i = 0; i < kModuleValueCount; ++i) {
      found[i] = FindValue(view.values, kModuleValues[i]);
   }
   return found;
}

// What a failed set or clear left, in words: whether automatic logon is on,
// what that means, and what to run next.
struct LeftWords {
   bool on = false;
   bool known = true;  // whether `on` is known: false when the key was not read whole
   std::string summary;
   std::string next;
};

std::string OnState(bool plainText, const SecretStatus &secret, bool changed) {
   if (plainText) {
      return "on, with a password in plain text in the registry";
   }
   switch (secret.state) {
      case SecretStatus::State::kStored:
         return changed ? "on, with a password stored before this command"
                        : "on, with a password stored";
      case SecretStatus::State::kNotStored:
         return "on without a password, so Winlogon cannot sign anyone in";
      case SecretStatus::State::kUnknown:
         break;
   }
   return "on, and whether a password is stored cannot be read";
}

// Without the Winlogon key neither command can do its work: what is
// missing, rather than rights, is what to mend.
LeftWords DescribeMissingKey(bool afterSet, bool stored, const std::string &hostCommand) {
   LeftWords words;
   words.summary = "Nothing was changed: the Winlogon key " + std::string(kWinlogonKeyPath) +
                   " does not exist, so automatic logon is off" +
                   (stored ? ", with a password still stored" : "") + ".";
   const std::string restore =
       "Restore the key (every Windows installation has it; a state file has it when made by "
       "reg export of a Windows machine)";
   if (afterSet) {
      words.next = restore + ": set writes the values into it but does not create it.";
   } else {
      words.next = stored ? restore + ", then run " + hostCommand + " clear again."
                          : "Nothing more is needed.";
   }
   return words;
}

LeftWords DescribeLeft(bool afterSet, const WinlogonView &view, const ModuleValues &found,
                       bool changed, const std::string &hostCommand) {
   const SecretStatus &secret = view.defaultPassword;
   const bool stored = secret.state == SecretStatus::State::kStored;
   if (!view.keyExists) {
      return DescribeMissingKey(afterSet, stored, hostCommand);
   }
   LeftWords words;
   words.on = AutomaticLogonIsOn(view.values);
   const std::string set = hostCommand + " set USER --password-stdin";
   const std::string clear = hostCommand + " clear";
   if (!view.keyError.empty()) {
      // What the reading did not reach is not known to be absent.
      words.known = words.on;
      words.summary =
          "What the failure left cannot all be told: the Winlogon key could not be "
          "read whole (" +
          view.keyError + ").";
      words.next = "Run " + hostCommand + " show to see what the machine holds now, then " +
                   (afterSet ? set : clear) + " again as an administrator.";
      return words;
   }
   const bool plainText = found[kModuleValueCount - 1] != nullptr;
   const bool noPassword =
       words.on && !plainText && secret.state == SecretStatus::State::kNotStored;
   const std::string offState = stored ? "off, with a password still stored" : "off";
   words.summary = (changed ? "The failure left automatic logon "
                            : "Nothing was changed: automatic logon is ") +
                   (words.on ? OnState(plainText, secret, changed) : offState) + ".";
   if (afterSet) {
      words.next =
          noPassword ? "Run " + clear + " to turn it off, or " + set + " again as an administrator."
                     : "Run " + set + " again as an administrator.";
   } else {
      words.next = words.on || stored ? "Run " + clear + " again as an administrator."
                                      : "Nothing more is needed.";
   }
   return words;
}

// The "left" line of the text output: each module value, then the secret.
// A value the reading did not find is absent only when it read the key
// whole.
std::string LeftText(const ModuleValues &found, const WinlogonView &view) {
   const SecretStatus &secret = view.defaultPassword;
   const char *const notFound = view.keyError.empty() ? "absent" : "not read";
   std::string text;
   for (std::size_t i = 0; i < kModuleValueCount; ++i) {
      text += (i == 0 ? "" : ", ") + std::string(kModuleValues[i]) + " " +
              (found[i] != nullptr ? RegistryValueText(*found[i]) : notFound);
   }
   text += "; LSA private data \"DefaultPassword\" ";
   switch (secret.state) {
      case SecretStatus::State::kStored:
         return text + "stored, " + std::to_string(secret.length) + " code units";
      case SecretStatus::State::kNotStored:
         return text + "not stored";
      case SecretStatus::State::kUnknown:
         break;
   }
   return text + "unknown: " + secret.detail;
}

}  // namespace

std::string ReportLeft(Reporter &reporter, bool afterSet, const WinlogonView &view,
                       std::optional<bool> changed, const std::string &hostCommand) {
   const ModuleValues found = FindModuleValues(view);
   const LeftWords words = DescribeLeft(afterSet, view, found, changed.value_or(true), hostCommand);
   reporter.Result(
       [&](Json &fields) {
          Json values = Json::array();
          for (const RegistryValueView *value : found) {
             if (value != nullptr) {
                values.push_back(RegistryValueJson(*value));
             }
          }
          Json left = {{"changed", changed ? Json(*changed) : Json(nullptr)},
                       {"automatic_logon", words.known ? Json(words.on) : Json(nullptr)},
                       {"values", values},
                       {"lsa_private_data", LsaPrivateDataJson(view.defaultPassword)},
                       {"summary", words.summary},
                       {"next", words.next}};
          if (!view.keyError.empty()) {
             left["key_error"] = view.keyError;
          }
          fields["left"] = left;
       },
       [&] { reporter.TextLine("left", LeftText(found, view)); });
   return words.summary + " " + words.next;
}

}  // namespace cli
