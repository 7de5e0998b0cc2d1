// The results of the commands that call the module (requirements, set,
// query, clear, call) and of capabilities, as text and as JSON.
#include "report/call_report.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "module/wire_format.h"
#include "wire/rpc_names.h"

namespace cli {
namespace {

using Json = Reporter::Json;

using wire::kCapabilitiesSignal;
using wire::kQueryCommand;
using wire::kRequirementsCommand;

// What a query or requirements reply decodes to, when the command is one.
struct DecodedReply {
   std::optional<QueryReply> query;
   std::optional<bool> requirements;
   bool decodable = false;  // the command's reply is a message to decode
};

DecodedReply Decode(const CommandReport &report) {
   DecodedReply decoded;
   decoded.decodable = report.rpc == kQueryCommand || report.rpc == kRequirementsCommand;
   if (report.outcome.result && report.rpc == kQueryCommand) {
      decoded.query = DecodeQueryReply(report.outcome.reply);
   }
   if (report.outcome.result && report.rpc == kRequirementsCommand) {
      decoded.requirements = DecodeRequirementsReply(report.outcome.reply);
   }
   return decoded;
}

void CommandFields(Json &fields, const CommandReport &report, const DecodedReply &decoded) {
   const CommandResult &outcome = report.outcome;
   fields["command"] = report.command;
   fields["rpc"] = report.rpc;
   fields["result"] = outcome.result;
   fields["reply_hex"] = ToHex(outcome.reply);
   if (!outcome.result) {
      fields["reply_text"] = std::string(outcome.reply.begin(), outcome.reply.end());
   }
   if (report.userName) {
      fields["user_name"] = *report.userName;
   }
   if (decoded.query) {
      fields["enabled"] = decoded.query->enabled;
      fields["user_name"] = decoded.query->userName;
   }
   if (decoded.requirements) {
      fields["requirement_flag"] = *decoded.requirements;
   }
   if (outcome.result && decoded.decodable && !decoded.query && !decoded.requirements) {
      fields["decode_error"] = "the reply is not a message of version 1 with a body";
   }
}

void CommandText(const CommandReport &report, const DecodedReply &decoded) {
   const CommandResult &outcome = report.outcome;
   std::string head = report.command;
   if (report.userName) {
      head += " " + *report.userName;
   }
   text_escape::PrintLine(std::cout, head + ": " + report.rpc + " returned " +
                                         (outcome.result ? "TRUE" : "FALSE") +
                                         (report.saved ? "" : ", but the change was not saved"));
   if (!outcome.result) {
      text_escape::PrintLine(
          std::cout, "  reply text: " + std::string(outcome.reply.begin(), outcome.reply.end()));
      return;
   }
   if (decoded.query) {
      std::cout << "  automatic logon: " << (decoded.query->enabled ? "on" : "off") << "\n";
      text_escape::PrintLine(
          std::cout,
          "  user name: " + (decoded.query->userName.empty() ? "(none)" : decoded.query->userName));
   } else if (decoded.requirements) {
      std::cout << "  requirement flag: " << (*decoded.requirements ? "TRUE" : "FALSE") << "\n";
   } else if (decoded.decodable) {
      std::cout << "  the reply is not a message of version 1 with a body\n";
   }
   if (outcome.reply.empty()) {
      std::cout << "  reply: empty\n";
   } else {
      std::cout << "  reply: " << outcome.reply.size() << " bytes, " << ToHexUnits(outcome.reply)
                << "\n";
   }
}

}  // namespace

void ReportCall(Reporter &reporter, const CommandReport &report) {
   const DecodedReply decoded = Decode(report);
   reporter.Result([&](Json &fields) { CommandFields(fields, report, decoded); },
                   [&] { CommandText(report, decoded); });
}

void ReportCapabilities(Reporter &reporter, std::int32_t flag,
                        const std::optional<std::vector<Capability>> &capabilities) {
   reporter.Result(
       [&](Json &fields) {
          fields["command"] = "capabilities";
          fields["signal"] = kCapabilitiesSignal;
          fields["flag"] = flag;
          fields["result"] = capabilities.has_value();
          Json list = Json::array();
          if (capabilities) {
             std::transform(
                 capabilities->begin(), capabilities->end(), std::back_inserter(list),
                 [](const Capability &capability) {
                    return Json{{"kind", capability.kind},
                                {"name", capability.name ? Json(*capability.name) : Json(nullptr)},
                                {"index", capability.index},
                                {"value", capability.value}};
                 });
          }
          fields["capabilities"] = list;
       },
       [&] {
          std::cout << "capabilities: " << kCapabilitiesSignal << " raised with flag " << flag
                    << "\n";
          if (!capabilities) {
             std::cout << "  the module returned no array\n";
          } else if (capabilities->empty()) {
             std::cout << "  no capabilities\n";
          } else {
             for (const Capability &capability : *capabilities) {
                std::cout << "  capability: kind " << capability.kind << ", name "
                          << (capability.name ? Quote(*capability.name) : "null") << ", index "
                          << capability.index << ", value " << capability.value << "\n";
             }
          }
       });
}

}  // namespace cli
