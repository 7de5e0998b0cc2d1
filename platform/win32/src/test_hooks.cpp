// The stand-in's hooks: seeding and reading back the simulated machine,
// handle and allocation counts, faults, after-call actions and the call log.
// Hooks are no Win32 calls: they are neither counted nor logged, and no fault
// fires on them.
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "access_rights.h"
#include "standin_machine.h"
#include "win32_standin_hooks.h"

namespace win32_standin {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Callers hold the machine's lock. Any handle that is not one of the tree's roots throws instead
// of returning null, so a null key further on means only that the path does not exist. The lock
// guards in the callers release the mutex as the exception unwinds.
std::shared_ptr<KeyNode> RootOf(const StandinMachine &machine, HKEY root) {
   std::shared_ptr<KeyNode> key = machine.registry.Root(root);
   if (!key) {
      throw std::invalid_argument("win32_standin: not a predefined registry root");
   }
   return key;
}

// Null when some component of the path has no key; nothing is created on the way, which is what
// sets it apart from CreateKey.
std::shared_ptr<KeyNode> FindKey(const StandinMachine &machine, HKEY root, const Text &path) {
   return machine.registry.Find(RootOf(machine, root), SplitKeyPath(path));
}

std::shared_ptr<KeyNode> CreateKey(StandinMachine &machine, HKEY root, const Text &path) {
   return machine.registry.Create(RootOf(machine, root), SplitKeyPath(path));
}

// A copy of a value's data.
Bytes DataOf(const RegistryValue &value) {
   // data() is null for an empty value, so that case is answered before any pointer arithmetic.
   return value.size() == 0 ? Bytes() : Bytes(value.data(), value.data() + value.size());
}

// The names `collect` takes from the key at `path`, empty when there is none.
template <typename Collect>
std::vector<WideText> NamesInKey(HKEY root, const WideText &path, Collect collect) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   std::vector<WideText> names;
   // `collect` runs with the mutex held, and std::mutex is not recursive: a collector that called
   // another hook would block on its own thread. It must copy what it needs, as the key may change
   // once the lock is gone.
   if (std::shared_ptr<KeyNode> key = FindKey(machine, root, path)) {
      collect(*key, names);
   }
   return names;
}

}  // namespace

// The member function of the same name takes no lock, since the machine's constructor calls it
// too; locking is left to this hook.
void ResetToFreshInstall() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.ResetToFreshInstall();
}

void ResetToEmpty() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.ResetToEmpty();
}

const WideText &WinlogonPath() {
   return WinlogonKeyPath();
}

void SeedKey(HKEY root, const WideText &path) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   CreateKey(machine, root, path);
}

void SeedValue(HKEY root, const WideText &path, const WideText &name, DWORD type,
               const Bytes &data) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   CreateKey(machine, root, path)->SetValue(name, type, data);
}

void SeedString(HKEY root, const WideText &path, const WideText &name, const WideText &text,
                DWORD type) {
   // The extra unit is the terminator, which counts as part of the stored data: "ab" becomes 6
   // bytes. c_str() guarantees that the unit is there to copy.
   Bytes data((text.size() + 1) * sizeof(char16_t));
   std::memcpy(data.data(), text.c_str(), data.size());
   // SeedValue takes the lock itself, so it must not be held here.
   SeedValue(root, path, name, type, data);
}

void SeedDword(HKEY root, const WideText &path, const WideText &name, DWORD value) {
   Bytes data(sizeof(value));
   // The bytes are stored in the machine's own order; on a little-endian machine 1 becomes 01 00
   // 00 00.
   std::memcpy(data.data(), &value, sizeof(value));
   SeedValue(root, path, name, REG_DWORD, data);
}

bool DeleteKeyTree(HKEY root, const WideText &path) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   const std::vector<Text> components = SplitKeyPath(path);
   // An empty path names the root itself, which is emptied but never removed from the tree. The
   // answer is then true even if the root held nothing.
   if (components.empty()) {
      RegistryTree::ClearRoot(RootOf(machine, root));
      return true;
   }
   return machine.registry.DeleteTree(RootOf(machine, root), components);
}

bool DeleteValue(HKEY root, const WideText &path, const WideText &name) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   std::shared_ptr<KeyNode> key = FindKey(machine, root, path);
   // False both when the key is missing and when the key has no such value. With no key,
   // DeleteValue is not reached, so the observer hears nothing.
   return key && key->DeleteValue(name);
}

