// The command line of autologon-host, which drives the autoLogon plug-in
// module the way the guest service does, without the hypervisor: it loads the
// module by path, calls TalvoOnLoad, finds commands by name in the
// registration, calls each with the argument the service would pass, and
// shows the result. The host's commands are one table here; main.cpp only
// hands the program's arguments to RunCommandLine.
#include "commands/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "commands/doctor.h"
#include "commands/parse_messages.h"
#include "commands/session.h"
#include "report/report.h"
#include "support/shell_command.h"
#include "text_escape.h"
#include "wire/rpc_names.h"

#ifndef _WIN32
#include "support/test_fault.h"
#endif

namespace cli {
namespace {

void AddSetOptions(CLI::App &set, Options &options) {
   set.add_option("USER", options.user, "DOMAIN\\user, user@domain or user")->required();
   set.add_flag("--password-stdin", options.passwordStdin,
                "Read the password as one line from standard input (at a terminal it is still "
                "typed twice without echo)");
   set.add_flag("--allow-empty-password", options.allowEmptyPassword,
                "Accept an empty password. Winlogon signs the user in with it once and then "
                "turns automatic logon off; without this flag an empty password, most often a "
                "variable that was never set, is refused");
}

void AddCallOptions(CLI::App &call, Options &options) {
   call.add_option("NAME", options.callName, "The command's registered name")->required();
   call.add_option("--arg-hex", options.argHex,
                   "The argument bytes in hex (default: none). They show in the process list: "
                   "never pass a real password this way, use set --password-stdin")
       ->type_name("HEX");
}

void AddCapabilitiesOptions(CLI::App &capabilities, Options &options) {
   capabilities.add_option("--flag", options.flag, "The signal's flag argument (default: 1)")
       ->type_name("N");
}

void AddDoctorOptions(CLI::App &doctor, Options &options) {
   doctor.add_flag("--verify-password", options.verifyPassword,
                   "Also try the stored password with LogonUserW, as Winlogon would sign the "
                   "account in. A wrong password is one failed logon (event 4625) in the "
                   "Security log, a right one a logon (4624); doctor does not try when one more "
                   "failure could lock the account out.");
#ifndef _WIN32
   doctor
       .add_option("--accounts", options.accountsFile,
                   "The simulated machine's accounts beyond a fresh install's, described in a "
                   "file of their own beside the state file (see docs/host-tool.md). Linux "
                   "only.")
       ->type_name("FILE");
#endif
}

// What a command that opens the state file says of its lock; nothing on
// Windows, whose machine is the real one.
std::string LockHelp(const std::string &command) {
#ifdef _WIN32
   (void)command;
   return std::string();
#else
   return command +
          " holds a lock on the state file (NAME.lock beside it) while it reads or\n"
          "changes it; another run waits, and says so when the wait is longer than a\n"
          "moment.\n\n";
#endif
}

// What each command's --help says below its options: what holds for that
// command alone. The program's --help says what holds for all of them.
std::string CommandFooter(const std::string &name) {
   const std::vector<std::pair<std::string, std::string>> footers = {
       {"requirements",
        "Exit status: 0 the handler returned TRUE, 1 it returned FALSE, 2 usage error (--create,\n"
        "for one, as requirements never opens the machine), 3 the module did not load or\n"
        "TalvoOnLoad returned null, 5 standard output could not be written, 6 the host itself\n"
        "failed (out of memory, for one)."},
       {"set",
        "The password never comes from the command line: it is read from standard input\n"
        "(--password-stdin, one line of UTF-8; a leading byte-order mark is dropped) or, when\n"
        "standard input is a terminal, with or without --password-stdin, typed twice without\n"
        "echo. It is read before the machine is opened: a refused password changes nothing.\n"
        "An empty password is refused unless --allow-empty-password is given. A user name that\n"
        "begins with - goes after --, which ends the options: set --password-stdin -- -name.\n\n" +
            LockHelp("set") +
            "Exit status: 0 the handler returned TRUE, 1 it returned FALSE (the message says what\n"
            "the machine was left with), 2 usage error, 3 the module did not load or TalvoOnLoad\n"
            "returned null, 4 the machine state could not be read or saved, or set may not store\n"
            "a password, 5 standard output could not be written (a change set made stays made),\n"
            "6 the host itself failed (out of memory, for one)."},
       {"query",
        LockHelp("query") +
            "Exit status: 0 the handler returned TRUE, 1 it returned FALSE, 2 usage error, 3 the\n"
            "module did not load or TalvoOnLoad returned null, 4 the machine state could not be\n"
            "read, 5 standard output could not be written, 6 the host itself failed (out of\n"
            "memory, for one)."},
       {"clear",
        LockHelp("clear") +
            "Exit status: 0 the handler returned TRUE, 1 it returned FALSE (the message says what\n"
            "the machine was left with), 2 usage error, 3 the module did not load or TalvoOnLoad\n"
            "returned null, 4 the machine state could not be read or saved, 5 standard output\n"
            "could not be written (a change clear made stays made), 6 the host itself failed (out\n"
            "of memory, for one)."},
       {"call",
        LockHelp("call") +
            "Exit status: 0 the handler returned TRUE, 1 it returned FALSE, 2 usage error (a name\n"
            "the module does not register, for one), 3 the module did not load or TalvoOnLoad\n"
            "returned null, 4 the machine state could not be read or saved, 5 standard output\n"
            "could not be written (a change the command made stays made), 6 the host\n"
            "itself failed (out of memory, for one)."},
       {"capabilities",
        "Exit status: 0 the module returned an array, 1 it returned none, 2 usage error\n"
        "(--create, for one, as capabilities never opens the machine), 3 the module did not\n"
        "load, TalvoOnLoad returned null or the module registers no kvr_capabilities signal,\n"
        "5 standard output could not be written, 6 the host itself failed (out of memory, for\n"
        "one)."},
       {"show",
        LockHelp("show") +
            "Exit status: 0 the machine was read, 2 usage error, 4 the machine state could not be\n"
            "read, or the Winlogon key exists but could not be read (what could be read is still\n"
            "shown), 5 standard output could not be written, 6 the host itself failed (out of\n"
            "memory, for one)."},
       {"doctor",
        LockHelp("doctor") +
            "Exit status: 0 nothing blocks automatic logon and nothing is unsafe, 1 something\n"
            "does, 2 usage error, 4 the machine could not be read, 5 standard output could not\n"
            "be written, 6 the host itself failed (out of memory, for one), 7 nothing found\n"
            "blocks or is unsafe, but a finding could not be ruled out because something it\n"
            "needs could not be read (LSA without an administrator, an account no domain\n"
            "controller answers for)."},
   };
   const auto found = std::find_if(footers.begin(), footers.end(),
                                   [&](const auto &footer) { return footer.first == name; });
   return found == footers.end() ? std::string() : found->second;
}

// What --json gives, as --help and the manual say it. The one exit without
// it is 5, when standard output cannot take it; --help and --version print
// text for a person.
constexpr char kJsonHelp[] =
    "One JSON object on standard output, on every exit but 5 (standard output could not be "
    "written): the command's result, \"exit_status\", and \"error\" when it failed. --help "
    "and --version print text";

// The host's commands, in the order --help lists them.
const std::vector<HostCommand> &Commands() {
   using std::string;
   static const std::vector<HostCommand> kCommands = {
       {"requirements", "Call " + string(wire::kRequirementsCommand), wire::kRequirementsCommand,
        nullptr, RunCallAlone},
       {"set", "Turn automatic logon on for USER: call " + string(wire::kSetCommand),
        wire::kSetCommand, AddSetOptions, RunSet, true},
       {"query", "Call " + string(wire::kQueryCommand) + ": is automatic logon on, and for whom",
        wire::kQueryCommand, nullptr, RunCallOnMachine},
       {"clear", "Turn automatic logon off: call " + string(wire::kClearCommand),
        wire::kClearCommand, nullptr, RunCallOnMachine},
       {"call", "Call any registered command with raw argument bytes", nullptr, AddCallOptions,
        RunCall},
       {"capabilities",
        "Raise " + string(wire::kCapabilitiesSignal) + " and show what the module reports", nullptr,
        AddCapabilitiesOptions, RunCapabilities},
       {"show", "Show the Winlogon values and whether LSA private data is stored", nullptr, nullptr,
        RunShow},
       {"doctor",
        "Say what keeps automatic logon from working on the machine, or makes it unsafe, and "
        "how to mend it; changes nothing",
        nullptr, AddDoctorOptions,
        [](Session &session, const HostCommand & /*command*/) { return RunDoctor(session); }},
   };
   return kCommands;
}

const HostCommand *FindCommand(const std::string &name) {
   const std::vector<HostCommand> &commands = Commands();
   const auto found =
       std::find_if(commands.begin(), commands.end(),
                    [&](const HostCommand &command) { return command.name == name; });
   return found == commands.end() ? nullptr : &*found;
}

// The commands' names as a sentence lists them: "a, b and c".
std::string CommandList() {
   const std::vector<HostCommand> &commands = Commands();
   std::string list;
   for (std::size_t i = 0; i < commands.size(); ++i) {
      if (i > 0) {
         list += i + 1 == commands.size() ? " and " : ", ";
      }
      list += commands[i].name;
   }
   return list;
}

// Each operand after "--" carries this mark while CLI11 parses the line, so
// that it is never taken for an option or a command: CLI11 alone hands what
// follows "--" back to the top level when the command takes no operand there
// (query -- --json would turn JSON on). No option or command begins with it.
constexpr char kOperandMark[] =
    "\x1F"
    "operand\x1F";

std::string Unmarked(const std::string &argument) {
   const std::string mark = kOperandMark;
   return argument.compare(0, mark.size(), mark) == 0 ? argument.substr(mark.size()) : argument;
}

// Whether an argument is an option whose name speaks of a password
// (--password-stdin=..., --password, --pass, --pwd, --secret): what is given
// with it is never repeated in a message.
bool IsPasswordOption(const std::string &argument) {
   if (argument.size() < 2 || argument[0] != '-') {
      return false;
   }
   const std::size_t start = argument.find_first_not_of('-');
   if (start == std::string::npos) {
      return false;
   }
   std::string name = argument.substr(start, argument.find('=') - start);
   std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   });
   return name.find("pass") != std::string::npos || name.find("pwd") != std::string::npos ||
          name.find("secret") != std::string::npos;
}

