// The simulated machine of the Linux build: the ADVAPI32 stand-in that the
// module runs against, loaded from a state file before a command and saved
// back after it when the command changed something, all under the state
// file's lock.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/machine.h"
#include "machine/simulated_accounts.h"
#include "machine/winlogon_values.h"
#include "state_file.h"
#include "state_lock.h"
#include "text_escape.h"
#include "win32_standin_hooks.h"

namespace cli {
namespace {

using outcome::Result;

// $XDG_STATE_HOME/autologon-host/machine.reg, else the same under
// ~/.local/state. The XDG rules ignore a relative XDG_STATE_HOME.
std::string DefaultStateFile() {
   const char *state = std::getenv("XDG_STATE_HOME");
   if (state != nullptr && state[0] == '/') {
      return std::string(state) + "/autologon-host/machine.reg";
   }
   std::string home;
   if (const char *variable = std::getenv("HOME"); variable != nullptr && variable[0] != 0) {
      home = variable;
   } else if (const struct passwd *user = getpwuid(getuid()); user != nullptr) {
      home = user->pw_dir;
   }
   return home + "/.local/state/autologon-host/machine.reg";
}

// A fault of the machine, said as `message`.
outcome::Error MachineError(std::string message) {
   return outcome::Error{outcome::kMachineError, std::move(message)};
}

// Creates every missing directory on the way to `path`'s directory.
Result<void> MakeParentDirectories(const std::string &path) {
   for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
        slash = path.find('/', slash + 1)) {
      const std::string directory = path.substr(0, slash);
      if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
         return MachineError("cannot create the folder " + directory +
                             " for the state file: " + std::strerror(errno) +
                             ". Name a state file elsewhere with --state FILE.");
      }
   }
   return {};
}

