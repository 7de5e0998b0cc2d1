// One run of autologon-host: the options it was given, the module and the
// machine it works on, and the reporter that says how the run went. Each
// command is a function of a Session that returns the exit status.
#ifndef AUTOLOGON_HOST_SESSION_H
#define AUTOLOGON_HOST_SESSION_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "module/plugin_module.h"
#include "report/call_report.h"
#include "report/report.h"

namespace cli {

struct Options {
   std::string module;
   std::string stateFile;
   bool stateGiven = false;
   bool create = false;
   bool json = false;
   bool verbose = false;
   std::string user;
   bool passwordStdin = false;
   bool allowEmptyPassword = false;
   std::vector<std::string> extra;
   std::string callName;
   std::string argHex;
   std::int32_t flag = 1;
   // doctor: try the stored password; the simulated machine's accounts file.
   bool verifyPassword = false;
   std::string accountsFile;
};

// A command function reports every failure through Fail, which says it on
// standard error and keeps it for the JSON object; Main ends every run with
// the reporter's Finish.
class Session {
 public:
   // What a command does with the machine it opens.
   enum class Access {
      kChange,  // may change it: a missing default state file is made
      kShow,    // only reads it, but a missing default state file is made
      kRead,    // only reads it: nothing is made, nothing is saved
   };

   // How a call of the module's command `rpc` opens the machine: the two
   // that only read it are shown it, every other (any command `call`
   // names) may change it.
   static Access AccessFor(const std::string &rpc);

   explicit Session(const Options &options) : options_(options), reporter_(options.json) {}
   ~Session();
   Session(const Session &) = delete;
   Session &operator=(const Session &) = delete;

   [[nodiscard]] int Fail(int status, const std::string &message) {
      return reporter_.Fail(status, message);
   }
   // Reports `error` as the way this run fails: its exit status.
   [[nodiscard]] int Fail(const outcome::Error &error) {
      return Fail(error.exitStatus, error.message);
   }

   // The machine the command works on, locked for this run, or the error
   // that keeps it from being opened (not yet reported: the command says it
   // with Fail). A machine opened to change is read first, to tell
   // later what the command changed. Only then is the test fault of
   // AUTOLOGON_HOST_FAIL_CALL armed (on Linux), so that it meets the
   // command's own calls (the module's, set's check of LSA, the reading of
   // show and doctor) and never the host's readings around them.
   [[nodiscard]] outcome::Result<void> OpenMachine(Access access = Access::kChange);
   // The module, loaded; a module error where it does not load.
   [[nodiscard]] outcome::Result<void> LoadModule();
   // A usage error where the loaded module registers no command `name`.
   [[nodiscard]] outcome::Result<void> RequireCommand(const std::string &name) const;
   // Calls the command, keeps what it changed on the machine, and reports;
   // after a set or clear that failed, also what the machine was left with.
   int Run(const std::string &verb, const std::string &rpc, const char *argument,
           std::uint32_t length, const std::optional<std::string> &userName = std::nullopt);

   // The host as it is run again on this run's machine, which every command
   // the host suggests starts with: "autologon-host --state 'mine.reg'".
   std::string HostInvocation() const;

   const Options &options() const { return options_; }
   Reporter &reporter() { return reporter_; }
   const Machine &machine() const { return *machine_; }
   const PluginModule &module() const { return *module_; }

 private:
   const Options &options_;
   Reporter reporter_;
   std::unique_ptr<Machine> machine_;
   std::unique_ptr<PluginModule> module_;
   // The machine as OpenMachine found it, for a command that may change it:
   // the module's values and a digest of the rest.
   std::optional<WinlogonView> before_;
};

}  // namespace cli

#endif
