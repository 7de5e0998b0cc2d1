// The doctor command: the conditions of the Winlogon key and the LSA private
// data under which automatic logon does not work, stops by itself, or keeps
// a password where it should not, read from the machine without changing it.
#include "commands/doctor.h"

#include <windows.h>
// <lm.h> needs the types of <windows.h>.
#include <lm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/account_view.h"
#include "machine/machine.h"
#include "machine/winlogon_values.h"
#include "names/winlogon_names.h"
#include "report/registry_value_text.h"
#include "report/report.h"
#include "secret_input/password_input.h"
#include "support/shell_command.h"
#include "support/user_name.h"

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
   Mends(const std::string &host, const std::string &doctorOptions)
       : set(host + " set USER --password-stdin"),
         clear(host + " clear"),
         doctor(host + " doctor" + doctorOptions) {}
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
// What the stored password's logon attempt came to, when asked for.
struct PasswordCheck {
   bool asked = false;
   bool tried = false;
   std::string notTried;        // why it was not tried, when it was not
   bool accountBlocks = false;  // not tried since the account cannot sign in anyway
   std::string source;          // where the password was read
   unsigned long answer = 0;
};

struct Reading {
   WinlogonView winlogon;
   std::optional<RegistryKeyView> view32;
   // The account Winlogon signs in, read when automatic logon is on for a
   // valid name.
   std::optional<AccountView> account;
   PasswordCheck password;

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

// Whether the user name that "DefaultUserName" holds is one set would take.
bool ValidUserName(const RegistryValueView *value) {
   return value != nullptr && value->type == REG_SZ &&
          FindUserNameFault(StringText(value->data)) == UserNameFault::kNone;
}

std::string TextValue(const WinlogonView &winlogon, const char *name) {
   const RegistryValueView *value = FindValue(winlogon.values, name);
   return value != nullptr && value->type == REG_SZ ? StringText(value->data) : std::string();
}

// Whether a password is kept where Winlogon would read one.
bool PasswordKept(const WinlogonView &winlogon) {
   const SecretStatus &secret = winlogon.defaultPassword;
   return (secret.state == SecretStatus::State::kStored && secret.length > 0) ||
          HoldsPasswordText(FindValue(winlogon.values, AUTOLOGON_DEFAULT_PASSWORD));
}

// Whether the account's expiry lies in the past.
bool Expired(const AccountView &account) {
   return account.accountExpires && *account.accountExpires != TIMEQ_FOREVER &&
          static_cast<std::time_t>(*account.accountExpires) <= std::time(nullptr);
}

// Whether the account checks found what keeps it from signing in anyway.
bool AccountBlocks(const AccountView &account) {
   return account.missing ||
          (account.flags & (UF_ACCOUNTDISABLE | UF_LOCKOUT | UF_PASSWORD_EXPIRED)) != 0 ||
          account.passwordExpired.value_or(false) || account.logonRight == LogonRight::kDenied ||
          account.logonRight == LogonRight::kNotGranted || Expired(account);
}

constexpr char kUserInfo[] = "(Microsoft's NetUserGetInfo documentation, USER_INFO_";
constexpr char kRightsSource[] =
    "(Microsoft's LsaEnumerateAccountRights documentation and \"Allow log on locally\" / \"Deny "
    "log on locally\" in its User Rights Assignment reference)";

// The mend of a finding about the account itself, which the account's own
// tools change: `how` on Windows, or another account with set.
std::string AccountMend(const AccountView &account, const std::string &how, const Mends &mends) {
   const std::string where = account.kind == AccountKind::kDomain
                                 ? " (a domain account: in Active Directory Users and Computers)"
                                 : "";
   return how + where + "; or sign another account in: " + mends.set;
}

void CheckAccount(const AccountView &account, const Mends &mends, std::vector<Finding> &findings) {
   const std::string name = Quote(account.shownName);
   const std::string user = account.user;
   if (account.missing) {
      findings.push_back(
          {"account-missing", Severity::kBlocks,
           "there is no account " + name + " " + account.where +
               " (NetUserGetInfo answered NERR_UserNotFound)",
           "Winlogon cannot sign in an account that does not exist " + std::string(kUserInfo) +
               "N: NERR_UserNotFound).",
           mends.set + " with the name of an account that exists, or create it first (net user " +
               user + " /add, as an administrator)"});
      return;
   }
   if ((account.flags & UF_ACCOUNTDISABLE) != 0) {
      findings.push_back({"account-disabled", Severity::kBlocks,
                          "the account " + name + " is disabled (UF_ACCOUNTDISABLE)",
                          "Windows signs no one in to a disabled account " +
                              std::string(kUserInfo) + "1, usri1_flags).",
                          AccountMend(account, "net user " + user + " /active:yes", mends)});
   }
   if ((account.flags & UF_LOCKOUT) != 0) {
      findings.push_back(
          {"account-locked-out", Severity::kBlocks,
           "the account " + name + " is locked out (UF_LOCKOUT)",
           "Too many failed logons locked it; Windows signs no one in until the lockout ends or "
           "an administrator unlocks it " +
               std::string(kUserInfo) + "1, usri1_flags). A wrong stored password locks it again.",
           AccountMend(
               account,
               "unlock it (Local Users and Groups: clear \"Account is locked out\"), then " +
                   mends.set + " with its current password",
               mends)});
   }
   if (Expired(account)) {
      findings.push_back({"account-expired", Severity::kBlocks,
                          "the account " + name + " expired (usri" +
                              std::to_string(*account.level) + "_acct_expires lies in the past)",
                          "Windows signs no one in to an expired account " +
                              std::string(kUserInfo) + "2, usri2_acct_expires).",
                          AccountMend(account, "net user " + user + " /expires:never", mends)});
   }
   if (account.passwordExpired.value_or(false) || (account.flags & UF_PASSWORD_EXPIRED) != 0) {
      findings.push_back(
          {"password-expired", Severity::kBlocks,
           "the password of " + name + " has expired or must be changed at the next logon",
           "Winlogon cannot change it, so it cannot sign the account in " + std::string(kUserInfo) +
               "3, usri3_password_expired).",
           "sign in once by hand and change the password, then " + mends.set +
               " with the new one"});
   }
   if (account.logonRight == LogonRight::kDenied) {
      findings.push_back({"logon-denied", Severity::kBlocks,
                          Quote(account.rightHolder) +
                              " holds SeDenyInteractiveLogonRight on this computer, so " + name +
                              " may not log on here",
                          "A denial of the interactive logon right wins over any grant " +
                              std::string(kRightsSource) + ".",
                          "secpol.msc, Local Policies, User Rights Assignment: take " +
                              Quote(account.rightHolder) + " out of \"Deny log on locally\""});
   } else if (account.logonRight == LogonRight::kNotGranted) {
      findings.push_back(
          {"logon-not-granted", Severity::kBlocks,
           "neither " + name +
               " nor any of its groups holds SeInteractiveLogonRight on this computer",
           "Only an account that holds the interactive logon right, itself or through a group, "
           "may log on at the console " +
               std::string(kRightsSource) + ".",
           "net localgroup Users " + user +
               " /add, or add it to \"Allow log on locally\" in secpol.msc"});
   }
   if (!account.unread.empty()) {
      std::string unread;
      for (std::size_t i = 0; i < account.unread.size(); ++i) {
         unread += (i == 0 ? "" : "; ") + account.unread[i];
      }
      const bool domain = account.kind == AccountKind::kDomain;
      findings.push_back(
          {"account-unknown", Severity::kUnknown,
           "could not read, for " + name + " " + account.where + ": " + unread,
           "Without it, doctor cannot tell whether the account is missing, disabled, locked out "
           "or expired, whether its password has expired, or whether it may log on here.",
           domain ? mends.doctor + " again on a machine of the domain " + account.domain +
                        " that reaches its domain controllers"
                  : mends.doctor + " again as an administrator"});
   }
}

// The answer of LogonUserW as findings. Only what it says beyond the
// account checks is new: those found nothing that blocks before it ran.
void CheckLogonAnswer(const AccountView &account, const PasswordCheck &check, const Mends &mends,
                      std::vector<Finding> &findings) {
   const std::string name = Quote(account.shownName);
   const std::string cost =
       " A failed attempt is one failed logon (event 4625) in the Security log.";
   if (!check.tried) {
      findings.push_back(
          {"password-not-tried", check.accountBlocks ? Severity::kNote : Severity::kUnknown,
           "--verify-password did not try the stored password for " + name + ": " + check.notTried,
           "Whether the stored password is the account's cannot be told without "
           "trying it." +
               cost,
           mends.doctor + " --verify-password again once that is settled"});
      return;
   }
   const std::string answered =
       "LogonUserW with " + check.source + " for " + name + " answered " + ErrorName(check.answer);
   const std::string logonUser = "(Microsoft's LogonUserW documentation and System Error Codes)";
   struct Mapped {
      unsigned long code;
      const char *id;
      const char *why;
   };
   static const Mapped kMapped[] = {
       {ERROR_LOGON_FAILURE, "password-wrong",
        "The stored password is not the account's: it was changed since, or stored wrong, and "
        "each automatic logon fails (event 4625)"},
       {ERROR_ACCOUNT_DISABLED, "account-disabled", "The account is disabled"},
       {ERROR_ACCOUNT_LOCKED_OUT, "account-locked-out", "The account is locked out"},
       {ERROR_ACCOUNT_EXPIRED, "account-expired", "The account has expired"},
       {ERROR_PASSWORD_EXPIRED, "password-expired", "The account's password has expired"},
       {ERROR_PASSWORD_MUST_CHANGE, "password-expired",
        "The account's password must be changed at the next logon"},
       {ERROR_LOGON_TYPE_NOT_GRANTED, "logon-not-granted",
        "The account may not log on at this computer's console"},
       {ERROR_INVALID_LOGON_HOURS, "logon-hours", "The account may not log on at this time of day"},
       {ERROR_INVALID_WORKSTATION, "logon-workstation",
        "The account may not log on at this computer"},
       {ERROR_ACCOUNT_RESTRICTION, "account-restriction",
        "An account restriction stops the logon (a blank password, or a policy)"},
   };
   for (const Mapped &mapped : kMapped) {
      if (mapped.code != check.answer) {
         continue;
      }
      const std::string id = mapped.id;
      std::string mend =
          id == "password-wrong" ? mends.set + ", the account's current password on standard input"
          : id == "logon-hours" || id == "logon-workstation" || id == "account-restriction"
              ? "net user " + account.user +
                    " (as an administrator) shows the account's logon hours and "
                    "workstations; lift the restriction there or in Active "
                    "Directory"
              : mends.set +
                    " for an account that may sign in, or mend this one "
                    "as its finding without --verify-password says";
      std::string why = mapped.why;
      why.append(" ").append(logonUser).append(".").append(cost);
      findings.push_back({id, Severity::kBlocks, answered, why, mend});
      return;
   }
   findings.push_back(
       {"account-unknown", Severity::kUnknown, answered,
        "Doctor does not know what this answer means for automatic logon " + logonUser + ".",
        mends.doctor + " --verify-password again later, or look up the code"});
}

void CheckPassword(const Reading &reading, const Mends &mends, std::vector<Finding> &findings) {
   const PasswordCheck &check = reading.password;
   const AccountView &account = *reading.account;
   if (!check.asked) {
      if (PasswordKept(reading.winlogon) && !AccountBlocks(account)) {
         findings.push_back(
             {"password-not-verified", Severity::kNote,
              "a password is stored for " + Quote(account.shownName) +
                  ", and doctor did not try it",
              "Whether it is the account's current password shows only when it signs in: "
              "--verify-password tries it once with LogonUserW, which costs one logon in the "
              "Security log (event 4624, or 4625 for a wrong password).",
              mends.doctor + " --verify-password"});
      }
      return;
   }
   if (check.tried && check.answer == 0) {
      findings.push_back(
          {"password-signs-in", Severity::kNote,
           "the stored password (" + check.source + ") signs " + Quote(account.shownName) + " in",
           "LogonUserW accepted it for an interactive logon, as Winlogon will; the "
           "Security log has one logon (event 4624) for it.",
           "none needed"});
      return;
   }
   CheckLogonAnswer(account, check, mends, findings);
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
   if (reading.account) {
      CheckAccount(*reading.account, mends, findings);
      CheckPassword(reading, mends, findings);
   }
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
   text_escape::PrintLine(std::cout, "doctor: " + machine.Description());
   for (const Finding &finding : findings) {
      text_escape::PrintLine(std::cout, "[" + std::string(SeverityName(finding.severity)) + "] " +
                                            finding.id + ": " + finding.seen + ". " + finding.why +
                                            " Mend: " + finding.mend);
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

// Tries the stored password once, unless that could lock the account out
// or tell nothing new; the password is wiped before this returns.
void VerifyPassword(Reading &reading) {
   PasswordCheck &check = reading.password;
   AccountView &account = *reading.account;
   check.asked = true;
   if (AccountBlocks(account)) {
      check.accountBlocks = true;
      check.notTried = "the account cannot sign in as it is (see the findings above)";
      return;
   }
   outcome::Result<FoundPassword> found = ReadStoredPassword(reading.winlogon.values);
   if (!found) {
      check.notTried = found.error().message;
      return;
   }
   check.source = found->source;
   const std::unique_ptr<StoredPassword> password = std::move(found->password);
   if (account.kind != AccountKind::kMicrosoft) {
      if (std::optional<std::string> risk =
              LockoutRisk(ReadLockoutThreshold(account), account.badPasswordCount)) {
         check.notTried = *risk;
         return;
      }
   }
   check.tried = true;
   check.answer = TryInteractiveLogon(account, *password);
   if (check.answer == 0 && account.kind == AccountKind::kMicrosoft) {
      // Signing in is the one check of a Microsoft account, and it passed.
      account.unread.clear();
   }
}

// Opens the machine to read, reads it, and reports what it found.
int Examine(Session &session) {
   const Options &options = session.options();
   if (options.create) {
      return session.Fail(kUsageError,
                          "doctor only reads a machine and makes none: leave --create out, or "
                          "make the machine first with --create query");
   }
   if (options.verifyPassword) {
      // The process holds the password from here on.
      KeepOutOfDumps();
   }
   if (outcome::Result<void> opened = session.OpenMachine(Session::Access::kRead); !opened) {
      return session.Fail(opened.error());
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
   std::string doctorOptions;
   if (!options.accountsFile.empty()) {
      doctorOptions = " --accounts " + ShellWord(options.accountsFile);
   }
   const WinlogonView &winlogon = reading.winlogon;
   const bool on =
       LogonOf(ReadAutoAdminLogon(FindValue(winlogon.values, AUTOLOGON_AUTO_ADMIN_LOGON))) ==
       Logon::kOn;
   if (on && ValidUserName(FindValue(winlogon.values, AUTOLOGON_DEFAULT_USER_NAME))) {
      if (outcome::Result<void> prepared = session.machine().PrepareAccounts(options.accountsFile);
          !prepared) {
         return session.Fail(prepared.error());
      }
      reading.account = ReadAccount(TextValue(winlogon, AUTOLOGON_DEFAULT_DOMAIN_NAME),
                                    TextValue(winlogon, AUTOLOGON_DEFAULT_USER_NAME));
      if (options.verifyPassword) {
         VerifyPassword(reading);
      }
   } else if (options.verifyPassword) {
      (void)std::fprintf(stderr,
                         "autologon-host: --verify-password tried nothing: automatic logon is not "
                         "on for a user\n");
   }
   return Report(session, Diagnose(reading, Mends(session.HostInvocation(), doctorOptions)));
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
