// The lock that makes one host's load, command and save of a state file a
// single step against other hosts on the same file. The state file itself is
// replaced by a rename on every save, so the lock is taken (flock) on a file
// of its own beside it, "NAME.lock" ("NAME~HASH.lock" where that would be
// too long a name for the folder), which stays there: removing it would let
// two hosts lock two different files of the same name.
#ifndef AUTOLOGON_HOST_STATE_LOCK_H
#define AUTOLOGON_HOST_STATE_LOCK_H

#include <string>

#include "state_file.h"
#include "unique_fd.h"

namespace state_file {

class StateLock {
 public:
   StateLock() = default;
   StateLock(const StateLock &) = delete;
   StateLock &operator=(const StateLock &) = delete;

   // Takes the exclusive lock of the state file `state` (of the file its
   // links were resolved to), waiting while another host holds it and
   // saying so on standard error, with the file as it was named, once the
   // wait passes a moment. Where
   // the lock file cannot be opened or made and the folder cannot be written
   // (or is missing), nobody can save there either: it goes on without a
   // lock. Otherwise that is an error, as is a lock file that is no plain
   // file or a lock that fails; the error names the lock file and the reason.
   // A lock file made here gets the state file's group and read and write
   // bits, so that whoever may write the state file may lock it. A lock
   // taken on a lock file that was removed meanwhile (and perhaps made
   // again by another host) is taken again on the file of that name.
   [[nodiscard]] Result<void> Lock(const StatePath &state);

   // The lock file of a state file, beside `file`: the resolved file, which
   // links led to once (StatePath::file), so that the file locked is the
   // file loaded and replaced.
   static std::string LockFileOf(const std::string &file);

 private:
   // Closing it releases the lock.
   UniqueFd fd_;
};

}  // namespace state_file

#endif
