// autologon-host capabilities: raises the module's capabilities signal and
// shows what the module reports; no machine is opened.
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "module/plugin_module.h"
#include "report/call_report.h"
#include "report/report.h"
#include "wire/rpc_names.h"

namespace cli {

int RunCapabilities(Session &session, const HostCommand &command) {
   if (session.options().create) {
      return RefuseCreate(session, command);
   }
   if (outcome::Result<void> loaded = session.LoadModule(); !loaded) {
      return session.Fail(loaded.error());
   }
   if (!session.module().HasSignal(wire::kCapabilitiesSignal)) {
      return session.Fail(kModuleError, "the module \"" + session.module().Name() +
                                            "\" registers no signal " + wire::kCapabilitiesSignal);
   }
   const std::optional<std::vector<Capability>> capabilities =
       session.module().RaiseCapabilities(session.options().flag);
   ReportCapabilities(session.reporter(), session.options().flag, capabilities);
   if (!capabilities) {
      return session.Fail(
          kHandlerFalse, std::string(wire::kCapabilitiesSignal) + ": the module returned no array");
   }
   return kHandlerTrue;
}

}  // namespace cli