// Whether `arguments[i]` is what a password option was given: the part after
// its "=", or the argument after an option of that kind that takes none of its
// own (--password-stdin is a flag; what follows it is the user name).
bool IsPasswordValue(const std::vector<std::string> &arguments, std::size_t i) {
   return i > 0 && IsPasswordOption(arguments[i - 1]) && arguments[i - 1] != "--password-stdin" &&
          arguments[i - 1].find('=') == std::string::npos && !arguments[i].empty() &&
          arguments[i][0] != '-';
}

// Whether an argument that no command took is an option: none of the
// host's own, so an unknown one, or what CLI11 left of a run of short
// options it split ("-vX" leaves "-X").
bool IsUnknownOption(const std::string &argument) {
   return argument.size() > 1 && argument[0] == '-';
}

// Whether `arguments[i]` may be what the unknown option before it was given:
// the next argument, when it is no option itself and the option has no
// "=" or attached text of its own.
bool IsUnknownOptionValue(const std::vector<std::string> &arguments, std::size_t i) {
   if (i == 0 || IsUnknownOption(arguments[i]) || !IsUnknownOption(arguments[i - 1])) {
      return false;
   }
   const std::string &option = arguments[i - 1];
   const bool attached =
       option.find('=') != std::string::npos || (option.size() > 2 && option[1] != '-');
   return !attached && option != "--password-stdin";
}

