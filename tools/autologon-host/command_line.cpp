// The command line of autologon-host, which drives the autoLogon plug-in
// module the way the guest service does, without the hypervisor: it loads the
// module by path, calls TalvoOnLoad, finds commands by name in the
// registration, calls each with the argument the service would pass, and
// shows the result. The host's commands are one table here; main.cpp only
// hands the program's arguments to RunCommandLine.
#include "command_line.h"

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
#include <vector>

#include <CLI/CLI.hpp>

#include "call_report.h"
#include "doctor.h"
#include "lsa_policy.h"
#include "machine.h"
#include "password_input.h"
#include "password_text.h"
#include "plugin_module.h"
#include "report.h"
#include "rpc_names.h"
#include "session.h"
#include "shell_command.h"
#include "show_report.h"
#include "text_escape.h"
#include "user_name.h"
#include "utf_codec.h"
#include "wire_format.h"

#ifndef _WIN32
#include "test_fault.h"
#endif

namespace cli {
namespace {

// A command of the host: its name and help as --help shows them, the
// module's command it calls (null for none), the operands and options it
// takes, and what runs it. The commands of the command line, their dispatch
// and the list an unknown command is answered with all come from one table.
struct HostCommand {
   std::string name;
   std::string help;
   const char *rpc;
   // Adds the command's operands and options to its part of the command
   // line; null where it takes none.
   void (*addOptions)(CLI::App &command, Options &options);
   int (*run)(Session &session, const HostCommand &command);
   // Whether the command answers arguments it does not take itself (set:
   // a password there, most likely); the others' are refused before they run.
   bool answersExtraArguments = false;
};

// Loads the module and finds the command's RPC command in it.
outcome::Result<void> FindInModule(Session &session, const std::string &rpc) {
   if (outcome::Result<void> loaded = session.LoadModule(); !loaded) {
      return loaded;
   }
   return session.RequireCommand(rpc);
}

// The module with the command `rpc`, and the machine opened as `rpc` needs.
outcome::Result<void> FindInModuleAndOpenMachine(Session &session, const std::string &rpc) {
   if (outcome::Result<void> found = FindInModule(session, rpc); !found) {
      return found;
   }
   return session.OpenMachine(Session::AccessFor(rpc));
}

int CallWithoutArgument(Session &session, const HostCommand &command) {
   static const char kNoArgument[] = "";
   return session.Run(command.name, command.rpc, kNoArgument, 0);
}

// A command that never opens the machine refuses --create rather than
// ignore it: the file it asks for would not be made, and the next command
// that needs it would find none.
int RefuseCreate(Session &session, const HostCommand &command) {
   return session.Fail(kUsageError,
                       command.name +
                           " calls the module only and never opens the machine, so --create "
                           "would create no state file: leave --create out, or create the "
                           "machine with " +
                           session.HostInvocation() + " --create query");
}

// A command whose reply does not depend on the machine: no machine is opened.
int RunCallAlone(Session &session, const HostCommand &command) {
   if (session.options().create) {
      return RefuseCreate(session, command);
   }
   if (outcome::Result<void> found = FindInModule(session, command.rpc); !found) {
      return session.Fail(found.error());
   }
   return CallWithoutArgument(session, command);
}

// A command that reads or changes the machine, which it opens first.
int RunCallOnMachine(Session &session, const HostCommand &command) {
   if (outcome::Result<void> ready = FindInModuleAndOpenMachine(session, command.rpc); !ready) {
      return session.Fail(ready.error());
   }
   return CallWithoutArgument(session, command);
}

// Whether `name`, shown between double quotes in a command to copy, is what
// cmd.exe takes literally there: a double quote ends them, and %NAME% (and
// !NAME! where delayed expansion is on) is expanded inside them too. A name
// the terminal shows escaped (a bidirectional control in it; set refuses
// control characters) would be copied as its escapes.
bool QuotesLiterallyForCmd(const std::string &name) {
   return name.find_first_of("\"%!") == std::string::npos &&
          text_escape::EscapeControls(name) == name;
}

// Why a user name that is not UTF-8 is refused, or empty for one that is:
// the service takes UTF-8 only, and the module would refuse the name only
// after the password was read. The name is not shown, as its bytes may be
// anything; the first malformed one is.
std::string Utf8Refusal(const std::string &name) {
   const auto *const begin = reinterpret_cast<const unsigned char *>(name.data());
   const auto *const end = begin + name.size();
   for (const unsigned char *p = begin; p < end;) {
      const unsigned char *const at = p;
      if (utf::DecodeUtf8(p, end) == utf::kInvalid) {
         char byte[8];
         (void)std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(*at));
         return "the user name is not UTF-8 text (its byte " + std::to_string(at - begin + 1) +
                ", " + byte +
                ", is not part of a UTF-8 character), the only form the service takes: give "
                "it in UTF-8 (iconv converts it)";
      }
   }
   return std::string();
}

// At a terminal the password is typed twice, so that a typing error, which
// nobody sees without echo, is not stored.
PasswordResult PromptTwice(const std::string &user) {
   PasswordResult password = PromptForPassword("Password for " + user + ": ", kMaxMessageString);
   if (!password || (*password)->size() == 0) {
      return password;  // an empty one is refused or allowed without a second prompt
   }
   const PasswordResult again = PromptForPassword("Type it again: ", kMaxMessageString);
   if (!again) {
      return again.error();
   }
   const SecretBuffer &first = **password;
   if ((*again)->size() != first.size() ||
       !std::equal(first.data(), first.data() + first.size(), (*again)->data())) {
      return PasswordRefused(
          "the two passwords typed differ; nothing was changed. Run set again and type the "
          "same password twice");
   }
   return password;
}

int RunSet(Session &session, const HostCommand &command) {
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
                                           " bytes in UTF-8; the service accepts at most " +
                                           std::to_string(kMaxMessageString));
   }
   const std::string malformed = Utf8Refusal(options.user);
   if (!malformed.empty()) {
      return session.Fail(kUsageError, malformed);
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
   if (outcome::Result<void> found = FindInModule(session, command.rpc); !found) {
      return session.Fail(found.error());
   }
   // The password comes before the machine is opened: a prompt must not hold
   // the state file's lock, and a refused password leaves everything as it was.
   KeepOutOfDumps();
   PasswordResult read = terminal ? PromptTwice(options.user)
                                  : ReadPasswordLine(kMaxMessageString, session.HostInvocation());
   if (!read) {
      return session.Fail(read.error());
   }
   std::unique_ptr<SecretBuffer> password = std::move(read).value();
   if (outcome::Result<void> checked = CheckPasswordText(*password, options.allowEmptyPassword);
       !checked) {
      return session.Fail(checked.error());
   }
   if (outcome::Result<void> opened = session.OpenMachine(); !opened) {
      return session.Fail(opened.error());
   }
   // The module writes the Winlogon values before it stores the password: a
   // set that could not store it would leave automatic logon on without one.
   if (outcome::Result<void> canStore = CanStoreLsaPrivateData(); !canStore) {
      return session.Fail(canStore.error());
   }
   const outcome::Result<std::unique_ptr<SecretBuffer>> argument =
       EncodeSetArgument(options.user, *password);
   password.reset();
   if (!argument) {
      return session.Fail(argument.error());
   }
   const int status = session.Run(command.name, command.rpc, (*argument)->data(),
                                  static_cast<std::uint32_t>((*argument)->size()), options.user);
   if (status == kHandlerTrue) {
      // The note holds a command to copy: a name cmd.exe would not take
      // literally in quotes stands there as USER, and is shown on its own.
      const bool quotable = QuotesLiterallyForCmd(options.user);
      const std::string note = session.machine().AfterSetNote(quotable ? options.user : "USER");
      if (!note.empty() && quotable) {
         session.reporter().Note(note);
      } else if (!note.empty()) {
         session.reporter().Note(note +
                                 " In place of USER, type the user name as given to set: "
                                 "cmd.exe would not take it literally in quotes.");
         session.reporter().TextLine("user name", options.user);
      }
   }
   return status;
}