// Creates the key if it is missing. The new rights replace an earlier restriction as a whole, and
// passing 0 stores a set of no rights, which differs from the unset state that grants every right.
void RestrictKeyAccess(HKEY root, const WideText &path, REGSAM rights) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   // The view flags pick a registry view and grant nothing.
   CreateKey(machine, root, path)->callerRights = rights & ~kViewFlags;
}

bool KeyExists(HKEY root, const WideText &path) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return FindKey(machine, root, path) != nullptr;
}

std::optional<RawValue> ReadValue(HKEY root, const WideText &path, const WideText &name) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   std::shared_ptr<KeyNode> key = FindKey(machine, root, path);
   // The pointer leads into the key's own list and holds only while the lock does, so type and
   // data are copied out before returning. A value that exists without data gives a RawValue with
   // empty bytes, not nullopt.
   const RegistryValue *value = key ? key->FindValue(name) : nullptr;
   if (value == nullptr) {
      return std::nullopt;
   }
   return RawValue{value->type(), DataOf(*value)};
}

std::optional<WideText> ReadString(HKEY root, const WideText &path, const WideText &name) {
   // ReadValue locks and returns a copy, so the decoding below needs no lock. Only REG_SZ is
   // accepted; a REG_EXPAND_SZ value reads as nullopt.
   std::optional<RawValue> value = ReadValue(root, path, name);
   if (!value || value->type != REG_SZ) {
      return std::nullopt;
   }
   // The division drops an odd last byte: 5 bytes of data give 2 units.
   WideText text(value->data.size() / sizeof(char16_t), u'\0');
   if (!text.empty()) {
      std::memcpy(&text[0], value->data.data(), text.size() * sizeof(char16_t));
   }
   // The text ends at the first NUL, wherever it stands, and data stored without a terminator is
   // returned whole. The bytes of "ab" with its terminator give 3 units, cut here to 2.
   const size_t end = text.find(u'\0');
   if (end != WideText::npos) {
      text.resize(end);
   }
   return text;
}

std::vector<WideText> ValueNames(HKEY root, const WideText &path) {
   return NamesInKey(root, path, [](const KeyNode &key, std::vector<WideText> &names) {
      for (const RegistryValue &value : key.values) {
         names.emplace_back(value.name());
      }
   });
}

std::vector<WideText> SubkeyNames(HKEY root, const WideText &path) {
   return NamesInKey(root, path, [](const KeyNode &key, std::vector<WideText> &names) {
      for (const auto &entry : key.subkeys) {
         // The map's key is the folded name, so the name as first created is taken from the node;
         // the order is still that of the folded names.
         names.push_back(entry.second->name);
      }
   });
}

std::optional<WideText> ReadSecret(const WideText &keyName) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   // The map is keyed by folded name, so the lookup ignores case.
   auto it = machine.secrets.find(Folded(keyName));
   if (it == machine.secrets.end()) {
      return std::nullopt;
   }
   const Bytes &data = it->second.data;
   // Unlike ReadString, nothing is cut at a NUL: the secret comes back with every whole unit of
   // its data.
   WideText value(data.size() / sizeof(char16_t), u'\0');
   if (!value.empty()) {
      std::memcpy(&value[0], data.data(), value.size() * sizeof(char16_t));
   }
   return value;
}

std::optional<std::size_t> SecretLength(const WideText &keyName) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   auto it = machine.secrets.find(Folded(keyName));
   if (it == machine.secrets.end()) {
      return std::nullopt;
   }
   return it->second.data.size() / sizeof(char16_t);
}

void SeedSecret(const WideText &keyName, const WideText &value) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   Bytes data(value.size() * sizeof(char16_t));
   if (!data.empty()) {
      std::memcpy(data.data(), value.data(), data.size());
   }
   const WideText folded = Folded(keyName);
   // A secret that exists under another spelling keeps its first name and only its data is
   // replaced; a new one is stored under the spelling given here.
   auto it = machine.secrets.find(folded);
   if (it == machine.secrets.end()) {
      machine.secrets.emplace(folded, Secret{keyName, std::move(data)});
   } else {
      it->second.data = std::move(data);
   }
}

std::vector<WideText> SecretNames() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   std::vector<WideText> names;
   for (const auto &entry : machine.secrets) {
      names.push_back(entry.second.name);
   }
   return names;
}

std::size_t OpenKeyHandleCount() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.keyHandles.size();
}

