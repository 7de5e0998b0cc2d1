// The record of deleted values and keys (see deletion_record.h), kept in
// step with the registry through its change reports.
#include "deletion_record.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <utility>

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
      Find(change.root, change.path, depth, true)->deletedValues.Add(change.name);
   } else if (change.kind == Kind::kValueSet) {
      if (RecordKey *key = Find(change.root, change.path, depth, false)) {
         key->deletedValues.Remove(change.name);
      }
   } else if (depth == 0) {
      values.erase(change.root);  // the root emptied
   } else if (RecordKey *parent = Find(change.root, change.path, depth - 1, false)) {
      parent->subkeys.erase(FoldedName(change.path.back()));
   }
}

namespace {

std::size_t HashOf(std::u16string_view name) {
   // FNV-1a over the folded code units.
   const Text folded = FoldedName(Text(name));
   return static_cast<std::size_t>(std::accumulate(
       folded.begin(), folded.end(), std::uint64_t{14695981039346656037u},
       [](std::uint64_t hash, char16_t unit) { return (hash ^ unit) * 1099511628211u; }));
}

bool SameFolded(std::u16string_view a, std::u16string_view b) {
   return a.size() == b.size() && FoldedName(Text(a)) == FoldedName(Text(b));
}

}  // namespace

std::u16string_view DeletedValues::NameAt(std::uint32_t position) const {
   const std::vector<char16_t> &block = blocks_[position / kBlockUnits];
   const std::size_t at = position % kBlockUnits;
   return std::u16string_view(block.data() + at + 1, block[at] & kLengthMask);
}

char16_t &DeletedValues::HeadAt(std::uint32_t position) {
   return blocks_[position / kBlockUnits][position % kBlockUnits];
}

std::size_t DeletedValues::Find(std::u16string_view name, bool &found) const {
   found = false;
   const std::size_t mask = table_.size() - 1;
   std::size_t slot = HashOf(name) & mask;
   std::size_t firstFree = table_.size();
   for (;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = table_[slot];
      if (entry == kEmpty) {
         return firstFree != table_.size() ? firstFree : slot;
      }
      if (entry == kTombstone) {
         firstFree = std::min(firstFree, slot);
         continue;
      }
      if (SameFolded(NameAt(entry - 1), name)) {
         found = true;
         return slot;
      }
   }
}

void DeletedValues::Rebuild(std::size_t slots) {
   std::vector<std::uint32_t> table(slots, kEmpty);
   const std::size_t mask = slots - 1;
   for (const std::uint32_t entry : table_) {
      if (entry == kEmpty || entry == kTombstone) {
         continue;
      }
      std::size_t slot = HashOf(NameAt(entry - 1)) & mask;
      while (table[slot] != kEmpty) {
         slot = (slot + 1) & mask;
      }
      table[slot] = entry;
   }
   table_ = std::move(table);
   used_ = live_;
}

void DeletedValues::Add(std::u16string_view name) {
   // At most half full, the marks of removed entries counted.
   if (table_.empty() || (used_ + 1) * 2 > table_.size()) {
      // Twice the slots when the names fill more than a quarter of them,
      // the same number when marks filled the rest.
      std::size_t slots = std::max<std::size_t>(table_.size(), 16);
      if ((live_ + 1) * 4 > slots) {
         slots *= 2;
      }
      Rebuild(slots);
   }
   bool found = false;
   const std::size_t slot = Find(name, found);
   if (found) {
      return;
   }
   const std::size_t length = std::min<std::size_t>(name.size(), kLengthMask);
   if (blocks_.empty() || blocks_.back().size() + 1 + length > kBlockUnits) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockUnits);
   }
   std::vector<char16_t> &block = blocks_.back();
   const auto position =
       static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockUnits + block.size());
   block.push_back(static_cast<char16_t>(length));
   block.insert(block.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
   if (table_[slot] == kEmpty) {
      ++used_;
   }
   table_[slot] = position + 1;
   ++live_;
}

void DeletedValues::Remove(std::u16string_view name) {
   if (live_ == 0) {
      return;
   }
   bool found = false;
   const std::size_t slot = Find(name, found);
   if (!found) {
      return;
   }
   HeadAt(table_[slot] - 1) |= kRemoved;
   table_[slot] = kTombstone;
   --live_;
}

namespace {

// Made at the start of the process: see DeletionRecord::Instance.
// Its only allocation is the record's own: running out of memory before main
// ends the process, as it should, since nothing could be recorded.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] DeletionRecord &gRecordFromTheStart = DeletionRecord::Instance();

}  // namespace
}  // namespace state_file
