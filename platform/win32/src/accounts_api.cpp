// NetUserGetInfo, NetUserModalsGet, NetUserGetLocalGroups, NetApiBufferFree,
// DsGetDcNameW, LookupAccountNameW, LsaEnumerateAccountRights, LogonUserW,
// CloseHandle, GetComputerNameExW and the thread's last error, over the
// simulated machine's accounts, with the results Windows documents for them.
// A password LogonUserW is given is compared where it lies and never copied.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <dsgetdc.h>
#include <lm.h>
#include <ntsecapi.h>
#include <windows.h>

#include "standin_machine.h"

namespace win32_standin {
namespace {

// Answers account, logon, rights and computer-name calls from the simulated machine's state. Apart
// from GetLastError and SetLastError, each entry point hands RunCall its function id, a
// not-enough-memory code and a body that works on the StandinMachine. The body checks its
// arguments, finds the server, domain or account through Accounts and then fills in the result.
// Memory that the caller must free is built in a Block and, on success, passes to the machine's
// netBlocks or lsaBlocks. The BOOL functions send their error code through Answer, which keeps it
// in this variable, one per thread.
thread_local DWORD gLastError = ERROR_SUCCESS;

constexpr char16_t kInteractive[] = u"SeInteractiveLogonRight";
constexpr char16_t kDenyInteractive[] = u"SeDenyInteractiveLogonRight";

std::optional<Text> NoArgument() {
   return std::nullopt;
}

void Nothing() {}

// The returned function holds only the pointer and copies the text when it is called, so the
// caller's string must live until then. A null name gives nullopt, which keeps it apart from an
// empty one.
auto NameArgument(const WCHAR *name) {
   return [name]() -> std::optional<Text> {
      if (name == nullptr) {
         return std::nullopt;
      }
      return TextOf(name);
   };
}

// "DOMAIN\name" or "name" (then `domain` is empty).
void SplitAccountName(const Text &given, Text &domain, Text &name) {
   // The first backslash divides the two: CORP\ann gives CORP and ann. A name without one, such as
   // ann@corp, is kept whole and leaves the domain empty, which Accounts takes as this computer.
   const std::size_t slash = given.find(u'\\');
   if (slash == Text::npos) {
      domain.clear();
      name = given;
   } else {
      domain = given.substr(0, slash);
      name = given.substr(slash + 1);
   }
}

// Whether `server` is this computer or a domain controller known here; a
// call for any other answers NERR_InvalidComputer.
bool ServerKnown(const Accounts &accounts, LPCWSTR server) {
   // DomainOfServer returns nullopt both for this computer and for an unknown server, so only
   // `known` tells them apart and the domain itself can be dropped.
   bool known = true;
   (void)accounts.DomainOfServer(server, known);
   return known;
}

bool Holds(const std::vector<Text> &rights, const char16_t *right) {
   return std::any_of(rights.begin(), rights.end(),
                      [right](const Text &held) { return NamesEqual(held, right); });
}

// One block that the caller frees with NetApiBufferFree (or LsaFreeMemory):
// `fixed` bytes of structure, then the texts and SIDs that
// `Place` copies behind it.
class Block {
 public:
   // `extra` must be the exact or a larger sum of what Place will copy, because Place checks no
   // bounds. The memory starts zeroed, so fields a caller doesn't fill read as null or 0. A size
   // of 0 still asks for one byte: an empty list then gets a real pointer, and null means only
   // that the allocation failed.
   Block(std::size_t fixed, std::size_t extra) : size_(fixed + extra), used_(fixed) {
      memory_ = static_cast<BYTE *>(std::calloc(1, size_ == 0 ? 1 : size_));
   }
   // Frees the memory on every path that returns before Release; after Release the pointer is null
   // and this does nothing.
   ~Block() { std::free(memory_); }
   Block(const Block &) = delete;
   Block &operator=(const Block &) = delete;

