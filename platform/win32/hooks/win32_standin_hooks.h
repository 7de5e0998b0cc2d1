/*
 * Hooks of the ADVAPI32 stand-in: seed and read back the registry and the
 * LSA private data, count open handles, make chosen calls fail, and take a
 * snapshot for whoever persists the machine. Only tests and tools that drive
 * the stand-in include this header.
 */
#ifndef AUTOLOGON_STANDIN_WIN32_STANDIN_HOOKS_H
#define AUTOLOGON_STANDIN_WIN32_STANDIN_HOOKS_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lm.h>
#include <ntsecapi.h>
#include <windows.h>

namespace win32_standin {

using WideText = std::u16string;
using Bytes = std::vector<BYTE>;

// A fresh Windows install: the Winlogon key with the values a new install has
// there, no "AutoAdminLogon", no LSA private data. Also forgets every fault and
// hook and the call counts. Open handles stay counted (a test asserts zero).
WINADVAPI void ResetToFreshInstall();
// The predefined roots only, with no keys below them, and no LSA private data;
// forgets and keeps the same as ResetToFreshInstall.
WINADVAPI void ResetToEmpty();

// The Winlogon key path under HKEY_LOCAL_MACHINE.
WINADVAPI const WideText &WinlogonPath();

// Seeding: creates the key path (and its parents) as needed.
WINADVAPI void SeedKey(HKEY root, const WideText &path);
WINADVAPI void SeedValue(HKEY root, const WideText &path, const WideText &name, DWORD type,
                         const Bytes &data);
WINADVAPI void SeedString(HKEY root, const WideText &path, const WideText &name,
                          const WideText &text, DWORD type = REG_SZ);  // with terminator
WINADVAPI void SeedDword(HKEY root, const WideText &path, const WideText &name, DWORD value);
// Deletes the key with everything below it; an empty path empties the root
// itself (its subkeys and values). False when there is no such key.
WINADVAPI bool DeleteKeyTree(HKEY root, const WideText &path);
// Deletes a value of an existing key, as RegDeleteValueW does; false when the
// key or the value is missing.
WINADVAPI bool DeleteValue(HKEY root, const WideText &path, const WideText &name);
// The caller holds only `rights` (key and standard rights, such as
// KEY_QUERY_VALUE or KEY_READ) on the key, as if the key's DACL granted the
// caller's token no more; creates the key as needed. RegOpenKeyExW then
// answers 5 (ERROR_ACCESS_DENIED) for a mask asking for any other right, and
// MAXIMUM_ALLOWED yields `rights`. The registry view flags are no rights and
// never count. A reset or the deletion of the key forgets the restriction.
WINADVAPI void RestrictKeyAccess(HKEY root, const WideText &path, REGSAM rights);

struct RawValue {
   DWORD type = REG_NONE;
   Bytes data;
};
WINADVAPI bool KeyExists(HKEY root, const WideText &path);
WINADVAPI std::optional<RawValue> ReadValue(HKEY root, const WideText &path, const WideText &name);
// A REG_SZ value's text up to its first zero code unit; nullopt when the value
// is missing or of another type.
WINADVAPI std::optional<WideText> ReadString(HKEY root, const WideText &path, const WideText &name);
// Value names of a key, in the order they were created (Windows' enumeration
// order for values written one by one); subkey names sorted case-insensitively.
WINADVAPI std::vector<WideText> ValueNames(HKEY root, const WideText &path);
WINADVAPI std::vector<WideText> SubkeyNames(HKEY root, const WideText &path);

// LSA private data, by key name.
WINADVAPI std::optional<WideText> ReadSecret(const WideText &keyName);
WINADVAPI void SeedSecret(const WideText &keyName, const WideText &value);
WINADVAPI std::vector<WideText> SecretNames();
// The length in UTF-16 code units of the private data stored under the key
// name, or nullopt when there is none; the content is not copied.
WINADVAPI std::optional<std::size_t> SecretLength(const WideText &keyName);

// ---- Accounts ----
//
// The machine's accounts as NetUserGetInfo, NetUserGetLocalGroups,
// LookupAccountNameW, LsaEnumerateAccountRights and LogonUserW see them. A
// reset gives the accounts of a fresh Windows install: the built-in
// Administrator, Guest and DefaultAccount, all disabled; the local groups
// Administrators, Users and Guests, where Administrators and Users hold
// SeInteractiveLogonRight and the Guest account SeDenyInteractiveLogonRight;
// no lockout threshold; the computer name SIMULATED-PC; and no domain. A
// domain is reachable, with a domain controller \\DOMAIN-DC, once an account
// of it is seeded.
struct AccountSpec {
   WideText domain;  // empty: a local account of this computer
   WideText name;
   DWORD flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
   DWORD accountExpires = TIMEQ_FOREVER;  // seconds since 1970-01-01 UTC
   bool passwordExpired = false;          // expired, or must be changed at the next logon
   DWORD badPasswordCount = 0;
   // The password LogonUserW accepts; none accepts no password.
   std::optional<WideText> password;
   // Local groups the account is a member of itself, and those it is a
   // member of through a domain group (listed with LG_INCLUDE_INDIRECT only).
   std::vector<WideText> groups{u"Users"};
   std::vector<WideText> indirectGroups;
   std::vector<WideText> rights;  // held by the account itself
   // What LogonUserW answers for it with the right password, when not 0:
   // a restriction that NETAPI32 does not show (logon hours, workstations).
   DWORD logonError = 0;
};
// Adds the account, or replaces the one of that domain and name.
WINADVAPI void SeedAccount(const AccountSpec &account);
WINADVAPI std::optional<AccountSpec> ReadAccount(const WideText &domain, const WideText &name);
// The rights a local group holds, the group made as needed.
WINADVAPI void SeedGroupRights(const WideText &group, const std::vector<WideText> &rights);
WINADVAPI void SetComputerName(const WideText &netbios, const WideText &dnsHostName);
// NetUserModalsGet level 3's lockout threshold: 0 never locks out.
WINADVAPI void SetLockoutThreshold(DWORD threshold);
// NetUserGetInfo answers levels up to `level` and `error` above it.
WINADVAPI void AnswerUserInfoLevelsUpTo(DWORD level, DWORD error);
// Tokens that LogonUserW handed out and CloseHandle has not closed.
WINADVAPI std::size_t OpenTokenHandleCount();
// Blocks NETAPI32 and DsGetDcNameW handed out and NetApiBufferFree has not
// taken back.
WINADVAPI std::size_t NetApiAllocationCount();

// Handles currently open (predefined roots are not counted).
WINADVAPI std::size_t OpenKeyHandleCount();
WINADVAPI std::size_t OpenPolicyHandleCount();
// Blocks that LsaRetrievePrivateData handed out and LsaFreeMemory has not yet
// taken back.
WINADVAPI std::size_t LsaAllocationCount();

enum class Function {
   RegOpenKeyExW,
   RegQueryValueExW,
   RegEnumValueW,
   RegSetValueExW,
   RegDeleteValueW,
   RegCloseKey,
   LsaOpenPolicy,
   LsaStorePrivateData,
   LsaRetrievePrivateData,
   LsaClose,
   LsaFreeMemory,
   LsaEnumerateAccountRights,
   NetUserGetInfo,
   NetUserModalsGet,
   NetUserGetLocalGroups,
   NetApiBufferFree,
   DsGetDcNameW,
   LookupAccountNameW,
   LogonUserW,
   CloseHandle,
   GetComputerNameExW,
};

// How many times each function has been called since the last reset.
WINADVAPI unsigned CallCount(Function function);

// One injected failure: the call fails with `code` (a Win32 error for the
// registry, NETAPI32 and the BOOL functions, which set it as the thread's
// last error; an NTSTATUS for LSA) without doing anything. It matches the nth
// call of the function counted from when it was armed (n = 1: the next call)
// and, when `argument` is given, only calls whose name argument (sub-key path
// for RegOpenKeyExW, value name for the value functions, where a null name is
// the empty one, key name for LsaStorePrivateData and LsaRetrievePrivateData,
// user name for NetUserGetInfo, NetUserGetLocalGroups and LogonUserW, account
// name for LookupAccountNameW, domain name for DsGetDcNameW)
// equals it case-insensitively; n then counts those calls only, and a function
// without a name argument never matches. Each armed fault fires once; when two
// would fire on the same call, the one armed first does and the other fires on
// the next call it matches. A faulted call sets its out-handle or out-pointer
// to null.
struct Fault {
   Function function;
   unsigned nth = 1;
   std::optional<WideText> argument;
   long code = 0;
};
WINADVAPI void InjectFault(const Fault &fault);
WINADVAPI void ClearFaults();

// Runs `action` right after the nth call of `function` returns (counted from
// arming), once. For example: make a value grow between the size query and
// the data query of a reader. The action runs with the stand-in unlocked, so
// it may use the hooks and the Win32 functions; it must not throw.
WINADVAPI void AfterCall(Function function, unsigned nth, std::function<void()> action);

// Every call, in order: "RegOpenKeyExW", "RegCloseKey", ... Lets a test check
// the calling order of an operation.
WINADVAPI std::vector<std::string> CallLog();

// ---- For whoever keeps the machine between runs ----

// The registry's and LSA's content at one moment. Values come in creation
// order, subkeys sorted case-insensitively (as FoldedName orders them), roots
// in the order regedit lists them. LSA private data is given by name and
// length in UTF-16 code units only: its content never leaves the stand-in.
struct SnapshotValue {
   WideText name;  // empty for the default value
   DWORD type = REG_NONE;
   Bytes data;
};
struct SnapshotKey {
   WideText name;  // as first created; the root's own name for a root
   std::vector<SnapshotValue> values;
   std::vector<SnapshotKey> subkeys;
};
struct SnapshotRoot {
   HKEY root;
   SnapshotKey key;
};
struct SnapshotSecret {
   WideText name;
   std::size_t length = 0;
};
struct MachineSnapshot {
   std::vector<SnapshotRoot> roots;  // every modelled root
   std::vector<SnapshotSecret> secrets;
};
WINADVAPI MachineSnapshot Snapshot();
// Replaces the whole registry and LSA private data with the snapshot's (roots
// it leaves out are emptied). A secret is stored as a placeholder of its
// length, since its content was never taken. Handles stay open and counted;
// those on removed keys see them deleted.
WINADVAPI void Restore(const MachineSnapshot &snapshot);

// The same content as Snapshot() gives, handed to a visitor in place instead
// of copied, for whoever writes the machine out as it walks it (a copy of a
// large registry would cost as much memory again). First every LSA secret
// (by name and length in UTF-16 code units, as a snapshot gives them), then
// each root in the order regedit lists them, each key as EnterKey, its
// values in creation order, its subkeys sorted case-insensitively with all
// below each, then LeaveKey. Names and data are the registry's own, valid
// during the call only. The walk runs with the stand-in locked, so the
// visitor must not call the stand-in, other than FoldedName and
// KeyPathComponents; what it throws ends the walk and reaches the caller.
class MachineVisitor {
 public:
   virtual ~MachineVisitor() = default;
   virtual void Secret(const WideText &name, std::size_t length) = 0;
   // `depth` is 0 for a root, whose name is the root's own; `root` is the
   // predefined handle of the root the key lies below.
   virtual void EnterKey(HKEY root, std::size_t depth, std::u16string_view name,
                         std::size_t valueCount, std::size_t subkeyCount) = 0;
   // One value of the key entered last: `size` bytes of data at `data`
   // (null when there are none); an empty name for the default value.
   virtual void Value(std::u16string_view name, DWORD type, const BYTE *data, std::size_t size) = 0;
   virtual void LeaveKey() = 0;

