// Where the password of a set request comes from: never the command line
// (a process list would show it), but standard input: one line read from a
// pipe, or typed at a prompt without echo when standard input is a terminal.
#ifndef AUTOLOGON_HOST_PASSWORD_INPUT_H
#define AUTOLOGON_HOST_PASSWORD_INPUT_H

#include <cstddef>
#include <memory>
#include <string>

#include "secret_input/password_text.h"
#include "secret_input/secret_buffer.h"

namespace cli {

bool StandardInputIsTerminal();

// From here until the process ends, no core file or crash dump is written of
// it: it is about to hold a password. On Linux the process is no longer
// dumpable (which also keeps a core_pattern pipe from getting a core) and its
// core size limit is 0; on Windows the fault dialog is off and an error
// report collects no heap, where the password is, and the host itself never
// writes a dump.
void KeepOutOfDumps();

// Prompts on the terminal without echo, with `text` on standard error, its
// control characters escaped (text_escape.h). On failure a usage error
// that says what to do.
[[nodiscard]] PasswordResult PromptForPassword(const std::string &text, std::size_t maxBytes);

// One line of standard input without its line end (LF or CRLF) and without
// a leading UTF-8 byte-order mark; the end of input also ends a line that is
// not empty. A usage error on failure; the example command of the message
// names `host`, the host as it is run again on the same machine.
[[nodiscard]] PasswordResult ReadPasswordLine(std::size_t maxBytes, const std::string &host);

}  // namespace cli

#endif
