// autologon-host: drives the autoLogon plug-in module the way the guest
// service does, without the hypervisor. It loads the module by path, calls
// TalvoOnLoad, finds commands by name in the registration, calls each with
// the argument the service would pass, and shows the result.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "doctor.h"
#include "machine.h"
#include "ostrel.h"
#include "password_input.h"
#include "plugin_module.h"
#include "report.h"
#include "wire_format.h"

#ifdef _WIN32
#include <windows.h>

#include "text_convert.h"
#endif

namespace host {
namespace {

enum ExitStatus {
   kHandlerTrue = 0,
   kHandlerFalse = 1,
   kUsageError = 2,
   kModuleError = 3,
   kMachineError = 4,
};

constexpr char kRequirements[] = "ghi.guest.autologon.requirements";
constexpr char kSet[] = "ghi.guest.autologon.set";
constexpr char kQuery[] = "ghi.guest.autologon.query";
constexpr char kClear[] = "ghi.guest.autologon.clear";
constexpr char kCapabilitiesSignal[] = "kvr_capabilities";

struct Options {
   std::string module;
   std::string stateFile;
   bool stateGiven = false;
   bool json = false;
   bool verbose = false;
   std::string user;
   bool passwordStdin = false;
   std::vector<std::string> extra;
   std::string callName;
   std::string argHex;
   std::int32_t flag = 1;
};

int Fail(int status, const std::string &message) {
   std::cerr << "autologon-host: " << message << std::endl;
   return status;
}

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

class Session {
 public:
   explicit Session(const Options &options) : options_(options), reporter_(options.json) {}

   ~Session() { Ostrel_SetLineSink(nullptr, nullptr); }

   // The machine the command works on; false after reporting why not.
   bool OpenMachine(int &status) {
      std::string error;
      machine_ = MakeMachine(
          options_.stateGiven ? std::optional<std::string>(options_.stateFile) : std::nullopt,
          error);
      if (machine_ == nullptr) {
         status = Fail(kUsageError, error);
         return false;
      }
      if (!machine_->Open(error)) {
         status = Fail(kMachineError, error);
         return false;
      }
      return true;
   }

   bool LoadModule(int &status) {
      Ostrel_SetLineSink(WriteModuleLine, const_cast<bool *>(&options_.verbose));
      std::string error;
      const std::string path =
          options_.module.empty() ? PluginModule::DefaultPath() : options_.module;
      module_ = PluginModule::Load(path, error);
      if (module_ == nullptr) {
         status = Fail(kModuleError, error);
         return false;
      }
      return true;
   }

