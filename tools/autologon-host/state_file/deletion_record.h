// What only the state file keeps of the simulated machine: the values and
// keys deleted on it. reg import only adds and overwrites values, so the
// file lists the values deleted since it was loaded, and those its own
// deletion lines named, until they are written again; and the keys its
// [-key] lines deleted. The registry keeps neither: it reports every change,
// and this record follows. The reader adds to it, the writer reads it.
#ifndef AUTOLOGON_HOST_STATE_FILE_DELETION_RECORD_H
#define AUTOLOGON_HOST_STATE_FILE_DELETION_RECORD_H

#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "reg_format.h"
#include "win32_standin_hooks.h"

namespace state_file {

// The deletions in one key and below it. A deletion is found by its folded
// name and taken out where it stands in constant time: a file may delete and
// then set again every one of a key's many values.
struct RecordKey {
   std::list<Text> deletedValues;  // in the order they were deleted
   std::unordered_map<Text, std::list<Text>::iterator> deletedFolded;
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