std::size_t OpenPolicyHandleCount() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.policyHandles.size();
}

std::size_t LsaAllocationCount() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.lsaBlocks.size();
}

unsigned CallCount(Function function) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.calls.Count(function);
}

// The fault is only stored here. RunCall asks calls.Enter for it, and when one fires, the body of
// that call does not run.
void InjectFault(const Fault &fault) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.calls.Arm(fault);
}

void ClearFaults() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.calls.ClearFaults();
}

// The action is only stored here. RunCall collects the due ones under the lock and runs them after
// releasing it, so an action may itself use these hooks.
void AfterCall(Function function, unsigned nth, std::function<void()> action) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.calls.AddAfterCall(function, nth, std::move(action));
}

std::vector<std::string> CallLog() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   // The returned vector is complete before the lock guard is destroyed, so calls on other threads
   // cannot change it midway.
   return machine.calls.Log();
}

namespace {

// One level of recursion per level of the tree.
void CopyKey(const KeyNode &from, SnapshotKey &to) {
   to.name = from.name;
   to.values.reserve(from.values.size());
   for (const RegistryValue &value : from.values) {
      to.values.push_back(SnapshotValue{Text(value.name()), value.type(), DataOf(value)});
   }
   to.subkeys.reserve(from.subkeys.size());
   for (const auto &entry : from.subkeys) {
      // The child is added empty and filled in place, which spares a copy of its whole subtree.
      // The reference stays valid because the recursion adds only to the child's own vectors.
      to.subkeys.emplace_back();
      CopyKey(*entry.second, to.subkeys.back());
   }
}

// Expects `to` to be empty: values already there would stay beside the restored ones. Setting the
// values in snapshot order brings back their creation order. The name in `from` is not applied
// here, as the caller has already created `to` under it.
void RestoreKey(RegistryTree &registry, const std::shared_ptr<KeyNode> &to,
                const SnapshotKey &from) {
   for (const SnapshotValue &value : from.values) {
      to->SetValue(value.name, value.type, value.data);
   }
   for (const SnapshotKey &subkey : from.subkeys) {
      // The name goes in as one component and is not split as a path.
      RestoreKey(registry, registry.Create(to, std::vector<Text>{subkey.name}), subkey);
   }
}

}  // namespace

// One lock covers the whole copy, so registry and secrets come from the same moment.
MachineSnapshot Snapshot() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   MachineSnapshot snapshot;
   for (const std::shared_ptr<KeyNode> &root : machine.registry.Roots()) {
      snapshot.roots.push_back(SnapshotRoot{root->rootHandle, SnapshotKey()});
      CopyKey(*root, snapshot.roots.back().key);
   }
   for (const auto &entry : machine.secrets) {
      // Only the length is read; the content stays where LSA keeps it.
      snapshot.secrets.push_back(
          SnapshotSecret{entry.second.name, entry.second.data.size() / sizeof(char16_t)});
   }
   return snapshot;
}

// Replaces the registry and the secrets; accounts, open handles, call counts and faults stay as
// they are. Each root in the snapshot must carry a predefined handle the tree knows, or RootOf
// throws. Keys are created anew, so a handle opened before sees its key as deleted even if the
// same path is restored.
void Restore(const MachineSnapshot &snapshot) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.registry.Clear();
   for (const SnapshotRoot &root : snapshot.roots) {
      RestoreKey(machine.registry, RootOf(machine, root.root), root.key);
   }
   machine.secrets.clear();
   for (const SnapshotSecret &secret : snapshot.secrets) {
      // The content was never kept; a placeholder of the length stands for it.
      Bytes placeholder;
      // Two bytes per unit, an asterisk and a zero: a length of 3 gives 6 bytes, for which
      // SecretLength answers 3 again.
      placeholder.reserve(secret.length * 2);
      for (size_t i = 0; i < secret.length; ++i) {
         placeholder.push_back('*');
         placeholder.push_back(0);
      }
      machine.secrets[Folded(secret.name)] = Secret{secret.name, std::move(placeholder)};
   }
}

