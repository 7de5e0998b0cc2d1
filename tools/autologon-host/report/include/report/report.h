// What the host prints: a readable line or two per step, or with --json one
// JSON object on standard output for the whole run, which also says how the
// run ended ("exit_status", and "error" when it failed). Each command's own
// result is formatted beside it (call_report.h, show_report.h,
// left_report.h, doctor.cpp) and handed to the Reporter.
#ifndef AUTOLOGON_HOST_REPORT_H
#define AUTOLOGON_HOST_REPORT_H

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// The JSON type by name only: what writes a command's fields includes
// <nlohmann/json.hpp> itself, the rest of the host does not pay for it.
#include <nlohmann/json_fwd.hpp>

#include "support/result.h"
#include "text_escape.h"

namespace cli {

// The statuses the host exits with (result.h), as the host names them.
using outcome::ExitStatus;
using outcome::kDoctorCannotTell;
using outcome::kHandlerFalse;
using outcome::kHandlerTrue;
using outcome::kInternalError;
using outcome::kMachineError;
using outcome::kModuleError;
using outcome::kOutputError;
using outcome::kUsageError;

// Standard output was closed when the host started: what it writes goes to
// /dev/null, which holds the descriptor so that no file opened later takes
// it, and the run ends with kOutputError.
void StandardOutputWasClosed();

class Reporter {
 public:
   using Json = nlohmann::ordered_json;

   explicit Reporter(bool json);
   ~Reporter();
   Reporter(const Reporter &) = delete;
   Reporter &operator=(const Reporter &) = delete;

   bool json() const { return json_; }

   // The command the run is for, as given on the command line; the JSON
   // object names it also when the run fails before the command runs.
   void Begin(const std::string &command);

   // A command's result, the one way every command reports it: with --json
   // `fields` writes the command's fields into the object (a field set again
   // keeps its place), otherwise `text` prints its lines for a person, each
   // escaped (PrintLine).
   void Result(const std::function<void(Json &)> &fields, const std::function<void()> &text);

   // A remark after a command's result: an indented line of text, or "note".
   void Note(const std::string &note);
   // An indented "label: text" line of the text output, escaped, which the
   // JSON object has in a field of its own already.
   void TextLine(const std::string &label, const std::string &text) const;
   // The command changed the machine and the change was kept: a failure to
   // write the output then says so.
   void ChangeMade() { change_ = Change::kMade; }
   // Whether the command changed the machine could not be read: a failure
   // to write the output then says that too.
   void ChangeUnknown() { change_ = Change::kUnknown; }

   // Writes a JSON array's elements one by one, each one whole: whatever an
   // element needs that may fail to allocate is made before Next, and what
   // follows Next only writes.
   class ArrayWriter {
    public:
      // The stream for the next element, after the comma before it.
      std::ostream &Next();

    private:
      bool first_ = true;
   };
   // With --json, starts the object on standard output at once: the fields
   // given so far, then the array `name`, whose elements `elements` writes,
   // so that a list of any length is never held whole. Fields given later
   // follow the array. A failure that ends the run while the array or the
   // object is open still ends it as one object (Finish, or
   // CloseStreamedObject where nothing may be allocated). Without --json it
   // does nothing.
   void StreamArray(const std::string &name, const std::function<void(ArrayWriter &)> &elements);
   // A failure, said on standard error at once and kept for the JSON object's
   // "error" (the first one, when a second failure follows it). Returns
   // `status`, so that a caller can `return reporter.Fail(...)`.
   [[nodiscard]] int Fail(int status, const std::string &message);
   // The end of the run: with --json the one object, with "exit_status".
   // Returns `status`, or kOutputError when standard output could not be
   // written. Call it exactly once, on every path.
   int Finish(int status);

 private:
   int CheckOutput(int status) const;

   enum class Change { kNone, kMade, kUnknown };

   bool json_;
   Change change_ = Change::kNone;
   std::unique_ptr<Json> object_;  // never null
   std::optional<std::string> error_;
};

// Sets aside a little memory, which the first allocation that fails gives
// back before it is tried again: what unwinds and reports that failure
// (destroying a JSON document allocates, and an exception that leaves a
// destructor ends the process) then finds room. Call it once, first.
void KeepMemoryForFailures();

// Ends a JSON object that StreamArray began and that no Reporter finished,
// with `status`, allocating nothing: for a failure that left no other way.
// Returns whether there was such an object.
bool CloseStreamedObject(int status) noexcept;

// Text as a JSON string shows it, quotes and escapes included, and DEL, the
// C1 controls and the bidirectional controls escaped as well.
std::string Quote(const std::string &text);

}  // namespace cli

#endif
