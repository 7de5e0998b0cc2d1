// autologon-host call: any registered command of the module, with the
// argument bytes given in hex.
#include <cstdint>
#include <optional>

#include "commands/commands.h"
#include "module/wire_format.h"
#include "report/report.h"

namespace cli {

int RunCall(Session &session, const HostCommand &command) {
   const Options &options = session.options();
   std::optional<ByteString> bytes = ParseHex(options.argHex);
   if (!bytes) {
      return session.Fail(kUsageError,
                          "--arg-hex takes pairs of hex digits, for example --arg-hex "
                          "'20 00000001 00000000'");
   }
   if (outcome::Result<void> ready = FindInModuleAndOpenMachine(session, options.callName);
       !ready) {
      return session.Fail(ready.error());
   }
   // Not wiped: the same bytes stood in the process list from the start, so
   // a password never comes this way (set reads it from standard input).
   // An empty argument still points at a byte, as a handler may expect.
   const char *argument = bytes->empty() ? "" : reinterpret_cast<const char *>(bytes->data());
   return session.Run(command.name, options.callName, argument,
                      static_cast<std::uint32_t>(bytes->size()));
}

}  // namespace cli
