// How the account Winlogon signs in is read (see account_view.h), through
// NETAPI32 and ADVAPI32 on Windows and through the stand-in's same API on
// Linux.
#include "machine/account_view.h"

#include <windows.h>
// The others need the types of <windows.h>.
#include <dsgetdc.h>
#include <lm.h>
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "machine/lsa_policy.h"
#include "machine/win32_handles.h"
#include "names/account_name.h"
#include "names/lsa_names.h"
#include "names/winlogon_names.h"
#include "secret_input/secret_buffer.h"
#include "support/text_convert.h"

namespace cli {
namespace {

using ApiText = std::basic_string<WCHAR>;
static_assert(sizeof(WCHAR) == sizeof(char16_t), "the Win32 API's text is UTF-16");

constexpr char kMicrosoftAccountDomain[] = "MicrosoftAccount";
constexpr char16_t kInteractiveRight[] = u"SeInteractiveLogonRight";
constexpr char16_t kDenyInteractiveRight[] = u"SeDenyInteractiveLogonRight";
const NTSTATUS kNoSuchObject = static_cast<NTSTATUS>(0xC0000034L);
const NTSTATUS kNothingStored = static_cast<NTSTATUS>(AUTOLOGON_LSA_STATUS_NOTHING_STORED);

ApiText ToApi(const std::string &text) {
   const std::u16string wide = Utf8ToUtf16(text);
   return ApiText(wide.begin(), wide.end());
}

std::string FromApi(const WCHAR *text) {
   if (text == nullptr) {
      return std::string();
   }
   std::size_t length = 0;
   while (text[length] != 0) {
      ++length;
   }
   return Utf16ToUtf8(reinterpret_cast<const char16_t *>(text), length);
}

bool SameText(const std::string &a, const std::string &b) {
   return SameName(a, b);
}

std::string ComputerName(COMPUTER_NAME_FORMAT format) {
   WCHAR name[256];
   DWORD size = 256;
   if (!GetComputerNameExW(format, name, &size)) {
      return std::string();
   }
   name[std::min<DWORD>(size, 255)] = 0;
   return FromApi(name);
}

std::string Failed(const char *call, unsigned long code) {
   return std::string(call) + " failed with " + ErrorName(code);
}

// A buffer NETAPI32 handed out, freed with NetApiBufferFree.
struct NetBuffer {
   LPBYTE bytes = nullptr;
   ~NetBuffer() {
      if (bytes != nullptr) {
         (void)NetApiBufferFree(bytes);
      }
   }
};

// The fields of the highest level NetUserGetInfo answers: 4, 3, 2, then 1.
void ReadUserInfo(AccountView &account, const WCHAR *server, const ApiText &user) {
   std::vector<std::string> refused;
   for (DWORD level = 4; level >= 1; --level) {
      NetBuffer buffer;
      const NET_API_STATUS status = NetUserGetInfo(server, user.c_str(), level, &buffer.bytes);
      if (status == NERR_UserNotFound) {
         account.missing = true;
         return;
      }
      if (status != NERR_Success || buffer.bytes == nullptr) {
         refused.push_back(std::to_string(level) + ": " + ErrorName(status));
         continue;
      }
      account.level = level;
      if (level == 4) {
         const auto *info = reinterpret_cast<const USER_INFO_4 *>(buffer.bytes);
         account.flags = info->usri4_flags;
         account.accountExpires = info->usri4_acct_expires;
         account.badPasswordCount = info->usri4_bad_pw_count;
         account.passwordExpired = info->usri4_password_expired != 0;
      } else if (level == 3) {
         const auto *info = reinterpret_cast<const USER_INFO_3 *>(buffer.bytes);
         account.flags = info->usri3_flags;
         account.accountExpires = info->usri3_acct_expires;
         account.badPasswordCount = info->usri3_bad_pw_count;
         account.passwordExpired = info->usri3_password_expired != 0;
      } else if (level == 2) {
         const auto *info = reinterpret_cast<const USER_INFO_2 *>(buffer.bytes);
         account.flags = info->usri2_flags;
         account.accountExpires = info->usri2_acct_expires;
         account.badPasswordCount = info->usri2_bad_pw_count;
      } else {
         account.flags = reinterpret_cast<const USER_INFO_1 *>(buffer.bytes)->usri1_flags;
      }
      break;
   }
   std::string levels;
   for (std::size_t i = 0; i < refused.size(); ++i) {
      levels += (i == 0 ? "" : ", ") + refused[i];
   }
   if (!account.level) {
      account.unread.push_back("the account itself (NetUserGetInfo " + account.where +
                               " answered no level: " + levels + ")");
      return;
   }
   if (*account.level < 3) {
      account.unread.push_back(
          std::string(*account.level < 2
                          ? "the account's expiry, its bad-password count and whether its "
                            "password has expired"
                          : "whether its password has expired") +
          " (NetUserGetInfo answered level " + std::to_string(*account.level) + " only; level " +
          levels + ")");
   }
}

// S-1-1-0 (Everyone), S-1-5-11 (Authenticated Users) and S-1-5-4
// (INTERACTIVE): groups every interactive logon carries, whatever the
// account's own groups.
std::vector<std::pair<std::string, std::vector<BYTE>>> LogonGroups() {
   return {{"Everyone", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
           {"Authenticated Users", {1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0}},
           {"INTERACTIVE", {1, 1, 0, 0, 0, 0, 0, 5, 4, 0, 0, 0}}};
}

// The SID of an account or group name, by LookupAccountNameW.
outcome::Result<std::vector<BYTE>> LookUpSid(const ApiText &name) {
   std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE, 0);
   DWORD sidSize = static_cast<DWORD>(sid.size());
   WCHAR domain[256];
   DWORD domainSize = 256;
   SID_NAME_USE use = SidTypeUnknown;
   if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain, &domainSize,
                           &use)) {
      return outcome::Error{outcome::kMachineError, Failed("LookupAccountNameW", GetLastError())};
   }
   sid.resize(sidSize);
   return sid;
}

