// The doctor command: the conditions of the Winlogon key and the LSA private
// data under which automatic logon does not work, stops by itself, or keeps
// a password where it should not, read from the machine without changing it.
#include "doctor.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine.h"
#include "names/winlogon_names.h"
#include "registry_value_text.h"
#include "report.h"
#include "user_name.h"
#include "winlogon_values.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// What doctor's own exit statuses mean; usage and machine errors are the
// host's.
constexpr int kNothingWrong = 0;
constexpr int kSomethingWrong = 1;
constexpr int kCannotTell = kDoctorCannotTell;

// The commands the mends name, each on the machine doctor ran on.
struct Mends {
   explicit Mends(const std::string &host)
       : set(host + " set USER --password-stdin"),
         clear(host + " clear"),
         doctor(host + " doctor") {}
   std::string set;
   std::string clear;
   std::string doctor;
};

constexpr char kRegistryReference[] = "(Microsoft's Winlogon registry reference)";
// Doctor reads a value as text only when it is a REG_SZ, the type Microsoft
// documents for these values and the only one this module's query reads.
constexpr char kTextTypes[] = "doctor reads only a REG_SZ as text";

// kUnknown: a finding that could not be ruled out, because what it needs
// could not be read.
enum class Severity { kBlocks, kUnsafe, kUnknown, kNote };

const char *SeverityName(Severity severity) {
   switch (severity) {
      case Severity::kBlocks:
         return "blocks";
      case Severity::kUnsafe:
         return "unsafe";
      case Severity::kUnknown:
         return "unknown";
      case Severity::kNote:
         break;
   }
   return "note";
}

struct Finding {
   std::string id;
   Severity severity;
   std::string seen;
   std::string why;
   std::string mend;
};

// What doctor read of the machine. Values named "DefaultPassword" may hold a
// password: their bytes are wiped when the reading is done with.
struct Reading {
   WinlogonView winlogon;
   std::optional<RegistryKeyView> view32;

   Reading() = default;
   Reading(const Reading &) = delete;
   Reading &operator=(const Reading &) = delete;
   ~Reading() {
      WipePasswordValues(winlogon.values);
      if (view32) {
         WipePasswordValues(view32->values);
      }
   }
};

// Whether a password value holds anything, of any type, read without
// copying it: a string or string list with at least one code unit before
// its end, other data at all. Whatever it holds can be read by whoever can
// read the key.
bool HoldsPassword(const RegistryValueView *value) {
   if (value == nullptr) {
      return false;
   }
   if (IsStringType(value->type) || value->type == REG_MULTI_SZ) {
      return value->data.size() >= 2 && (value->data[0] != 0 || value->data[1] != 0);
   }
   return !value->data.empty();
}

// Whether a password value holds a password in plain text: the text of a
// REG_SZ.
bool HoldsPasswordText(const RegistryValueView *value) {
   return value != nullptr && value->type == REG_SZ && HoldsPassword(value);
}

// "a REG_DWORD, 0x00000001 (1)": what a value of the wrong type holds.
std::string TypedValue(const RegistryValueView &value) {
   return "a " + RegistryTypeName(value.type) + ", " + RegistryValueText(value);
}

std::string Names(const std::vector<std::string> &names) {
   std::string text;
   for (std::size_t i = 0; i < names.size(); ++i) {
      text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
   }
   return text;
}

