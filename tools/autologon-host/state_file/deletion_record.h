// What only the state file keeps of the simulated machine: the values and
// keys deleted on it. reg import only adds and overwrites values, so the
// file lists the values deleted since it was loaded, and those its own
// deletion lines named, until they are written again; and the keys its
// [-key] lines deleted. The registry keeps neither: it reports every change,
// and this record follows. The reader adds to it, the writer reads it.
#ifndef AUTOLOGON_HOST_STATE_FILE_DELETION_RECORD_H
#define AUTOLOGON_HOST_STATE_FILE_DELETION_RECORD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <windows.h>

#include "reg_format.h"
#include "win32_standin_hooks.h"

namespace state_file {

// The values deleted in one key, in the order they were deleted. A file may
// delete many values and then set every one of them again, so a deletion is
// found by its name (without regard to case) and taken out in constant time;
// and the record must stay small beside the file's line of each: the names
// stand one after another in blocks, each after its length, found through a
// table of their 4-byte positions at most half full. A deletion taken out
// leaves a mark in its place, and the table is made again when marks fill
// it.
class DeletedValues {
 public:
   DeletedValues() = default;
   DeletedValues(DeletedValues &&) = default;
   DeletedValues &operator=(DeletedValues &&) = default;

   // Adds the deletion of `name`, unless it is recorded already: a value
   // deleted again keeps its place.
   void Add(std::u16string_view name);
   // Takes the deletion of `name` out, if it is recorded.
   void Remove(std::u16string_view name);
   bool empty() const { return live_ == 0; }
   // Calls `visit` with each recorded name, in the order of deletion.
   template <typename Visit>
   void ForEach(Visit visit) const {
      for (const std::vector<char16_t> &block : blocks_) {
         for (std::size_t i = 0; i < block.size(); i += 1u + (block[i] & kLengthMask)) {
            if ((block[i] & kRemoved) == 0) {
               visit(std::u16string_view(block.data() + i + 1, block[i]));
            }
         }
      }
   }

 private:
   // An entry's first unit: its name's length, and whether it was removed.
   static constexpr char16_t kRemoved = 0x8000;
   static constexpr char16_t kLengthMask = 0x7FFF;
   static constexpr std::size_t kBlockUnits = 32768;  // the longest name is 16,383 units
   static constexpr std::uint32_t kEmpty = 0;
   static constexpr std::uint32_t kTombstone = 0xFFFFFFFF;

   std::u16string_view NameAt(std::uint32_t position) const;
   char16_t &HeadAt(std::uint32_t position);
   // The slot of `name`, or of the first free slot where it would go.
   std::size_t Find(std::u16string_view name, bool &found) const;
   void Rebuild(std::size_t slots);

   std::vector<std::vector<char16_t>> blocks_;  // each at most kBlockUnits long
   std::vector<std::uint32_t> table_;           // 1 + a position, kEmpty or kTombstone
   std::size_t live_ = 0;
   std::size_t used_ = 0;  // slots that are not kEmpty
};

// The deletions in one key and below it.
struct RecordKey {
   DeletedValues deletedValues;
   std::map<Text, RecordKey> subkeys;  // by folded name
};

// Keys deleted with a [-key] line, by the folded names of their path
// components (an empty path is the root itself), with the path as the file
// wrote it. The order of the folded paths is the order in which the tree's
// keys are listed.
using DeletedKeys = std::map<std::vector<Text>, std::vector<Text>>;

class DeletionRecord {
 public:
   // Kept from the start of the process on, so that a deletion made before
   // the first load or save still reaches the file; never destroyed, since
   // the registry may report changes until the process ends.
   static DeletionRecord &Instance();

   void AddDeletedKey(HKEY root, const std::vector<Text> &components);

   std::mutex mutex;
   std::map<HKEY, RecordKey> values;  // the deleted values, below each root
   std::map<HKEY, DeletedKeys> deletedKeys;

 private:
   DeletionRecord();
   RecordKey *Find(HKEY root, const std::vector<Text> &path, size_t depth, bool create);
   void Follow(const win32_standin::RegistryChange &change);
};

}  // namespace state_file

#endif
