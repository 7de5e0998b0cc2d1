// The state file on the disk: reading it whole, and saving it atomically
// beside itself, through its symbolic links, keeping its owner, group and
// mode.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "reg_writer.h"
#include "state_file.h"

namespace state_file {
namespace {

StateFileError FileError(const std::string &path, const std::string &what, int error) {
   return StateFileError{path, 0, what + ": " + std::strerror(error)};
}

// What a file that is no regular file is, for the message that refuses it.
const char *KindOf(mode_t mode) {
   if (S_ISDIR(mode)) {
      return "a directory";
   }
   if (S_ISFIFO(mode)) {
      return "a FIFO (named pipe)";
   }
   if (S_ISCHR(mode) || S_ISBLK(mode)) {
      return "a device";
   }
   if (S_ISSOCK(mode)) {
      return "a socket";
   }
   return "not a regular file";
}

StateFileError NotRegular(const std::string &path, mode_t mode) {
   return StateFileError{path, 0,
                         std::string("the state file is ") + KindOf(mode) + ", not a regular file"};
}

std::string DirectoryOf(const std::string &path) {
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos) {
      return ".";
   }
   return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string &path) {
   const size_t slash = path.rfind('/');
   return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
const size_t kRandomLength = 6;

// What every temporary name beside the file starts with, no longer than the
// directory allows a name to be with the random suffix: the file's own name,
// shortened if need be, between a dot and a dot.
std::string TemporaryPrefix(int directoryFd, const std::string &baseName) {
   long nameMax = fpathconf(directoryFd, _PC_NAME_MAX);
   if (nameMax <= 0) {
      nameMax = NAME_MAX;
   }
   const size_t fixed = 2 + kRandomLength;  // the dot before, the dot and six characters after
   size_t keep = static_cast<size_t>(nameMax) > fixed ? static_cast<size_t>(nameMax) - fixed : 0;
   keep = std::min(keep, baseName.size());
   // A shortened UTF-8 name ends on a whole character.
   while (keep > 0 && keep < baseName.size() && (baseName[keep] & 0xC0) == 0x80) {
      --keep;
   }
   return "." + baseName.substr(0, keep) + ".";
}

// A temporary name beside the file: the prefix and a random suffix.
std::string TemporaryName(const std::string &prefix) {
   unsigned char random[6] = {};
   if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // Without entropy yet, a name that differs between processes and
      // attempts does: the file is created exclusively either way.
      static unsigned attempt = 0;
      const auto seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                        static_cast<unsigned>(time(nullptr)) ^ (++attempt * 40503u);
      for (size_t i = 0; i < sizeof random; ++i) {
         random[i] = static_cast<unsigned char>(seed >> (i * 5));
      }
   }
   std::string name = prefix;
   for (unsigned char byte : random) {
      name += kAlphabet[byte % (sizeof kAlphabet - 1)];
   }
   return name;
}

// Removes the temporary files of earlier saves of the same file that no live
// process is writing: a save holds an exclusive flock on its temporary file
// from its creation until it is renamed, so a file whose lock is free was
// left by a save that ended without finishing (killed, or cut off by a
// power loss). Only regular files named as a save names them are touched.
void RemoveAbandonedTemporaryFiles(int directoryFd, const std::string &prefix) {
   const int listFd = dup(directoryFd);
   if (listFd < 0) {
      return;
   }
   DIR *directory = fdopendir(listFd);
   if (directory == nullptr) {
      close(listFd);
      return;
   }
   std::vector<std::string> candidates;
   while (const dirent *entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.size() == prefix.size() + kRandomLength &&
          name.compare(0, prefix.size(), prefix) == 0 &&
          name.find_first_not_of(kAlphabet, prefix.size()) == std::string::npos) {
         candidates.push_back(name);
      }
   }
   closedir(directory);
   for (const std::string &name : candidates) {
      const int fd = openat(directoryFd, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
         continue;
      }
      struct stat opened;
      struct stat named;
      // Still the file that was opened, and nobody writing it.
      if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
         unlinkat(directoryFd, name.c_str(), 0);
      }
      close(fd);
   }
}

// The temporary file of the save in progress, for the signal handler that
// removes it when SIGINT, SIGTERM or SIGHUP ends the process in the middle
// of a save. Saves in one process take turns (saveMutex), so there is one.
struct PendingTemporary {
   std::mutex saveMutex;
   volatile sig_atomic_t active = 0;
   int directoryFd = -1;
   char name[NAME_MAX + 1] = {};
};
PendingTemporary &Pending() {
   static PendingTemporary pending;
   return pending;
}

const int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPreviousActions[sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]];
volatile sig_atomic_t gInstalled[sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]];

