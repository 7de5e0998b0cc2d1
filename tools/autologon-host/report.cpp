// Formatting of the host's results, as text and as JSON.
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "text_convert.h"

namespace host {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kRequirements[] = "ghi.guest.autologon.requirements";
constexpr char kQuery[] = "ghi.guest.autologon.query";
// The values that the module writes or deletes, in the order show lists
// the missing ones.
const char *const kModuleValues[] = {"AutoAdminLogon", "DefaultDomainName", "DefaultUserName",
                                     "AutoLogonCount", "DefaultPassword"};

// Registry names compare without regard to case.
bool SameName(const std::string &a, const std::string &b) {
   return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
          });
}

std::string TypeName(std::uint32_t type) {
   static const char *const kNames[] = {"REG_NONE",
                                        "REG_SZ",
                                        "REG_EXPAND_SZ",
                                        "REG_BINARY",
                                        "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN",
                                        "REG_LINK",
                                        "REG_MULTI_SZ",
                                        "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR",
                                        "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
   if (type < sizeof kNames / sizeof kNames[0]) {
      return kNames[type];
   }
   return "type " + std::to_string(type);
}

bool IsStringType(std::uint32_t type) {
   return type == 1 || type == 2 || type == 6;  // REG_SZ, REG_EXPAND_SZ, REG_LINK
}

std::u16string Units(const ByteString &data) {
   std::u16string units;
   for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
   }
   return units;
}

// The text of a string value up to its first zero code unit.
std::string StringText(const ByteString &data) {
   std::u16string units = Units(data);
   const std::size_t end = units.find(u'\0');
   if (end != std::u16string::npos) {
      units.resize(end);
   }
   return Utf16ToUtf8(units.data(), units.size());
}

std::vector<std::string> MultiStrings(const ByteString &data) {
   std::vector<std::string> strings;
   const std::u16string units = Units(data);
   std::size_t start = 0;
   while (start < units.size()) {
      std::size_t end = units.find(u'\0', start);
      if (end == std::u16string::npos) {
         end = units.size();
      }
      if (end == start) {
         break;  // the empty string that ends the list
      }
      strings.push_back(Utf16ToUtf8(units.data() + start, end - start));
      start = end + 1;
   }
   return strings;
}

std::uint64_t LittleEndian(const ByteString &data) {
   std::uint64_t value = 0;
   for (std::size_t i = data.size(); i-- > 0;) {
      value = value << 8 | data[i];
   }
   return value;
}

std::string Quote(const std::string &text) {
   return Json(text).dump();
}

std::string ValueText(const RegistryValueView &value) {
   char number[64];
   if (IsStringType(value.type)) {
      return Quote(StringText(value.data));
   }
   if (value.type == 7) {
      std::string text;
      for (const std::string &item : MultiStrings(value.data)) {
         text += (text.empty() ? "" : ", ") + Quote(item);
      }
      return text.empty() ? "(empty list)" : text;
   }
   if (value.type == 4 && value.data.size() == 4) {
      const std::uint64_t dword = LittleEndian(value.data);
      std::snprintf(number, sizeof number, "0x%08" PRIx64 " (%" PRIu64 ")", dword, dword);
      return number;
   }
   if (value.type == 11 && value.data.size() == 8) {
      const std::uint64_t qword = LittleEndian(value.data);
      std::snprintf(number, sizeof number, "0x%016" PRIx64 " (%" PRIu64 ")", qword, qword);
      return number;
   }
   return value.data.empty() ? "(no data)" : "hex " + ToHexUnits(value.data);
}

Json ValueJson(const RegistryValueView &value) {
   Json json = {
       {"name", value.name}, {"type", TypeName(value.type)}, {"data_hex", ToHex(value.data)}};
   if (IsStringType(value.type)) {
      json["text"] = StringText(value.data);
   } else if (value.type == 7) {
      json["strings"] = MultiStrings(value.data);
   } else if ((value.type == 4 && value.data.size() == 4) ||
              (value.type == 11 && value.data.size() == 8)) {
      json["number"] = LittleEndian(value.data);
   }
   return json;
}

void PrintJson(const Json &json) {
   std::cout << json.dump() << std::endl;
}

}  // namespace

