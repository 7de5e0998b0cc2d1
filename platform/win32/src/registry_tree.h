// The in-memory registry of the stand-in: a tree of keys below the predefined
// roots, each key with its values in creation order and its subkeys sorted
// case-insensitively, which is also the order in which a machine-state file
// lists them.
#ifndef ADVAPI32_STANDIN_REGISTRY_TREE_H
#define ADVAPI32_STANDIN_REGISTRY_TREE_H

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>

#include "names.h"

namespace advapi32_standin {

struct RegistryValue {
   Text name;  // as first created; empty for the default value
   DWORD type = REG_NONE;
   std::vector<BYTE> data;  // the raw bytes as written, nothing added
};

// Keys are shared between the tree and the handles opened on them, so that a
// handle outlives the deletion of its key and can report it.
struct KeyNode {
   Text name;  // as first created
   std::vector<RegistryValue> values;
   // Names of values deleted since the machine was loaded, or recorded as
   // deleted by the file it was loaded from, and not written again since. No
   // Win32 call sees them; a machine-state file lists them as deletions, so
   // that importing it on a real machine deletes them there too.
   std::vector<Text> deletedValues;
   std::map<Text, std::shared_ptr<KeyNode>> subkeys;  // by folded name
   bool deleted = false;
   // The rights the caller holds on this key, as the key's security
   // descriptor grants them to the caller's token; unset, every right (the
   // stand-in's caller is an administrator).
   std::optional<REGSAM> callerRights;

   RegistryValue *FindValue(const Text &valueName);
   // Creates the value or replaces its type and data, keeping its position and
   // the case of its name. The value is no longer recorded as deleted.
   void SetValue(const Text &valueName, DWORD type, std::vector<BYTE> data);
   // Removes the value, if there is one, and records it as deleted either way:
   // what a caller asked to delete must not exist where the file goes. False
   // when there was no such value.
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
   // Empties a root: its subkeys, values and deleted values. Handles still
   // open on removed keys see them deleted.
   static void ClearRoot(const std::shared_ptr<KeyNode> &root);
   // Empties every root, as ClearRoot does, and forgets the deleted keys.
   void Clear();

   // Keys that a machine-state file deleted with a [-key] line, below each
   // root, by the folded names of their path components (an empty path is
   // the root itself), with the path as the file wrote it. No Win32 call
   // sees them; the file keeps them, so that importing it on a real machine
   // deletes those keys there too. The order of the folded paths is the
   // order in which the tree's keys are listed.
   using DeletedKeys = std::map<std::vector<Text>, std::vector<Text>>;
   void RecordDeletedKey(HKEY root, const std::vector<Text> &components);
   // Empty for a handle that is no modelled root.
   const DeletedKeys &DeletedKeysBelow(HKEY root) const;

 private:
   static constexpr size_t kRootCount = 5;
   std::array<std::shared_ptr<KeyNode>, kRootCount> roots_;
   std::array<DeletedKeys, kRootCount> deletedKeys_;
};

// Handle values that Windows reserves for predefined keys (HKEY_CLASSES_ROOT up
// to HKEY_PERFORMANCE_NLSTEXT), also those the stand-in does not model.
bool IsPredefinedHandleValue(HKEY key);

}  // namespace advapi32_standin

#endif