 protected:
   MachineVisitor() = default;
   MachineVisitor(const MachineVisitor &) = default;
   MachineVisitor &operator=(const MachineVisitor &) = default;
};
WINADVAPI void VisitMachine(MachineVisitor &visitor);

// The form under which the registry looks a key or value name up: names that
// fold alike are one name.
WINADVAPI WideText FoldedName(const WideText &name);
// The components of a key path as the registry reads one: runs of
// backslashes count as one separator, leading and trailing ones are dropped.
// Neither of the two takes the stand-in's lock.
WINADVAPI std::vector<WideText> KeyPathComponents(const WideText &path);

// What changed in the registry, for whoever keeps a record beside it: a value
// set, a value deleted or asked to be deleted when there was none (`name` is
// then as the caller gave it), a key deleted with everything below it (an
// empty path: a root emptied), or the whole registry emptied (by a reset or a
// Restore). The path leads from the root to the key, each component as the
// key was first created. Win32 calls and hooks report alike.
struct RegistryChange {
   enum class Kind { kValueSet, kValueDeleted, kKeyDeleted, kCleared };
   Kind kind;
   HKEY root = nullptr;
   std::vector<WideText> path;
   WideText name;
};
using RegistryObserver = std::function<void(const RegistryChange &change)>;
// One observer at a time (an empty one stops the reports); resets keep it.
// It runs with the stand-in locked, so it must not call the stand-in, other
// than FoldedName and KeyPathComponents.
WINADVAPI void ObserveRegistry(RegistryObserver observer);

}  // namespace win32_standin

#endif
