// What the host prints: a readable line or two per step, or with --json one
// JSON object on standard output for the whole run, which also says how the
// run ended ("exit_status", and "error" when it failed).
#ifndef AUTOLOGON_HOST_REPORT_H
#define AUTOLOGON_HOST_REPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine.h"
#include "plugin_module.h"

namespace cli {

// The statuses the host exits with.
enum ExitStatus {
   kHandlerTrue = 0,
   kHandlerFalse = 1,
   kUsageError = 2,
   kModuleError = 3,
   kMachineError = 4,
   kOutputError = 5,    // standard output could not be written
   kInternalError = 6,  // the host itself failed, out of memory for one
};

struct CommandReport {
   std::string command;  // as given on the command line: "set", "query", "call", ...
   std::string rpc;      // the RPC command's name
   std::optional<std::string> userName;  // of a set request
   CommandResult outcome;
   bool saved = true;  // false when what the command changed could not be kept
};

// Standard output was closed when the host started: what it writes goes to
// /dev/null, which holds the descriptor so that no file opened later takes
// it, and the run ends with kOutputError.
void StandardOutputWasClosed();

class Reporter {
 public:
   using Json = nlohmann::ordered_json;

   explicit Reporter(bool json) : json_(json) {}

   bool json() const { return json_; }

   // The command the run is for, as given on the command line; the JSON
   // object names it also when the run fails before the command runs.
   void Begin(const std::string &command);

   // A command's result, the one way every command reports it: with --json
   // `fields` writes the command's fields into the object (a field set again
   // keeps its place), otherwise `text` prints its lines for a person.
   void Result(const std::function<void(Json &)> &fields, const std::function<void()> &text);

   // The results of the commands that call the module, and of show.
   void Command(const CommandReport &report);
   // `capabilities` is nullopt when the callback returned no array.
   void Capabilities(std::int32_t flag, const std::optional<std::vector<Capability>> &capabilities);
   void Show(const Machine &machine, const WinlogonView &view);
   // A remark after a command's result: an indented line of text, or "note".
   void Note(const std::string &note);
   // An indented "label: text" line of the text output, which the JSON
   // object has in a field of its own already.
   void TextLine(const std::string &label, const std::string &text) const;
   // The command changed the machine and the change was kept: a failure to
   // write the output then says so.
   void ChangeMade() { changeMade_ = true; }
   // What a set (`afterSet`) or clear that returned FALSE left on the machine:
   // a "left" line, or the JSON object's "left". Returns the sentences that
   // say it, and what to run next, for the error message.
   std::string Left(bool afterSet, const WinlogonView &view, bool changed);
   // A failure, said on standard error at once and kept for the JSON object's
   // "error" (the first one, when a second failure follows it). Returns
   // `status`, so that a caller can `return reporter.Fail(...)`.
   int Fail(int status, const std::string &message);
   // The end of the run: with --json the one object, with "exit_status".
   // Returns `status`, or kOutputError when standard output could not be
   // written. Call it exactly once, on every path.
   int Finish(int status);

 private:
   int CheckOutput(int status) const;

   bool json_;
   bool changeMade_ = false;
   Json object_ = Json::object();
   std::optional<std::string> error_;
};

// REG_SZ, REG_EXPAND_SZ and REG_LINK: one string each.
bool IsStringType(std::uint32_t type);
// The text of a string value up to its first zero code unit, whole code
// units only; unpaired surrogates show as U+FFFD.
std::string StringText(const ByteString &data);
// The number a REG_DWORD or REG_QWORD value's bytes hold, least
// significant byte first.
std::uint64_t LittleEndian(const ByteString &data);
// Text as a JSON string shows it, quotes and escapes included, and DEL and
// the C1 controls escaped as well.
std::string Quote(const std::string &text);
// Text for a terminal: each control character (U+0000 to U+001F, U+007F to
// U+009F) as a JSON string escapes it ("\n", "\u001b"), so that text from
// the machine or the command line cannot move the cursor, clear the screen
// or set the window title. Everything else, malformed bytes too, stays.
std::string EscapeControls(const std::string &text);
// A line of text output: `line`, escaped, and a line end.
void PrintLine(std::ostream &stream, const std::string &line);

// A registry type's name ("REG_SZ"), and a value's data as show prints it:
// a "DefaultPassword" value shows as there, with its length, never its data.
std::string RegistryTypeName(std::uint32_t type);
std::string RegistryValueText(const RegistryValueView &value);

// Columns a terminal gives UTF-8 text: two for wide East Asian characters
// and emoji, none for combining marks and controls, one for the rest.
std::size_t DisplayWidth(const std::string &text);

}  // namespace cli

#endif