void Reporter::Command(const CommandReport &report) const {
   const CommandResult &outcome = report.outcome;
   const std::string replyText(outcome.reply.begin(), outcome.reply.end());
   std::optional<QueryReply> query;
   std::optional<bool> requirements;
   if (outcome.result && report.rpc == kQuery) {
      query = DecodeQueryReply(outcome.reply);
   }
   if (outcome.result && report.rpc == kRequirements) {
      requirements = DecodeRequirementsReply(outcome.reply);
   }
   const bool decodable = report.rpc == kQuery || report.rpc == kRequirements;

   if (json_) {
      Json json = {{"command", report.command},
                   {"rpc", report.rpc},
                   {"result", outcome.result},
                   {"reply_hex", ToHex(outcome.reply)}};
      if (!outcome.result) {
         json["reply_text"] = replyText;
      }
      if (report.userName) {
         json["user_name"] = *report.userName;
      }
      if (query) {
         json["enabled"] = query->enabled;
         json["user_name"] = query->userName;
      }
      if (requirements) {
         json["requirement_flag"] = *requirements;
      }
      if (outcome.result && decodable && !query && !requirements) {
         json["decode_error"] = "the reply is not a message of version 1 with a body";
      }
      PrintJson(json);
      return;
   }

   std::string head = report.command;
   if (report.userName) {
      head += " " + *report.userName;
   }
   std::cout << head << ": " << report.rpc << " returned " << (outcome.result ? "TRUE" : "FALSE")
             << "\n";
   if (!outcome.result) {
      std::cout << "  reply text: " << replyText << "\n";
      std::cout.flush();
      return;
   }
   if (query) {
      std::cout << "  automatic logon: " << (query->enabled ? "on" : "off") << "\n"
                << "  user name: " << (query->userName.empty() ? "(none)" : query->userName)
                << "\n";
   } else if (requirements) {
      std::cout << "  requirement flag: " << (*requirements ? "TRUE" : "FALSE") << "\n";
   } else if (decodable) {
      std::cout << "  the reply is not a message of version 1 with a body\n";
   }
   if (outcome.reply.empty()) {
      std::cout << "  reply: empty\n";
   } else {
      std::cout << "  reply: " << outcome.reply.size() << " bytes, " << ToHexUnits(outcome.reply)
                << "\n";
   }
   std::cout.flush();
}

void Reporter::Capabilities(std::int32_t flag,
                            const std::optional<std::vector<Capability>> &capabilities) const {
   if (json_) {
      Json json = {{"command", "capabilities"},
                   {"signal", "kvr_capabilities"},
                   {"flag", flag},
                   {"result", capabilities.has_value()}};
      Json list = Json::array();
      if (capabilities) {
         for (const Capability &capability : *capabilities) {
            list.push_back({{"kind", capability.kind},
                            {"name", capability.name ? Json(*capability.name) : Json(nullptr)},
                            {"index", capability.index},
                            {"value", capability.value}});
         }
      }
      json["capabilities"] = list;
      PrintJson(json);
      return;
   }
   std::cout << "capabilities: kvr_capabilities raised with flag " << flag << "\n";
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
   std::cout.flush();
}

void Reporter::Show(const Machine &machine, const WinlogonView &view) const {
   const SecretStatus &secret = view.defaultPassword;
   if (json_) {
      Json values = Json::array();
      for (const RegistryValueView &value : view.values) {
         values.push_back(ValueJson(value));
      }
      Json password = {{"name", "DefaultPassword"}};
      if (secret.state == SecretStatus::State::kUnknown) {
         password["stored"] = nullptr;
         password["error"] = secret.detail;
      } else {
         password["stored"] = secret.state == SecretStatus::State::kStored;
         if (secret.state == SecretStatus::State::kStored) {
            password["length"] = secret.length;
         }
      }
      Json json = {{"command", "show"},
                   {"machine", machine.Description()},
                   {"key", kWinlogonKeyPath},
                   {"key_exists", view.keyExists}};
      if (!view.keyError.empty()) {
         json["key_error"] = view.keyError;
      }
      json["values"] = values;
      json["lsa_private_data"] = password;
      PrintJson(json);
      return;
   }

   std::cout << "machine: " << machine.Description() << "\n" << kWinlogonKeyPath << "\n";
   if (!view.keyExists) {
      std::cout << "  the key does not exist\n";
   } else if (!view.keyError.empty()) {
      std::cout << "  cannot read the key: " << view.keyError << "\n";
   }
   std::size_t nameWidth = 0;
   std::size_t typeWidth = 0;
   for (const RegistryValueView &value : view.values) {
      nameWidth = std::max(nameWidth, value.name.empty() ? 9 : value.name.size());
      typeWidth = std::max(typeWidth, TypeName(value.type).size());
   }
   for (const RegistryValueView &value : view.values) {
      const std::string name = value.name.empty() ? "(default)" : value.name;
      const std::string type = TypeName(value.type);
      std::cout << "  " << name << std::string(nameWidth + 2 - name.size(), ' ') << type
                << std::string(typeWidth + 2 - type.size(), ' ') << ValueText(value) << "\n";
   }
   std::string missing;
   for (const char *name : kModuleValues) {
      bool present = false;
      for (const RegistryValueView &value : view.values) {
         present = present || SameName(value.name, name);
      }
      if (!present) {
         missing += (missing.empty() ? "" : ", ") + std::string(name);
      }
   }
   if (view.keyExists && !missing.empty()) {
      std::cout << "  not present: " << missing << "\n";
   }
   std::cout << "LSA private data \"DefaultPassword\": ";
   switch (secret.state) {
      case SecretStatus::State::kStored:
         std::cout << "stored, " << secret.length << " code units (" << machine.SecretNote()
                   << ")\n";
         break;
      case SecretStatus::State::kNotStored:
         std::cout << "not stored\n";
         break;
      case SecretStatus::State::kUnknown:
         std::cout << "unknown: " << secret.detail << "\n";
         break;
   }
   std::cout.flush();
}

std::string RegistryTypeName(std::uint32_t type) {
   return TypeName(type);
}

std::string RegistryValueText(const RegistryValueView &value) {
   return ValueText(value);
}

}  // namespace host
