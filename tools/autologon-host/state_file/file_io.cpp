// The state file on the disk: reading it whole, and saving it atomically
// beside itself, through its symbolic links, keeping its owner, group and
// mode.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reg_writer.h"
#include "state_file.h"
#include "support/ending_signals.h"
#include "unique_fd.h"

namespace state_file {
namespace {

outcome::Error FileError(const std::string &path, const std::string &what, int error) {
   return StateFileError(path, 0, what + ": " + std::strerror(error));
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
   if (S_ISLNK(mode)) {
      return "a symbolic link";
   }
   return "not a regular file";
}

outcome::Error NotRegular(const std::string &path, mode_t mode) {
   return StateFileError(path, 0,
                         std::string("the state file is ") + KindOf(mode) + ", not a regular file");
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
const size_t kRandomLength = 12;
// A temporary file is named ".NAME.autologon-save-RANDOM.tmp": no name a
// person would choose for a copy of the file.
const char kTemporaryTag[] = ".autologon-save-";
const char kTemporaryEnd[] = ".tmp";

// While a save writes its temporary file, the file's first bytes hold this
// mark, which names the file's own random part; the file's real first bytes
// go in only once the rest is written and flushed. So a temporary file that
// a save left unfinished (killed, or cut off by a power loss) says so itself,
// and a later save removes only what carries the mark of its own name.
const size_t kMarkSize = 64;
std::string MarkOf(const std::string &random) {
   std::string mark = "autologon-host: an unfinished save, " + random;
   mark.resize(kMarkSize - 1, ' ');
   return mark + '\n';
}

// What every temporary name beside the file starts with, no longer than the
// directory allows a name to be with the random part and the end: a dot, the
// file's own name (shortened if need be) and the tag.
std::string TemporaryPrefix(int directoryFd, const std::string &baseName) {
   long nameMax = fpathconf(directoryFd, _PC_NAME_MAX);
   if (nameMax <= 0) {
      nameMax = NAME_MAX;
   }
   const size_t fixed = 1 + std::strlen(kTemporaryTag) + kRandomLength + std::strlen(kTemporaryEnd);
   size_t keep = static_cast<size_t>(nameMax) > fixed ? static_cast<size_t>(nameMax) - fixed : 0;
   keep = std::min(keep, baseName.size());
   // A shortened UTF-8 name ends on a whole character.
   while (keep > 0 && keep < baseName.size() && (baseName[keep] & 0xC0) == 0x80) {
      --keep;
   }
   return "." + baseName.substr(0, keep) + kTemporaryTag;
}

// A random part for a temporary name.
std::string RandomPart() {
   unsigned char random[kRandomLength] = {};
   if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // Without entropy yet, a name that differs between processes and
      // attempts does: the file is created exclusively either way.
      static unsigned attempt = 0;
      const auto seed = static_cast<unsigned long long>(getpid()) * 2654435761u ^
                        static_cast<unsigned long long>(time(nullptr)) << 20 ^
                        (++attempt * 40503uLL);
      for (size_t i = 0; i < sizeof random; ++i) {
         random[i] = static_cast<unsigned char>(seed >> (i * 5 % 60));
      }
   }
   std::string part;
   for (unsigned char byte : random) {
      part += kAlphabet[byte % (sizeof kAlphabet - 1)];
   }
   return part;
}

// The random part of `name` when it is named as a temporary file of the
// prefix's save is; empty otherwise.
std::string RandomPartOf(const std::string &name, const std::string &prefix) {
   const size_t endLength = std::strlen(kTemporaryEnd);
   if (name.size() != prefix.size() + kRandomLength + endLength ||
       name.compare(0, prefix.size(), prefix) != 0 ||
       name.compare(prefix.size() + kRandomLength, endLength, kTemporaryEnd) != 0) {
      return std::string();
   }
   std::string random = name.substr(prefix.size(), kRandomLength);
   return random.find_first_not_of(kAlphabet) == std::string::npos ? random : std::string();
}

// Whether the open file `fd` is a temporary file that a save left
// unfinished: it begins with the mark of its own name's random part.
bool CarriesItsMark(int fd, const std::string &random) {
   char start[kMarkSize];
   const ssize_t count = pread(fd, start, sizeof start, 0);
   return count == static_cast<ssize_t>(sizeof start) &&
          std::memcmp(start, MarkOf(random).data(), sizeof start) == 0;
}

// Removes the temporary files of earlier saves of the same file that are
// proven to be unfinished saves and that no live process is writing: named
// as a save names them, beginning with the mark of that name, and with
// their lock free (a save holds an exclusive flock on its temporary file
// from its creation until it is renamed). Any other file stays, whatever
// its name.
void RemoveAbandonedTemporaryFiles(int directoryFd, const std::string &prefix) {
   std::vector<std::string> candidates;
   {
      UniqueFd listFd(dup(directoryFd));
      if (!listFd) {
         return;
      }
      // The listing owns the descriptor once it is made, and closes it.
      const std::unique_ptr<DIR, int (*)(DIR *)> directory(fdopendir(listFd.get()), closedir);
      if (directory == nullptr) {
         return;
      }
      (void)listFd.release();
      while (const dirent *entry = readdir(directory.get())) {
         const std::string name = entry->d_name;
         if (!RandomPartOf(name, prefix).empty()) {
            candidates.push_back(name);
         }
      }
   }
   for (const std::string &name : candidates) {
      const UniqueFd file(openat(directoryFd, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (!file) {
         continue;
      }
      const int fd = file.get();
      struct stat opened;
      struct stat named;
      // Still the file that was opened, nobody writing it, and marked.
      if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          CarriesItsMark(fd, RandomPartOf(name, prefix)) &&
          fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
         unlinkat(directoryFd, name.c_str(), 0);
      }
   }
}

// The temporary file of the save in progress, for the signal handler that
// removes it when a signal ends the process in the middle of a save. Saves
// in one process take turns (saveMutex), so there is one.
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

// Every signal whose default action ends the process and that a handler may
// catch, but SIGXFSZ, which a save ignores instead: a file size limit makes
// the write fail, and the failure names the file.
bool EndsTheProcess(int signal) {
   return signals::EndsTheProcess(signal) && signal != SIGXFSZ;
}

using signals::IsFault;

struct sigaction gPreviousActions[NSIG];
volatile sig_atomic_t gInstalled[NSIG];

// Async-signal-safe: removes the partial file, then lets the signal do what
// it did before (end the process, or reach the handler that was there).
void RemoveTemporaryOnSignal(int signal, siginfo_t *info, void *) {
   const int savedErrno = errno;
   PendingTemporary &pending = Pending();
   if (pending.active != 0) {
      unlinkat(pending.directoryFd, pending.name, 0);
      pending.active = 0;
   }
   if (signal > 0 && signal < NSIG && gInstalled[signal]) {
      sigaction(signal, &gPreviousActions[signal], nullptr);
      gInstalled[signal] = 0;
   }
   if (!IsFault(signal, info)) {
      // Blocked while this handler runs: delivered again once it returns, so
      // raise returns here (cppcheck takes it for a call that never returns).
      (void)raise(signal);
   }
   // cppcheck-suppress unreachableCode
   errno = savedErrno;
}

// While a temporary file exists: signals that would end the process remove
// it first, and a file size limit fails the write instead of ending the
// process. A signal that is ignored is left alone.
class TemporaryFileGuard {
 public:
   // Installed before the file is made, so that no moment is left between
   // the two; the file is named by Track once it exists.
   TemporaryFileGuard() {
      struct sigaction action = {};
      action.sa_sigaction = RemoveTemporaryOnSignal;
      action.sa_flags = SA_SIGINFO;
      // Nothing interrupts the removal.
      sigfillset(&action.sa_mask);
      for (int signal = 1; signal < NSIG; ++signal) {
         struct sigaction previous;
         if (!EndsTheProcess(signal) || !signals::MayTakeOver(signal, previous)) {
            continue;
         }
         gPreviousActions[signal] = previous;
         gInstalled[signal] = sigaction(signal, &action, nullptr) == 0 ? 1 : 0;
      }
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ignoringFileSizeSignal_ = sigaction(SIGXFSZ, &ignore, &fileSizeAction_) == 0;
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
   // The file is gone, or no longer the temporary file.
   static void Untrack() { Pending().active = 0; }
   ~TemporaryFileGuard() {
      for (int signal = 1; signal < NSIG; ++signal) {
         if (gInstalled[signal]) {
            sigaction(signal, &gPreviousActions[signal], nullptr);
            gInstalled[signal] = 0;
         }
      }
      if (ignoringFileSizeSignal_) {
         sigaction(SIGXFSZ, &fileSizeAction_, nullptr);
      }
      Untrack();
   }
   TemporaryFileGuard(const TemporaryFileGuard &) = delete;
   TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;

 private:
   struct sigaction fileSizeAction_ = {};
   bool ignoringFileSizeSignal_ = false;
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

}  // namespace

Result<std::string> FollowLinks(const std::string &path) {
   std::string target = path;
   for (int hops = 0;; ++hops) {
      struct stat status;
      if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
         return target;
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

Result<StatePath> Resolve(const std::string &path) {
   Result<std::string> file = FollowLinks(path);
   if (!file) {
      return std::move(file).error();
   }
   return StatePath{path, std::move(file).value()};
}

Result<void> Load(const StatePath &path) {
   const std::string &shown = path.shown;
   // What is not a regular file is refused before it is opened: opening a
   // FIFO would wait for a writer, and opening a device may act on it. The
   // links were followed once, when the path was resolved: a link put in
   // place of the file since is refused too.
   struct stat status;
   if (lstat(path.file.c_str(), &status) != 0) {
      return FileError(shown, "cannot open the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(shown, status.st_mode);
   }
   UniqueFd fd(open(path.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
   if (fd.get() < 0) {
      return FileError(shown, "cannot open the state file", errno);
   }
   // The name may have been replaced in between.
   if (fstat(fd.get(), &status) != 0) {
      return FileError(shown, "cannot read the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(shown, status.st_mode);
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
         return FileError(shown, "cannot read the state file", errno);
      }
      if (count == 0) {
         break;
      }
      used += static_cast<size_t>(count);
   }
   content.resize(used);
   return Apply(content, shown);
}

Result<void> Load(const std::string &path) {
   const Result<StatePath> resolved = Resolve(path);
   if (!resolved) {
      return resolved.error();
   }
   return Load(*resolved);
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
Result<void> InspectSaveTarget(const std::string &path, const std::string &target,
                               SaveTarget &found) {
   found.exists = lstat(target.c_str(), &found.existing) == 0;
   if (!found.exists && errno != ENOENT) {
      return FileError(path, "cannot read the state file's status", errno);
   }
   if (!found.exists) {
      const mode_t mask = umask(0);
      umask(mask);
      found.mode = 0666 & ~mask;
      return Result<void>();
   }
   if (!S_ISREG(found.existing.st_mode)) {
      return NotRegular(path, found.existing.st_mode);
   }
   UniqueFd probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
   if (probe.get() < 0) {
      return FileError(path, "the state file may not be written", errno);
   }
   found.mode = found.existing.st_mode & 07777;
   return Result<void>();
}

// A step of a save that failed, with the reason errno gives, read first;
// Save puts the file's name in front of it.
outcome::Error StepFailed(const std::string &step) {
   const int cause = errno;
   return outcome::Error{outcome::kMachineError, step + ": " + std::strerror(cause)};
}

// The temporary file of one save, made exclusively under a fresh name beside
// the state file and locked from then on, and removed again by every way out
// of the save (a failure, an exception, a signal) but its rename.
class TemporaryFile {
 public:
   TemporaryFile(int directoryFd, const std::string &directory)
       : directoryFd_(directoryFd), directory_(directory) {}
   ~TemporaryFile() {
      fd_.reset();
      if (named_) {
         // Removed before the signal handler forgets it: a signal meanwhile
         // removes it too, rather than not at all.
         unlinkat(directoryFd_, name_.c_str(), 0);
         TemporaryFileGuard::Untrack();
      }
      // The lock goes last: until the file is removed, no other save may
      // take it for abandoned.
      lock_.reset();
   }
   TemporaryFile(const TemporaryFile &) = delete;
   TemporaryFile &operator=(const TemporaryFile &) = delete;

   // Makes and locks the file, or the step that failed.
   Result<void> Make(const std::string &prefix) {
      for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
         random_ = RandomPart();
         name_ = prefix + random_ + kTemporaryEnd;
         fd_.reset(openat(directoryFd_, name_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
         if (!fd_ && errno != EEXIST) {
            break;
         }
      }
      if (!fd_) {
         return StepFailed("cannot create a temporary file in " + directory_);
      }
      named_ = true;
      TemporaryFileGuard::Track(directoryFd_, name_);
      // Held until the file is renamed, through a descriptor of its own: a
      // later save removes only temporary files whose lock is free.
      lock_.reset(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
      if (!lock_ || flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
         return StepFailed("cannot lock the temporary file " + name_);
      }
      return {};
   }

   // Replaces `baseName` with the file, which is then no longer temporary.
   Result<void> RenameTo(const std::string &baseName) {
      if (fd_.Close() != 0) {
         return StepFailed("cannot write the state file");
      }
      if (renameat(directoryFd_, name_.c_str(), directoryFd_, baseName.c_str()) != 0) {
         return StepFailed("cannot replace the state file");
      }
      named_ = false;
      TemporaryFileGuard::Untrack();
      return {};
   }

   int fd() const { return fd_.get(); }
   const std::string &random() const { return random_; }

 private:
   const int directoryFd_;
   const std::string directory_;
   UniqueFd fd_;
   UniqueFd lock_;
   bool named_ = false;
   std::string name_;
   std::string random_;
};

// What a write that failed says: a file size limit (ulimit -f) is named as
// such, since nothing on the disk is wrong.
outcome::Error WriteFailed() {
   const int cause = errno != 0 ? errno : EIO;
   return outcome::Error{
       outcome::kMachineError,
       std::string(cause == EFBIG
                       ? "cannot write the state file, which is larger than this process may "
                         "write a file (its file size limit, ulimit -f)"
                       : "cannot write the state file") +
           ": " + std::strerror(cause)};
}

// Writes the machine into the temporary file, its mark in place of its first
// bytes until the rest is written and flushed to disk; gives it the owner,
// group and mode of the file it replaces, then flushes it again. Where only
// the owner cannot be kept, `ownerChanged` says so. An error names the first
// step that failed.
Result<void> FillTemporaryFile(const TemporaryFile &temporary, const SaveTarget &target,
                               bool &ownerChanged) {
   const int fd = temporary.fd();
   const std::string mark = MarkOf(temporary.random());
   Bytes start;
   size_t offset = 0;
   Result<void> written;
   PieceBytes pieceBytes;
   WriteMachineText([&](const std::u16string &piece) {
      Bytes &bytes = pieceBytes.Of(piece);
      for (size_t i = 0; offset + i < kMarkSize && i < bytes.size(); ++i) {
         start.push_back(bytes[i]);
         bytes[i] = static_cast<BYTE>(mark[offset + i]);
      }
      offset += bytes.size();
      if (written && !WriteAll(fd, bytes)) {
         written = WriteFailed();
      }
   });
   if (!written) {
      return written;
   }
   if (fsync(fd) != 0) {
      return StepFailed("cannot flush the state file to disk");
   }
   if (pwrite(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())) {
      return WriteFailed();
   }
   mode_t mode = target.mode;
   struct stat created;
   if (target.exists && fstat(fd, &created) == 0 &&
       (created.st_uid != target.existing.st_uid || created.st_gid != target.existing.st_gid) &&
       fchown(fd, target.existing.st_uid, target.existing.st_gid) != 0) {
      // Only the owner or root may keep the owner. Another user who may
      // write the file, as a member of its group, still keeps its group
      // (the folder's, in a setgid folder; else one it is a member of): the
      // file stays shared with the same users, now as this user's.
      if (errno != EPERM || created.st_uid == target.existing.st_uid) {
         return StepFailed("cannot give the new state file the owner and group of the old one");
      }
      if (created.st_gid != target.existing.st_gid &&
          fchown(fd, static_cast<uid_t>(-1), target.existing.st_gid) != 0) {
         return StepFailed("cannot give the new state file the group of the old one");
      }
      // No set-user-ID or set-group-ID bit passes to a file of another owner.
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      ownerChanged = true;
   }
   // After the owner: changing the owner clears the set-user-ID bits.
   if (fchmod(fd, mode) != 0) {
      return StepFailed("cannot set the state file's permissions");
   }
   if (fsync(fd) != 0) {
      return StepFailed("cannot flush the state file to disk");
   }
   return {};
}

// The name of a user or a group, or its number where it has none.
std::string UserName(uid_t uid) {
   std::vector<char> buffer(16384);
   struct passwd entry = {};
   struct passwd *found = nullptr;
   if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      return found->pw_name;
   }
   return "user ID " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
   std::vector<char> buffer(16384);
   struct group entry = {};
   struct group *found = nullptr;
   if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      return found->gr_name;
   }
   return "group ID " + std::to_string(gid);
}

// What a save that could not keep the file's owner says: whose the file is
// now, and what was kept.
std::string OwnerChangedNote(const std::string &shown, const SaveTarget &target) {
   char mode[16];
   (void)std::snprintf(
       mode, sizeof mode, "%04o",
       static_cast<unsigned>(target.mode & ~static_cast<mode_t>(S_ISUID | S_ISGID)));
   return "the state file " + shown + " now belongs to " + UserName(geteuid()) + ", no longer to " +
          UserName(target.existing.st_uid) +
          ": only its owner or root can save it under its owner. Its group (" +
          GroupName(target.existing.st_gid) + ") and mode (" + mode + ") were kept.";
}

}  // namespace

Result<void> Save(const StatePath &path, std::string *note) {
   const std::string &shown = path.shown;
   const std::string &target = path.file;
   SaveTarget found;
   if (Result<void> failure = InspectSaveTarget(shown, target, found); !failure) {
      return failure;
   }

   const std::string directory = DirectoryOf(target);
   const std::string baseName = BaseNameOf(target);
   UniqueFd directoryFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
   if (directoryFd.get() < 0) {
      return FileError(shown, "cannot create a temporary file in " + directory, errno);
   }
   std::lock_guard<std::mutex> oneSaveAtATime(Pending().saveMutex);
   const std::string prefix = TemporaryPrefix(directoryFd.get(), baseName);
   RemoveAbandonedTemporaryFiles(directoryFd.get(), prefix);
   // The guard first, so that it outlasts the file.
   TemporaryFileGuard guard;
   TemporaryFile temporary(directoryFd.get(), directory);
   bool ownerChanged = false;
   Result<void> saved = temporary.Make(prefix);
   if (saved) {
      saved = FillTemporaryFile(temporary, found, ownerChanged);
   }
   if (saved) {
      saved = temporary.RenameTo(baseName);
   }
   if (!saved) {
      return StateFileError(shown, 0, saved.error().message);
   }
   // The rename itself reaches the disk with the directory.
   fsync(directoryFd.get());
   if (ownerChanged && note != nullptr) {
      *note = OwnerChangedNote(shown, found);
   }
   return Result<void>();
}

Result<void> Save(const std::string &path, std::string *note) {
   const Result<StatePath> resolved = Resolve(path);
   if (!resolved) {
      return resolved.error();
   }
   return Save(*resolved, note);
}

}  // namespace state_file
