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
#include "password_input.h"
#include "password_text.h"
#include "plugin_module.h"
#include "report.h"
#include "session.h"
#include "user_name.h"
#include "wire_format.h"

#ifdef _WIN32
#include <windows.h>

#include "text_convert.h"
#endif

namespace cli {
namespace {

constexpr char kRequirements[] = "ghi.guest.autologon.requirements";
constexpr char kSet[] = "ghi.guest.autologon.set";
constexpr char kQuery[] = "ghi.guest.autologon.query";
constexpr char kClear[] = "ghi.guest.autologon.clear";
constexpr char kCapabilitiesSignal[] = "kvr_capabilities";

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
      return session.Fail(
          kUsageError,
          "set takes the user name only: a password on the command line would show in "
          "the process list. Pipe it in with --password-stdin, or run set at a terminal "
          "to be asked for it.");
   }
   if (options.user.size() > kMaxMessageString) {
      return session.Fail(kUsageError, "the user name is " + std::to_string(options.user.size()) +
                                           " bytes in UTF-8; the service accepts at most 256");
   }
   const std::string refusal = SetRefusal(options.user);
   if (!refusal.empty()) {
      return session.Fail(kUsageError, refusal);
   }
   const bool terminal = StandardInputIsTerminal();
   if (!terminal && !options.passwordStdin) {
      return session.Fail(kUsageError,
                          "set needs the password on standard input: pipe it in and add "
                          "--password-stdin, or run set at a terminal to be asked for it");
   }
   int status = 0;
   if (!session.LoadModule(status) || !session.RequireCommand(kSet, status)) {
      return status;
   }
   // The password comes before the machine is opened: a prompt must not hold
   // the state file's lock, and a refused password leaves everything as it was.
   std::string error;
   std::unique_ptr<SecretBuffer> password =
       terminal ? PromptForPassword("Password for " + options.user + ": ", kMaxMessageString, error)
                : ReadPasswordLine(kMaxMessageString, error);
   if (password == nullptr || !CheckPasswordText(*password, error)) {
      return session.Fail(kUsageError, error);
   }
   if (!session.OpenMachine(status)) {
      return status;
   }
   std::unique_ptr<SecretBuffer> argument = EncodeSetArgument(options.user, *password);
   password.reset();
   status = session.Run("set", kSet, argument->data(), static_cast<std::uint32_t>(argument->size()),
                        options.user);
   if (status == kHandlerTrue) {
      const std::string note = session.machine().AfterSetNote(options.user);
      if (!note.empty()) {
         session.reporter().Note(note);
      }
   }
   return status;
}

int RunCall(Session &session) {
   const Options &options = session.options();
   std::optional<ByteString> bytes = ParseHex(options.argHex);
   if (!bytes) {
      return session.Fail(kUsageError,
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
      return session.Fail(kModuleError, "the module \"" + session.module().Name() +
                                            "\" registers no signal kvr_capabilities");
   }
   const std::optional<std::vector<Capability>> capabilities =
       session.module().RaiseCapabilities(session.options().flag);
   session.reporter().Capabilities(session.options().flag, capabilities);
   if (!capabilities) {
      return session.Fail(kHandlerFalse, "kvr_capabilities: the module returned no array");
   }
   return kHandlerTrue;
}

int RunShow(Session &session) {
   int status = 0;
   if (!session.OpenMachine(status)) {
      return status;
   }
   WinlogonView view = session.machine().Winlogon();
   session.reporter().Show(session.machine(), view);
   WipePasswordValues(view.values);
   return kHandlerTrue;
}

// Whether --json stands before the arguments end, for a command line that
// did not parse.
bool JsonRequested(int argc, char **argv) {
   for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "--") {
         break;
      }
      if (argument == "--json") {
         return true;
      }
   }
   return false;
}