int RunCall(Session &session, const HostCommand &command) {
   const Options &options = session.options();
   std::optional<ByteString> bytes = ParseHex(options.argHex);
   if (!bytes) {
      return session.Fail(kUsageError,
                          "--arg-hex takes pairs of hex digits, for example --arg-hex "
                          "'20 00000001 00000000'");
   }
   if (outcome::Result<void> ready = FindInModuleAndOpenMachine(session, options.callName);
       !ready) {
      return session.Fail(ready.error());
   }
   // Not wiped: the same bytes stood in the process list from the start, so
   // a password never comes this way (set reads it from standard input).
   // An empty argument still points at a byte, as a handler may expect.
   const char *argument = bytes->empty() ? "" : reinterpret_cast<const char *>(bytes->data());
   return session.Run(command.name, options.callName, argument,
                      static_cast<std::uint32_t>(bytes->size()));
}

int RunCapabilities(Session &session, const HostCommand &command) {
   if (session.options().create) {
      return RefuseCreate(session, command);
   }
   if (outcome::Result<void> loaded = session.LoadModule(); !loaded) {
      return session.Fail(loaded.error());
   }
   if (!session.module().HasSignal(wire::kCapabilitiesSignal)) {
      return session.Fail(kModuleError, "the module \"" + session.module().Name() +
                                            "\" registers no signal " + wire::kCapabilitiesSignal);
   }
   const std::optional<std::vector<Capability>> capabilities =
       session.module().RaiseCapabilities(session.options().flag);
   ReportCapabilities(session.reporter(), session.options().flag, capabilities);
   if (!capabilities) {
      return session.Fail(
          kHandlerFalse, std::string(wire::kCapabilitiesSignal) + ": the module returned no array");
   }
   return kHandlerTrue;
}