void CheckAutoAdminLogon(const WinlogonView &winlogon, const RegistryValueView *value,
                         const Mends &mends, std::vector<Finding> &findings) {
   const AutoAdminLogonState state = ReadAutoAdminLogon(value);
   const std::string off =
       "Automatic logon is off: Winlogon signs a user in by itself only when \"AutoAdminLogon\" "
       "is the REG_SZ \"1\" " +
       std::string(kRegistryReference) + ".";
   if (!winlogon.keyExists) {
      // Every Windows has the key, and the module's set writes into it
      // without making it: a state file without it is not a whole machine.
      findings.push_back(
          {"no-winlogon-key", Severity::kBlocks,
           "the Winlogon key " + std::string(kWinlogonKeyPath) + " does not exist",
           "Winlogon reads the automatic logon values from this key, and set writes them into it "
           "but does not create it.",
           "a state file exported from a Windows machine with reg export "
           "\"HKLM\\" AUTOLOGON_WINLOGON_KEY "\" FILE; on "
           "Windows every installation has the key: restore it from a backup"});
   } else if (state == AutoAdminLogonState::kMissing) {
      findings.push_back({"auto-admin-logon-off", Severity::kBlocks,
                          "\"AutoAdminLogon\" is missing", off, mends.set});
   } else if (state == AutoAdminLogonState::kOtherType) {
      findings.push_back(
          {"auto-admin-logon-type", Severity::kBlocks,
           "\"AutoAdminLogon\" is " + TypedValue(*value),
           "Its documented type is REG_SZ, \"0\" or \"1\", and this module's query reports a "
           "value of any other type as off " +
               std::string(kRegistryReference) + ".",
           mends.set + " (set rewrites it as the REG_SZ \"1\")"});
   } else if (state == AutoAdminLogonState::kOff) {
      findings.push_back({"auto-admin-logon-off", Severity::kBlocks, "\"AutoAdminLogon\" is \"0\"",
                          off, mends.set});
   } else if (state == AutoAdminLogonState::kOtherText) {
      // Winlogon may or may not read such a text as on: the mend makes it
      // "1", where clear would turn off a logon that may be working.
      findings.push_back(
          {"auto-admin-logon-value", Severity::kBlocks,
           "\"AutoAdminLogon\" is " + Quote(StringText(value->data)),
           "Only \"1\" is documented as on, and \"0\" as off " + std::string(kRegistryReference) +
               ": whether Winlogon signs a user in with this text is not documented, and this "
               "module's query reports it as off.",
           mends.set + " (set rewrites it as the REG_SZ \"1\")"});
   }
}

// The user name by the rule set applies to the name it is given.
void CheckUserName(const RegistryValueView *value, const Mends &mends,
                   std::vector<Finding> &findings) {
   std::string state;
   if (value == nullptr) {
      state = "missing";
   } else if (value->type != REG_SZ) {
      state = "a " + RegistryTypeName(value->type) + ", and " + kTextTypes;
   } else {
      const std::string name = StringText(value->data);
      switch (FindUserNameFault(name)) {
         case UserNameFault::kNone:
            return;
         case UserNameFault::kEmpty:
            state = "empty";
            break;
         case UserNameFault::kControlCharacter:
            state = Quote(name) + ", which holds a control character";
            break;
         case UserNameFault::kOnlySpaces:
            state = Quote(name) + ", only spaces or invisible characters";
            break;
         case UserNameFault::kEmptyUserPart:
            state = Quote(name) + ", whose user part is empty";
            break;
         case UserNameFault::kUserPartOnlySpaces:
            state = Quote(name) + ", whose user part is only spaces or invisible characters";
            break;
      }
   }
   findings.push_back({"no-user-name", Severity::kBlocks,
                       "\"AutoAdminLogon\" is \"1\" but \"DefaultUserName\" is " + state,
                       "Automatic logon needs \"DefaultDomainName\" and \"DefaultUserName\" with "
                       "valid values to know whom to sign in " +
                           std::string(kRegistryReference) + ".",
                       mends.set});
}

void CheckAutoLogonCount(const RegistryValueView &count, const Mends &mends,
                         std::vector<Finding> &findings) {
   const std::string mend = mends.set + " (set deletes the count)";
   const std::string seen = "\"AutoLogonCount\" is " + TypedValue(count);
   const bool dword = count.type == REG_DWORD && count.data.size() == 4;
   const std::uint64_t left = dword ? LittleEndian(count.data) : 0;
   if (dword && left == 0) {
      findings.push_back(
          {"auto-logon-count", Severity::kBlocks, seen,
           "At 0 Windows performs no automatic logon, and setting the count to 0 is how Microsoft "
           "stops further automatic logons (Microsoft's unattend reference for AutoLogon and its "
           "LogonCount).",
           mend});
      return;
   }
   findings.push_back(
       {"auto-logon-count", Severity::kNote,
        seen + (dword ? ": " + std::to_string(left) +
                            (left == 1 ? " automatic logon is left" : " automatic logons are left")
                      : ""),
        "Each automatic logon counts it down, and at zero Windows sets \"AutoAdminLogon\" to 0 "
        "and removes the count, so automatic logon ends by itself (Microsoft KB 221477).",
        mend});
}

// What "AutoAdminLogon" says: "1" on, missing or "0" off. A value of
// another type, or another text, is neither: its finding's mend, set,
// settles the passwords too.
enum class Logon { kOn, kOff, kNeither };

