// The host's commands, each a function of the session and of its row of the
// command table (command_line.cpp) that returns the exit status; doctor's
// is in doctor.h.
#ifndef AUTOLOGON_HOST_COMMANDS_H
#define AUTOLOGON_HOST_COMMANDS_H

#include "commands/command_support.h"
#include "commands/session.h"

namespace cli {

// requirements: a command whose reply does not depend on the machine: no
// machine is opened.
int RunCallAlone(Session &session, const HostCommand &command);
// query and clear: a command that reads or changes the machine, which it
// opens first.
int RunCallOnMachine(Session &session, const HostCommand &command);
int RunSet(Session &session, const HostCommand &command);
int RunCall(Session &session, const HostCommand &command);
int RunCapabilities(Session &session, const HostCommand &command);
int RunShow(Session &session, const HostCommand &command);

}  // namespace cli

#endif
