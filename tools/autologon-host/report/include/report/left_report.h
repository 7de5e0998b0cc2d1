// What a set or clear whose handler returned FALSE left on the machine: the
// module's values as they now stand, whether automatic logon is on, and what
// to run next.
#ifndef AUTOLOGON_HOST_LEFT_REPORT_H
#define AUTOLOGON_HOST_LEFT_REPORT_H

#include <optional>
#include <string>

#include "machine/machine.h"
#include "report/report.h"

namespace cli {

// A "left" line of the text output, or the JSON object's "left", for a set
// (`afterSet`) or a clear; `changed` says whether the command changed the
// machine, nullopt when its readings cannot tell (the words then speak as of
// a change). `hostCommand` starts every command suggested: the host as it is
// run on this machine ("autologon-host --state 'mine.reg'"). Returns the
// sentences that say what was left and what to run next, for the error
// message.
std::string ReportLeft(Reporter &reporter, bool afterSet, const WinlogonView &view,
                       std::optional<bool> changed, const std::string &hostCommand);

}  // namespace cli

#endif