// Whether `path` names no file, also through a link that dangles.
bool Missing(const std::string &path) {
   struct stat status;
   return stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Whether `path` names something other than a plain file; the loader
// refuses that, and no lock file is made beside it.
bool NotAPlainFile(const std::string &path) {
   struct stat status;
   return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

class SimulatedMachine : public Machine {
 public:
   SimulatedMachine(std::string path, bool isDefault, bool create)
       : path_(std::move(path)), isDefault_(isDefault), create_(isDefault || create) {}

   std::string Description() const override { return "simulated machine, state file " + path_; }

   std::string SecretNote() const override {
      return "the simulated machine keeps its length only, never its content";
   }

   Result<void> Open(bool mayChange) override {
      if (Result<void> resolved = ResolvePath(kRefusedForChanges); !resolved) {
         return resolved;
      }
      const std::string &file = resolved_.file;
      // A mistyped name is said before anything is made beside it.
      if (Missing(file) && !create_) {
         return MachineError(MissingError());
      }
      if (isDefault_ && Missing(file)) {
         if (Result<void> made = MakeParentDirectories(file); !made) {
            return made;
         }
      }
      if (!NotAPlainFile(file)) {
         if (Result<void> locked = lock_.Lock(resolved_); !locked) {
            return locked;
         }
      }
      // Whether the file is there is decided again under the lock: another
      // host may have made it meanwhile.
      if (Missing(file)) {
         if (!create_) {
            return MachineError(MissingError());
         }
         win32_standin::ResetToFreshInstall();
         if (Result<void> saved = state_file::Save(resolved_); !saved) {
            return MachineError("cannot create the state file: " + saved.error().message +
                                ". Name a state file in a folder you can write with --state FILE.");
         }
         (void)std::fprintf(stderr, "autologon-host: created %s for a freshly installed machine\n",
                            text_escape::EscapeControls(path_).c_str());
      } else if (Result<void> loaded = state_file::Load(resolved_); !loaded) {
         return MachineError(kRefused + loaded.error().message + kRefusedForChanges);
      }
      if (mayChange) {
         loaded_ = state_file::DigestOfContents();
      }
      return {};
   }

   // Never makes the file, its folder or a fresh machine, and never saves:
   // the only thing it may leave behind is the lock file beside the state
   // file, as every command on the file does.
   Result<void> OpenToRead() override {
      if (Result<void> resolved = ResolvePath(kRefusedForReading); !resolved) {
         return resolved;
      }
      const std::string &file = resolved_.file;
      if (Missing(file)) {
         return MachineError(NothingToReadError());
      }
      if (!NotAPlainFile(file)) {
         if (Result<void> locked = lock_.Lock(resolved_); !locked) {
            return locked;
         }
      }
      if (Result<void> loaded = state_file::Load(resolved_); !loaded) {
         // Also when another host removed the file while this one waited.
         return MachineError(Missing(file)
                                 ? NothingToReadError()
                                 : kRefused + loaded.error().message + kRefusedForReading);
      }
      return {};
   }

   // Nothing is compared, let alone written, unless the command called a
   // function that changes the machine; then a file that did not change
   // keeps its form: it is written only when what a save would write now
   // differs from what it would have written of the machine as loaded. Only
   // a digest of that is kept, never a copy of the file.
   Result<void> Commit() override {
      if (win32_standin::CallCount(win32_standin::Function::RegSetValueExW) == 0 &&
          win32_standin::CallCount(win32_standin::Function::RegDeleteValueW) == 0 &&
          win32_standin::CallCount(win32_standin::Function::LsaStorePrivateData) == 0) {
         return {};
      }
      if (state_file::DigestOfContents() == loaded_) {
         return {};
      }
      std::string note;
      if (Result<void> saved = state_file::Save(resolved_, &note); !saved) {
         return MachineError("the command's changes could not be saved: " + saved.error().message +
                             ". The state file was left as it was; mend what stopped the save "
                             "(space, permissions, a limit), then run the command again.");
      }
      if (!note.empty()) {
         (void)std::fprintf(stderr, "autologon-host: note: %s\n",
                            text_escape::EscapeControls(note).c_str());
      }
      return {};
   }

   // Read through the stand-in's registry and LSA API, as the Windows
   // machine reads the real ones.
   WinlogonView VisitWinlogon(const ValueVisitor &visit) const override {
      return ReadWinlogon(0, visit);
   }

   // The stand-in's registry is one tree without redirection, as regedit
   // shows 64-bit Windows: the 32-bit view is the key under WOW6432Node, as
   // `reg export` writes it.
   std::optional<RegistryKeyView> Winlogon32BitView() const override {
      return ReadModuleValues(kWinlogon32BitViewSubkey, 0);
   }

   // A fresh install's accounts are the stand-in's after every load; the
   // file adds to them. Run after the state file is loaded, so that an
   // account whose password is "stored" takes what the machine stores.
   Result<void> PrepareAccounts(const std::string &accountsFile) const override {
      if (accountsFile.empty()) {
         return {};
      }
      return LoadSimulatedAccounts(accountsFile);
   }

   std::string AfterSetNote(const std::string &userName) const override {
      WinlogonView view = Winlogon();
      const bool on = AutomaticLogonIsOn(view.values);
      WipePasswordValues(view.values);
      const std::string store =
          "After reg import of it on the real machine, run autologon-host.exe set \"" + userName +
          "\" there, as an administrator, to store the password.";
      // A value that could not be read is not taken as absent: the note is
      // given, and says what could not be read.
      if (!on && !view.keyError.empty()) {
         return path_ +
                " holds no password: LSA private data never goes into a file. Whether it turns "
                "automatic logon on could not be read (the Winlogon key: " +
                view.keyError + "). " + store;
      }
      if (!on) {
         return std::string();
      }
      return path_ +
             " turns automatic logon on but holds no password: LSA private data never goes "
             "into a file. " +
             store;
   }

 private:
   std::string NothingToReadError() const {
      return "there is no state file " + path_ + ": this command reads a machine and makes none. " +
             (isDefault_ ? "Run autologon-host query first to make a freshly installed machine, "
                           "or name an existing state file with --state FILE."
                         : "Check its name, or make it a freshly installed machine first with "
                           "--create query.");
   }

   std::string MissingError() const {
      return "the state file " + path_ +
             " does not exist. Check its name, or add --create to start it as a freshly "
             "installed machine.";
   }

   // The file that the path's links end at, found once: the file locked is
   // the file loaded and the file replaced, wherever a link points meanwhile.
   Result<void> ResolvePath(const char *advice) {
      Result<state_file::StatePath> resolved = state_file::Resolve(path_);
      if (!resolved) {
         return MachineError(kRefused + resolved.error().message + advice);
      }
      resolved_ = std::move(resolved).value();
      return {};
   }

   static constexpr char kRefused[] = "the state file was refused and left unchanged: ";
   static constexpr char kRefusedForChanges[] =
       ". Fix the file, or name another with --state FILE (with --create, one that "
       "does not exist is created for a freshly installed machine).";
   static constexpr char kRefusedForReading[] =
       ". Fix the file, or name another with --state FILE.";

   std::string path_;
   bool isDefault_;
   bool create_;
   state_file::StatePath resolved_;
   state_file::StateLock lock_;
   // What a save would have written of the machine as loaded or as created.
   state_file::ContentsDigest loaded_ = {};
};

}  // namespace

outcome::Result<std::unique_ptr<Machine>> MakeMachine(const std::optional<std::string> &stateFile,
                                                      bool create) {
   if (stateFile && stateFile->empty()) {
      return outcome::Error{outcome::kUsageError, "--state needs a file name"};
   }
   const std::string path = stateFile ? *stateFile : DefaultStateFile();
   if (path.front() != '/' && !stateFile) {
      return outcome::Error{
          outcome::kUsageError,
          "cannot find a folder for the state file: set HOME or XDG_STATE_HOME, or name a "
          "state file with --state FILE"};
   }
   return std::unique_ptr<Machine>(std::make_unique<SimulatedMachine>(path, !stateFile, create));
}

}  // namespace cli