// The arguments as a message shows them: an unknown option by its name
// only, never what it was given, after its "=", attached to a short one
// ("-pX") or as the next argument ("-p X"), which may be a password.
std::string Shown(const std::vector<std::string> &arguments, std::size_t i) {
   const std::string &argument = arguments[i];
   if (IsUnknownOption(argument)) {
      const std::size_t equals = argument.find('=');
      if (equals != std::string::npos) {
         return argument.substr(0, equals) + "=(not shown)";
      }
      if (argument.size() > 2 && argument[1] != '-') {
         return argument.substr(0, 2) + "(not shown)";
      }
      return argument;
   }
   return IsUnknownOptionValue(arguments, i) ? "(not shown)" : argument;
}

// A parse error's message, unless it would repeat what a password option was
// given: then one that names the option only.
std::string ParseErrorText(const std::string &message, const std::vector<std::string> &arguments) {
   for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string &argument = arguments[i];
      const std::size_t equals = argument.find('=');
      const bool withValue = IsPasswordOption(argument) && equals != std::string::npos;
      if ((withValue && message.find(argument.substr(0, equals)) != std::string::npos) ||
          (IsPasswordValue(arguments, i) && message.find(argument) != std::string::npos)) {
         const std::string option = withValue ? argument.substr(0, equals) : arguments[i - 1];
         return option +
                " was given a value, which is not shown: a password is read from "
                "standard input, never from the command line, where the process list "
                "would show it";
      }
   }
   return message;
}

