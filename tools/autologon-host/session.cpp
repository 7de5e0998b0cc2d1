// One run of autologon-host (see session.h).
#include "session.h"

#include <cstdio>

namespace cli {
namespace {

// The module's Log lines always reach standard error, its Debug lines only
// with -v.
void WriteModuleLine(int isLog, const char *line, void *context) {
   const bool verbose = *static_cast<const bool *>(context);
   if (!isLog && !verbose) {
      return;
   }
   std::string text = line != nullptr ? line : "";
   if (text.empty() || text.back() != '\n') {
      text += '\n';
   }
   std::fprintf(stderr, "[%s] %s", isLog ? "Log" : "Debug", text.c_str());
   std::fflush(stderr);
}

}  // namespace

// Members go in reverse order of declaration: the module first, then the machine, then the
// reporter.
Session::~Session() = default;

bool Session::OpenMachine(int &status, Access access) {
   std::string error;
   machine_ = MakeMachine(
       options_.stateGiven ? std::optional<std::string>(options_.stateFile) : std::nullopt,
       options_.create, error);
   if (machine_ == nullptr) {
      status = Fail(kUsageError, error);
      return false;
   }
   if (!(access == Access::kRead ? machine_->OpenToRead(error) : machine_->Open(error))) {
      status = Fail(kMachineError, error);
      return false;
   }
   return true;
}

bool Session::LoadModule(int &status) {
   std::string error;
   const std::string path = options_.module.empty() ? PluginModule::DefaultPath() : options_.module;
   module_ = PluginModule::Load(
       path, LineSink{WriteModuleLine, const_cast<bool *>(&options_.verbose)}, error);
   if (module_ == nullptr) {
      status = Fail(kModuleError, error);
      return false;
   }
   if (options_.verbose && !module_->LinesReachSink()) {
      std::fprintf(stderr,
                   "autologon-host: this ostrel.dll has no line sink (only the stand-in has "
                   "one): the module's Log and Debug lines go to the service's own log\n");
      std::fflush(stderr);
   }
   return true;
}

// Needs LoadModule to have succeeded, since module_ is dereferenced unchecked.
bool Session::RequireCommand(const std::string &name, int &status) {
   if (module_->HasCommand(name)) {
      return true;
   }
   std::string known;
   for (const std::string &command : module_->CommandNames()) {
      known += (known.empty() ? "" : ", ") + command;
   }
   status = Fail(kUsageError, "the module \"" + module_->Name() + "\" registers no command " +
                                  name + "; it registers: " + (known.empty() ? "none" : known));
   return false;
}

int Session::Run(const std::string &verb, const std::string &rpc, const char *argument,
                 std::uint32_t length, const std::optional<std::string> &userName) {
   CommandReport report{verb, rpc, userName, module_->Call(rpc, argument, length)};
   reporter_.Command(report);
   std::string error;
   if (machine_ != nullptr && !machine_->Commit(error)) {
      return Fail(kMachineError, error);
   }
   if (!report.outcome.result) {
      const std::string text(report.outcome.reply.begin(), report.outcome.reply.end());
      return Fail(
          kHandlerFalse,
          rpc + " failed" + (text.empty() ? std::string() : ": " + text) +
              (options_.verbose ? "" : " Run again with -v to see the module's Debug lines."));
   }
   return kHandlerTrue;
}

}  // namespace cli