int RunShow(Session &session, const HostCommand & /*command*/) {
   if (outcome::Result<void> opened = session.OpenMachine(Session::Access::kShow); !opened) {
      return session.Fail(opened.error());
   }
   const std::string keyError = ReportShow(session.reporter(), session.machine());
   // What could not be read is shown, but the run is no success.
   if (!keyError.empty()) {
      return session.Fail(kMachineError, "cannot read the Winlogon key: " + keyError);
   }
   return kHandlerTrue;
}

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
   doctor.footer(
       "Exit status: 0 nothing blocks automatic logon and nothing is unsafe, 1 something does,\n"
       "2 usage error, 4 the machine could not be read, 5 standard output could not be\n"
       "written, 7 nothing found blocks or is unsafe, but a finding could not be ruled out\n"
       "because something it needs could not be read (LSA without an administrator, an\n"
       "account no domain controller answers for).");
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

// The run of a command line that did not parse, for a person or a script.
// `host` is the host as it is run again on the same machine.
int ParseFailure(const CLI::App &app, const CLI::ParseError &error, bool userMissing, bool json,
                 const std::vector<std::string> &beforeSeparator, const std::string &host) {
   Reporter reporter(json);
   if (app.get_subcommands().empty()) {
      const std::vector<std::string> remaining = app.remaining();
      if (!remaining.empty() && remaining.front() != Unmarked(remaining.front())) {
         return reporter.Finish(reporter.Fail(
             kUsageError, "the command goes before --, which ends the options, as in " + host +
                              " set --password-stdin -- -name"));
      }
      if (!remaining.empty()) {
         return reporter.Finish(reporter.Fail(
             kUsageError, "unknown command " + Unmarked(remaining.front()) + ". The commands are " +
                              CommandList() + "; run autologon-host --help for usage."));
      }
   } else {
      reporter.Begin(app.get_subcommands().front()->get_name());
   }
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
   return reporter.Finish(
       reporter.Fail(kUsageError, ParseErrorText(error.what(), beforeSeparator) + hint +
                                      ". Run autologon-host --help (or autologon-host "
                                      "COMMAND --help) for usage."));
}

// The message for arguments that no command takes.
std::string UnexpectedArguments(const std::vector<std::string> &extra) {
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
   return "unexpected arguments:" + shown + why +
          ". Run autologon-host --help (or autologon-host COMMAND --help) for usage.";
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
   app.footer(
       "The password of set never comes from the command line: it is read from standard input\n"
       "(--password-stdin, one line of UTF-8; a leading byte-order mark is dropped) or, when\n"
       "standard input is a terminal, with or without --password-stdin, typed twice without\n"
       "echo. An empty password is refused unless --allow-empty-password is given. A user name\n"
       "that begins with - goes after --, which ends the options of every command, as in\n"
       "set --password-stdin -- -name.\n\n"
#ifndef _WIN32
       "Commands on a state file hold a lock on it (NAME.lock beside it) from load to save;\n"
       "another run waits, and says so when the wait is longer than a moment.\n\n"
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
   const HostCommand *command = app.get_subcommands().empty()
                                    ? nullptr
                                    : FindCommand(app.get_subcommands().front()->get_name());
   if (command == nullptr) {
      return reporter.Finish(
          reporter.Fail(kUsageError, "no command given. Run autologon-host --help for usage."));
   }
   reporter.Begin(command->name);
#ifndef _WIN32
   if (const outcome::Result<void> fault = CheckTestFault(); !fault) {
      return reporter.Finish(reporter.Fail(fault.error().exitStatus, fault.error().message));
   }
#endif
   if (!command->answersExtraArguments && !options.extra.empty()) {
      return reporter.Finish(reporter.Fail(kUsageError, UnexpectedArguments(options.extra)));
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
