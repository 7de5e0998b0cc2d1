// Commands the host suggests, written for a POSIX shell so that each one,
// run as shown, acts on the machine the host was run on.
#ifndef AUTOLOGON_HOST_SHELL_COMMAND_H
#define AUTOLOGON_HOST_SHELL_COMMAND_H

#include <optional>
#include <string>

namespace cli {

// `text` as one word of a shell command line: as it is when it holds only
// characters that no shell treats specially, else in single quotes, each
// quote in it as '\''.
std::string ShellWord(const std::string &text);

// The host as it is run again on the same machine: "autologon-host", with
// "--state FILE" when the run named a state file.
std::string HostCommandFor(const std::optional<std::string> &stateFile);

}  // namespace cli

#endif
