// The accounts file of a simulated machine (see docs/host-tool.md): sections
// [machine], [account NAME] or [account DOMAIN\NAME] and [group NAME], each
// with "key = value" lines; "#" and ";" begin a comment line, and "#"
// after blank space ends one.
#include "machine/simulated_accounts.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "names/lsa_names.h"
#include "names/winlogon_names.h"
#include "support/text_convert.h"
#include "win32_standin_hooks.h"

namespace cli {
namespace {

using win32_standin::WideText;

WideText Wide(const std::string &text) {
   return Utf8ToUtf16(text);
}

std::string Trimmed(const std::string &text) {
   const std::size_t start = text.find_first_not_of(" \t\r");
   if (start == std::string::npos) {
      return std::string();
   }
   return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::vector<WideText> List(const std::string &text) {
   std::vector<WideText> items;
   std::size_t start = 0;
   while (start <= text.size()) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string::npos) {
         comma = text.size();
      }
      const std::string item = Trimmed(text.substr(start, comma - start));
      if (!item.empty()) {
         items.push_back(Wide(item));
      }
      start = comma + 1;
   }
   return items;
}

bool Number(const std::string &text, DWORD &value) {
   if (text.empty() || text.size() > 9 ||
       text.find_first_not_of("0123456789") != std::string::npos) {
      return false;
   }
   value = static_cast<DWORD>(std::stoul(text));
   return true;
}

// The password LogonUserW accepts for an account described with
// "password = stored": whatever Winlogon would use on this machine. A state
// file keeps only the length of the LSA private data, whose content is then
// a placeholder of that length.
std::optional<WideText> StoredPassword() {
   if (std::optional<WideText> secret =
           win32_standin::ReadSecret(u"" AUTOLOGON_LSA_DEFAULT_PASSWORD)) {
      if (!secret->empty()) {
         return secret;
      }
   }
   return win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                                    u"" AUTOLOGON_DEFAULT_PASSWORD);
}

class Parser {
 public:
   explicit Parser(std::string path) : path_(std::move(path)) {}