using Holder = std::pair<std::string, std::vector<BYTE>>;

// Who may hold the account's right to log on here: the account, its local
// groups (also through domain groups) and the groups every logon carries.
// False after noting in `account` what could not be read.
bool ReadHolders(AccountView &account, const ApiText &qualified, const ApiText &groupsName,
                 std::vector<Holder> &holders, DWORD &groupCount) {
   outcome::Result<std::vector<BYTE>> sid = LookUpSid(qualified);
   if (!sid) {
      account.unread.push_back("the account's SID, and with it its rights (" + sid.error().message +
                               ")");
      return false;
   }
   holders.emplace_back(account.shownName, std::move(sid).value());
   NetBuffer groups;
   DWORD total = 0;
   const NET_API_STATUS status =
       NetUserGetLocalGroups(nullptr, groupsName.c_str(), 0, LG_INCLUDE_INDIRECT, &groups.bytes,
                             MAX_PREFERRED_LENGTH, &groupCount, &total);
   if (status != NERR_Success) {
      account.unread.push_back("its local groups, and with them its rights (" +
                               Failed("NetUserGetLocalGroups", status) + ")");
      return false;
   }
   const auto *entries = reinterpret_cast<const LOCALGROUP_USERS_INFO_0 *>(groups.bytes);
   for (DWORD i = 0; i < groupCount; ++i) {
      const std::string name = FromApi(entries[i].lgrui0_name);
      outcome::Result<std::vector<BYTE>> groupSid = LookUpSid(ToApi(name));
      if (!groupSid) {
         std::string unread = "the SID of its group ";
         unread.append(name).append(" (").append(groupSid.error().message).append(")");
         account.unread.push_back(unread);
         return false;
      }
      holders.emplace_back(name, std::move(groupSid).value());
   }
   std::vector<Holder> everyLogon = LogonGroups();
   std::move(everyLogon.begin(), everyLogon.end(), std::back_inserter(holders));
   return true;
}