// Whether --json stands before the arguments end, for a command line that
// did not parse. It takes no memory.
bool JsonRequested(int argc, char **argv) {
   for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--") == 0) {
         break;
      }
      if (std::strcmp(argv[i], "--json") == 0) {
         return true;
      }
   }
   return false;
}

// The state file the command line names with --state FILE or
// --state=FILE before its arguments end (the last one given), for a
// command the host suggests where the command line did not parse or the
// run failed past its reach; nullopt for none, and always on Windows, whose
// machine is the real one (and which refuses --state).
std::optional<std::string> StateRequested(int argc, char **argv) {
#ifdef _WIN32
   (void)argc;
   (void)argv;
   return std::nullopt;
#else
   static const char kOption[] = "--state";
   const std::size_t length = sizeof kOption - 1;
   std::optional<std::string> state;
   for (int i = 1; i < argc; ++i) {
      const char *argument = argv[i];
      if (std::strcmp(argument, "--") == 0) {
         break;
      }
      if (std::strcmp(argument, kOption) == 0 && i + 1 < argc &&
          std::strcmp(argv[i + 1], "--") != 0) {
         state = argv[++i];
      } else if (std::strncmp(argument, kOption, length) == 0 && argument[length] == '=') {
         state = argument + length + 1;
      }
   }
   return state;
#endif
}

// The command line with the first "--" taken out and each operand after it
// marked; `beforeSeparator` gets the arguments before it.
std::vector<std::string> MarkOperands(int argc, char **argv,
                                      std::vector<std::string> &beforeSeparator) {
   std::vector<std::string> arguments(argv, argv + argc);
   const auto separator = std::find(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end(), "--");
   beforeSeparator.assign(arguments.begin(), separator);
   if (separator != arguments.end()) {
      for (auto operand = arguments.erase(separator); operand != arguments.end(); ++operand) {
         *operand = kOperandMark + *operand;
      }
   }
   return arguments;
}

