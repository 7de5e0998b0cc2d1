// Formatting of the host's results, as text and as JSON.
#include "report.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "names/winlogon_names.h"
#include "rpc_names.h"
#include "text_convert.h"
#include "utf_codec.h"

namespace cli {
namespace {

using Json = Reporter::Json;

using wire::kCapabilitiesSignal;
using wire::kQueryCommand;
using wire::kRequirementsCommand;
// The values that the module writes or deletes, in the order show lists
// the missing ones.
const char *const kModuleValues[] = {AUTOLOGON_AUTO_ADMIN_LOGON, AUTOLOGON_DEFAULT_DOMAIN_NAME,
                                     AUTOLOGON_DEFAULT_USER_NAME, AUTOLOGON_AUTO_LOGON_COUNT,
                                     AUTOLOGON_DEFAULT_PASSWORD};

std::string TypeName(std::uint32_t type) {
   struct TypeEntry {
      DWORD type;
      const char *name;
   };
   static const TypeEntry kTypes[] = {
       {REG_NONE, "REG_NONE"},
       {REG_SZ, "REG_SZ"},
       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
       {REG_BINARY, "REG_BINARY"},
       {REG_DWORD, "REG_DWORD"},
       {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
       {REG_LINK, "REG_LINK"},
       {REG_MULTI_SZ, "REG_MULTI_SZ"},
       {REG_RESOURCE_LIST, "REG_RESOURCE_LIST"},
       {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR"},
       {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST"},
       {REG_QWORD, "REG_QWORD"},
   };
   const TypeEntry *const entry =
       std::find_if(std::begin(kTypes), std::end(kTypes),
                    [type](const TypeEntry &candidate) { return candidate.type == type; });
   if (entry != std::end(kTypes)) {
      return entry->name;
   }
   return "type " + std::to_string(type);
}

std::u16string Units(const ByteString &data) {
   std::u16string units;
   for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
   }
   return units;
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

// Text that is not UTF-8 (a user name or path given as raw bytes) shows
// each malformed byte as U+FFFD instead of failing the output.
std::string Dump(const Json &json) {
   return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Code points shown two columns wide: East Asian Wide and Fullwidth, which
// since Unicode 9 take in every emoji of default emoji presentation
// (U+2705 among them), after Unicode's EastAsianWidth.txt.
bool IsWide(char32_t c) {
   static const char32_t kRanges[][2] = {
       {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
       {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
       {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
       {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
       {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
       {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
       {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
       {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
       {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
       {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x303E},   {0x3041, 0x3096},
       {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},   {0x3190, 0x31E5},
       {0x31EF, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA48C},
       {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
       {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},
       {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1},
       {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFFE},
       {0x1B000, 0x1B122}, {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155},
       {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
       {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
       {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
       {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
       {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
       {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
       {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
       {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
       {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
       {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
       {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD},
       {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8},
       {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
   // The ranges are sorted and apart: a binary search finds the one that
   // may hold `c`.
   const auto *const after =
       std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                        [](char32_t code, const char32_t(&range)[2]) { return code < range[0]; });
   return after != std::begin(kRanges) && c <= (*(after - 1))[1];
}

// Code points that take no column of their own: controls, combining marks,
// zero-width spaces and joiners, variation selectors.
bool IsZeroWidth(char32_t c) {
   static const char32_t kRanges[][2] = {
       {0x0000, 0x001F}, {0x007F, 0x009F}, {0x0300, 0x036F}, {0x0483, 0x0489},
       {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1160, 0x11FF},
       {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
       {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF}};
   return std::any_of(std::begin(kRanges), std::end(kRanges),
                      [c](const char32_t(&range)[2]) { return c >= range[0] && c <= range[1]; });
}

// A value of this name holds a password in plain text (Winlogon reads it
// when no LSA private data is stored): it is shown as there, never its data.
bool IsPasswordValue(const RegistryValueView &value) {
   return SameName(value.name, AUTOLOGON_DEFAULT_PASSWORD);
}

// The characters of a string value up to its first zero code unit: a
// surrogate pair is one. Counted in place over the little-endian units, so
// that a password's text is never copied to count it.
std::size_t CharacterCount(const ByteString &data) {
   std::size_t count = 0;
   char16_t previous = 0;
   for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (unit == 0) {
         break;
      }
      const bool pairEnd =
          unit >= 0xDC00 && unit <= 0xDFFF && previous >= 0xD800 && previous <= 0xDBFF;
      count += pairEnd ? 0 : 1;
      previous = unit;
   }
   return count;
}

std::string HiddenPasswordText(const RegistryValueView &value) {
   if (IsStringType(value.type)) {
      const std::size_t characters = CharacterCount(value.data);
      return "(plain text password, " + std::to_string(characters) +
             (characters == 1 ? " character" : " characters") + ", not shown)";
   }
   return "(password, " + std::to_string(value.data.size()) +
          (value.data.size() == 1 ? " byte" : " bytes") + ", not shown)";
}

std::string ValueText(const RegistryValueView &value) {
   if (IsPasswordValue(value)) {
      return HiddenPasswordText(value);
   }
   char number[64];
   if (IsStringType(value.type)) {
      return Quote(StringText(value.data));
   }
   if (value.type == REG_MULTI_SZ) {
      std::string text;
      for (const std::string &item : MultiStrings(value.data)) {
         text += (text.empty() ? "" : ", ") + Quote(item);
      }
      return text.empty() ? "(empty list)" : text;
   }
   if (value.type == REG_DWORD && value.data.size() == 4) {
      const std::uint64_t dword = LittleEndian(value.data);
      (void)std::snprintf(number, sizeof number, "0x%08" PRIx64 " (%" PRIu64 ")", dword, dword);
      return number;
   }
   if (value.type == REG_QWORD && value.data.size() == 8) {
      const std::uint64_t qword = LittleEndian(value.data);
      (void)std::snprintf(number, sizeof number, "0x%016" PRIx64 " (%" PRIu64 ")", qword, qword);
      return number;
   }
   return value.data.empty() ? "(no data)" : "hex " + ToHexUnits(value.data);
}

Json ValueJson(const RegistryValueView &value) {
   if (IsPasswordValue(value)) {
      Json json = {{"name", value.name},
                   {"type", TypeName(value.type)},
                   {"hidden", true},
                   {"size", value.data.size()}};
      if (IsStringType(value.type)) {
         json["characters"] = CharacterCount(value.data);
      }
      return json;
   }
   Json json = {
       {"name", value.name}, {"type", TypeName(value.type)}, {"data_hex", ToHex(value.data)}};
   if (IsStringType(value.type)) {
      json["text"] = StringText(value.data);
   } else if (value.type == REG_MULTI_SZ) {
      json["strings"] = MultiStrings(value.data);
   } else if ((value.type == REG_DWORD && value.data.size() == 4) ||
              (value.type == REG_QWORD && value.data.size() == 8)) {
      json["number"] = LittleEndian(value.data);
   }
   return json;
}

// The LSA private data "DefaultPassword" as show and "left" list it.
Json SecretJson(const SecretStatus &secret) {
   Json password = {{"name", AUTOLOGON_LSA_DEFAULT_PASSWORD}};
   if (secret.state == SecretStatus::State::kUnknown) {
      password["stored"] = nullptr;
      password["error"] = secret.detail;
   } else {
      password["stored"] = secret.state == SecretStatus::State::kStored;
      if (secret.state == SecretStatus::State::kStored) {
         password["length"] = secret.length;
      }
   }
   return password;
}

bool g_outputClosed = false;

}  // namespace

void StandardOutputWasClosed() {
   g_outputClosed = true;
}

bool IsStringType(std::uint32_t type) {
   return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK;
}

std::string StringText(const ByteString &data) {
   std::u16string units = Units(data);
   const std::size_t end = units.find(u'\0');
   if (end != std::u16string::npos) {
      units.resize(end);
   }
   return Utf16ToUtf8(units.data(), units.size());
}

std::uint64_t LittleEndian(const ByteString &data) {
   std::uint64_t value = 0;
   for (std::size_t i = data.size(); i-- > 0;) {
      value = value << 8 | data[i];
   }
   return value;
}

std::string Quote(const std::string &text) {
   // The dump escapes the C0 controls; DEL and the C1 controls pass it.
   return EscapeControls(Dump(Json(text)));
}

std::string EscapeControls(const std::string &text) {
   static const char kDigits[] = "0123456789abcdef";
   std::string shown;
   shown.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i) {
      auto code = static_cast<unsigned char>(text[i]);
      const bool c1 = code == 0xC2 && i + 1 < text.size() &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (c1) {
         code = static_cast<unsigned char>(text[++i]);
      } else if (code >= 0x20 && code != 0x7F) {
         shown += text[i];
         continue;
      }
      switch (code) {
         case '\b':
            shown += "\\b";
            break;
         case '\t':
            shown += "\\t";
            break;
         case '\n':
            shown += "\\n";
            break;
         case '\f':
            shown += "\\f";
            break;
         case '\r':
            shown += "\\r";
            break;
         default:
            shown += "\\u00";
            shown += kDigits[code >> 4];
            shown += kDigits[code & 0x0F];
            break;
      }
   }
   return shown;
}

void PrintLine(std::ostream &stream, const std::string &line) {
   stream << EscapeControls(line) << "\n";
}

std::size_t DisplayWidth(const std::string &text) {
   const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
   const unsigned char *const end = p + text.size();
   std::size_t width = 0;
   while (p < end) {
      const char32_t c = utf::DecodeUtf8(p, end);
      if (c == utf::kInvalid) {
         ++width;  // a terminal shows a malformed byte as one replacement character
      } else if (!IsZeroWidth(c)) {
         width += IsWide(c) ? 2u : 1u;
      }
   }
   return width;
}

void Reporter::Begin(const std::string &command) {
   object_["command"] = command;
}

void Reporter::Note(const std::string &note) {
   if (json_) {
      object_["note"] = note;
      return;
   }
   PrintLine(std::cout, "  note: " + note);
   std::cout.flush();
}

int Reporter::Fail(int status, const std::string &message) {
   PrintLine(std::cerr, "autologon-host: " + message);
   std::cerr.flush();
   if (!error_) {
      error_ = message;
   }
   return status;
}

void Reporter::TextLine(const std::string &label, const std::string &text) const {
   if (!json_) {
      std::cout << "  " << label << ": " << text << "\n";
      std::cout.flush();
   }
}

int Reporter::CheckOutput(int status) const {
   std::cout.flush();
   errno = 0;
   const bool flushed = std::fflush(stdout) == 0;
   const int flushError = errno;
   if (!g_outputClosed && flushed && std::cout.good() && std::ferror(stdout) == 0) {
      return status;
   }
   const std::string reason = g_outputClosed ? " (it is closed)"
                              : flushError != 0
                                  ? std::string(" (") + std::strerror(flushError) + ")"
                                  : std::string();
   std::cerr << "autologon-host: standard output could not be written" << reason
             << ": what the command printed is lost, "
             << (changeMade_ ? "but the change it made to the machine was made and stays made."
                             : "and it changed nothing on the machine.")
             << std::endl;
   return kOutputError;
}

int Reporter::Finish(int status) {
   if (!json_) {
      return CheckOutput(status);
   }
   if (!object_.contains("command")) {
      object_["command"] = nullptr;
   }
   // A command whose changes could not be kept did not succeed, whatever
   // its handler returned.
   if (status == kMachineError && object_.contains("result")) {
      object_["result"] = false;
   }
   object_["exit_status"] = status;
   if (error_) {
      object_["error"] = *error_;
   }
   std::cout << Dump(object_) << std::endl;
   return CheckOutput(status);
}

namespace {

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
   PrintLine(std::cout, head + ": " + report.rpc + " returned " +
                            (outcome.result ? "TRUE" : "FALSE") +
                            (report.saved ? "" : ", but the change was not saved"));
   if (!outcome.result) {
      PrintLine(std::cout,
                "  reply text: " + std::string(outcome.reply.begin(), outcome.reply.end()));
      return;
   }
   if (decoded.query) {
      std::cout << "  automatic logon: " << (decoded.query->enabled ? "on" : "off") << "\n";
      PrintLine(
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

void Reporter::Result(const std::function<void(Json &)> &fields,
                      const std::function<void()> &text) {
   if (json_) {
      fields(object_);
      return;
   }
   text();
   std::cout.flush();
}

void Reporter::Command(const CommandReport &report) {
   const DecodedReply decoded = Decode(report);
   Result([&](Json &fields) { CommandFields(fields, report, decoded); },
          [&] { CommandText(report, decoded); });
}

void Reporter::Capabilities(std::int32_t flag,
                            const std::optional<std::vector<Capability>> &capabilities) {
   Result(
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

namespace {

void ShowFields(Json &fields, const Machine &machine, const WinlogonView &view) {
   const SecretStatus &secret = view.defaultPassword;
   Json values = Json::array();
   std::transform(view.values.begin(), view.values.end(), std::back_inserter(values), ValueJson);
   fields["command"] = "show";
   fields["machine"] = machine.Description();
   fields["key"] = kWinlogonKeyPath;
   fields["key_exists"] = view.keyExists;
   if (!view.keyError.empty()) {
      fields["key_error"] = view.keyError;
   }
   fields["values"] = values;
   fields["lsa_private_data"] = SecretJson(secret);
}

void ShowText(const Machine &machine, const WinlogonView &view) {
   const SecretStatus &secret = view.defaultPassword;
   PrintLine(std::cout, "machine: " + machine.Description());
   std::cout << kWinlogonKeyPath << "\n";
   if (!view.keyExists) {
      std::cout << "  the key does not exist\n";
   } else if (!view.keyError.empty()) {
      PrintLine(std::cout, "  cannot read the key: " + view.keyError);
   }
   // Names as they are shown, control characters escaped, so that the
   // columns are counted on what the terminal gets.
   std::vector<std::string> names;
   std::size_t nameWidth = 0;
   std::size_t typeWidth = 0;
   for (const RegistryValueView &value : view.values) {
      names.push_back(value.name.empty() ? "(default)" : EscapeControls(value.name));
      nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
      typeWidth = std::max(typeWidth, TypeName(value.type).size());
   }
   for (std::size_t i = 0; i < view.values.size(); ++i) {
      const RegistryValueView &value = view.values[i];
      const std::string type = TypeName(value.type);
      PrintLine(std::cout, "  " + names[i] +
                               std::string(nameWidth + 2 - DisplayWidth(names[i]), ' ') + type +
                               std::string(typeWidth + 2 - type.size(), ' ') + ValueText(value));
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
         PrintLine(std::cout, "stored, " + std::to_string(secret.length) + " code units (" +
                                  machine.SecretNote() + ")");
         break;
      case SecretStatus::State::kNotStored:
         std::cout << "not stored\n";
         break;
      case SecretStatus::State::kUnknown:
         PrintLine(std::cout, "unknown: " + secret.detail);
         break;
   }
}

}  // namespace

void Reporter::Show(const Machine &machine, const WinlogonView &view) {
   Result([&](Json &fields) { ShowFields(fields, machine, view); },
          [&] { ShowText(machine, view); });
}

namespace {

constexpr std::size_t kModuleValueCount = sizeof kModuleValues / sizeof kModuleValues[0];
// The module's values in a reading, in the order of kModuleValues; null for
// one that is absent.
using ModuleValues = std::array<const RegistryValueView *, kModuleValueCount>;

ModuleValues FindModuleValues(const WinlogonView &view) {
   ModuleValues found = {};
   for (std::size_t i = 0; i < kModuleValueCount; ++i) {
      const auto value = std::find_if(view.values.begin(), view.values.end(),
                                      [i](const RegistryValueView &candidate) {
                                         return SameName(candidate.name, kModuleValues[i]);
                                      });
      found[i] = value != view.values.end() ? &*value : nullptr;
   }
   return found;
}

// What a failed set or clear left, in words: whether automatic logon is on,
// what that means, and what to run next.
struct LeftWords {
   bool on = false;
   std::string summary;
   std::string next;
};

std::string OnState(bool plainText, const SecretStatus &secret, bool changed) {
   if (plainText) {
      return "on, with a password in plain text in the registry";
   }
   switch (secret.state) {
      case SecretStatus::State::kStored:
         return changed ? "on, with a password stored before this command"
                        : "on, with a password stored";
      case SecretStatus::State::kNotStored:
         return "on without a password, so Winlogon cannot sign anyone in";
      case SecretStatus::State::kUnknown:
         break;
   }
   return "on, and whether a password is stored cannot be read";
}

LeftWords DescribeLeft(bool afterSet, const ModuleValues &found, const SecretStatus &secret,
                       bool changed) {
   const RegistryValueView *autoAdminLogon = found[0];
   LeftWords words;
   words.on = autoAdminLogon != nullptr && IsStringType(autoAdminLogon->type) &&
              StringText(autoAdminLogon->data) == "1";
   const bool plainText = found[kModuleValueCount - 1] != nullptr;
   const bool stored = secret.state == SecretStatus::State::kStored;
   const bool noPassword =
       words.on && !plainText && secret.state == SecretStatus::State::kNotStored;
   const std::string offState = stored ? "off, with a password still stored" : "off";
   words.summary = (changed ? "The failure left automatic logon "
                            : "Nothing was changed: automatic logon is ") +
                   (words.on ? OnState(plainText, secret, changed) : offState) + ".";
   if (afterSet) {
      words.next =
          noPassword ? "Run autologon-host clear to turn it off, or set again as an administrator."
                     : "Run set again as an administrator.";
   } else {
      words.next =
          words.on || stored ? "Run clear again as an administrator." : "Nothing more is needed.";
   }
   return words;
}

// The "left" line of the text output: each module value, then the secret.
std::string LeftText(const ModuleValues &found, const SecretStatus &secret) {
   std::string text;
   for (std::size_t i = 0; i < kModuleValueCount; ++i) {
      text += (i == 0 ? "" : ", ") + std::string(kModuleValues[i]) + " " +
              (found[i] != nullptr ? ValueText(*found[i]) : "absent");
   }
   text += "; LSA private data \"DefaultPassword\" ";
   switch (secret.state) {
      case SecretStatus::State::kStored:
         return text + "stored, " + std::to_string(secret.length) + " code units";
      case SecretStatus::State::kNotStored:
         return text + "not stored";
      case SecretStatus::State::kUnknown:
         break;
   }
   return text + "unknown: " + secret.detail;
}

}  // namespace

std::string Reporter::Left(bool afterSet, const WinlogonView &view, bool changed) {
   const ModuleValues found = FindModuleValues(view);
   const LeftWords words = DescribeLeft(afterSet, found, view.defaultPassword, changed);
   if (!json_) {
      TextLine("left", LeftText(found, view.defaultPassword));
      return words.summary + " " + words.next;
   }
   Json values = Json::array();
   for (const RegistryValueView *value : found) {
      if (value != nullptr) {
         values.push_back(ValueJson(*value));
      }
   }
   object_["left"] = {
       {"changed", changed},       {"automatic_logon", words.on},
       {"values", values},         {"lsa_private_data", SecretJson(view.defaultPassword)},
       {"summary", words.summary}, {"next", words.next}};
   return words.summary + " " + words.next;
}

std::string RegistryTypeName(std::uint32_t type) {
   return TypeName(type);
}

std::string RegistryValueText(const RegistryValueView &value) {
   return ValueText(value);
}

}  // namespace cli
