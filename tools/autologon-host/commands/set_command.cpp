// autologon-host set: checks the user name, reads the password (typed
// twice at a terminal, or one line from standard input), and calls the
// module's set command with both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "machine/lsa_policy.h"
#include "module/wire_format.h"
#include "report/report.h"
#include "secret_input/password_input.h"
#include "secret_input/password_text.h"
#include "support/user_name.h"
#include "text_escape.h"
#include "utf_codec.h"

namespace cli {
namespace {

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

}  // namespace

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

}  // namespace cli