   bool RequireCommand(const std::string &name, int &status) const {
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

   // Calls the command, keeps what it changed on the machine, and reports.
   int Run(const std::string &verb, const std::string &rpc, const char *argument,
           std::uint32_t length, const std::optional<std::string> &userName = std::nullopt) {
      CommandReport report{verb, rpc, userName, module_->Call(rpc, argument, length)};
      reporter_.Command(report);
      std::string error;
      if (machine_ != nullptr && !machine_->Commit(error)) {
         return Fail(kMachineError, error);
      }
      if (!report.outcome.result) {
         const std::string text(report.outcome.reply.begin(), report.outcome.reply.end());
         std::cerr << "autologon-host: " << rpc << " failed"
                   << (text.empty() ? std::string() : ": " + text)
                   << (options_.verbose ? ""
                                        : " Run again with -v to see the module's Debug lines.")
                   << std::endl;
         return kHandlerFalse;
      }
      return kHandlerTrue;
   }

   const Options &options() const { return options_; }
   const Reporter &reporter() const { return reporter_; }
   const Machine &machine() const { return *machine_; }
   const PluginModule &module() const { return *module_; }

 private:
   const Options &options_;
   Reporter reporter_;
   std::unique_ptr<Machine> machine_;
   std::unique_ptr<PluginModule> module_;
};

int RunSimple(Session &session, const std::string &verb, const std::string &rpc,
              bool needsMachine) {
   int status = 0;
   if (!session.LoadModule(status) || !session.RequireCommand(rpc, status) ||
       (needsMachine && !session.OpenMachine(status))) {
      return status;
   }
   static const char kNoArgument[] = "";
   return session.Run(verb, rpc, kNoArgument, 0);
}

int RunSet(Session &session) {
   const Options &options = session.options();
   if (!options.extra.empty()) {
      return Fail(kUsageError,
                  "set takes the user name only: a password on the command line would show in "
                  "the process list. Pipe it in with --password-stdin, or run set at a terminal "
                  "to be asked for it.");
   }
   if (options.user.size() > kMaxMessageString) {
      return Fail(kUsageError, "the user name is " + std::to_string(options.user.size()) +
                                   " bytes in UTF-8; the service accepts at most 256");
   }
   const bool terminal = StandardInputIsTerminal();
   if (!terminal && !options.passwordStdin) {
      return Fail(kUsageError,
                  "set needs the password on standard input: pipe it in and add "
                  "--password-stdin, or run set at a terminal to be asked for it");
   }
   int status = 0;
   if (!session.LoadModule(status) || !session.RequireCommand(kSet, status) ||
       !session.OpenMachine(status)) {
      return status;
   }
   std::string error;
   std::unique_ptr<SecretBuffer> password =
       terminal ? PromptForPassword("Password for " + options.user + ": ", kMaxMessageString, error)
                : ReadPasswordLine(kMaxMessageString, error);
   if (password == nullptr) {
      return Fail(kUsageError, error);
   }
   std::unique_ptr<SecretBuffer> argument = EncodeSetArgument(options.user, *password);
   password.reset();
   return session.Run("set", kSet, argument->data(), static_cast<std::uint32_t>(argument->size()),
                      options.user);
}

int RunCall(Session &session) {
   const Options &options = session.options();
   std::optional<ByteString> bytes = ParseHex(options.argHex);
   if (!bytes) {
      return Fail(kUsageError,
                  "--arg-hex takes pairs of hex digits, for example --arg-hex "
                  "'20 00000001 00000000'");
   }
   int status = 0;
   if (!session.LoadModule(status) || !session.RequireCommand(options.callName, status) ||
       !session.OpenMachine(status)) {
      return status;
   }
   // Not wiped: the same bytes stood in the process list from the start, so
   // a password never comes this way (set reads it from standard input).
   // An empty argument still points at a byte, as a handler may expect.
   const char *argument = bytes->empty() ? "" : reinterpret_cast<const char *>(bytes->data());
   return session.Run("call", options.callName, argument,
                      static_cast<std::uint32_t>(bytes->size()));
}

int RunCapabilities(Session &session) {
   int status = 0;
   if (!session.LoadModule(status)) {
      return status;
   }
   if (!session.module().HasSignal(kCapabilitiesSignal)) {
      return Fail(kModuleError, "the module \"" + session.module().Name() +
                                    "\" registers no signal kvr_capabilities");
   }
   const std::optional<std::vector<Capability>> capabilities =
       session.module().RaiseCapabilities(session.options().flag);
   session.reporter().Capabilities(session.options().flag, capabilities);
   return capabilities ? kHandlerTrue : kHandlerFalse;
}

int RunShow(Session &session) {
   int status = 0;
   if (!session.OpenMachine(status)) {
      return status;
   }
   session.reporter().Show(session.machine(), session.machine().Winlogon());
   return kHandlerTrue;
}

int Main(int argc, char **argv) {
   Options options;
   CLI::App app{
       "Drives the autoLogon plug-in module as the guest service does: loads it, calls "
       "TalvoOnLoad, and routes one command to it by name.",
       "autologon-host"};
   app.set_version_flag("--version", std::string("autologon-host ") + AUTOLOGON_HOST_VERSION,
                        "Show the version and exit");
   app.require_subcommand(1, 1);
   app.fallthrough();
   // Unexpected arguments are reported below, so that a password typed after
   // set is never echoed back.
   app.allow_extras();
#ifdef _WIN32
   const char *moduleHelp =
       "The plug-in module to load (default: autoLogon.dll beside this "
       "program)";
#else
   const char *moduleHelp =
       "The plug-in module to load (default: libautoLogon.so beside this "
       "program)";
#endif
   app.add_option("--module", options.module, moduleHelp)->type_name("PATH");
   CLI::Option *state =
       app.add_option("--state", options.stateFile,
                      "The simulated machine's state file, a registry file as regedit writes it "
                      "(default: $XDG_STATE_HOME/autologon-host/machine.reg, else "
                      "~/.local/state/autologon-host/machine.reg); a missing one is created for a "
                      "freshly installed machine. Linux only.")
           ->type_name("FILE");
   app.add_flag("--json", options.json, "One JSON object per command on standard output");
   app.add_flag("-v,--verbose", options.verbose,
                "Also show the module's Debug lines on standard error (its Log lines always are)");
   app.footer(
       "The password of set never comes from the command line: it is read from standard input\n"
       "(--password-stdin, one line) or asked for without echo at a terminal.\n\n"
       "Exit status: 0 the command's handler returned TRUE, 1 it returned FALSE, 2 usage error,\n"
       "3 the module did not load or TalvoOnLoad returned null, 4 the machine state could not\n"
       "be read or saved.");

   CLI::App *requirements =
       app.add_subcommand("requirements", "Call ghi.guest.autologon.requirements");
   CLI::App *set =
       app.add_subcommand("set", "Turn automatic logon on for USER: call ghi.guest.autologon.set");
   set->add_option("USER", options.user, "DOMAIN\\user, user@domain or user")->required();
   set->add_flag("--password-stdin", options.passwordStdin,
                 "Read the password as one line from standard input");
   // Anything more (a password, most likely) is refused with an explanation.
   set->allow_extras();
   CLI::App *query = app.add_subcommand(
       "query", "Call ghi.guest.autologon.query: is automatic logon on, and for whom");
   CLI::App *clear =
       app.add_subcommand("clear", "Turn automatic logon off: call ghi.guest.autologon.clear");
   CLI::App *call =
       app.add_subcommand("call", "Call any registered command with raw argument bytes");
   call->add_option("NAME", options.callName, "The command's registered name")->required();
   call->add_option("--arg-hex", options.argHex,
                    "The argument bytes in hex (default: none). They show in the process list: "
                    "never pass a real password this way, use set --password-stdin")
       ->type_name("HEX");
   CLI::App *capabilities = app.add_subcommand(
       "capabilities", "Raise kvr_capabilities and show what the module reports");
   capabilities->add_option("--flag", options.flag, "The signal's flag argument (default: 1)")
       ->type_name("N");
   CLI::App *show = app.add_subcommand(
       "show", "Show the Winlogon values and whether LSA private data is stored");
   CLI::App *doctor = app.add_subcommand(
       "doctor",
       "Say what keeps automatic logon from working on the machine, or makes it unsafe, and how "
       "to mend it; changes nothing");
   doctor->footer(
       "Exit status: 0 nothing blocks automatic logon and nothing is unsafe, 1 something does,\n"
       "2 usage error, 4 the machine could not be read.");

   try {
      app.parse(argc, argv);
   } catch (const CLI::ParseError &error) {
      if (error.get_exit_code() == 0) {
         return app.exit(error);  // --help, --version
      }
      if (app.get_subcommands().empty() && !app.remaining().empty()) {
         return Fail(kUsageError, "unknown command " + app.remaining().front() +
                                      ". The commands are requirements, set, query, clear, call, "
                                      "capabilities, show and doctor; run autologon-host --help "
                                      "for usage.");
      }
      return Fail(kUsageError, std::string(error.what()) +
                                   ". Run autologon-host --help (or autologon-host COMMAND "
                                   "--help) for usage.");
   }
   options.stateGiven = state->count() > 0;
   options.extra = app.remaining(true);
   if (!*set && !options.extra.empty()) {
      std::string extra;
      for (const std::string &argument : options.extra) {
         extra += " " + argument;
      }
      return Fail(kUsageError, "unexpected arguments:" + extra +
                                   ". Run autologon-host --help (or autologon-host COMMAND "
                                   "--help) for usage.");
   }

   Session session(options);
   if (*requirements) {
      return RunSimple(session, "requirements", kRequirements, false);
   }
   if (*set) {
      return RunSet(session);
   }
   if (*query) {
      return RunSimple(session, "query", kQuery, true);
   }
   if (*clear) {
      return RunSimple(session, "clear", kClear, true);
   }
   if (*call) {
      return RunCall(session);
   }
   if (*capabilities) {
      return RunCapabilities(session);
   }
   if (*show) {
      return RunShow(session);
   }
   if (*doctor) {
      return RunDoctor(
          options.stateGiven ? std::optional<std::string>(options.stateFile) : std::nullopt,
          options.json);
   }
   return Fail(kUsageError, "no command given. Run autologon-host --help for usage.");
}

}  // namespace
}  // namespace host

#ifdef _WIN32
// Arguments arrive as UTF-16 and go on as UTF-8, the text of the messages.
int wmain(int argc, wchar_t **argv) {
   if (GetConsoleOutputCP() != CP_UTF8) {
      SetConsoleOutputCP(CP_UTF8);
   }
   std::vector<std::string> arguments;
   for (int i = 0; i < argc; ++i) {
      arguments.push_back(host::WideToUtf8(argv[i]));
   }
   std::vector<char *> pointers;
   for (std::string &argument : arguments) {
      pointers.push_back(&argument[0]);
   }
   pointers.push_back(nullptr);
   return host::Main(argc, pointers.data());
}
#else
int main(int argc, char **argv) {
   return host::Main(argc, argv);
}
#endif
