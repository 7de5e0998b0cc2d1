// The results of the commands that call the module, and of the
// capabilities signal: the reply, decoded where it is a message, as text
// lines or as the JSON object's fields.
#ifndef AUTOLOGON_HOST_CALL_REPORT_H
#define AUTOLOGON_HOST_CALL_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/plugin_module.h"
#include "report/report.h"

namespace cli {

struct CommandReport {
   std::string command;  // as given on the command line: "set", "query", "call", ...
   std::string rpc;      // the RPC command's name
   std::optional<std::string> userName;  // of a set request
   CommandResult outcome;
   bool saved = true;  // false when what the command changed could not be kept
};

void ReportCall(Reporter &reporter, const CommandReport &report);
// `capabilities` is nullopt when the callback returned no array.
void ReportCapabilities(Reporter &reporter, std::int32_t flag,
                        const std::optional<std::vector<Capability>> &capabilities);

}  // namespace cli

#endif
