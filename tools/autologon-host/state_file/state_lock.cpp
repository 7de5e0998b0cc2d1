// The state file's lock (see state_lock.h).
#include "state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <string>
#include <utility>

#include "state_file.h"
#include "text_escape.h"
#include "unique_fd.h"

namespace state_file {
namespace {

// Longer than this, a wait is said on standard error.
constexpr long kQuietWaitMilliseconds = 1500;
constexpr long kPollMilliseconds = 10;

std::string DirectoryPart(const std::string &path) {
   const std::size_t slash = path.rfind('/');
   return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The longest file name the folder takes.
std::size_t NameMax(const std::string &directory) {
   const long max = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
   return max > 0 ? static_cast<std::size_t>(max) : 255;
}

// Whether this process may make files in `directory` (empty: the current
// folder), as the effective user.
bool CanWriteFolder(const std::string &directory) {
   return faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK,
                    AT_EACCESS) == 0;
}

// Gives a new lock file the group and the read and write bits of the state
// file it locks, whatever this process's umask: whoever may write the state
// file may then lock it too. Best effort: a lock file that keeps this
// process's group still locks for everyone who can read it.
void ShareLikeTheStateFile(int fd, const std::string &statePath) {
   struct stat state;
   if (stat(statePath.c_str(), &state) != 0 || !S_ISREG(state.st_mode)) {
      return;
   }
   struct stat lock;
   if (fstat(fd, &lock) == 0 && lock.st_gid != state.st_gid) {
      if (fchown(fd, static_cast<uid_t>(-1), state.st_gid) != 0) {
         return;
      }
   }
   fchmod(fd, state.st_mode & 0666);
}

void Sleep(long milliseconds) {
   struct timespec pause = {0, milliseconds * 1000000L};
   while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
   }
}

}  // namespace

std::string StateLock::LockFileOf(const std::string &file) {
   const std::string directory = DirectoryPart(file);
   std::string name = file.substr(directory.size()) + ".lock";
   const std::size_t max = NameMax(directory);
   if (name.size() > max) {
      // A name that fits the folder only just: the start of it and a hash of
      // all of it, so that no two state files share a lock file by chance.
      const std::uint64_t hash =  // FNV-1a
          std::accumulate(name.begin(), name.end(), std::uint64_t{14695981039346656037uLL},
                          [](std::uint64_t sum, char c) {
                             return (sum ^ static_cast<unsigned char>(c)) * 1099511628211uLL;
                          });
      char suffix[32];
      (void)std::snprintf(suffix, sizeof suffix, "~%016llx.lock",
                          static_cast<unsigned long long>(hash));
      const std::size_t kept = max > std::strlen(suffix) ? max - std::strlen(suffix) : 0;
      name.resize(kept);
      name += suffix;
   }
   return directory + name;
}

namespace {

// The lock file, opened or made. `fd` holds none where neither worked (errno
// says why); `creating` says whether the last attempt was to make it,
// `created` whether it was.
struct OpenedLockFile {
   UniqueFd fd;
   bool created = false;
   bool creating = false;
};

// Opens the lock file, or makes it where there is none. Read-only is enough
// for flock, and lets a user lock a file that another user made. Never
// through a link, never blocking on a FIFO. A file that another host makes
// or removes meanwhile is tried again, a few times.
OpenedLockFile OpenOrMakeLockFile(const std::string &path) {
   const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
   OpenedLockFile opened;
   for (int attempt = 0; attempt < 3 && !opened.fd; ++attempt) {
      opened.creating = false;
      opened.fd.reset(open(path.c_str(), flags));
      if (!opened.fd && errno == ENOENT) {
         opened.creating = true;
         // The mode a new state file would get; narrowed later to the state
         // file's own when there is one.
         opened.fd.reset(open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
         opened.created = static_cast<bool>(opened.fd);
      }
      if (!opened.fd && errno != EEXIST) {
         break;
      }
   }
   return opened;
}

// What to tell the user when the lock file could not be opened or made
// (`creating`: the last attempt was to make it) for the reason `cause`.
std::string CannotOpenText(const std::string &path, int cause, bool creating) {
   if (cause == EACCES || cause == EPERM) {
      return "cannot open the lock file " + path + " of the state file: " + std::strerror(cause) +
             ". Every user who changes the state file must be able to read its lock file: "
             "have its owner make it readable to you (as the state file is), or remove it, "
             "and run the command again.";
   }
   if (cause == ELOOP || cause == ENXIO) {
      return "cannot open the lock file " + path + " of the state file: " +
             (cause == ELOOP ? std::string("it is a symbolic link") : std::strerror(cause)) +
             ". Remove it (it holds nothing) and run the command again.";
   }
   // Say what could not be done, and why; there may be no file to remove.
   return std::string(creating ? "cannot create" : "cannot open") + " the lock file " + path +
          " of the state file: " + std::strerror(cause) +
          (cause == ENOSPC || cause == EDQUOT
               ? ". Free space (or inodes) on its file system, then run the command again."
               : ".");
}

// How trying the lock without blocking, for a moment, went.
enum class QuietLock { kLocked, kHeldElsewhere };

outcome::Error CannotLock(const std::string &path, const std::string &reason) {
   return outcome::Error{outcome::kMachineError,
                         "cannot lock the state file with " + path + ": " + reason};
}

// Tries the lock without blocking until the quiet wait has passed, or the
// error that stopped it.
Result<QuietLock> TryLockQuietly(int fd, const std::string &path) {
   for (long waited = 0;; waited += kPollMilliseconds) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
         return QuietLock::kLocked;
      }
      if (errno == EINTR) {
         continue;
      }
      if (errno != EWOULDBLOCK) {
         return CannotLock(path, std::strerror(errno));
      }
      if (waited >= kQuietWaitMilliseconds) {
         return QuietLock::kHeldElsewhere;
      }
      Sleep(kPollMilliseconds);
   }
}