// Whether the LSA private data is stored could not be read: what only it
// could rule out (no-password while on, password-kept-while-off while off,
// unless the registry already shows either) is left open, and said.
void CheckLsaUnknown(Logon logon, const SecretStatus &secret, bool inRegistry, bool textInRegistry,
                     const Mends &mends, std::vector<Finding> &findings) {
   // Only a reading that LSA denied is mended by an administrator.
   const char *again = secret.needsAdministrator ? " again as an administrator" : " again";
   Finding finding{"lsa-unknown", Severity::kNote,
                   "could not tell whether the LSA private data \"DefaultPassword\" is stored: " +
                       secret.detail,
                   "Without it, a missing password and a password kept while automatic logon is "
                   "off cannot be told, but what the registry holds settles both here.",
                   mends.doctor + again};
   if (logon == Logon::kOn && !textInRegistry) {
      finding.severity = Severity::kUnknown;
      finding.seen += ", so no-password could not be ruled out";
      finding.why =
          "If it is not stored, no password is kept and Winlogon cannot sign the user in; doctor "
          "cannot tell.";
   } else if (logon == Logon::kOff && !inRegistry) {
      finding.severity = Severity::kUnknown;
      finding.seen += ", so password-kept-while-off could not be ruled out";
      finding.why =
          "If it is stored, a password is kept while automatic logon is off; doctor cannot tell.";
   }
   findings.push_back(std::move(finding));
}

// The password checks need the LSA private data's state. Where it is
// unknown, a finding that it alone could rule out is not ruled out:
// lsa-unknown says which, as a finding of its own that keeps doctor from
// passing the machine; where the registry settles them it is a note.
void CheckPasswords(Logon logon, const WinlogonView &winlogon, const Mends &mends,
                    std::vector<Finding> &findings) {
   const RegistryValueView *registry = FindValue(winlogon.values, AUTOLOGON_DEFAULT_PASSWORD);
   // What the value holds, of any type, is kept on the machine; only the
   // text of a REG_SZ is a password Winlogon is documented to sign in with.
   const bool inRegistry = HoldsPassword(registry);
   const bool textInRegistry = HoldsPasswordText(registry);
   const SecretStatus &secret = winlogon.defaultPassword;
   const bool known = secret.state != SecretStatus::State::kUnknown;
   const bool inLsa = secret.state == SecretStatus::State::kStored && secret.length > 0;

   const std::string mend = mends.set +
                            " (set deletes the value and keeps the password as LSA private data); "
                            "to turn automatic logon off instead: " +
                            mends.clear + " (clear deletes the value too)";
   if (textInRegistry) {
      findings.push_back(
          {"plain-text-password", Severity::kUnsafe,
           "the Winlogon key holds a REG_SZ \"DefaultPassword\", a password in plain text (not "
           "shown here)",
           "Anyone who can read the key can read the password, and Authenticated Users can read "
           "the key remotely (Microsoft KB 324737).",
           mend});
   } else if (inRegistry) {
      const std::size_t size = registry->data.size();
      findings.push_back(
          {"password-value-not-text", Severity::kUnsafe,
           "the Winlogon key holds a \"DefaultPassword\" that is a " +
               RegistryTypeName(registry->type) + " of " + std::to_string(size) +
               (size == 1 ? " byte" : " bytes") + " (not shown here), and " + kTextTypes,
           "It is no password that Winlogon is documented to sign in with, but anyone who can "
           "read the key can read what it holds, and Authenticated Users can read the key "
           "remotely (Microsoft KB 324737).",
           mend});
   }
   if (logon == Logon::kOn && known && !textInRegistry && !inLsa) {
      const std::string lsa = secret.state == SecretStatus::State::kStored
                                  ? "the LSA private data \"DefaultPassword\" is empty"
                                  : "the LSA private data \"DefaultPassword\" is not stored";
      std::string value = "the Winlogon key has no \"DefaultPassword\" value";
      if (registry != nullptr) {
         value = registry->type == REG_SZ
                     ? "the \"DefaultPassword\" value is empty"
                     : "the \"DefaultPassword\" value is a " + RegistryTypeName(registry->type) +
                           ", and " + kTextTypes;
      }
      findings.push_back(
          {"no-password", Severity::kBlocks,
           "\"AutoAdminLogon\" is \"1\" but no password is kept: " + lsa + " and " + value,
           "Winlogon treats a missing or empty password as a one-time logon and "
           "sets \"AutoAdminLogon\" to 0 before it tries (Microsoft's Winlogon "
           "and GINA documentation).",
           mends.set + ", the user's password on standard input"});
   }
   if (logon == Logon::kOff && (inLsa || inRegistry)) {
      std::string seen = "automatic logon is off, but ";
      if (inLsa) {
         seen += "the LSA private data \"DefaultPassword\" is stored";
      }
      if (inRegistry) {
         seen += std::string(inLsa ? " and " : "") + "the Winlogon key holds \"DefaultPassword\"";
      }
      // clear deletes both the LSA private data and the registry value.
      findings.push_back({"password-kept-while-off", Severity::kUnsafe, seen,
                          "A password that no automatic logon uses is still kept on the machine, "
                          "for whoever gains the rights to read it.",
                          mends.clear});
   }
   if (!known) {
      CheckLsaUnknown(logon, secret, inRegistry, textInRegistry, mends, findings);
   }
}