// What a command line that named no command says, or empty where the
// parse failed on something else first. `host` is the host as it is run
// again on the same machine.
std::string NoCommandMessage(const CLI::App &app, const CLI::ParseError &error,
                             const std::string &host) {
   const std::vector<std::string> remaining = app.remaining();
   if (!remaining.empty() && remaining.front() != Unmarked(remaining.front())) {
      return "the command goes before --, which ends the options, as in " + host +
             " set --password-stdin -- -name";
   }
   // An option before the command that the host does not have: named
   // without what it was given, which may be a password.
   if (!remaining.empty() && IsUnknownOption(remaining.front())) {
      const std::string shown = Shown(remaining, 0);
      return "unknown option " + shown +
             (shown != remaining.front() ? " (what an unknown option was given is not shown)"
                                         : "") +
             ". Run autologon-host --help for usage.";
   }
   if (!remaining.empty()) {
      return "unknown command " + Unmarked(remaining.front()) + ". The commands are " +
             CommandList() + "; run autologon-host --help for usage.";
   }
   // "--state= query", as an unset variable leaves it, gives the option
   // the command as its value.
   for (const CLI::Option *option : app.get_options()) {
      const std::vector<std::string> &values = option->results();
      const auto command = std::find_if(values.begin(), values.end(), [](const std::string &value) {
         return FindCommand(value) != nullptr;
      });
      if (command != values.end()) {
         return "no command given: " + option->get_name() + " took " + *command +
                " as its value. Give it one, as in " + option->get_name() + " " +
                option->get_type_name() + " " + *command + "; run autologon-host --help for usage.";
      }
   }
   if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
      return "no command given. The commands are " + CommandList() + ", as in " + host +
             " query; run autologon-host --help for usage.";
   }
   return std::string();
}

// The run of a command line that did not parse, for a person or a script.
// `host` is the host as it is run again on the same machine.
int ParseFailure(const CLI::App &app, const CLI::ParseError &error, bool userMissing, bool json,
                 const std::vector<std::string> &beforeSeparator, const std::string &host) {
   Reporter reporter(json);
   if (app.get_subcommands().empty()) {
      const std::string message = NoCommandMessage(app, error, host);
      if (!message.empty()) {
         return reporter.Finish(reporter.Fail(kUsageError, message));
      }
   } else {
      reporter.Begin(app.get_subcommands().front()->get_name());
   }
   const CLI::App *command =
       app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
   std::string hint;
   if (userMissing) {
      const std::vector<std::string> remaining = app.remaining(true);
      if (std::any_of(remaining.begin(), remaining.end(), [](const std::string &argument) {
             return !argument.empty() && argument[0] == '-';
          })) {
         hint =
             " (a user name that begins with - goes after --, as in set --password-stdin "
             "-- -name)";
      }
   }
   // A password option's value is kept out of the message first; every
   // other failure is said in the host's words.
   const std::string parserText = error.what();
   std::string text = ParseErrorText(parserText, beforeSeparator);
   if (text == parserText) {
      text = ParseMessage(error, app, command);
   }
   return reporter.Finish(reporter.Fail(
       kUsageError, text + hint + ". Run autologon-host " +
                        (command != nullptr ? command->get_name() + " " : std::string()) +
                        "--help for usage."));
}

// The message for arguments that `command` does not take.
std::string UnexpectedArguments(const std::vector<std::string> &extra, const std::string &command) {
   std::string shown;
   bool hidden = false;
   bool password = false;
   for (std::size_t i = 0; i < extra.size(); ++i) {
      const std::string argument = Shown(extra, i);
      if (argument != extra[i]) {
         hidden = true;
         password = password || IsPasswordOption(extra[i]) || IsPasswordValue(extra, i);
      }
      shown += " " + argument;
   }
   const char *why =
       !hidden    ? ""
       : password ? " (what a password option was given is not shown: a password on the command "
                    "line would show in the process list)"
                  : " (what an unknown option was given is not shown)";
   return "unexpected arguments:" + shown + why + ". Run autologon-host " + command +
          " --help for usage.";
}