// Async-signal-safe: removes the partial file, then lets the signal do what
// it did before (end the process, or reach the handler that was there).
void RemoveTemporaryOnSignal(int signal) {
   const int savedErrno = errno;
   PendingTemporary &pending = Pending();
   if (pending.active != 0) {
      unlinkat(pending.directoryFd, pending.name, 0);
      pending.active = 0;
   }
   for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
      if (kInterruptingSignals[i] == signal && gInstalled[i]) {
         sigaction(signal, &gPreviousActions[i], nullptr);
         gInstalled[i] = 0;
      }
   }
   // Blocked while this handler runs: delivered again once it returns, so
   // raise returns here (cppcheck takes it for a call that never returns).
   (void)raise(signal);
   // cppcheck-suppress unreachableCode
   errno = savedErrno;
}

// While a temporary file exists: signals that would end the process remove
// it first. A signal that is ignored is left alone.
class TemporaryFileGuard {
 public:
   // Installed before the file is made, so that no moment is left between
   // the two; the file is named by Track once it exists.
   TemporaryFileGuard() {
      struct sigaction action = {};
      action.sa_handler = RemoveTemporaryOnSignal;
      sigemptyset(&action.sa_mask);
      for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
         struct sigaction previous;
         if (sigaction(kInterruptingSignals[i], nullptr, &previous) != 0 ||
             previous.sa_handler == SIG_IGN) {
            continue;
         }
         gPreviousActions[i] = previous;
         gInstalled[i] = sigaction(kInterruptingSignals[i], &action, nullptr) == 0 ? 1 : 0;
      }
   }
   static void Track(int directoryFd, const std::string &name) {
      PendingTemporary &pending = Pending();
      if (name.size() > NAME_MAX) {
         return;
      }
      std::memcpy(pending.name, name.c_str(), name.size() + 1);
      pending.directoryFd = directoryFd;
      pending.active = 1;
   }
   ~TemporaryFileGuard() {
      for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
         if (gInstalled[i]) {
            sigaction(kInterruptingSignals[i], &gPreviousActions[i], nullptr);
            gInstalled[i] = 0;
         }
      }
      Pending().active = 0;
   }
   TemporaryFileGuard(const TemporaryFileGuard &) = delete;
   TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;
};

bool WriteAll(int fd, const Bytes &bytes) {
   size_t done = 0;
   while (done < bytes.size()) {
      const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) {
         continue;
      }
      if (written <= 0) {
         return false;
      }
      done += static_cast<size_t>(written);
   }
   return true;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
   explicit FileDescriptor(int fd) : fd_(fd) {}
   ~FileDescriptor() {
      if (fd_ >= 0) {
         close(fd_);
      }
   }
   FileDescriptor(const FileDescriptor &) = delete;
   FileDescriptor &operator=(const FileDescriptor &) = delete;

   int get() const { return fd_; }
   // Closes now, for the caller to see the result.
   int Close() {
      const int result = close(fd_);
      fd_ = -1;
      return result;
   }

 private:
   int fd_;
};

}  // namespace

StateFileFailure FollowLinks(const std::string &path, std::string &target) {
   target = path;
   for (int hops = 0;; ++hops) {
      struct stat status;
      if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
         return std::nullopt;
      }
      if (hops == 40) {
         return FileError(path, "cannot follow the state file's symbolic links", ELOOP);
      }
      std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1,
                       '\0');
      const ssize_t length = readlink(target.c_str(), link.data(), link.size());
      if (length < 0 || static_cast<size_t>(length) >= link.size()) {
         return FileError(path, "cannot read the symbolic link " + target,
                          length < 0 ? errno : ENAMETOOLONG);
      }
      link.resize(static_cast<size_t>(length));
      if (link.front() == '/') {
         target = std::move(link);
      } else {
         std::string next = DirectoryOf(target);
         next += '/';
         next += link;
         target = std::move(next);
      }
   }
}

