// autologon-host show: the Winlogon values and whether the LSA private data
// is stored, read from the machine without changing it.
#include <string>

#include "commands/commands.h"
#include "report/report.h"
#include "report/show_report.h"

namespace cli {

int RunShow(Session &session, const HostCommand & /*command*/) {
   if (outcome::Result<void> opened = session.OpenMachine(Session::Access::kShow); !opened) {
      return session.Fail(opened.error());
   }
   const std::string keyError = ReportShow(session.reporter(), session.machine());
   // What could not be read is shown, but the run is no success.
   if (!keyError.empty()) {
      return session.Fail(kMachineError, "cannot read the Winlogon key: " + keyError);
   }
   return kHandlerTrue;
}

}  // namespace cli