   bool ok() const { return memory_ != nullptr; }
   template <typename T>
   T *At(std::size_t offset) {
      // The offset counts bytes, not elements, so element i of an array lies at i * sizeof(T).
      return reinterpret_cast<T *>(memory_ + offset);
   }
   // A zero-terminated copy of `text` in the block; its size counted in `extra`.
   WCHAR *Place(const Text &text) {
      auto *at = reinterpret_cast<WCHAR *>(memory_ + used_);
      // One more character than size() is copied, to take in the terminator; TextSize counts the
      // same way, and the two must stay in step.
      std::memcpy(at, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
      used_ += (text.size() + 1) * sizeof(WCHAR);
      return at;
   }
   PSID Place(const std::vector<BYTE> &sid) {
      BYTE *at = memory_ + used_;
      std::memcpy(at, sid.data(), sid.size());
      used_ += sid.size();
      return at;
   }
   void *Release(std::set<void *> &owned) {
      // The pointer is recorded before the block gives it up. If the insertion throws, memory_ is
      // still set and the destructor frees it.
      owned.insert(memory_);
      void *memory = memory_;
      memory_ = nullptr;
      return memory;
   }
   static std::size_t TextSize(const Text &text) { return (text.size() + 1) * sizeof(WCHAR); }

 private:
   BYTE *memory_;
   std::size_t size_;
   std::size_t used_;
};

// A BOOL function's error as its result: 0 is success; else the thread's
// last error is set and FALSE returned.
BOOL Answer(long error) {
   if (error == 0) {
      return TRUE;
   }
   // Only a failure touches the last error; after a success the thread still sees the value from
   // before.
   gLastError = static_cast<DWORD>(error);
   return FALSE;
}

// The direct groups come first and the indirect ones are appended as they stand, so a group named
// in both lists appears twice.
std::vector<Text> GroupsOf(const AccountSpec &spec, bool indirect) {
   std::vector<Text> groups = spec.groups;
   if (indirect) {
      groups.insert(groups.end(), spec.indirectGroups.begin(), spec.indirectGroups.end());
   }
   return groups;
}

// What LogonUserW answers for the account with the password given.
DWORD LogonAnswer(Accounts &accounts, StoredAccount *account, const WCHAR *password) {
   // The order of the checks decides what a caller learns. An unknown account gets the same answer
   // as a wrong password, and a locked one is refused before the password is looked at. That the
   // account is disabled, expired or has an expired password is told only once the password has
   // matched.
   if (account == nullptr) {
      return ERROR_LOGON_FAILURE;
   }
   AccountSpec &spec = account->spec;
   if ((spec.flags & UF_LOCKOUT) != 0) {
      return ERROR_ACCOUNT_LOCKED_OUT;
   }
   // A null password is compared as an empty one. Both sides are views, so no second copy of
   // either password is made.
   const std::u16string_view given =
       password == nullptr ? std::u16string_view() : std::u16string_view(password);
   // An account with no stored password matches nothing, not even a null or empty one, so each
   // attempt counts as a bad password.
   if (!spec.password || given != std::u16string_view(*spec.password)) {
      ++spec.badPasswordCount;
      // With a threshold of 3, the third wrong password sets the lockout flag but still answers
      // ERROR_LOGON_FAILURE. From the fourth attempt on the answer is ERROR_ACCOUNT_LOCKED_OUT,
      // even for the right password. A threshold of 0 never locks.
      if (accounts.lockoutThreshold != 0 && spec.badPasswordCount >= accounts.lockoutThreshold) {
         spec.flags |= UF_LOCKOUT;
      }
      return ERROR_LOGON_FAILURE;
   }
   // A matching password clears the count even when one of the checks below then refuses the
   // logon.
   spec.badPasswordCount = 0;
   if ((spec.flags & UF_ACCOUNTDISABLE) != 0) {
      return ERROR_ACCOUNT_DISABLED;
   }
   // TIMEQ_FOREVER means no expiry and has to be ruled out before the value is compared as a time.
   // An account whose expiry is the present second has already expired.
   if (spec.accountExpires != TIMEQ_FOREVER &&
       static_cast<std::time_t>(spec.accountExpires) <= std::time(nullptr)) {
      return ERROR_ACCOUNT_EXPIRED;
   }
   if (spec.passwordExpired) {
      return ERROR_PASSWORD_EXPIRED;
   }
   // A seeded error takes effect only for an account that has passed all the checks above, and it
   // hides the result of the rights check below.
   if (spec.logonError != 0) {
      return spec.logonError;
   }
   // Rights add up over the account itself and its direct and indirect groups. One denial anywhere
   // outweighs every grant, and with no grant at all the logon is refused too. Group names that
   // FindGroup doesn't know are passed over.
   bool granted = Holds(spec.rights, kInteractive);
   bool denied = Holds(spec.rights, kDenyInteractive);
   for (const Text &name : GroupsOf(spec, true)) {
      if (const LocalGroup *group = accounts.FindGroup(name)) {
         granted = granted || Holds(group->rights, kInteractive);
         denied = denied || Holds(group->rights, kDenyInteractive);
      }
   }
   return denied || !granted ? ERROR_LOGON_TYPE_NOT_GRANTED : ERROR_SUCCESS;
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

extern "C" {

WINADVAPI DWORD WINAPI GetLastError(void) {
   return gLastError;
}

WINADVAPI void WINAPI SetLastError(DWORD dwErrCode) {
   gLastError = dwErrCode;
}

WINADVAPI NET_API_STATUS NET_API_FUNCTION NetUserGetInfo(LPCWSTR servername, LPCWSTR username,
                                                         DWORD level, LPBYTE *bufptr) {
   return RunCall<NET_API_STATUS>(
       Function::NetUserGetInfo, ERROR_NOT_ENOUGH_MEMORY, NameArgument(username), ClearsOut(bufptr),
       [&](StandinMachine &machine) -> NET_API_STATUS {
          // The pointers are tested before `*bufptr` is written, and the output is null before any
          // later check can fail, so those errors leave the caller no stale pointer.
          if (bufptr == nullptr || username == nullptr) {
             return ERROR_INVALID_PARAMETER;
          }
          *bufptr = nullptr;
          Accounts &accounts = machine.accounts;
          bool known = true;
          const std::optional<Text> domain = accounts.DomainOfServer(servername, known);
          if (!known) {
             return NERR_InvalidComputer;
          }
          // A level above 4 is invalid whoever the user is. The machine's own limit, highestLevel,
          // is tested only after the lookup, so an unknown user gives NERR_UserNotFound at a level
          // the machine doesn't support.
          if (level > 4) {
             return ERROR_INVALID_LEVEL;
          }
          const StoredAccount *account = accounts.Find(domain.value_or(Text()), TextOf(username));
          if (account == nullptr) {
             return NERR_UserNotFound;
          }
          if (level > accounts.highestLevel) {
             return accounts.higherLevelError;
          }
          const AccountSpec &spec = account->spec;
          const std::vector<BYTE> sid = accounts.SidOf(*account);
          // Room for the largest structure and for the SID is taken at every level, so the smaller
          // levels fit in the same block and leave the rest unused.
          Block block(sizeof(USER_INFO_4), Block::TextSize(spec.name) + sid.size());
          if (!block.ok()) {
             return ERROR_NOT_ENOUGH_MEMORY;
          }
          // Every level begins with the name; 1 to 4 share the fields up to
          // the flags, and 2 to 4 those up to the code page.
          auto *info = block.At<USER_INFO_4>(0);
          info->usri4_name = block.Place(spec.name);
          if (level >= 1) {
             info->usri4_flags = spec.flags;
             info->usri4_priv = 1;  // USER_PRIV_USER
          }
          if (level >= 2) {
             info->usri4_acct_expires = spec.accountExpires;
             info->usri4_bad_pw_count = spec.badPasswordCount;
             info->usri4_max_storage = static_cast<DWORD>(-1);
          }
          if (level == 3) {
             // Levels 3 and 4 part after the code page: level 3 has a numeric user id where level
             // 4 has a pointer to the SID. The fields from there on must be written through the
             // matching structure, or they land at the wrong offsets.
             auto *three = block.At<USER_INFO_3>(0);
             three->usri3_user_id = account->rid;
             three->usri3_primary_group_id = 513;
             three->usri3_password_expired = spec.passwordExpired ? 1 : 0;
          }
          if (level == 4) {
             // The SID is copied behind the name in the same block, so the caller frees both with
             // the one pointer.
             info->usri4_user_sid = block.Place(sid);
             info->usri4_primary_group_id = 513;
             info->usri4_password_expired = spec.passwordExpired ? 1 : 0;
          }
          *bufptr = static_cast<LPBYTE>(block.Release(accounts.netBlocks));
          return NERR_Success;
       });
}

WINADVAPI NET_API_STATUS NET_API_FUNCTION NetUserModalsGet(LPCWSTR servername, DWORD level,
                                                           LPBYTE *bufptr) {
   return RunCall<NET_API_STATUS>(
       Function::NetUserModalsGet, ERROR_NOT_ENOUGH_MEMORY, NoArgument, ClearsOut(bufptr),
       [&](StandinMachine &machine) -> NET_API_STATUS {
          if (bufptr == nullptr) {
             return ERROR_INVALID_PARAMETER;
          }
          *bufptr = nullptr;
          Accounts &accounts = machine.accounts;
          if (!ServerKnown(accounts, servername)) {
             return NERR_InvalidComputer;
          }
          // Only the lockout policy (level 3) is modelled. A machine that answers no level
          // above 1 of a user answers none of its policy either, as Wine does.
          if (level != 3) {
             return ERROR_INVALID_LEVEL;
          }
          // The level asked for here is 3, but the limit is the one set for user queries: with
          // highestLevel at 1 or 0 the answer is higherLevelError.
          if (accounts.highestLevel < 2) {
             return accounts.higherLevelError;
          }
          Block block(sizeof(USER_MODALS_INFO_3), 0);
          if (!block.ok()) {
             return ERROR_NOT_ENOUGH_MEMORY;
          }
          auto *info = block.At<USER_MODALS_INFO_3>(0);
          // Both times are in seconds, so 30 * 60 is half an hour. They are fixed figures:
          // LogonAnswer works with the threshold alone and never lifts a lockout after a time.
          info->usrmod3_lockout_duration = 30 * 60;
          info->usrmod3_lockout_observation_window = 30 * 60;
          info->usrmod3_lockout_threshold = accounts.lockoutThreshold;
          *bufptr = static_cast<LPBYTE>(block.Release(accounts.netBlocks));
          return NERR_Success;
       });
}

WINADVAPI NET_API_STATUS NET_API_FUNCTION NetUserGetLocalGroups(
    LPCWSTR servername, LPCWSTR username, DWORD level, DWORD flags, LPBYTE *bufptr,
    DWORD /*prefmaxlen*/, LPDWORD entriesread, LPDWORD totalentries) {
   return RunCall<NET_API_STATUS>(
       Function::NetUserGetLocalGroups, ERROR_NOT_ENOUGH_MEMORY, NameArgument(username),
       ClearsOut(bufptr), [&](StandinMachine &machine) -> NET_API_STATUS {
          if (bufptr == nullptr || username == nullptr || entriesread == nullptr ||
              totalentries == nullptr) {
             return ERROR_INVALID_PARAMETER;
          }
          *bufptr = nullptr;
          *entriesread = 0;
          *totalentries = 0;
          Accounts &accounts = machine.accounts;
          // The server only has to be known. The account's domain comes from the user name, so
          // CORP\ann is found under CORP even when `servername` is null.
          if (!ServerKnown(accounts, servername)) {
             return NERR_InvalidComputer;
          }
          if (level != 0) {
             return ERROR_INVALID_LEVEL;
          }
          Text domain;
          Text name;
          SplitAccountName(TextOf(username), domain, name);
          const StoredAccount *account = accounts.Find(domain, name);
          if (account == nullptr) {
             return NERR_UserNotFound;
          }
          const std::vector<Text> groups =
              GroupsOf(account->spec, (flags & LG_INCLUDE_INDIRECT) != 0);
          // The texts are measured before the block is made, since it can't grow: the array of
          // structures comes first and all the names follow it.
          std::size_t extra = 0;
          for (const Text &group : groups) {
             extra += Block::TextSize(group);
          }
          // An account in no group gets a one-byte block and a count of 0. The pointer isn't null
          // and still has to be freed.
          Block block(groups.size() * sizeof(LOCALGROUP_USERS_INFO_0), extra);
          if (!block.ok()) {
             return ERROR_NOT_ENOUGH_MEMORY;
          }
          for (std::size_t i = 0; i < groups.size(); ++i) {
             block.At<LOCALGROUP_USERS_INFO_0>(i * sizeof(LOCALGROUP_USERS_INFO_0))->lgrui0_name =
                 block.Place(groups[i]);
          }
          *entriesread = static_cast<DWORD>(groups.size());
          *totalentries = static_cast<DWORD>(groups.size());
          *bufptr = static_cast<LPBYTE>(block.Release(accounts.netBlocks));
          return NERR_Success;
       });
}

WINADVAPI NET_API_STATUS NET_API_FUNCTION NetApiBufferFree(LPVOID Buffer) {
   return RunCall<NET_API_STATUS>(Function::NetApiBufferFree, ERROR_NOT_ENOUGH_MEMORY, NoArgument,
                                  Nothing, [&](StandinMachine &machine) -> NET_API_STATUS {
                                     if (Buffer == nullptr) {
                                        return NERR_Success;
                                     }
                                     // Only pointers recorded in netBlocks are freed. The entry
                                     // goes before the memory does, so a second call with the same
                                     // pointer finds nothing and answers ERROR_INVALID_PARAMETER.
                                     // Blocks from LsaEnumerateAccountRights are kept in lsaBlocks
                                     // and are refused here as well.
                                     if (machine.accounts.netBlocks.erase(Buffer) == 0) {
                                        return ERROR_INVALID_PARAMETER;
                                     }
                                     std::free(Buffer);
                                     return NERR_Success;
                                  });
}

WINADVAPI DWORD WINAPI DsGetDcNameW(LPCWSTR ComputerName, LPCWSTR DomainName, GUID * /*DomainGuid*/,
                                    LPCWSTR /*SiteName*/, ULONG /*Flags*/,
                                    PDOMAIN_CONTROLLER_INFOW *DomainControllerInfo) {
   return RunCall<DWORD>(
       Function::DsGetDcNameW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(DomainName),
       ClearsOut(DomainControllerInfo), [&](StandinMachine &machine) -> DWORD {
          if (DomainControllerInfo == nullptr) {
             return ERROR_INVALID_PARAMETER;
          }
          *DomainControllerInfo = nullptr;
          Accounts &accounts = machine.accounts;
          // Asked from another computer, or for the domain of this one, which
          // is in none.
          const Text domain = TextOf(DomainName);
          // Reaches is false for this computer's own names, so asking for the local domain ends in
          // ERROR_NO_SUCH_DOMAIN just as an unknown domain does.
          if ((ComputerName != nullptr && !accounts.IsLocalDomain(TextOf(ComputerName))) ||
              !accounts.Reaches(domain)) {
             return ERROR_NO_SUCH_DOMAIN;
          }
          const Text folded = Folded(domain);
          // This is the form DomainOfServer takes apart, so the name can be passed on as the
          // server of NetUserGetInfo. Changing the suffix here means changing it there.
          const Text controller = u"\\\\" + folded + u"-DC";
          Block block(sizeof(DOMAIN_CONTROLLER_INFOW),
                      Block::TextSize(controller) + Block::TextSize(folded));
          if (!block.ok()) {
             return ERROR_NOT_ENOUGH_MEMORY;
          }
          auto *info = block.At<DOMAIN_CONTROLLER_INFOW>(0);
          info->DomainControllerName = block.Place(controller);
          info->DomainName = block.Place(folded);
          *DomainControllerInfo =
              static_cast<PDOMAIN_CONTROLLER_INFOW>(block.Release(accounts.netBlocks));
          return ERROR_SUCCESS;
       });
}

WINADVAPI BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid,
                                         LPDWORD cbSid, LPWSTR ReferencedDomainName,
                                         LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
   return Answer(RunCall<long>(
       Function::LookupAccountNameW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpAccountName), Nothing,
       [&](StandinMachine &machine) -> long {
          if (lpAccountName == nullptr || cbSid == nullptr || cchReferencedDomainName == nullptr ||
              peUse == nullptr) {
             return ERROR_INVALID_PARAMETER;
          }
          Accounts &accounts = machine.accounts;
          if (lpSystemName != nullptr && !accounts.IsLocalDomain(TextOf(lpSystemName))) {
             return ERROR_NONE_MAPPED;
          }
          Text domain;
          Text name;
          SplitAccountName(TextOf(lpAccountName), domain, name);
          std::vector<BYTE> sid;
          Text referenced;
          SID_NAME_USE use = SidTypeUser;
          // Groups are searched for a bare name or one under BUILTIN, and accounts for anything
          // not under BUILTIN. Where a bare name fits both, the account wins, because it is tested
          // first.
          const LocalGroup *group =
              domain.empty() || NamesEqual(domain, u"BUILTIN") ? accounts.FindGroup(name) : nullptr;
          if (const StoredAccount *account =
                  NamesEqual(domain, u"BUILTIN") ? nullptr : accounts.Find(domain, name)) {
             sid = accounts.SidOf(*account);
             referenced = account->spec.domain.empty() ? accounts.computerName
                                                       : Folded(account->spec.domain);
          } else if (group != nullptr) {
             sid = Accounts::SidOfGroup(*group);
             referenced = u"BUILTIN";
             use = SidTypeAlias;
          } else {
             return ERROR_NONE_MAPPED;
          }
          // Both buffers must be large enough or neither is filled. The domain's size counts
          // characters and needs one more than the text for the terminator: SIMULATED-PC has 12,
          // so 12 is too small and 13 will do.
          const bool fits = Sid != nullptr && *cbSid >= sid.size() &&
                            ReferencedDomainName != nullptr &&
                            *cchReferencedDomainName > referenced.size();
          if (!fits) {
             *cbSid = static_cast<DWORD>(sid.size());
             *cchReferencedDomainName = static_cast<DWORD>(referenced.size() + 1);
             // The usual first call, with null buffers, ends here. By now both sizes hold what is
             // needed, the domain's with its terminator: a local account's SID takes 28 bytes and
             // a group's 16. On success the domain's size is given without the terminator.
             return ERROR_INSUFFICIENT_BUFFER;
          }
          std::memcpy(Sid, sid.data(), sid.size());
          *cbSid = static_cast<DWORD>(sid.size());
          std::memcpy(ReferencedDomainName, referenced.c_str(),
                      (referenced.size() + 1) * sizeof(WCHAR));
          *cchReferencedDomainName = static_cast<DWORD>(referenced.size());
          *peUse = use;
          return ERROR_SUCCESS;
       }));
}

WINADVAPI NTSTATUS NTAPI LsaEnumerateAccountRights(LSA_HANDLE PolicyHandle, PSID AccountSid,
                                                   PLSA_UNICODE_STRING *UserRights,
                                                   PULONG CountOfRights) {
   // Serves both as RunCall's clearing step and as the first act of the body. It tests each
   // pointer because it may run when either is null.
   auto clear = [UserRights, CountOfRights] {
      if (UserRights != nullptr) {
         *UserRights = nullptr;
      }
      if (CountOfRights != nullptr) {
         *CountOfRights = 0;
      }
   };
   return RunCall<NTSTATUS>(
       Function::LsaEnumerateAccountRights, STATUS_NO_MEMORY, NoArgument, clear,
       [&](StandinMachine &machine) -> NTSTATUS {
          if (UserRights == nullptr || CountOfRights == nullptr || AccountSid == nullptr) {
             return STATUS_INVALID_PARAMETER;
          }
          clear();
          auto handle = machine.policyHandles.find(reinterpret_cast<uintptr_t>(PolicyHandle));
          if (handle == machine.policyHandles.end()) {
             return STATUS_INVALID_HANDLE;
          }
          // The handle must have been opened with POLICY_LOOKUP_NAMES; its granted access is the
          // value stored under it in policyHandles.
          if ((handle->second & POLICY_LOOKUP_NAMES) == 0) {
             return STATUS_ACCESS_DENIED;
          }
          // A SID: revision, count, authority, then four bytes a sub-authority.
          const auto *sid = static_cast<const BYTE *>(AccountSid);
          // The length comes from the SID's own count byte: 5 sub-authorities make 8 + 4 * 5 = 28
          // bytes. The caller's memory must really hold that many, as RightsOf compares up to
          // `size` bytes of it.
          const std::size_t size = 8 + 4 * static_cast<std::size_t>(sid[1]);
          const std::optional<std::vector<Text>> rights = machine.accounts.RightsOf(sid, size);
          // An account that holds no right has no entry in the policy.
          if (!rights || rights->empty()) {
             return STATUS_OBJECT_NAME_NOT_FOUND;
          }
          std::size_t extra = 0;
          for (const Text &right : *rights) {
             extra += Block::TextSize(right);
          }
          Block block(rights->size() * sizeof(LSA_UNICODE_STRING), extra);
          if (!block.ok()) {
             return STATUS_NO_MEMORY;
          }
          for (std::size_t i = 0; i < rights->size(); ++i) {
             auto *entry = block.At<LSA_UNICODE_STRING>(i * sizeof(LSA_UNICODE_STRING));
             entry->Buffer = block.Place((*rights)[i]);
             // Both lengths are in bytes, and only the second takes in the terminator: the 19
             // characters of SeNetworkLogonRight give 38 and 40.
             entry->Length = static_cast<USHORT>((*rights)[i].size() * sizeof(WCHAR));
             entry->MaximumLength = static_cast<USHORT>(entry->Length + sizeof(WCHAR));
          }
          *CountOfRights = static_cast<ULONG>(rights->size());
          *UserRights = static_cast<PLSA_UNICODE_STRING>(block.Release(machine.lsaBlocks));
          return STATUS_SUCCESS;
       });
}

WINADVAPI BOOL WINAPI LogonUserW(LPCWSTR lpszUsername, LPCWSTR lpszDomain, LPCWSTR lpszPassword,
                                 DWORD dwLogonType, DWORD /*dwLogonProvider*/, PHANDLE phToken) {
   return Answer(
       RunCall<long>(Function::LogonUserW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpszUsername),
                     ClearsOut(phToken), [&](StandinMachine &machine) -> long {
                        if (phToken == nullptr || lpszUsername == nullptr) {
                           return ERROR_INVALID_PARAMETER;
                        }
                        *phToken = nullptr;
                        // Only interactive logons are modelled, which is why LogonAnswer looks at
                        // the interactive rights and no others.
                        if (dwLogonType != LOGON32_LOGON_INTERACTIVE) {
                           return ERROR_INVALID_PARAMETER;
                        }
                        Accounts &accounts = machine.accounts;
                        Text domain;
                        Text name;
                        SplitAccountName(TextOf(lpszUsername), domain, name);
                        // A domain passed as an argument replaces one written before the name,
                        // even if it is empty; a null one leaves the prefix in force.
                        if (lpszDomain != nullptr) {
                           domain = TextOf(lpszDomain);
                        }
                        // Reaches alone would turn away this computer, so local names are let
                        // through first. An unreachable domain ends here, before any account's bad
                        // password count can change.
                        if (!accounts.IsLocalDomain(domain) && !accounts.Reaches(domain)) {
                           return ERROR_NO_SUCH_DOMAIN;
                        }
                        StoredAccount *account = accounts.Find(domain, name);
                        const DWORD answer = LogonAnswer(accounts, account, lpszPassword);
                        if (answer != ERROR_SUCCESS) {
                           return static_cast<long>(answer);
                        }
                        // A token exists only after a full success. It stays in `tokens` under its
                        // handle value until CloseHandle removes it, so what is left there shows
                        // which handles are still open.
                        const uintptr_t token = machine.NewHandleValue();
                        accounts.tokens.emplace(token, account->spec.name);
                        *phToken = reinterpret_cast<HANDLE>(token);
                        return ERROR_SUCCESS;
                     }));
}

WINADVAPI BOOL WINAPI CloseHandle(HANDLE hObject) {
   return Answer(RunCall<long>(Function::CloseHandle, ERROR_NOT_ENOUGH_MEMORY, NoArgument, Nothing,
                               [&](StandinMachine &machine) -> long {
                                  // erase returns how many entries it removed, so closing a handle
                                  // twice, or one that isn't a token, gives ERROR_INVALID_HANDLE.
                                  return machine.accounts.tokens.erase(
                                             reinterpret_cast<uintptr_t>(hObject)) != 0
                                             ? ERROR_SUCCESS
                                             : ERROR_INVALID_HANDLE;
                               }));
}

WINADVAPI BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer,
                                         LPDWORD nSize) {
   return Answer(RunCall<long>(Function::GetComputerNameExW, ERROR_NOT_ENOUGH_MEMORY, NoArgument,
                               Nothing, [&](StandinMachine &machine) -> long {
                                  if (nSize == nullptr) {
                                     return ERROR_INVALID_PARAMETER;
                                  }
                                  const Accounts &accounts = machine.accounts;
                                  Text name;
                                  switch (NameType) {
                                     case ComputerNameNetBIOS:
                                     case ComputerNamePhysicalNetBIOS:
                                        name = accounts.computerName;
                                        break;
                                     case ComputerNameDnsHostname:
                                     case ComputerNamePhysicalDnsHostname:
                                     // The machine is in no DNS domain, so its fully qualified
                                     // name is just the host name.
                                     case ComputerNameDnsFullyQualified:
                                     case ComputerNamePhysicalDnsFullyQualified:
                                        name = accounts.dnsHostName;
                                        break;
                                     // `name` stays empty here, which is a valid answer and not an
                                     // error: a buffer of one character is enough, and the size
                                     // returned is 0.
                                     case ComputerNameDnsDomain:
                                     case ComputerNamePhysicalDnsDomain:
                                        break;
                                     case ComputerNameMax:
                                     default:
                                        return ERROR_INVALID_PARAMETER;
                                  }
                                  // The size must exceed the text's length to leave room for the
                                  // terminator. For the 12 characters of simulated-pc, 12 fails
                                  // and reports 13; with 13 the call succeeds and reports 12,
                                  // without the terminator.
                                  if (lpBuffer == nullptr || *nSize <= name.size()) {
                                     *nSize = static_cast<DWORD>(name.size() + 1);
                                     return ERROR_MORE_DATA;
                                  }
                                  std::memcpy(lpBuffer, name.c_str(),
                                              (name.size() + 1) * sizeof(WCHAR));
                                  *nSize = static_cast<DWORD>(name.size());
                                  return ERROR_SUCCESS;
                               }));
}

}  // extern "C"
