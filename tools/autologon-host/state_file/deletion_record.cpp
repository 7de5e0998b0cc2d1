// The record of deleted values and keys (see deletion_record.h), kept in
// step with the registry through its change reports.
#include "deletion_record.h"

#include <algorithm>
#include <iterator>

namespace state_file {
namespace {

using win32_standin::FoldedName;

std::vector<Text> FoldedPath(const std::vector<Text> &components) {
   std::vector<Text> folded;
   folded.reserve(components.size());
   std::transform(components.begin(), components.end(), std::back_inserter(folded), FoldedName);
   return folded;
}

}  // namespace

DeletionRecord &DeletionRecord::Instance() {
   static DeletionRecord *const record = new DeletionRecord;
   return *record;
}

void DeletionRecord::AddDeletedKey(HKEY root, const std::vector<Text> &components) {
   std::lock_guard<std::mutex> lock(mutex);
   deletedKeys[root].emplace(FoldedPath(components), components);
}

DeletionRecord::DeletionRecord() {
   win32_standin::ObserveRegistry([this](const win32_standin::RegistryChange &change) {
      std::lock_guard<std::mutex> lock(mutex);
      Follow(change);
   });
}

RecordKey *DeletionRecord::Find(HKEY root, const std::vector<Text> &path, size_t depth,
                                bool create) {
   auto it = values.find(root);
   if (it == values.end()) {
      if (!create) {
         return nullptr;
      }
      it = values.emplace(root, RecordKey()).first;
   }
   RecordKey *key = &it->second;
   for (size_t i = 0; i < depth; ++i) {
      const Text folded = FoldedName(path[i]);
      auto child = key->subkeys.find(folded);
      if (child == key->subkeys.end()) {
         if (!create) {
            return nullptr;
         }
         child = key->subkeys.emplace(folded, RecordKey()).first;
      }
      key = &child->second;
   }
   return key;
}

void DeletionRecord::Follow(const win32_standin::RegistryChange &change) {
   using Kind = win32_standin::RegistryChange::Kind;
   if (change.kind == Kind::kCleared) {
      values.clear();
      deletedKeys.clear();
      return;
   }
   if (change.root == nullptr) {
      return;
   }
   const size_t depth = change.path.size();
   if (change.kind == Kind::kValueDeleted) {
      RecordKey *key = Find(change.root, change.path, depth, true);
      // A value deleted again keeps its place among the deletions.
      Text folded = FoldedName(change.name);
      if (key->deletedFolded.find(folded) == key->deletedFolded.end()) {
         key->deletedValues.push_back(change.name);
         key->deletedFolded.emplace(std::move(folded), std::prev(key->deletedValues.end()));
      }
   } else if (change.kind == Kind::kValueSet) {
      RecordKey *key = Find(change.root, change.path, depth, false);
      if (key != nullptr) {
         auto found = key->deletedFolded.find(FoldedName(change.name));
         if (found != key->deletedFolded.end()) {
            key->deletedValues.erase(found->second);
            key->deletedFolded.erase(found);
         }
      }
   } else if (depth == 0) {
      values.erase(change.root);  // the root emptied
   } else if (RecordKey *parent = Find(change.root, change.path, depth - 1, false)) {
      parent->subkeys.erase(FoldedName(change.path.back()));
   }
}

namespace {

// Made at the start of the process: see DeletionRecord::Instance.
// Its only allocation is the record's own: running out of memory before main
// ends the process, as it should, since nothing could be recorded.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] DeletionRecord &gRecordFromTheStart = DeletionRecord::Instance();

}  // namespace
}  // namespace state_file