   outcome::Result<void> Run() {
      std::ifstream in(path_);
      if (!in) {
         return outcome::Error{outcome::kMachineError, "cannot read the accounts file " + path_};
      }
      for (std::string line; std::getline(in, line);) {
         ++number_;
         // A comment also ends a line after blank space.
         for (std::size_t hash = line.find('#'); hash != std::string::npos;
              hash = line.find('#', hash + 1)) {
            if (hash > 0 && (line[hash - 1] == ' ' || line[hash - 1] == '\t')) {
               line.resize(hash);
               break;
            }
         }
         line = Trimmed(line);
         if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
         }
         if (!(line[0] == '[' ? Section(line) : Setting(line))) {
            return outcome::Error{outcome::kMachineError,
                                  path_ + ":" + std::to_string(number_) + ": " + problem_};
         }
      }
      Finish();
      return {};
   }

 private:
   bool Fail(const std::string &problem) {
      problem_ = problem;
      return false;
   }

   bool Section(const std::string &line) {
      Finish();
      if (line.back() != ']') {
         return Fail("a section is not closed with ]");
      }
      const std::string inside = Trimmed(line.substr(1, line.size() - 2));
      if (inside == "machine") {
         kind_ = Kind::kMachine;
         return true;
      }
      const std::size_t space = inside.find(' ');
      const std::string word = inside.substr(0, space);
      const std::string name = space == std::string::npos ? "" : Trimmed(inside.substr(space));
      if (name.empty() || (word != "account" && word != "group")) {
         return Fail("not a section: [machine], [account NAME] or [group NAME]");
      }
      if (word == "group") {
         kind_ = Kind::kGroup;
         group_ = Wide(name);
         groupRights_.clear();
         return true;
      }
      kind_ = Kind::kAccount;
      account_ = win32_standin::AccountSpec();
      const std::size_t slash = name.find('\\');
      account_.domain = slash == std::string::npos ? WideText() : Wide(name.substr(0, slash));
      account_.name = Wide(slash == std::string::npos ? name : name.substr(slash + 1));
      account_.password = StoredPassword();
      return true;
   }

   bool Setting(const std::string &line) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) {
         return Fail("not a setting: KEY = VALUE");
      }
      const std::string key = Trimmed(line.substr(0, equals));
      const std::string value = Trimmed(line.substr(equals + 1));
      switch (kind_) {
         case Kind::kNone:
            return Fail("a setting before any section");
         case Kind::kMachine:
            return MachineSetting(key, value);
         case Kind::kGroup:
            if (key != "rights") {
               return Fail("a group has only rights");
            }
            groupRights_ = List(value);
            return true;
         case Kind::kAccount:
            return AccountSetting(key, value);
      }
      return false;
   }

   bool MachineSetting(const std::string &key, const std::string &value) {
      DWORD number = 0;
      if (key == "computer-name" && !value.empty()) {
         std::string lower = value;
         for (char &c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         }
         win32_standin::SetComputerName(Wide(value), Wide(lower));
         return true;
      }
      if (key == "lockout-threshold" && Number(value, number)) {
         win32_standin::SetLockoutThreshold(number);
         return true;
      }
      if (key == "user-info-levels" && Number(value, number) && number >= 1 && number <= 4) {
         win32_standin::AnswerUserInfoLevelsUpTo(number, 2140);  // NERR_InternalError
         return true;
      }
      return Fail(
          "not a machine setting: computer-name = NAME, lockout-threshold = N or "
          "user-info-levels = 1 to 4");
   }

   bool Flag(const std::string &value, bool &flag) {
      if (value == "yes" || value == "no") {
         flag = value == "yes";
         return true;
      }
      return Fail("the value is yes or no");
   }

   bool AccountFlag(const std::string &value, DWORD bit) {
      bool on = false;
      if (!Flag(value, on)) {
         return false;
      }
      account_.flags = on ? account_.flags | bit : account_.flags & ~bit;
      return true;
   }

   bool AccountSetting(const std::string &key, const std::string &value) {
      DWORD number = 0;
      if (key == "disabled") {
         return AccountFlag(value, UF_ACCOUNTDISABLE);
      }
      if (key == "locked-out") {
         return AccountFlag(value, UF_LOCKOUT);
      }
      if (key == "password-expired") {
         return Flag(value, account_.passwordExpired);
      }
      if (key == "expires") {
         if (value != "never" && value != "past") {
            return Fail("expires is never or past");
         }
         account_.accountExpires = value == "never" ? TIMEQ_FOREVER : 86400;
         return true;
      }
      if (key == "bad-password-count" && Number(value, number)) {
         account_.badPasswordCount = number;
         return true;
      }
      if (key == "password") {
         if (value != "stored" && value != "other") {
            return Fail("password is stored (what the machine keeps) or other");
         }
         account_.password =
             value == "stored" ? StoredPassword() : std::optional<WideText>(u"\x01other\x01");
         return true;
      }
      if (key == "groups") {
         account_.groups = List(value);
         return true;
      }
      if (key == "indirect-groups") {
         account_.indirectGroups = List(value);
         return true;
      }
      if (key == "rights") {
         account_.rights = List(value);
         return true;
      }
      if (key == "logon-error" && Number(value, number)) {
         account_.logonError = number;
         return true;
      }
      return Fail(
          "not an account setting: disabled, locked-out, expires, password-expired, "
          "bad-password-count, password, groups, indirect-groups, rights or logon-error");
   }

   // The section read so far goes to the stand-in.
   void Finish() {
      if (kind_ == Kind::kAccount) {
         win32_standin::SeedAccount(account_);
         if (account_.password && !account_.password->empty()) {
            for (char16_t &unit : *account_.password) {
               *static_cast<volatile char16_t *>(&unit) = 0;
            }
         }
      } else if (kind_ == Kind::kGroup) {
         win32_standin::SeedGroupRights(group_, groupRights_);
      }
      kind_ = Kind::kNone;
   }

   enum class Kind { kNone, kMachine, kAccount, kGroup };
   std::string path_;
   std::size_t number_ = 0;
   std::string problem_;
   Kind kind_ = Kind::kNone;
   win32_standin::AccountSpec account_;
   WideText group_;
   std::vector<WideText> groupRights_;
};

}  // namespace

outcome::Result<void> LoadSimulatedAccounts(const std::string &path) {
   return Parser(path).Run();
}

}  // namespace cli
