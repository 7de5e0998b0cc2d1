// The in-memory registry of the stand-in: a tree of keys below the predefined
// roots, each key with its values in creation order and its subkeys sorted
// case-insensitively, which is also the order in which regedit lists them.
// Every change is reported to the registry observer, if one is set.
#ifndef WIN32_STANDIN_REGISTRY_TREE_H
#define WIN32_STANDIN_REGISTRY_TREE_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <windows.h>

#include "names.h"
#include "win32_standin_hooks.h"

namespace win32_standin {

// One value: its name (as first created; empty for the default value), its
// type and its data, the raw bytes as written with nothing added. Name and
// data share one block of their exact size: a key may hold a great many
// small values (a file loaded into the registry may hold millions in one),
// and each costs little more than its bytes.
class RegistryValue {
 public:
   RegistryValue(std::u16string_view name, DWORD type, const BYTE *data, size_t size);

   std::u16string_view name() const { return {block_.get(), nameLength_}; }
   DWORD type() const { return type_; }
   // Null when the value has no data.
   const BYTE *data() const {
      return size_ == 0 ? nullptr : reinterpret_cast<const BYTE *>(block_.get() + nameLength_);
   }
   size_t size() const { return size_; }
   // New type and data; the name stays as it was.
   void Replace(DWORD type, const BYTE *data, size_t size);

 private:
   std::unique_ptr<char16_t[]> block_;  // the name's code units, then the data
   uint32_t nameLength_ = 0;            // in code units
   uint32_t size_ = 0;                  // in bytes
   DWORD type_ = REG_NONE;
};

// The values of a key with many of them by folded name, for a lookup in
// constant time: positions in the key's list, in a table of open
// addressing that holds no name of its own.
class ValueIndex {
 public:
   explicit ValueIndex(const std::vector<RegistryValue> &values);
   // The position of the value whose name folds as `name` does, or npos.
   size_t Find(const std::vector<RegistryValue> &values, std::u16string_view name) const;
   // Adds the value last added to the list.
   void AddLast(const std::vector<RegistryValue> &values);

   static constexpr size_t npos = static_cast<size_t>(-1);

 private:
   void Insert(const std::vector<RegistryValue> &values, uint32_t position);
   void Grow(const std::vector<RegistryValue> &values);

   std::vector<uint32_t> slots_;  // a position plus one; 0 for a free slot
   size_t count_ = 0;
};

// Keys are shared between the tree and the handles opened on them, so that a
// handle outlives the deletion of its key and can report it.
struct KeyNode {
   Text name;  // as first created
   std::vector<RegistryValue> values;
   std::map<Text, std::shared_ptr<KeyNode>> subkeys;  // by folded name
   // The key above, while this one is in the tree; null for a root.
   KeyNode *parent = nullptr;
   // The predefined handle of a root; null below the roots.
   HKEY rootHandle = nullptr;
   bool deleted = false;
   // The values by folded name, for a key with many of them (a file loaded
   // into the registry may hold thousands in one key); rebuilt when needed.
   static constexpr size_t kIndexFrom = 16;
   std::unique_ptr<ValueIndex> valueIndex;
   // The rights the caller holds on this key, as the key's security
   // descriptor grants them to the caller's token; unset, every right (the
   // stand-in's caller is an administrator).
   std::optional<REGSAM> callerRights;

   RegistryValue *FindValue(std::u16string_view valueName);
   // Creates the value or replaces its type and data, keeping its position and
   // the case of its name.
   void SetValue(const Text &valueName, DWORD type, const BYTE *data, size_t size);
   void SetValue(const Text &valueName, DWORD type, const std::vector<BYTE> &data) {
      SetValue(valueName, type, data.data(), data.size());
   }
   // Removes the value, if there is one; the observer hears of the request
   // either way. False when there was no such value.
   bool DeleteValue(const Text &valueName);
   std::shared_ptr<KeyNode> FindSubkey(const Text &subkeyName) const;
   // Marks this key and everything below it deleted.
   void MarkDeleted();
};

class RegistryTree {
 public:
   RegistryTree();

   // The key a predefined root stands for, or null for any other handle value.
   std::shared_ptr<KeyNode> Root(HKEY root) const;

   std::shared_ptr<KeyNode> Find(const std::shared_ptr<KeyNode> &from,
                                 const std::vector<Text> &components) const;
   // Finds the key, creating it and its missing parents.
   std::shared_ptr<KeyNode> Create(const std::shared_ptr<KeyNode> &from,
                                   const std::vector<Text> &components);
   // Removes a key below `from` with all its subkeys; false when there is none.
   bool DeleteTree(const std::shared_ptr<KeyNode> &from, const std::vector<Text> &components);
   // Empties a root: its subkeys and values. Handles still open on removed
   // keys see them deleted.
   static void ClearRoot(const std::shared_ptr<KeyNode> &root);
   // Empties every root, as ClearRoot does.
   void Clear();

   static constexpr size_t kRootCount = 5;
   // The roots in the order regedit lists them.
   const std::array<std::shared_ptr<KeyNode>, kRootCount> &Roots() const { return roots_; }

 private:
   std::array<std::shared_ptr<KeyNode>, kRootCount> roots_;
};

// Called with the machine locked: the observer must not call back into the
// stand-in.
void SetRegistryObserver(RegistryObserver observer);

// Handle values that Windows reserves for predefined keys (HKEY_CLASSES_ROOT up
// to HKEY_PERFORMANCE_NLSTEXT), also those the stand-in does not model.
bool IsPredefinedHandleValue(HKEY key);

}  // namespace win32_standin

#endif
