// The steps the host's commands share, and the commands that call the
// module's command of their name without an argument: requirements, which
// needs no machine, and query and clear, which open it first.
#include "commands/command_support.h"

#include "commands/commands.h"
#include "report/report.h"

namespace cli {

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

}  // namespace cli
