// Registry values as the host shows them: type names, the text of each
// type's data, their JSON, and the LSA private data's state. A value named
// "DefaultPassword" shows that it is there and its size, never its data.
#include "report/registry_value_text.h"

#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include <nlohmann/json.hpp>

#include "module/wire_format.h"
#include "names/winlogon_names.h"
#include "report/report.h"
#include "support/text_convert.h"
#include "utf_codec.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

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

}  // namespace

std::string RegistryValueText(const RegistryValueView &value) {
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

Json RegistryValueJson(const RegistryValueView &value) {
   if (IsPasswordValue(value)) {
      Json json = {{"name", value.name},
                   {"type", RegistryTypeName(value.type)},
                   {"hidden", true},
                   {"size", value.data.size()}};
      if (IsStringType(value.type)) {
         json["characters"] = CharacterCount(value.data);
      }
      return json;
   }
   Json json = {{"name", value.name},
                {"type", RegistryTypeName(value.type)},
                {"data_hex", ToHex(value.data)}};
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

Json LsaPrivateDataJson(const SecretStatus &secret) {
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

std::string RegistryTypeName(std::uint32_t type) {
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

}  // namespace cli