StateFileFailure Load(const std::string &path, Bytes *loaded) {
   // What is not a regular file is refused before it is opened: opening a
   // FIFO would wait for a writer, and opening a device may act on it.
   struct stat status;
   if (stat(path.c_str(), &status) != 0) {
      return FileError(path, "cannot open the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(path, status.st_mode);
   }
   FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
   if (fd.get() < 0) {
      return FileError(path, "cannot open the state file", errno);
   }
   // The name may have been replaced in between.
   if (fstat(fd.get(), &status) != 0) {
      return FileError(path, "cannot read the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(path, status.st_mode);
   }
   // Room for the whole file and one byte more, to see its end in one pass.
   Bytes content(static_cast<size_t>(status.st_size) + 1);
   size_t used = 0;
   for (;;) {
      if (used == content.size()) {
         content.resize(content.size() * 2);  // it grew since
      }
      const ssize_t count = read(fd.get(), content.data() + used, content.size() - used);
      if (count < 0 && errno == EINTR) {
         continue;
      }
      if (count < 0) {
         return FileError(path, "cannot read the state file", errno);
      }
      if (count == 0) {
         break;
      }
      used += static_cast<size_t>(count);
   }
   content.resize(used);
   StateFileFailure result = Apply(content, path);
   if (!result && loaded != nullptr) {
      *loaded = std::move(content);
   }
   return result;
}

namespace {

// The file a save replaces, when there is one, and the mode the new file gets.
struct SaveTarget {
   bool exists = false;
   struct stat existing = {};
   mode_t mode = 0;
};

// An existing file keeps its owner, group and mode, and is replaced only
// when it could have been written in place: the rename needs no write
// permission on the file, but its owner did not give one. A new file gets
// the mode the umask leaves.
StateFileFailure InspectSaveTarget(const std::string &path, const std::string &target,
                                   SaveTarget &found) {
   found.exists = lstat(target.c_str(), &found.existing) == 0;
   if (!found.exists && errno != ENOENT) {
      return FileError(path, "cannot read the state file's status", errno);
   }
   if (!found.exists) {
      const mode_t mask = umask(0);
      umask(mask);
      found.mode = 0666 & ~mask;
      return std::nullopt;
   }
   if (!S_ISREG(found.existing.st_mode)) {
      return NotRegular(path, found.existing.st_mode);
   }
   FileDescriptor probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
   if (probe.get() < 0) {
      return FileError(path, "the state file may not be written", errno);
   }
   found.mode = found.existing.st_mode & 07777;
   return std::nullopt;
}

// Makes a temporary file of a fresh name beside the state file; -1 (with
// errno) where none could be made. `temporary` receives its name.
int MakeTemporaryFile(int directoryFd, const std::string &prefix, std::string &temporary) {
   int fd = -1;
   for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = TemporaryName(prefix);
      fd = openat(directoryFd, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      if (fd < 0 && errno != EEXIST) {
         break;
      }
   }
   return fd;
}

// Names the step that failed in `what` and returns its errno, read first.
int StepFailed(std::string &what, const char *step) {
   const int cause = errno;
   what = step;
   return cause;
}

// Writes the machine into the temporary file and gives it the owner, group
// and mode of the file it replaces, then flushes it to disk. Returns 0, or
// the errno of the first step that failed with `what` naming that step.
int FillTemporaryFile(int fd, const SaveTarget &target, std::string &what) {
   int error = 0;
   Bytes bytes;
   WriteMachineText([&](const std::u16string &piece) {
      bytes.resize(piece.size() * 2);
      CopyUtf16Le(piece, bytes.data());
      if (error == 0 && !WriteAll(fd, bytes)) {
         error = errno != 0 ? errno : EIO;
         what = "cannot write the state file";
      }
   });
   if (error != 0) {
      return error;
   }
   struct stat created;
   if (target.exists && fstat(fd, &created) == 0 &&
       (created.st_uid != target.existing.st_uid || created.st_gid != target.existing.st_gid) &&
       fchown(fd, target.existing.st_uid, target.existing.st_gid) != 0) {
      return StepFailed(what, "cannot give the new state file the owner and group of the old one");
   }
   // After the owner: changing the owner clears the set-user-ID bits.
   if (fchmod(fd, target.mode) != 0) {
      return StepFailed(what, "cannot set the state file's permissions");
   }
   if (fsync(fd) != 0) {
      return StepFailed(what, "cannot flush the state file to disk");
   }
   return 0;
}

}  // namespace

StateFileFailure Save(const std::string &path) {
   std::string target;
   if (StateFileFailure failure = FollowLinks(path, target)) {
      return failure;
   }
   SaveTarget found;
   if (StateFileFailure failure = InspectSaveTarget(path, target, found)) {
      return failure;
   }

   const std::string directory = DirectoryOf(target);
   const std::string baseName = BaseNameOf(target);
   FileDescriptor directoryFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
   if (directoryFd.get() < 0) {
      return FileError(path, "cannot create a temporary file in " + directory, errno);
   }
   std::lock_guard<std::mutex> oneSaveAtATime(Pending().saveMutex);
   const std::string prefix = TemporaryPrefix(directoryFd.get(), baseName);
   RemoveAbandonedTemporaryFiles(directoryFd.get(), prefix);
   TemporaryFileGuard guard;
   std::string temporary;
   const int fdValue = MakeTemporaryFile(directoryFd.get(), prefix, temporary);
   if (fdValue < 0) {
      return FileError(path, "cannot create a temporary file in " + directory, errno);
   }
   FileDescriptor fd(fdValue);
   TemporaryFileGuard::Track(directoryFd.get(), temporary);
   // Held until the file is renamed, through a descriptor of its own: a
   // later save removes only temporary files whose lock is free.
   FileDescriptor lock(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
   if (lock.get() < 0 || flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      unlinkat(directoryFd.get(), temporary.c_str(), 0);
      return FileError(path, "cannot lock the temporary file " + temporary, error);
   }

   std::string what;
   int error = FillTemporaryFile(fd.get(), found, what);
   if (fd.Close() != 0 && error == 0) {
      error = errno, what = "cannot write the state file";
   }
   if (error == 0 &&
       renameat(directoryFd.get(), temporary.c_str(), directoryFd.get(), baseName.c_str()) != 0) {
      error = errno, what = "cannot replace the state file";
   }
   if (error != 0) {
      unlinkat(directoryFd.get(), temporary.c_str(), 0);
      return FileError(path, what, error);
   }
   // The rename itself reaches the disk with the directory.
   fsync(directoryFd.get());
   return std::nullopt;
}

}  // namespace state_file
