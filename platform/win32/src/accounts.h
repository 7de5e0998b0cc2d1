// The simulated machine's accounts: its local accounts and groups, the
// accounts of the domains it reaches, the rights each holds in the local
// security policy, and the tokens and blocks the account functions handed
// out.
#ifndef WIN32_STANDIN_ACCOUNTS_H
#define WIN32_STANDIN_ACCOUNTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <lm.h>
#include <windows.h>

#include "names.h"
#include "win32_standin_hooks.h"

namespace win32_standin {

struct StoredAccount {
   AccountSpec spec;
   DWORD rid = 0;
};

struct LocalGroup {
   Text name;
   DWORD rid = 0;
   std::vector<Text> rights;
};

struct Accounts {
   // A fresh Windows install's accounts (see AccountSpec); keeps the open
   // tokens and blocks, which stay counted.
   void ResetToFreshInstall();

   // An account by domain (empty or this computer's name: local) and name.
   StoredAccount *Find(const Text &domain, const Text &name);
   const LocalGroup *FindGroup(const Text &name) const;
   bool IsLocalDomain(const Text &domain) const;
   // Whether a domain has a seeded account, so that its controller answers.
   bool Reaches(const Text &domain) const;
   // The domain whose controller is named `server` (\\DOMAIN-DC); nullopt
   // for this computer (null, empty or its own name) and for a server that
   // is none of them, which `known` then says.
   std::optional<Text> DomainOfServer(const WCHAR *server, bool &known) const;
   void Seed(const AccountSpec &spec);

   // The account's or group's SID, binary as Windows lays one out.
   std::vector<BYTE> SidOf(const StoredAccount &account) const;
   static std::vector<BYTE> SidOfGroup(const LocalGroup &group);
   // The rights the SID holds, nullopt when it names nothing known here.
   std::optional<std::vector<Text>> RightsOf(const BYTE *sid, std::size_t size) const;

   Text computerName;
   Text dnsHostName;
   std::vector<StoredAccount> accounts;
   std::vector<LocalGroup> groups;
   DWORD lockoutThreshold = 0;
   DWORD highestLevel = 4;
   DWORD higherLevelError = NERR_InternalError;
   std::map<uintptr_t, Text> tokens;  // open token handles, by the account they are for
   std::set<void *> netBlocks;

 private:
   DWORD nextRid_ = 1000;
};

}  // namespace win32_standin

#endif
