// The account Winlogon signs in, as the machine describes it: whether it is
// local, a domain's or a Microsoft account; what NetUserGetInfo says of it at
// the highest level the machine answers; whether it may log on here by the
// rights of the local security policy; and, asked for, whether the stored
// password signs it in. Both machines are read by this one code path, the
// simulated one through the stand-in's API.
#ifndef AUTOLOGON_HOST_ACCOUNT_VIEW_H
#define AUTOLOGON_HOST_ACCOUNT_VIEW_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace cli {

enum class AccountKind { kLocal, kDomain, kMicrosoft };

// Whether the interactive logon right is held, as the policy's rights of the
// account, its local groups and the groups every logon carries tell it.
enum class LogonRight { kGranted, kDenied, kNotGranted, kUnknown };

struct AccountView {
   AccountKind kind = AccountKind::kLocal;
   std::string domain;  // as Winlogon names it ("" for a local account without one)
   std::string user;
   std::string shownName;  // DOMAIN\user, or user alone
   // Where the account was read: this computer, or a domain controller.
   std::string where;
   bool missing = false;                           // NetUserGetInfo: NERR_UserNotFound
   std::optional<std::uint32_t> level;             // the level NetUserGetInfo answered
   std::uint32_t flags = 0;                        // usriN_flags, from level 1 on
   std::optional<std::uint32_t> accountExpires;    // seconds since 1970, from level 2
   std::optional<std::uint32_t> badPasswordCount;  // from level 2
   std::optional<bool> passwordExpired;            // from level 3
   LogonRight logonRight = LogonRight::kUnknown;
   std::string rightHolder;  // who holds the right or the denial
   // What could not be read, each with why: never empty when a finding
   // could not be ruled out.
   std::vector<std::string> unread;
   // The server NetUserGetInfo was asked, in the API's text, for the lockout
   // policy of the same machine.
   std::u16string server;
};

// Reads the account `domain`\`user` (from "DefaultDomainName" and
// "DefaultUserName", split as the module splits a name).
AccountView ReadAccount(const std::string &domain, const std::string &user);

// A password of UTF-16 code units in memory taken once and wiped when it
// goes; zero-terminated.
class StoredPassword {
 public:
   explicit StoredPassword(std::size_t units);
   ~StoredPassword();
   StoredPassword(const StoredPassword &) = delete;
   StoredPassword &operator=(const StoredPassword &) = delete;
   const char16_t *data() const { return units_.get(); }
   char16_t *data() { return units_.get(); }
   std::size_t size() const { return size_; }

 private:
   std::unique_ptr<char16_t[]> units_;
   std::size_t size_;
};

// A stored password, never null, and which of the two places held it.
struct FoundPassword {
   std::unique_ptr<StoredPassword> password;
   std::string source;
};

// The password Winlogon would use: the LSA private data "DefaultPassword"
// when it holds one, else the text of a REG_SZ "DefaultPassword" value; a
// machine error when there is none or it cannot be read.
[[nodiscard]] outcome::Result<FoundPassword> ReadStoredPassword(
    const std::vector<RegistryValueView> &values);

// The lockout threshold of the machine that keeps the account
// (NetUserModalsGet level 3), or a machine error when it cannot be read.
[[nodiscard]] outcome::Result<std::uint32_t> ReadLockoutThreshold(const AccountView &account);

// Why one more failed logon might lock the account out, or nullopt when it
// cannot: the guard before a logon attempt. A threshold of 0 never locks out.
std::optional<std::string> LockoutRisk(const outcome::Result<std::uint32_t> &threshold,
                                       const std::optional<std::uint32_t> &badPasswordCount);

// LogonUserW with LOGON32_LOGON_INTERACTIVE: 0 when the password signs the
// account in (the token is closed at once), else the error it answered.
unsigned long TryInteractiveLogon(const AccountView &account, const StoredPassword &password);

// "ERROR_LOGON_FAILURE (1326)", or the code alone for one not named here.
std::string ErrorName(unsigned long code);

}  // namespace cli

#endif
