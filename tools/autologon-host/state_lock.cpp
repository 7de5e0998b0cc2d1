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

#include "machine_state.h"

namespace cli {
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

// The lock file, made when missing; -1 with errno on failure. Read-only is
// enough for flock, and lets a user lock a file that another user made.
// Never through a link, never blocking on a FIFO.
int OpenLockFile(const std::string &path) {
   const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
   int fd = -1;
   for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      fd = open(path.c_str(), flags);
      if (fd < 0 && errno == ENOENT) {
         fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
      }
      if (fd < 0 && errno != EEXIST) {
         break;
      }
   }
   return fd;
}

void Sleep(long milliseconds) {
   struct timespec pause = {0, milliseconds * 1000000L};
   while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
   }
}

}  // namespace

StateLock::~StateLock() {
   if (fd_ >= 0) {
      close(fd_);  // releases the lock
   }
}

std::string StateLock::LockFileOf(const std::string &statePath) {
   // The file a save writes; where links cannot be followed, the save fails
   // anyway and the lock is taken beside the path as given.
   std::string file;
   if (machine_state::FollowLinks(statePath, file)) {
      file = statePath;
   }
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

bool StateLock::Lock(const std::string &statePath, std::string &error) {
   const std::string path = LockFileOf(statePath);
   const int fd = OpenLockFile(path);
   if (fd < 0) {
      const int cause = errno;
      if (cause == EACCES || cause == EROFS || cause == ENOENT || cause == EPERM) {
         return true;
      }
      error = "cannot open the lock file " + path + " of the state file: " +
              (cause == ELOOP ? std::string("it is a symbolic link") : std::strerror(cause)) +
              ". Remove it (it holds nothing) and run the command again.";
      return false;
   }
   fd_ = fd;
   struct stat status;
   if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      error = "the lock file " + path +
              " of the state file is not a plain file. Remove it and run the command again.";
      return false;
   }
   for (long waited = 0;; waited += kPollMilliseconds) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
         return true;
      }
      if (errno == EINTR) {
         continue;
      }
      if (errno != EWOULDBLOCK) {
         error = "cannot lock the state file with " + path + ": " + std::strerror(errno);
         return false;
      }
      if (waited >= kQuietWaitMilliseconds) {
         break;
      }
      Sleep(kPollMilliseconds);
   }
   (void)std::fprintf(
       stderr,
       "autologon-host: waiting for the state file %s: another autologon-host is using "
       "it (lock file %s)\n",
       statePath.c_str(), path.c_str());
   (void)std::fflush(stderr);
   while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
         error = "cannot lock the state file with " + path + ": " + std::strerror(errno);
         return false;
      }
   }
   return true;
}

}  // namespace cli