// The rights each holder holds in the local policy: who is denied the
// interactive logon and who is granted it, first of each. False after
// noting in `account` what could not be read.
bool ReadRights(AccountView &account, const std::vector<Holder> &holders, std::string &granted,
                std::string &denied, bool &anyRight) {
   LSA_OBJECT_ATTRIBUTES attributes = {};
   UniqueLsaHandle policy;
   const NTSTATUS opened = LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES, policy.put());
   if (opened != 0) {
      account.unread.push_back("its rights (" + LsaCallFailed("LsaOpenPolicy", opened) + ")");
      return false;
   }
   for (const Holder &holder : holders) {
      PLSA_UNICODE_STRING rights = nullptr;
      ULONG count = 0;
      const NTSTATUS listed = LsaEnumerateAccountRights(
          policy.get(), const_cast<BYTE *>(holder.second.data()), &rights, &count);
      if (listed == kNoSuchObject) {
         continue;  // no right of its own: no entry in the policy
      }
      if (listed != 0) {
         account.unread.push_back("the rights of " + holder.first + " (" +
                                  LsaCallFailed("LsaEnumerateAccountRights", listed) + ")");
         return false;
      }
      for (ULONG i = 0; i < count; ++i) {
         const std::u16string right(reinterpret_cast<const char16_t *>(rights[i].Buffer),
                                    rights[i].Length / sizeof(WCHAR));
         anyRight = true;
         if (right == kDenyInteractiveRight && denied.empty()) {
            denied = holder.first;
         } else if (right == kInteractiveRight && granted.empty()) {
            granted = holder.first;
         }
      }
      (void)LsaFreeMemory(rights);
   }
   return true;
}

// The interactive logon right by the rights of the account, its local
// groups and the groups every logon carries. A denial wins over a grant.
void ReadLogonRight(AccountView &account, const ApiText &qualified, const ApiText &groupsName) {
   std::vector<Holder> holders;
   DWORD groupCount = 0;
   std::string granted;
   std::string denied;
   bool anyRight = false;
   if (!ReadHolders(account, qualified, groupsName, holders, groupCount) ||
       !ReadRights(account, holders, granted, denied, anyRight)) {
      return;
   }
   if (!denied.empty()) {
      account.logonRight = LogonRight::kDenied;
      account.rightHolder = denied;
   } else if (!granted.empty()) {
      account.logonRight = LogonRight::kGranted;
      account.rightHolder = granted;
   } else if (!anyRight) {
      // Every Windows policy holds rights for some of these (Administrators
      // and Users log on locally): a policy that names none for any could not
      // be read, as Wine's, which answers every SID so.
      account.unread.push_back(
          "its right to log on here (LsaEnumerateAccountRights named no right at all for it, its " +
          std::to_string(groupCount) + (groupCount == 1 ? " local group" : " local groups") +
          " and Everyone, Authenticated Users and INTERACTIVE)");
   } else if (account.kind == AccountKind::kDomain) {
      account.unread.push_back(
          "its right to log on here (neither it nor its local groups hold "
          "SeInteractiveLogonRight, and the rights of its domain groups are not read)");
   } else {
      account.logonRight = LogonRight::kNotGranted;
   }
}

// The LSA private data "DefaultPassword", when it holds a password; null
// when none is stored, an error when it cannot be read.
outcome::Result<std::unique_ptr<StoredPassword>> ReadLsaPassword() {
   std::unique_ptr<StoredPassword> password;
   const PrivateDataReading reading = ReadPrivateData(
       u"" AUTOLOGON_LSA_DEFAULT_PASSWORD, [&password](const char16_t *units, std::size_t count) {
          if (count > 0) {
             password = std::make_unique<StoredPassword>(count);
             std::copy(units, units + count, password->data());
          }
       });
   if (reading.status != 0 && reading.status != kNothingStored) {
      return outcome::Error{outcome::kMachineError, LsaReadingFailed(reading.call, reading.status)};
   }
   return outcome::Result<std::unique_ptr<StoredPassword>>(std::move(password));
}

