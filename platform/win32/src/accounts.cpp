// The simulated machine's accounts and groups, and the SIDs they go by.
#include "accounts.h"

#include <algorithm>
#include <cstring>

#include "wipe_text.h"

namespace win32_standin {
namespace {

// Keeps the simulated machine's accounts and groups and works out their SIDs on demand instead of
// storing them. ResetToFreshInstall puts the built-in entries in place and Seed adds to them or
// replaces them, both drawing on the one counter nextRid_. Find and FindGroup look entries up by
// name, while RightsOf goes the other way and compares a given SID with the one computed for each
// entry. The pointers the two lookups return point into vectors, so a later Seed or reset can
// leave them dangling.
constexpr DWORD kBuiltinAdministrators = 544;
constexpr DWORD kBuiltinUsers = 545;
constexpr DWORD kBuiltinGuests = 546;

// S-1-5-A-B-...: revision 1, the NT authority, then the sub-authorities.
std::vector<BYTE> NtSid(const std::vector<DWORD> &subAuthorities) {
   // The first eight bytes are the revision, the count and the six-byte authority; each
   // sub-authority then adds four bytes, lowest first. {32, 544} gives 16 bytes, the last four
   // being 20 02 00 00 in hex.
   std::vector<BYTE> sid = {1, static_cast<BYTE>(subAuthorities.size()), 0, 0, 0, 0, 0, 5};
   for (const DWORD sub : subAuthorities) {
      for (int shift = 0; shift < 32; shift += 8) {
         sid.push_back(static_cast<BYTE>(sub >> shift));
      }
   }
   return sid;
}

}  // namespace

void Accounts::ResetToFreshInstall() {
   // Passwords are overwritten before the vector is cleared, since clearing only releases their
   // memory.
   for (StoredAccount &account : accounts) {
      if (account.spec.password) {
         WipeText(*account.spec.password);
      }
   }
   accounts.clear();
   groups = {{u"Administrators",
              kBuiltinAdministrators,
              {u"SeInteractiveLogonRight", u"SeNetworkLogonRight"}},
             {u"Users", kBuiltinUsers, {u"SeInteractiveLogonRight", u"SeNetworkLogonRight"}},
             {u"Guests", kBuiltinGuests, {}}};
   computerName = u"SIMULATED-PC";
   dnsHostName = u"simulated-pc";
   lockoutThreshold = 0;
   highestLevel = 4;
   higherLevelError = NERR_InternalError;
   nextRid_ = 1000;
   const DWORD builtIn = UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD;
   AccountSpec administrator;
   administrator.name = u"Administrator";
   administrator.flags = builtIn;
   administrator.groups = {u"Administrators"};
   accounts.push_back({administrator, 500});
   AccountSpec guest;
   guest.name = u"Guest";
   guest.flags = builtIn | UF_PASSWD_NOTREQD | UF_PASSWD_CANT_CHANGE;
   guest.groups = {u"Guests"};
   // LogonAnswer lets a denial win over any grant, so Guest stays shut out even if it joins a
   // group that may log on.
   guest.rights = {u"SeDenyInteractiveLogonRight"};
   accounts.push_back({guest, 501});
   AccountSpec defaultAccount;
   defaultAccount.name = u"DefaultAccount";
   defaultAccount.flags = builtIn | UF_PASSWD_NOTREQD;
   defaultAccount.groups = {};
   accounts.push_back({defaultAccount, 503});
}

bool Accounts::IsLocalDomain(const Text &domain) const {
   return domain.empty() || domain == u"." || NamesEqual(domain, computerName) ||
          NamesEqual(domain, dnsHostName);
}

StoredAccount *Accounts::Find(const Text &domain, const Text &name) {
   const bool local = IsLocalDomain(domain);
   for (StoredAccount &account : accounts) {
      const bool sameDomain =
          local ? account.spec.domain.empty() : NamesEqual(account.spec.domain, domain);
      if (sameDomain && NamesEqual(account.spec.name, name)) {
         return &account;
      }
   }
   return nullptr;
}

const LocalGroup *Accounts::FindGroup(const Text &name) const {
   for (const LocalGroup &group : groups) {
      if (NamesEqual(group.name, name)) {
         return &group;
      }
   }
   return nullptr;
}

bool Accounts::Reaches(const Text &domain) const {
   // The local test comes first because local accounts are stored with an empty domain, which an
   // empty `domain` would otherwise match.
   return !IsLocalDomain(domain) &&
          std::any_of(accounts.begin(), accounts.end(), [&domain](const StoredAccount &account) {
             return NamesEqual(account.spec.domain, domain);
          });
}

std::optional<Text> Accounts::DomainOfServer(const WCHAR *server, bool &known) const {
   known = true;
   Text name = TextOf(server);
   if (name.rfind(u"\\\\", 0) == 0) {
      name.erase(0, 2);
   }
   if (IsLocalDomain(name)) {
      return std::nullopt;
   }
   // For \\CORP-DC the backslashes are already gone, the last three characters match and CORP is
   // left, which must still have a seeded account. A bare "-DC" fails the length test.
   const Text suffix = u"-DC";
   if (name.size() > suffix.size() &&
       NamesEqual(std::u16string_view(name).substr(name.size() - suffix.size()), suffix)) {
      const Text domain = name.substr(0, name.size() - suffix.size());
      if (Reaches(domain)) {
         return Folded(domain);
      }
   }
   known = false;
   return std::nullopt;
}

void Accounts::Seed(const AccountSpec &spec) {
   for (const Text &name : spec.groups) {
      if (FindGroup(name) == nullptr) {
         groups.push_back({name, nextRid_++, {}});
      }
   }
   for (const Text &name : spec.indirectGroups) {
      if (FindGroup(name) == nullptr) {
         groups.push_back({name, nextRid_++, {}});
      }
   }
   // An account already there keeps its rid, and so its SID, while its whole spec is replaced. On
   // a fresh install, a new account with one unknown group gives the group 1000 and the account
   // 1001.
   if (StoredAccount *existing = Find(spec.domain, spec.name)) {
      if (existing->spec.password) {
         WipeText(*existing->spec.password);
      }
      existing->spec = spec;
      return;
   }
   accounts.push_back({spec, nextRid_++});
}

std::vector<BYTE> Accounts::SidOf(const StoredAccount &account) const {
   if (account.spec.domain.empty()) {
      return NtSid({21, 1111, 2222, 3333, account.rid});
   }
   return NtSid({21, static_cast<DWORD>(FoldedHash(account.spec.domain)), 7, 7, account.rid});
}

std::vector<BYTE> Accounts::SidOfGroup(const LocalGroup &group) {
   // The built-in groups, and the groups a test adds, lie in the BUILTIN domain.
   return NtSid({32, group.rid});
}

std::optional<std::vector<Text>> Accounts::RightsOf(const BYTE *sid, std::size_t size) const {
   const auto same = [sid, size](const std::vector<BYTE> &known) {
      // The sizes are compared first, so memcmp never reads past the end of the known SID.
      return known.size() == size && std::memcmp(known.data(), sid, size) == 0;
   };
   for (const StoredAccount &account : accounts) {
      if (same(SidOf(account))) {
         return account.spec.rights;
      }
   }
   for (const LocalGroup &group : groups) {
      if (same(SidOfGroup(group))) {
         return group.rights;
      }
   }
   return std::nullopt;
}

}  // namespace win32_standin
