// One run of autologon-host (see session.h).
#include "commands/session.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#ifndef _WIN32
#include "support/test_fault.h"
#include "win32_standin_hooks.h"
#endif

#include "report/left_report.h"
#include "support/shell_command.h"
#include "text_escape.h"
#include "wire/rpc_names.h"

namespace cli {
namespace {

using wire::kClearCommand;
using wire::kQueryCommand;
using wire::kRequirementsCommand;
using wire::kSetCommand;

// What a command did to the Winlogon values and the stored password, as two
// readings of them tell: unknown when either could not read the key whole,
// or only one could read whether a password is stored.
enum class Change { kNone, kMade, kUnknown };

Change Compare(const WinlogonView &before, const WinlogonView &after) {
   const SecretStatus &a = before.defaultPassword;
   const SecretStatus &b = after.defaultPassword;
   const bool unknownA = a.state == SecretStatus::State::kUnknown;
   const bool unknownB = b.state == SecretStatus::State::kUnknown;
   if (!before.keyError.empty() || !after.keyError.empty() || unknownA != unknownB) {
      return Change::kUnknown;
   }
   const bool same = before.keyExists == after.keyExists && a.state == b.state &&
                     a.length == b.length && before.valueCount == after.valueCount &&
                     before.digest == after.digest;
   return same ? Change::kNone : Change::kMade;
}

// A reading of the machine whose plain-text password values are wiped when
// it goes.
struct Reading {
   std::optional<WinlogonView> view;
   Reading() = default;
   Reading(const Reading &) = delete;
   Reading &operator=(const Reading &) = delete;
   ~Reading() {
      if (view) {
         WipePasswordValues(view->values);
      }
   }
};

// The module's Log lines always reach standard error, its Debug lines only
// with -v.
void WriteModuleLine(int isLog, const char *line, void *context) {
   const bool verbose = *static_cast<const bool *>(context);
   if (!isLog && !verbose) {
      return;
   }
   std::string text = line != nullptr ? line : "";
   // The module's lines may hold a user name or a value's text: escaped,
   // as everything the host prints.
   if (!text.empty() && text.back() == '\n') {
      text.pop_back();
   }
   (void)std::fprintf(stderr, "[%s] %s\n", isLog ? "Log" : "Debug",
                      text_escape::EscapeControls(text).c_str());
   (void)std::fflush(stderr);
}

// Disarms a test fault that the command's calls did not meet, so that the
// host's reading after them sees the machine as it is.
void DisarmFault() {
#ifndef _WIN32
   win32_standin::ClearFaults();
#endif
}

}  // namespace

Session::~Session() {
   if (before_) {
      WipePasswordValues(before_->values);
   }
}

Session::Access Session::AccessFor(const std::string &rpc) {
   return rpc == kQueryCommand || rpc == kRequirementsCommand ? Access::kShow : Access::kChange;
}

std::string Session::HostInvocation() const {
   return HostCommandFor(options_.stateGiven ? std::optional<std::string>(options_.stateFile)
                                             : std::nullopt);
}

outcome::Result<void> Session::OpenMachine(Access access) {
   outcome::Result<std::unique_ptr<Machine>> made = MakeMachine(
       options_.stateGiven ? std::optional<std::string>(options_.stateFile) : std::nullopt,
       options_.create);
   if (!made) {
      return std::move(made).error();
   }
   machine_ = std::move(made).value();
   if (outcome::Result<void> opened = access == Access::kRead
                                          ? machine_->OpenToRead()
                                          : machine_->Open(access == Access::kChange);
       !opened) {
      return opened;
   }
   if (access == Access::kChange) {
      before_ = machine_->Winlogon();
   }
#ifndef _WIN32
   ArmTestFault();
#endif
   return {};
}

outcome::Result<void> Session::LoadModule() {
   const std::string path = options_.module.empty() ? PluginModule::DefaultPath() : options_.module;
   outcome::Result<std::unique_ptr<PluginModule>> loaded =
       PluginModule::Load(path, LineSink{WriteModuleLine, const_cast<bool *>(&options_.verbose)});
   if (!loaded) {
      return std::move(loaded).error();
   }
   module_ = std::move(loaded).value();
   if (options_.verbose && !module_->LinesReachSink()) {
      (void)std::fprintf(stderr,
                         "autologon-host: this ostrel.dll has no line sink (only the stand-in has "
                         "one): the module's Log and Debug lines go to the service's own log\n");
      (void)std::fflush(stderr);
   }
   return {};
}

outcome::Result<void> Session::RequireCommand(const std::string &name) const {
   if (module_->HasCommand(name)) {
      return {};
   }
   std::string known;
   for (const std::string &command : module_->CommandNames()) {
      known += (known.empty() ? "" : ", ") + command;
   }
   return outcome::Error{kUsageError, "the module \"" + module_->Name() +
                                          "\" registers no command " + name +
                                          "; it registers: " + (known.empty() ? "none" : known)};
}

int Session::Run(const std::string &verb, const std::string &rpc, const char *argument,
                 std::uint32_t length, const std::optional<std::string> &userName) {
   // Read when the machine was opened to change.
   const bool mayChange = before_.has_value();
   CommandReport report{verb, rpc, userName, module_->Call(rpc, argument, length)};
   DisarmFault();
   const outcome::Result<void> committed =
       machine_ == nullptr ? outcome::Result<void>() : machine_->Commit();
   report.saved = committed.ok();
   ReportCall(reporter_, report);
   if (!committed) {
      return Fail(committed.error());
   }
   Reading after;
   Change change = Change::kNone;
   if (mayChange) {
      after.view = machine_->Winlogon();
      change = Compare(*before_, *after.view);
      if (change == Change::kMade) {
         reporter_.ChangeMade();
      } else if (change == Change::kUnknown) {
         reporter_.ChangeUnknown();
      }
   }
   if (!report.outcome.result) {
      const std::string text(report.outcome.reply.begin(), report.outcome.reply.end());
      std::string left;
      if (mayChange && (rpc == kSetCommand || rpc == kClearCommand)) {
         const std::optional<bool> changed = change == Change::kUnknown
                                                 ? std::nullopt
                                                 : std::optional<bool>(change == Change::kMade);
         left = " " +
                ReportLeft(reporter_, rpc == kSetCommand, *after.view, changed, HostInvocation());
      }
      return Fail(kHandlerFalse,
                  rpc + " failed" + (text.empty() ? std::string() : ": " + text) +
                      PluginModule::LinesHint(module_->LinesReachSink(), options_.verbose) + left);
   }
   return kHandlerTrue;
}

}  // namespace cli