void Check32BitView(const std::optional<RegistryKeyView> &view32, const Mends &mends,
                    std::vector<Finding> &findings) {
   if (!view32) {
      return;
   }
   static const char *const kNames[] = {AUTOLOGON_AUTO_ADMIN_LOGON, AUTOLOGON_DEFAULT_USER_NAME,
                                        AUTOLOGON_DEFAULT_PASSWORD};
   std::vector<std::string> names;
   std::copy_if(std::begin(kNames), std::end(kNames), std::back_inserter(names),
                [&view32](const char *name) { return FindValue(view32->values, name) != nullptr; });
   if (names.empty()) {
      return;
   }
   const RegistryValueView *value = FindValue(view32->values, AUTOLOGON_DEFAULT_PASSWORD);
   const bool password = HoldsPassword(value);
   std::string held;
   if (password) {
      held = HoldsPasswordText(value)
                 ? " (a password in plain text, not shown here)"
                 : " (a " + RegistryTypeName(value->type) + " \"DefaultPassword\", not shown here)";
   }
   findings.push_back(
       {"32-bit-view", password ? Severity::kUnsafe : Severity::kNote,
        "the 32-bit view " + std::string(kWinlogon32BitViewPath) + " holds " + Names(names) + held,
        "A 32-bit program wrote " + std::string(names.size() == 1 ? "it" : "them") +
            " without KEY_WOW64_64KEY, and 64-bit Winlogon never reads that view (Microsoft's "
            "\"Registry Keys Affected by WOW64\")" +
            (!password                  ? "."
             : HoldsPasswordText(value) ? ", while the password there is readable as plain text."
                                        : ", while what \"DefaultPassword\" holds there can be "
                                          "read."),
        "reg delete \"HKLM\\" AUTOLOGON_WINLOGON_KEY "\" /v NAME /f /reg:32 for each; " +
            mends.set + " writes the 64-bit view"});
}

Logon LogonOf(AutoAdminLogonState state) {
   switch (state) {
      case AutoAdminLogonState::kOn:
         return Logon::kOn;
      case AutoAdminLogonState::kMissing:
      case AutoAdminLogonState::kOff:
         return Logon::kOff;
      case AutoAdminLogonState::kOtherText:
      case AutoAdminLogonState::kOtherType:
         break;
   }
   return Logon::kNeither;
}

std::vector<Finding> Diagnose(const Reading &reading, const Mends &mends) {
   const WinlogonView &winlogon = reading.winlogon;
   const RegistryValueView *autoAdminLogon = FindValue(winlogon.values, AUTOLOGON_AUTO_ADMIN_LOGON);
   const Logon logon = LogonOf(ReadAutoAdminLogon(autoAdminLogon));

   std::vector<Finding> findings;
   CheckAutoAdminLogon(winlogon, autoAdminLogon, mends, findings);
   if (logon == Logon::kOn) {
      CheckUserName(FindValue(winlogon.values, AUTOLOGON_DEFAULT_USER_NAME), mends, findings);
   }
   if (const RegistryValueView *count = FindValue(winlogon.values, AUTOLOGON_AUTO_LOGON_COUNT)) {
      CheckAutoLogonCount(*count, mends, findings);
   }
   CheckPasswords(logon, winlogon, mends, findings);
   Check32BitView(reading.view32, mends, findings);
   std::stable_sort(findings.begin(), findings.end(),
                    [](const Finding &a, const Finding &b) { return a.severity < b.severity; });
   return findings;
}

