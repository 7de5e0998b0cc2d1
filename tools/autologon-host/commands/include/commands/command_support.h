// What the host's commands share: the row of the command table each runs
// from, and the steps of calling the module's command of that row.
#ifndef AUTOLOGON_HOST_COMMAND_SUPPORT_H
#define AUTOLOGON_HOST_COMMAND_SUPPORT_H

#include <string>

#include "commands/session.h"
#include "support/result.h"

namespace CLI {
class App;
}

namespace cli {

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
outcome::Result<void> FindInModule(Session &session, const std::string &rpc);

// The module with the command `rpc`, and the machine opened as `rpc` needs.
outcome::Result<void> FindInModuleAndOpenMachine(Session &session, const std::string &rpc);

int CallWithoutArgument(Session &session, const HostCommand &command);

// A command that never opens the machine refuses --create rather than
// ignore it: the file it asks for would not be made, and the next command
// that needs it would find none.
int RefuseCreate(Session &session, const HostCommand &command);

}  // namespace cli

#endif