// Whether the command of that name was given on the command line.
bool Given(CLI::App &app, const std::string &name) {
   const std::vector<CLI::App *> given = app.get_subcommands(
       [&](CLI::App *command) { return command->get_name() == name && command->parsed(); });
   return !given.empty();
}

int Main(int argc, char **argv) {
   // "--" ends the options wherever it stands; what follows it is marked.
   std::vector<std::string> beforeSeparator;
   const std::vector<std::string> arguments = MarkOperands(argc, argv, beforeSeparator);
   std::vector<const char *> marked(arguments.size());
   std::transform(arguments.begin(), arguments.end(), marked.begin(),
                  [](const std::string &argument) { return argument.c_str(); });

   Options options;
   CLI::App app{
       "Drives the autoLogon plug-in module as the guest service does: loads it, calls "
       "TalvoOnLoad, and routes one command to it by name.",
       "autologon-host"};
   // The commit of a build from a git checkout; none from a source tarball.
   const std::string commit = AUTOLOGON_HOST_COMMIT;
   app.set_version_flag("--version",
                        std::string("autologon-host ") + AUTOLOGON_HOST_VERSION +
                            // Set by the build: empty or not, depending on the checkout.
                            // cppcheck-suppress knownConditionTrueFalse
                            (commit.empty() ? "" : "\nbuilt from commit " + commit),
                        "Show the version and exit");
   app.require_subcommand(1, 1);
   // The usage line names what the manual names: COMMAND, not SUBCOMMAND.
   app.get_formatter()->label("SUBCOMMAND", "COMMAND");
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
                "not exist; requirements and capabilities, which never open the machine, refuse "
                "it. Linux only.");
   app.add_flag("--json", options.json, kJsonHelp);
   CLI::Option *verbose = app.add_flag(
       "-v,--verbose", options.verbose,
       "Also show the module's Debug lines on standard error (its Log lines always are)");
   // What holds for every command; each command's --help says what holds
   // for it (CommandFooter).
   app.footer(
       "Each command's options, and what holds for it: autologon-host COMMAND --help. The\n"
       "password of set never comes from the command line: it is read from standard input\n"
       "or typed at a terminal (autologon-host set --help). -- ends the options of every\n"
       "command: what follows it is an operand, as in set --password-stdin -- -name.\n\n"
#ifndef _WIN32
       "Commands on a state file (all but requirements and capabilities) hold a lock on it\n"
       "(NAME.lock beside it) from load to save; another run waits, and says so when the wait\n"
       "is longer than a moment.\n\n"
#endif
       "With --json, text that is not valid UTF-8 (a user name or a file name given as raw\n"
       "bytes) shows each malformed byte as U+FFFD.\n\n"
       "Exit status: 0 the command's handler returned TRUE, 1 it returned FALSE, 2 usage error,\n"
       "3 the module did not load or TalvoOnLoad returned null, 4 the machine state could not\n"
       "be read or saved (for show, the Winlogon key could not be read), or set may not store\n"
       "a password, 5 standard output could not be written (a change the command made stays\n"
       "made), 6 the host itself failed (out of memory, for one), 7 doctor could not rule a\n"
       "finding out (see autologon-host doctor --help).");

   for (const HostCommand &command : Commands()) {
      CLI::App *subcommand = app.add_subcommand(command.name, command.help);
      subcommand->group("Commands");
      subcommand->footer(CommandFooter(command.name));
      if (command.addOptions != nullptr) {
         command.addOptions(*subcommand, options);
      }
   }

   try {
      app.parse(static_cast<int>(marked.size()), marked.data());
   } catch (const CLI::ParseError &error) {
      if (error.get_exit_code() == 0) {
         // Beside a host library without the line sink, the module's lines
         // never reach this program.
         if (dynamic_cast<const CLI::CallForVersion *>(&error) == nullptr &&
             !PluginModule::HostLibraryHasLineSink(
                 options.module.empty() ? PluginModule::DefaultPath() : options.module)) {
            verbose->description(
                "Say where the module's lines go: the ostrel.dll beside it has no line sink, "
                "so its Log and Debug lines go to the service's own log, not to standard error");
         }
         // --help, --version: text for a person, also with --json
         return Reporter(false).Finish(app.exit(error));
      }
      return ParseFailure(app, error, Given(app, "set") && options.user.empty(),
                          JsonRequested(argc, argv), beforeSeparator,
                          HostCommandFor(StateRequested(argc, argv)));
   }
   options.stateGiven = state->count() > 0;
   options.user = Unmarked(options.user);
   options.callName = Unmarked(options.callName);
   for (const std::string &argument : app.remaining(true)) {
      options.extra.push_back(Unmarked(argument));
   }

   Session session(options);
   Reporter &reporter = session.reporter();
   // The parse requires exactly one command, each of them one of the table's.
   const HostCommand *command = FindCommand(app.get_subcommands().front()->get_name());
   reporter.Begin(command->name);
