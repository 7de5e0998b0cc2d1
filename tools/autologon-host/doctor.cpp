// The doctor command: the conditions of the Winlogon key and the LSA private
// data under which automatic logon does not work, stops by itself, or keeps
// a password where it should not, read from the machine without changing it.
#include "doctor.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine.h"
#include "report.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// What doctor's own exit statuses mean; usage and machine errors are the
// host's.
constexpr int kNothingWrong = 0;
constexpr int kSomethingWrong = 1;

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegMultiSz = 7;

constexpr char kSetMend[] = "autologon-host set USER --password-stdin";
constexpr char kClearMend[] = "autologon-host clear";
constexpr char kRegistryReference[] = "(Microsoft's Winlogon registry reference)";

enum class Severity { kBlocks, kUnsafe, kNote };

const char *SeverityName(Severity severity) {
   switch (severity) {
      case Severity::kBlocks:
         return "blocks";
      case Severity::kUnsafe:
         return "unsafe";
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

const RegistryValueView *Find(const std::vector<RegistryValueView> &values, const char *name) {
   const auto value =
       std::find_if(values.begin(), values.end(),
                    [name](const RegistryValueView &v) { return SameName(v.name, name); });
   return value != values.end() ? &*value : nullptr;
}

// Whether a password value holds anything, read without copying it: a
// string or string list with at least one code unit before its end, other
// data at all.
bool HoldsPassword(const RegistryValueView *value) {
   if (value == nullptr) {
      return false;
   }
   if (IsStringType(value->type) || value->type == kRegMultiSz) {
      return value->data.size() >= 2 && (value->data[0] != 0 || value->data[1] != 0);
   }
   return !value->data.empty();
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
                         std::vector<Finding> &findings) {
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
           "\"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\" FILE; on "
           "Windows every installation has the key: restore it from a backup"});
   } else if (value == nullptr) {
      findings.push_back({"auto-admin-logon-off", Severity::kBlocks,
                          "\"AutoAdminLogon\" is missing", off, kSetMend});
   } else if (value->type != kRegSz) {
      findings.push_back(
          {"auto-admin-logon-type", Severity::kBlocks,
           "\"AutoAdminLogon\" is " + TypedValue(*value),
           "Its documented type is REG_SZ, \"0\" or \"1\", and this module's query reports a "
           "value of any other type as off " +
               std::string(kRegistryReference) + ".",
           std::string(kSetMend) + " (set rewrites it as the REG_SZ \"1\")"});
   } else if (StringText(value->data) != "1") {
      findings.push_back({"auto-admin-logon-off", Severity::kBlocks,
                          "\"AutoAdminLogon\" is " + Quote(StringText(value->data)), off,
                          kSetMend});
   }
}

void CheckUserName(const RegistryValueView *value, std::vector<Finding> &findings) {
   std::string state;
   if (value == nullptr) {
      state = "missing";
   } else if (value->type != kRegSz) {
      state = "a " + RegistryTypeName(value->type) + ", not text";
   } else if (StringText(value->data).empty()) {
      state = "empty";
   } else {
      return;
   }
   findings.push_back({"no-user-name", Severity::kBlocks,
                       "\"AutoAdminLogon\" is \"1\" but \"DefaultUserName\" is " + state,
                       "Automatic logon needs \"DefaultDomainName\" and \"DefaultUserName\" with "
                       "valid values to know whom to sign in " +
                           std::string(kRegistryReference) + ".",
                       kSetMend});
}

// What "AutoAdminLogon" says. A value of another type is neither: its
// finding's mend, set, settles the passwords too.
enum class Logon { kOn, kOff, kWrongType };

// The password checks need the LSA private data's state; where it is
// unknown they are left out and a note says why.
void CheckPasswords(Logon logon, const WinlogonView &winlogon, std::vector<Finding> &findings) {
   const RegistryValueView *registry = Find(winlogon.values, "DefaultPassword");
   const bool inRegistry = HoldsPassword(registry);
   const SecretStatus &secret = winlogon.defaultPassword;
   const bool known = secret.state != SecretStatus::State::kUnknown;
   const bool inLsa = secret.state == SecretStatus::State::kStored && secret.length > 0;

   if (inRegistry) {
      findings.push_back(
          {"plain-text-password", Severity::kUnsafe,
           "the Winlogon key holds a " + RegistryTypeName(registry->type) +
               " \"DefaultPassword\", a password in plain text (not shown here)",
           "Anyone who can read the key can read the password, and Authenticated Users can read "
           "the key remotely (Microsoft KB 324737).",
           std::string(kSetMend) +
               " (set deletes the value and keeps the password as LSA private data); to turn "
               "automatic logon off instead: " +
               kClearMend + " (clear deletes the value too)"});
   }
   if (logon == Logon::kOn && known && !inRegistry && !inLsa) {
      const std::string lsa = secret.state == SecretStatus::State::kStored
                                  ? "the LSA private data \"DefaultPassword\" is empty"
                                  : "the LSA private data \"DefaultPassword\" is not stored";
      const std::string value = registry != nullptr
                                    ? "the \"DefaultPassword\" value is empty"
                                    : "the Winlogon key has no \"DefaultPassword\" value";
      findings.push_back(
          {"no-password", Severity::kBlocks,
           "\"AutoAdminLogon\" is \"1\" but no password is kept: " + lsa + " and " + value,
           "Winlogon treats a missing or empty password as a one-time logon and "
           "sets \"AutoAdminLogon\" to 0 before it tries (Microsoft's Winlogon "
           "and GINA documentation).",
           std::string(kSetMend) + ", the user's password on standard input"});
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
                          kClearMend});
   }
   if (!known) {
      findings.push_back(
          {"lsa-unknown", Severity::kNote,
           "could not tell whether the LSA private data \"DefaultPassword\" is stored: " +
               secret.detail,
           "Without it, a missing password and a password kept while automatic logon is off "
           "cannot be told.",
           "run autologon-host doctor again as an administrator"});
   }
}