int Main(int argc, char **argv) {
   Options options;
   CLI::App app{
       "Drives the autoLogon plug-in module as the guest service does: loads it, calls "
       "TalvoOnLoad, and routes one command to it by name.",
       "autologon-host"};
   // The commit of a build from a git checkout; none from a source tarball.
   const std::string commit = AUTOLOGON_HOST_COMMIT;
   app.set_version_flag("--version",
                        std::string("autologon-host ") + AUTOLOGON_HOST_VERSION +
                            (commit.empty() ? "" : "\nbuilt from commit " + commit),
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
                      "~/.local/state/autologon-host/machine.reg, created on first use). A file "
                      "named here must exist, unless --create is given. Linux only.")
           ->type_name("FILE");
   app.add_flag("--create", options.create,
                "Create the file named by --state for a freshly installed machine if it does "
                "not exist. Linux only.");
   app.add_flag("--json", options.json,
                "One JSON object on standard output, on every exit: the command's result, "
                "\"exit_status\", and \"error\" when it failed");
   app.add_flag("-v,--verbose", options.verbose,
                "Also show the module's Debug lines on standard error (its Log lines always are)");
   app.footer(
       "The password of set never comes from the command line: it is read from standard input\n"
       "(--password-stdin, one line of UTF-8; a leading byte-order mark is dropped) or asked\n"
       "for without echo at a terminal. A user name that begins with - goes after --, as in\n"
       "set --password-stdin -- -name.\n\n"
#ifndef _WIN32
       "Commands on a state file hold a lock on it (NAME.lock beside it) from load to save;\n"
       "another run waits, and says so when the wait is longer than a moment.\n\n"
#endif
       "With --json, text that is not valid UTF-8 (a user name or a file name given as raw\n"
       "bytes) shows each malformed byte as U+FFFD.\n\n"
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
         return app.exit(error);  // --help, --version: text for a person, also with --json
      }
      Reporter reporter(JsonRequested(argc, argv));
      if (app.get_subcommands().empty()) {
         if (!app.remaining().empty()) {
            return reporter.Finish(reporter.Fail(
                kUsageError, "unknown command " + app.remaining().front() +
                                 ". The commands are requirements, set, query, clear, call, "
                                 "capabilities, show and doctor; run autologon-host --help "
                                 "for usage."));
         }
      } else {
         reporter.Begin(app.get_subcommands().front()->get_name());
      }
      std::string hint;
      if (*set && options.user.empty()) {
         for (const std::string &argument : app.remaining(true)) {
            if (!argument.empty() && argument[0] == '-') {
               hint =
                   " (a user name that begins with - goes after --, as in set --password-stdin "
                   "-- -name)";
            }
         }
      }
      return reporter.Finish(
          reporter.Fail(kUsageError, std::string(error.what()) + hint +
                                         ". Run autologon-host --help (or autologon-host "
                                         "COMMAND --help) for usage."));
   }
   options.stateGiven = state->count() > 0;
   // "--" only ends the options; what follows it is already in place.
   for (const std::string &argument : app.remaining(true)) {
      if (argument != "--") {
         options.extra.push_back(argument);
      }
   }

   Session session(options);
   Reporter &reporter = session.reporter();
   if (!app.get_subcommands().empty()) {
      reporter.Begin(app.get_subcommands().front()->get_name());
   }
   if (!*set && !options.extra.empty()) {
      std::string extra;
      for (const std::string &argument : options.extra) {
         extra += " " + argument;
      }
      return reporter.Finish(
          reporter.Fail(kUsageError, "unexpected arguments:" + extra +
                                         ". Run autologon-host --help (or autologon-host "
                                         "COMMAND --help) for usage."));
   }

   int status = kUsageError;
   if (*requirements) {
      status = RunSimple(session, "requirements", kRequirements, false);
   } else if (*set) {
      status = RunSet(session);
   } else if (*query) {
      status = RunSimple(session, "query", kQuery, true);
   } else if (*clear) {
      status = RunSimple(session, "clear", kClear, true);
   } else if (*call) {
      status = RunCall(session);
   } else if (*capabilities) {
      status = RunCapabilities(session);
   } else if (*show) {
      status = RunShow(session);
   } else if (*doctor) {
      status = RunDoctor(session);
   } else {
      status = session.Fail(kUsageError, "no command given. Run autologon-host --help for usage.");
   }
   return reporter.Finish(status);
}

}  // namespace
}  // namespace cli

#ifdef _WIN32
// Arguments arrive as UTF-16 and go on as UTF-8, the text of the messages.
int wmain(int argc, wchar_t **argv) {
   if (GetConsoleOutputCP() != CP_UTF8) {
      SetConsoleOutputCP(CP_UTF8);
   }
   std::vector<std::string> arguments;
   for (int i = 0; i < argc; ++i) {
      arguments.push_back(cli::WideToUtf8(argv[i]));
   }
   std::vector<char *> pointers;
   for (std::string &argument : arguments) {
      pointers.push_back(&argument[0]);
   }
   pointers.push_back(nullptr);
   return cli::Main(argc, pointers.data());
}
#else
int main(int argc, char **argv) {
   return cli::Main(argc, argv);
}
#endif