#ifndef _WIN32
   if (const outcome::Result<void> fault = CheckTestFault(); !fault) {
      return reporter.Finish(reporter.Fail(fault.error().exitStatus, fault.error().message));
   }
#endif
   if (!command->answersExtraArguments && !options.extra.empty()) {
      return reporter.Finish(
          reporter.Fail(kUsageError, UnexpectedArguments(options.extra, command->name)));
   }
   return reporter.Finish(command->run(session, *command));
}

// What a run that the host itself failed says when saying it as usual
// failed too: made before the run, since memory may be what ran out by
// then. The text for standard error, and with --json the one object.
struct LastWords {
   std::string text;
   std::string json;

   LastWords(bool asJson, const std::string &message)
       : text("autologon-host: " + text_escape::EscapeControls(message) + "\n"),
         json(asJson ? Reporter::Json{{"command", nullptr},
                                      {"exit_status", static_cast<int>(kInternalError)},
                                      {"error", message}}
                               .dump(-1, ' ', false, Reporter::Json::error_handler_t::replace) +
                           "\n"
                     : std::string()) {}
};

// Writes them without taking memory; where they could not be made, the
// words that need nothing from the run.
void SayLastWords(const LastWords *words, bool asJson) {
   static const char kText[] =
       "autologon-host: the host failed. Run show, with the --state of this run, to see what "
       "the machine holds now.\n";
   static const char kJson[] =
       "{\"command\":null,\"exit_status\":6,\"error\":\"the host failed. Run show, with the "
       "--state of this run, to see what the machine holds now.\"}\n";
   (void)std::fputs(words != nullptr ? words->text.c_str() : kText, stderr);
   if (asJson) {
      (void)std::fputs(words != nullptr ? words->json.c_str() : kJson, stdout);
      (void)std::fflush(stdout);
   }
}

}  // namespace

// Main, and for an exception that leaves it (memory that ran out, for one)
// still a message and, with --json, the one object. Nothing is known then of
// what the command did: the message says to look, on the same machine.
int RunCommandLine(int argc, char **argv) noexcept {
   KeepMemoryForFailures();
   const bool json = JsonRequested(argc, argv);
   std::unique_ptr<const LastWords> lastWords;
   try {
      const std::string look = "Run " + HostCommandFor(StateRequested(argc, argv)) +
                               " show to see what the machine holds now.";
      lastWords = std::make_unique<const LastWords>(json, "the host failed. " + look);
      try {
         return Main(argc, argv);
      } catch (const std::exception &error) {
         Reporter reporter(json);
         return reporter.Finish(reporter.Fail(
             kInternalError, std::string("the host failed: ") + error.what() + ". " + look));
      }
   } catch (...) {
      // A JSON object that show began is ended with the status; the last
      // words then go to standard error alone.
      const bool closed = CloseStreamedObject(kInternalError);
      SayLastWords(lastWords.get(), json && !closed);
      return kInternalError;
   }
}

}  // namespace cli
