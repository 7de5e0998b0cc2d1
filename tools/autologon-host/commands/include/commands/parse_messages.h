// The host's own words for a command line that CLI11 could not parse: the
// option or operand concerned, what it takes and what to give instead, as
// the host says the rest of its messages, in place of CLI11's texts.
#ifndef AUTOLOGON_HOST_PARSE_MESSAGES_H
#define AUTOLOGON_HOST_PARSE_MESSAGES_H

#include <string>

#include <CLI/CLI.hpp>

namespace cli {

// The message for `error`, which the parse of `program` failed with;
// `command` is the command the line named, null for none. It never shows a
// value given to a flag, and shows the value of an option that takes one
// only where that value was refused. A command line without a command is
// the caller's to say (it knows the commands); so is a password option's
// value, which no message may repeat.
std::string ParseMessage(const CLI::ParseError &error, const CLI::App &program,
                         const CLI::App *command);

}  // namespace cli

#endif