// The text of a REG_SZ "DefaultPassword" value up to its first zero code
// unit; null when there is none or it is empty.
std::unique_ptr<StoredPassword> ReadRegistryPassword(const std::vector<RegistryValueView> &values) {
   for (const RegistryValueView &value : values) {
      if (value.type != REG_SZ || !SameName(value.name, AUTOLOGON_DEFAULT_PASSWORD)) {
         continue;
      }
      std::size_t units = 0;
      while (2 * units + 1 < value.data.size() &&
             (value.data[2 * units] != 0 || value.data[2 * units + 1] != 0)) {
         ++units;
      }
      if (units == 0) {
         return nullptr;
      }
      auto password = std::make_unique<StoredPassword>(units);
      for (std::size_t i = 0; i < units; ++i) {
         password->data()[i] =
             static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
      }
      return password;
   }
   return nullptr;
}

}  // namespace

std::string ErrorName(unsigned long code) {
   static const std::pair<unsigned long, const char *> kNames[] = {
       {5, "ERROR_ACCESS_DENIED"},
       {53, "ERROR_BAD_NETPATH"},
       {124, "ERROR_INVALID_LEVEL"},
       {1311, "ERROR_NO_LOGON_SERVERS"},
       {1326, "ERROR_LOGON_FAILURE"},
       {1327, "ERROR_ACCOUNT_RESTRICTION"},
       {1328, "ERROR_INVALID_LOGON_HOURS"},
       {1329, "ERROR_INVALID_WORKSTATION"},
       {1330, "ERROR_PASSWORD_EXPIRED"},
       {1331, "ERROR_ACCOUNT_DISABLED"},
       {1332, "ERROR_NONE_MAPPED"},
       {1355, "ERROR_NO_SUCH_DOMAIN"},
       {1385, "ERROR_LOGON_TYPE_NOT_GRANTED"},
       {1722, "RPC_S_SERVER_UNAVAILABLE"},
       {1793, "ERROR_ACCOUNT_EXPIRED"},
       {1907, "ERROR_PASSWORD_MUST_CHANGE"},
       {1909, "ERROR_ACCOUNT_LOCKED_OUT"},
       {2140, "NERR_InternalError"},
       {2221, "NERR_UserNotFound"},
       {2351, "NERR_InvalidComputer"},
   };
   const auto *const known = std::find_if(
       std::begin(kNames), std::end(kNames),
       [code](const std::pair<unsigned long, const char *> &name) { return name.first == code; });
   if (known == std::end(kNames)) {
      return "error " + std::to_string(code);
   }
   return std::string(known->second) + " (" + std::to_string(code) + ")";
}

AccountView ReadAccount(const std::string &domainValue, const std::string &userValue) {
   AccountView account;
   // A user name that carries its own domain, without a "DefaultDomainName",
   // is split as the module splits one; a Microsoft account's user name is
   // an e-mail address beside the domain MicrosoftAccount.
   const account_name::Split split = account_name::SplitAt(userValue.data(), userValue.size());
   if (domainValue.empty() && split.separator < userValue.size()) {
      account.domain = userValue.substr(split.domainStart, split.domainLength);
      account.user = userValue.substr(split.userStart, split.userLength);
   } else {
      account.domain = domainValue;
      account.user = userValue;
   }
   account.shownName = account.domain.empty() ? account.user : account.domain + "\\" + account.user;
   const std::string netbios = ComputerName(ComputerNameNetBIOS);
   const std::string dns = ComputerName(ComputerNameDnsHostname);
   if (SameText(account.domain, kMicrosoftAccountDomain)) {
      account.kind = AccountKind::kMicrosoft;
      account.where = "(a Microsoft account)";
      account.unread.push_back(
          "its state, which no call on this machine reads; --verify-password checks it by "
          "signing in");
      return account;
   }
   const bool local = account.domain.empty() || account.domain == "." ||
                      SameText(account.domain, netbios) || SameText(account.domain, dns);
   const ApiText user = ToApi(account.user);
   if (local) {
      account.kind = AccountKind::kLocal;
      account.where = "on this computer (" + netbios + ")";
      ReadUserInfo(account, nullptr, user);
      if (!account.missing) {
         ReadLogonRight(account, ToApi(netbios + "\\" + account.user), user);
      }
      return account;
   }
   account.kind = AccountKind::kDomain;
   PDOMAIN_CONTROLLER_INFOW controller = nullptr;
   const DWORD found = DsGetDcNameW(nullptr, ToApi(account.domain).c_str(), nullptr, nullptr,
                                    DS_RETURN_FLAT_NAME, &controller);
   if (found != ERROR_SUCCESS || controller == nullptr) {
      if (controller != nullptr) {
         (void)NetApiBufferFree(controller);
      }
      account.where = "in the domain " + account.domain;
      account.unread.push_back("the account, on a domain controller of " + account.domain + " (" +
                               Failed("DsGetDcNameW", found) + ")");
      return account;
   }
   account.server.assign(reinterpret_cast<const char16_t *>(controller->DomainControllerName));
   account.where = "on the domain controller " + FromApi(controller->DomainControllerName);
   (void)NetApiBufferFree(controller);
   const ApiText server(account.server.begin(), account.server.end());
   ReadUserInfo(account, server.c_str(), user);
   if (!account.missing) {
      const ApiText qualified = ToApi(account.domain + "\\" + account.user);
      ReadLogonRight(account, qualified, qualified);
   }
   return account;
}