std::size_t CountOf(const std::vector<Finding> &findings, Severity severity) {
   return static_cast<std::size_t>(
       std::count_if(findings.begin(), findings.end(),
                     [severity](const Finding &finding) { return finding.severity == severity; }));
}

// The findings as the JSON object holds them.
void FindingFields(Json &fields, const Machine &machine, const std::vector<Finding> &findings,
                   bool ok) {
   Json list = Json::array();
   std::transform(findings.begin(), findings.end(), std::back_inserter(list),
                  [](const Finding &finding) {
                     return Json{{"id", finding.id},
                                 {"severity", SeverityName(finding.severity)},
                                 {"seen", finding.seen},
                                 {"why", finding.why},
                                 {"mend", finding.mend}};
                  });
   fields["machine"] = machine.Description();
   fields["findings"] = list;
   fields["ok"] = ok;
}

// The findings as lines for a person, and a summary.
void FindingText(const Machine &machine, const std::vector<Finding> &findings, std::size_t blocking,
                 std::size_t unsafe, std::size_t unknown) {
   // What was seen comes from the machine: escaped, as every text line is.
   PrintLine(std::cout, "doctor: " + machine.Description());
   for (const Finding &finding : findings) {
      PrintLine(std::cout, "[" + std::string(SeverityName(finding.severity)) + "] " + finding.id +
                               ": " + finding.seen + ". " + finding.why + " Mend: " + finding.mend);
   }
   if (blocking == 0 && unsafe == 0 && unknown == 0) {
      std::cout << "doctor: found nothing that blocks automatic logon or is unsafe\n";
      return;
   }
   std::string summary;
   if (blocking > 0) {
      summary = std::to_string(blocking) + (blocking == 1 ? " finding blocks" : " findings block") +
                " automatic logon";
   }
   if (unsafe > 0) {
      summary += (summary.empty() ? "" : ", ") + std::to_string(unsafe) +
                 (unsafe == 1 ? " is unsafe" : " are unsafe");
   }
   if (unknown > 0) {
      summary +=
          (summary.empty() ? "could not tell whether automatic logon works: " : "; ") +
          std::to_string(unknown) +
          (unknown == 1 ? " finding could not be ruled out" : " findings could not be ruled out");
   }
   std::cout << "doctor: " << summary << "\n";
}

// Something found wrong is said first; only where nothing is does a
// finding that could not be ruled out decide the status.
int Report(Session &session, const std::vector<Finding> &findings) {
   const std::size_t blocking = CountOf(findings, Severity::kBlocks);
   const std::size_t unsafe = CountOf(findings, Severity::kUnsafe);
   const std::size_t unknown = CountOf(findings, Severity::kUnknown);
   const bool ok = blocking == 0 && unsafe == 0 && unknown == 0;
   const Machine &machine = session.machine();
   session.reporter().Result([&](Json &fields) { FindingFields(fields, machine, findings, ok); },
                             [&] { FindingText(machine, findings, blocking, unsafe, unknown); });
   if (blocking > 0 || unsafe > 0) {
      return kSomethingWrong;
   }
   return unknown > 0 ? kCannotTell : kNothingWrong;
}

// Opens the machine to read, reads it, and reports what it found.
int Examine(Session &session) {
   if (session.options().create) {
      return session.Fail(kUsageError,
                          "doctor only reads a machine and makes none: leave --create out, or "
                          "make the machine first with --create query");
   }
   int status = 0;
   if (!session.OpenMachine(status, Session::Access::kRead)) {
      return status;
   }
   Reading reading;
   reading.winlogon = session.machine().Winlogon();
   if (!reading.winlogon.keyError.empty()) {
      return session.Fail(kMachineError,
                          "cannot read the Winlogon key: " + reading.winlogon.keyError);
   }
   reading.view32 = session.machine().Winlogon32BitView();
   if (reading.view32 && !reading.view32->error.empty()) {
      return session.Fail(kMachineError,
                          "cannot read the Winlogon key's 32-bit view: " + reading.view32->error);
   }
   return Report(session, Diagnose(reading, Mends(session.HostInvocation())));
}

}  // namespace

int RunDoctor(Session &session) {
   const int status = Examine(session);
   // A run that could not look has not found the machine in order: "ok"
   // says so also to a script that reads nothing else.
   session.reporter().Result(
       [](Json &fields) {
          if (!fields.contains("ok")) {
             fields["ok"] = false;
          }
       },
       [] {});
   return status;
}

}  // namespace cli