// Whether the lock file's name still names the file open on `fd`: another
// process may have removed it (and another made a new one) while this one
// waited, and a lock on a file of no name excludes nobody.
bool StillNamed(int fd, const std::string &path) {
   struct stat opened;
   struct stat named;
   return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
          opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Takes the lock on `fd`, waiting as long as another host holds it; says so
// on standard error the first time the wait passes a moment.
Result<void> WaitForTheLock(int fd, const std::string &path, const std::string &statePath,
                            bool &saidWaiting) {
   if (!saidWaiting) {
      const Result<QuietLock> quiet = TryLockQuietly(fd, path);
      if (!quiet) {
         return quiet.error();
      }
      if (*quiet == QuietLock::kLocked) {
         return Result<void>();
      }
      // Held elsewhere past the quiet wait: said once, then waited for.
      (void)std::fprintf(
          stderr,
          "autologon-host: waiting for the state file %s: another autologon-host is using "
          "it (lock file %s)\n",
          text_escape::EscapeControls(statePath).c_str(),
          text_escape::EscapeControls(path).c_str());
      (void)std::fflush(stderr);
      saidWaiting = true;
   }
   while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
         return CannotLock(path, std::strerror(errno));
      }
   }
   return Result<void>();
}

// How many times a lock file that was removed is opened and locked again
// before the lock is given up as failing.
constexpr int kLockAttempts = 100;

}  // namespace

Result<void> StateLock::Lock(const StatePath &state) {
   // Said as the user named it.
   const std::string &statePath = state.shown;
   const std::string path = LockFileOf(state.file);
   bool saidWaiting = false;
   for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      OpenedLockFile opened = OpenOrMakeLockFile(path);
      if (!opened.fd) {
         const int cause = errno;
         // Where nothing can be made, no save can be either: nobody can change
         // the file meanwhile through this folder, so reading goes on unlocked.
         if (!CanWriteFolder(DirectoryPart(path))) {
            return Result<void>();
         }
         return outcome::Error{outcome::kMachineError,
                               CannotOpenText(path, cause, opened.creating)};
      }
      if (opened.created) {
         ShareLikeTheStateFile(opened.fd.get(), state.file);
      }
      // A lock taken on a file that lost its name is let go here.
      fd_ = std::move(opened.fd);
      struct stat status;
      if (fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
         return outcome::Error{
             outcome::kMachineError,
             "the lock file " + path +
                 " of the state file is not a plain file. Remove it and run the command again."};
      }
      if (Result<void> locked = WaitForTheLock(fd_.get(), path, statePath, saidWaiting); !locked) {
         return locked;
      }
      if (StillNamed(fd_.get(), path)) {
         return Result<void>();
      }
   }
   return CannotLock(path,
                     "the lock file was removed each time it was locked. Stop whatever removes it "
                     "and run the command again.");
}

}  // namespace state_file