StoredPassword::StoredPassword(std::size_t units)
    : units_(new char16_t[units + 1]()), size_(units) {}

StoredPassword::~StoredPassword() {
   WipeMemory(units_.get(), (size_ + 1) * sizeof(char16_t));
}

outcome::Result<FoundPassword> ReadStoredPassword(const std::vector<RegistryValueView> &values) {
   outcome::Result<std::unique_ptr<StoredPassword>> lsa = ReadLsaPassword();
   if (lsa && *lsa != nullptr) {
      return FoundPassword{std::move(lsa).value(), "the LSA private data \"DefaultPassword\""};
   }
   if (std::unique_ptr<StoredPassword> password = ReadRegistryPassword(values)) {
      return FoundPassword{std::move(password), "the REG_SZ \"DefaultPassword\" value"};
   }
   return outcome::Error{
       outcome::kMachineError,
       lsa ? "no password is stored"
           : "the LSA private data \"DefaultPassword\" could not be read: " + lsa.error().message};
}

outcome::Result<std::uint32_t> ReadLockoutThreshold(const AccountView &account) {
   const ApiText server(account.server.begin(), account.server.end());
   NetBuffer buffer;
   const NET_API_STATUS status =
       NetUserModalsGet(server.empty() ? nullptr : server.c_str(), 3, &buffer.bytes);
   if (status != NERR_Success || buffer.bytes == nullptr) {
      return outcome::Error{outcome::kMachineError, Failed("NetUserModalsGet level 3", status)};
   }
   return reinterpret_cast<const USER_MODALS_INFO_3 *>(buffer.bytes)->usrmod3_lockout_threshold;
}

std::optional<std::string> LockoutRisk(const outcome::Result<std::uint32_t> &threshold,
                                       const std::optional<std::uint32_t> &badPasswordCount) {
   if (!threshold) {
      return "the lockout threshold could not be read (" + threshold.error().message +
             "), so a failed logon might lock the account out";
   }
   if (*threshold == 0) {
      return std::nullopt;
   }
   const std::string limit = "the lockout threshold is " + std::to_string(*threshold);
   if (!badPasswordCount) {
      return limit + " and the account's bad-password count could not be read";
   }
   if (*badPasswordCount + 1 >= *threshold) {
      return limit + " and the account's bad-password count is " +
             std::to_string(*badPasswordCount) + ": one more failed logon would lock it out";
   }
   return std::nullopt;
}

unsigned long TryInteractiveLogon(const AccountView &account, const StoredPassword &password) {
   const ApiText user = ToApi(account.user);
   const ApiText domain = ToApi(account.domain.empty() ? "." : account.domain);
   HANDLE token = nullptr;
   const BOOL signedIn =
       LogonUserW(user.c_str(), domain.c_str(), reinterpret_cast<const WCHAR *>(password.data()),
                  LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token);
   const unsigned long error = signedIn ? 0 : GetLastError();
   if (token != nullptr) {
      (void)CloseHandle(token);
   }
   return signedIn ? 0 : (error == 0 ? ERROR_LOGON_FAILURE : error);
}

}  // namespace cli