namespace {

// A root and everything below it, depth first, without recursion: the tree
// may be deeper than the stack would allow.
void VisitTree(const KeyNode &root, MachineVisitor &visitor) {
   // Reports a key and then its values, before any of its subkeys. Names and data are passed
   // straight from the tree without a copy.
   auto enter = [&](const KeyNode &key, size_t depth) {
      visitor.EnterKey(root.rootHandle, depth, key.name, key.values.size(), key.subkeys.size());
      for (const RegistryValue &value : key.values) {
         visitor.Value(value.name(), value.type(), value.data(), value.size());
      }
   };
   // A key whose subkeys are being visited, with the next one to enter. The iterators need the map
   // to stay unchanged, which the lock held by VisitMachine ensures.
   struct Frame {
      const KeyNode *key;
      std::map<Text, std::shared_ptr<KeyNode>>::const_iterator next;
   };
   enter(root, 0);
   std::vector<Frame> stack{Frame{&root, root.subkeys.begin()}};
   while (!stack.empty()) {
      Frame &top = stack.back();
      // No subkeys are left, so the key is closed. Each EnterKey thus gets one LeaveKey, the
      // root's included. For a root with A and C, and B below A, the calls are: enter root, A, B,
      // leave twice, enter C, leave twice.
      if (top.next == top.key->subkeys.end()) {
         visitor.LeaveKey();
         stack.pop_back();
         continue;
      }
      // The iterator must move on before the push below, which may reallocate the stack and leave
      // `top` dangling.
      const KeyNode &child = *(top.next++)->second;
      // The stack holds the ancestors of the child, so its size is the child's depth: 1 directly
      // below the root, 2 one level further down.
      enter(child, stack.size());
      stack.push_back(Frame{&child, child.subkeys.begin()});
   }
}

}  // namespace

// Secrets come first, then the roots in regedit's order. The visitor is called with the mutex
// held, so it must not call a hook that locks, nor keep the data pointers it is given past the
// visit.
void VisitMachine(MachineVisitor &visitor) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   for (const auto &entry : machine.secrets) {
      // Only the length is read; the content stays where LSA keeps it.
      visitor.Secret(entry.second.name, entry.second.data.size() / sizeof(char16_t));
   }
   for (const std::shared_ptr<KeyNode> &root : machine.registry.Roots()) {
      VisitTree(*root, visitor);
   }
}

// Touches no state of the machine, so it takes no lock. It gives callers the same folding that the
// secrets are looked up by.
WideText FoldedName(const WideText &name) {
   return Folded(name);
}

std::vector<WideText> KeyPathComponents(const WideText &path) {
   return SplitKeyPath(path);
}

void ObserveRegistry(RegistryObserver observer) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   // Registry changes are made under the same lock, so the observer is not swapped in the middle
   // of one.
   SetRegistryObserver(std::move(observer));
}

}  // namespace win32_standin

namespace win32_standin {

void SeedAccount(const AccountSpec &account) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.accounts.Seed(account);
}

std::optional<AccountSpec> ReadAccount(const WideText &domain, const WideText &name) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   const StoredAccount *account = machine.accounts.Find(domain, name);
   if (account == nullptr) {
      return std::nullopt;
   }
   // The account is copied under the lock; later changes to the stored one do not show in the
   // result.
   return account->spec;
}

void SeedGroupRights(const WideText &group, const std::vector<WideText> &rights) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   Accounts &accounts = machine.accounts;
   for (LocalGroup &known : accounts.groups) {
      if (NamesEqual(known.name, group)) {
         // The rights are replaced, not added to, and the group keeps its rid. An empty list
         // therefore takes all rights away.
         known.rights = rights;
         return;
      }
   }
   accounts.groups.push_back({group, 0, rights});
   // The size already counts the new group: if three existed, the fourth gets 2004. The numbers
   // stay distinct only as long as no group is removed from the list.
   accounts.groups.back().rid = 2000 + static_cast<DWORD>(accounts.groups.size());
}

void SetComputerName(const WideText &netbios, const WideText &dnsHostName) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.accounts.computerName = netbios;
   machine.accounts.dnsHostName = dnsHostName;
}

void SetLockoutThreshold(DWORD threshold) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   machine.accounts.lockoutThreshold = threshold;
}

void AnswerUserInfoLevelsUpTo(DWORD level, DWORD error) {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   // Level and error change under one lock, so a call on another thread cannot meet the new level
   // with the old error.
   machine.accounts.highestLevel = level;
   machine.accounts.higherLevelError = error;
}

std::size_t OpenTokenHandleCount() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.accounts.tokens.size();
}

std::size_t NetApiAllocationCount() {
   StandinMachine &machine = TheMachine();
   Lock lock(machine.mutex);
   return machine.accounts.netBlocks.size();
}

}  // namespace win32_standin