void Check32BitView(const std::optional<RegistryKeyView> &view32, std::vector<Finding> &findings) {
   if (!view32) {
      return;
   }
   static const char *const kNames[] = {"AutoAdminLogon", "DefaultUserName", "DefaultPassword"};
   std::vector<std::string> names;
   std::copy_if(std::begin(kNames), std::end(kNames), std::back_inserter(names),
                [&view32](const char *name) { return Find(view32->values, name) != nullptr; });
   if (names.empty()) {
      return;
   }
   const bool password = HoldsPassword(Find(view32->values, "DefaultPassword"));
   findings.push_back(
       {"32-bit-view", password ? Severity::kUnsafe : Severity::kNote,
        "the 32-bit view " + std::string(kWinlogon32BitViewPath) + " holds " + Names(names) +
            (password ? " (a password in plain text, not shown here)" : ""),
        "A 32-bit program wrote " + std::string(names.size() == 1 ? "it" : "them") +
            " without KEY_WOW64_64KEY, and 64-bit Winlogon never reads that view (Microsoft's "
            "\"Registry Keys Affected by WOW64\")" +
            (password ? ", while the password there is readable as plain text." : "."),
        "reg delete \"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\" /v NAME /f "
        "/reg:32 for each; autologon-host set writes the 64-bit view"});
}

std::vector<Finding> Diagnose(const Reading &reading) {
   const WinlogonView &winlogon = reading.winlogon;
   const RegistryValueView *autoAdminLogon = Find(winlogon.values, "AutoAdminLogon");
   Logon logon = Logon::kOff;
   if (autoAdminLogon != nullptr && autoAdminLogon->type != kRegSz) {
      logon = Logon::kWrongType;
   } else if (autoAdminLogon != nullptr && StringText(autoAdminLogon->data) == "1") {
      logon = Logon::kOn;
   }

   std::vector<Finding> findings;
   CheckAutoAdminLogon(winlogon, autoAdminLogon, findings);
   if (logon == Logon::kOn) {
      CheckUserName(Find(winlogon.values, "DefaultUserName"), findings);
   }
   if (const RegistryValueView *count = Find(winlogon.values, "AutoLogonCount")) {
      findings.push_back(
          {"auto-logon-count", Severity::kNote, "\"AutoLogonCount\" is " + TypedValue(*count),
           "Each automatic logon counts it down, and at zero Windows sets \"AutoAdminLogon\" to 0 "
           "and removes the count, so automatic logon ends by itself (Microsoft KB 221477).",
           std::string(kSetMend) + " (set deletes the count)"});
   }
   CheckPasswords(logon, winlogon, findings);
   Check32BitView(reading.view32, findings);
   std::stable_sort(findings.begin(), findings.end(),
                    [](const Finding &a, const Finding &b) { return a.severity < b.severity; });
   return findings;
}

std::size_t CountOf(const std::vector<Finding> &findings, Severity severity) {
   return static_cast<std::size_t>(
       std::count_if(findings.begin(), findings.end(),
                     [severity](const Finding &finding) { return finding.severity == severity; }));
}

int Report(Session &session, const std::vector<Finding> &findings) {
   const std::size_t blocking = CountOf(findings, Severity::kBlocks);
   const std::size_t unsafe = CountOf(findings, Severity::kUnsafe);
   const bool ok = blocking == 0 && unsafe == 0;
   const int status = ok ? kNothingWrong : kSomethingWrong;
   const Machine &machine = session.machine();

   Reporter &reporter = session.reporter();
   if (reporter.json()) {
      Json list = Json::array();
      std::transform(findings.begin(), findings.end(), std::back_inserter(list),
                     [](const Finding &finding) {
                        return Json{{"id", finding.id},
                                    {"severity", SeverityName(finding.severity)},
                                    {"seen", finding.seen},
                                    {"why", finding.why},
                                    {"mend", finding.mend}};
                     });
      Json &fields = reporter.Fields();
      fields["machine"] = machine.Description();
      fields["findings"] = list;
      fields["ok"] = ok;
      return status;
   }

   std::cout << "doctor: " << machine.Description() << "\n";
   for (const Finding &finding : findings) {
      std::cout << "[" << SeverityName(finding.severity) << "] " << finding.id << ": "
                << finding.seen << ". " << finding.why << " Mend: " << finding.mend << "\n";
   }
   if (ok) {
      std::cout << "doctor: found nothing that blocks automatic logon or is unsafe\n";
   } else {
      std::string summary;
      if (blocking > 0) {
         summary = std::to_string(blocking) +
                   (blocking == 1 ? " finding blocks" : " findings block") + " automatic logon";
      }
      if (unsafe > 0) {
         summary += (summary.empty() ? "" : ", ") + std::to_string(unsafe) +
                    (unsafe == 1 ? " is unsafe" : " are unsafe");
      }
      std::cout << "doctor: " << summary << "\n";
   }
   std::cout.flush();
   return status;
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
   return Report(session, Diagnose(reading));
}

}  // namespace

int RunDoctor(Session &session) {
   const int status = Examine(session);
   // A run that could not look has not found the machine in order: "ok"
   // says so also to a script that reads nothing else.
   Json &fields = session.reporter().Fields();
   if (session.reporter().json() && !fields.contains("ok")) {
      fields["ok"] = false;
   }
   return status;
}

}  // namespace cli
