// The whole command line of autologon-host, as a library function: the
// program's main hands it the arguments (as UTF-8) and returns what it
// returns.
#ifndef AUTOLOGON_HOST_COMMAND_LINE_H
#define AUTOLOGON_HOST_COMMAND_LINE_H

namespace cli {

// Parses the arguments, runs the one command they name and returns the
// program's exit status. No exception leaves it: a failure of the host itself
// is still a message and, with --json, the one object.
int RunCommandLine(int argc, char **argv) noexcept;

}  // namespace cli

#endif
