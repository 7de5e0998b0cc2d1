// What the host prints: a readable line or two per step, or with --json one
// JSON object per command on standard output.
#ifndef AUTOLOGON_HOST_REPORT_H
#define AUTOLOGON_HOST_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "plugin_module.h"

namespace host {

struct CommandReport {
   std::string command;  // as given on the command line: "set", "query", "call", ...
   std::string rpc;      // the RPC command's name
   std::optional<std::string> userName;  // of a set request
   CommandResult outcome;
};

class Reporter {
 public:
   explicit Reporter(bool json) : json_(json) {}

   void Command(const CommandReport &report) const;
   // `capabilities` is nullopt when the callback returned no array.
   void Capabilities(std::int32_t flag,
                     const std::optional<std::vector<Capability>> &capabilities) const;
   void Show(const Machine &machine, const WinlogonView &view) const;

 private:
   bool json_;
};

// A registry type's name ("REG_SZ"), and a value's data as show prints it
// (never used for a password).
std::string RegistryTypeName(std::uint32_t type);
std::string RegistryValueText(const RegistryValueView &value);

}  // namespace host

#endif
