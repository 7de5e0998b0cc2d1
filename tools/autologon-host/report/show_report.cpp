// The result of show: the Winlogon values, in columns as a terminal shows
// them, and whether the LSA private data "DefaultPassword" is stored. Each
// value is written as it is read and then dropped.
#include "report/show_report.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>

#include <nlohmann/json.hpp>

#include "machine/winlogon_values.h"
#include "report/display_width.h"
#include "report/registry_value_text.h"
#include "utf_codec.h"

namespace cli {
namespace {

using Json = Reporter::Json;

std::string Dump(const Json &json) {
   return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What goes to a stream in pieces of a fixed buffer, which never allocates.
class PieceWriter {
 public:
   explicit PieceWriter(std::ostream &out) : out_(out) {}
   ~PieceWriter() { Flush(); }
   PieceWriter(const PieceWriter &) = delete;
   PieceWriter &operator=(const PieceWriter &) = delete;

   void Put(char c) {
      if (used_ == buffer_.size()) {
         Flush();
      }
      buffer_[used_++] = c;
   }
   void Put(const char *text) {
      for (; *text != 0; ++text) {
         Put(*text);
      }
   }
   void Flush() {
      out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
      used_ = 0;
   }

 private:
   std::ostream &out_;
   std::array<char, 4096> buffer_;
   std::size_t used_ = 0;
};

// The data's hex, as ToHex writes it.
void PutHex(PieceWriter &out, const ByteString &data) {
   static const char kDigits[] = "0123456789abcdef";
   for (const std::uint8_t byte : data) {
      out.Put(kDigits[byte >> 4]);
      out.Put(kDigits[byte & 0x0F]);
   }
}

// The little-endian UTF-16 units of `data`; an odd last byte is no unit.
class Units {
 public:
   explicit Units(const ByteString &data) : data_(data) {}
   std::size_t size() const { return data_.size() / 2; }
   char16_t operator[](std::size_t i) const {
      return static_cast<char16_t>(data_[2 * i] | (data_[2 * i + 1] << 8));
   }

 private:
   const ByteString &data_;
};

// The units [begin, end) as the content of a JSON string, as the dump of
// their UTF-8 form (unpaired surrogates U+FFFD, as StringText makes them)
// writes it.
void PutJsonText(PieceWriter &out, const Units &units, std::size_t begin, std::size_t end) {
   for (std::size_t i = begin; i < end;) {
      char16_t pair[2] = {units[i], 0};
      const bool twoUnits = i + 1 < end;
      if (twoUnits) {
         pair[1] = units[i + 1];
      }
      const char16_t *p = pair;
      char32_t code = utf::DecodeUtf16(p, pair + (twoUnits ? 2 : 1));
      i += static_cast<std::size_t>(p - pair);
      if (code == utf::kInvalid) {
         code = utf::kReplacement;
      }
      switch (code) {
         case '"':
            out.Put("\\\"");
            continue;
         case '\\':
            out.Put("\\\\");
            continue;
         case '\b':
            out.Put("\\b");
            continue;
         case '\f':
            out.Put("\\f");
            continue;
         case '\n':
            out.Put("\\n");
            continue;
         case '\r':
            out.Put("\\r");
            continue;
         case '\t':
            out.Put("\\t");
            continue;
         default:
            break;
      }
      if (code < 0x20) {
         static const char kDigits[] = "0123456789abcdef";
         out.Put("\\u00");
         out.Put(kDigits[code >> 4]);
         out.Put(kDigits[code & 0x0F]);
         continue;
      }
      char bytes[4];
      const char *const last = utf::EncodeUtf8(code, bytes);
      for (const char *byte = bytes; byte != last; ++byte) {
         out.Put(*byte);
      }
   }
}

// Where the units' first zero is, or their end.
std::size_t ZeroFrom(const Units &units, std::size_t start) {
   std::size_t i = start;
   while (i < units.size() && units[i] != 0) {
      ++i;
   }
   return i;
}

bool IsPasswordName(const std::string &name) {
   return SameName(name, AUTOLOGON_DEFAULT_PASSWORD);
}

}  // namespace

PreparedValueJson::PreparedValueJson(const RegistryValueView &value)
    : value_(value), kind_(Kind::kBytes) {
   if (IsPasswordName(value.name)) {
      kind_ = Kind::kWhole;
      head_ = Dump(RegistryValueJson(value));
      return;
   }
   head_ = "{\"name\":" + Dump(Json(value.name)) +
           ",\"type\":" + Dump(Json(RegistryTypeName(value.type))) + ",\"data_hex\":\"";
   if (IsStringType(value.type)) {
      kind_ = Kind::kText;
   } else if (value.type == REG_MULTI_SZ) {
      kind_ = Kind::kStrings;
   } else if ((value.type == REG_DWORD && value.data.size() == 4) ||
              (value.type == REG_QWORD && value.data.size() == 8)) {
      tail_ = "\",\"number\":" + std::to_string(LittleEndian(value.data)) + "}";
   } else {
      tail_ = "\"}";
   }
}

void PreparedValueJson::WriteTo(std::ostream &out) const {
   PieceWriter piece(out);
   piece.Put(head_.c_str());
   if (kind_ == Kind::kWhole) {
      return;
   }
   PutHex(piece, value_.data);
   const Units units(value_.data);
   switch (kind_) {
      case Kind::kText:
         piece.Put("\",\"text\":\"");
         PutJsonText(piece, units, 0, ZeroFrom(units, 0));
         piece.Put("\"}");
         return;
      case Kind::kStrings: {
         // The strings up to the empty one that ends the list, the last
         // one also without its zero.
         piece.Put("\",\"strings\":[");
         bool first = true;
         for (std::size_t start = 0; start < units.size();) {
            const std::size_t end = ZeroFrom(units, start);
            if (end == start) {
               break;
            }
            piece.Put(first ? "\"" : ",\"");
            PutJsonText(piece, units, start, end);
            piece.Put('"');
            first = false;
            start = end + 1;
         }
         piece.Put("]}");
         return;
      }
      case Kind::kBytes:
      case Kind::kWhole:
         break;
   }
   piece.Put(tail_.c_str());
}

namespace {

// The module's values the reading kept are wiped when it goes.
struct ShownReading {
   WinlogonView view;
   ShownReading() = default;
   ShownReading(const ShownReading &) = delete;
   ShownReading &operator=(const ShownReading &) = delete;
   ~ShownReading() { WipePasswordValues(view.values); }
};

std::string ShowJson(Reporter &reporter, const Machine &machine) {
   reporter.Result(
       [&](Json &fields) {
          fields["command"] = "show";
          fields["machine"] = machine.Description();
          fields["key"] = kWinlogonKeyPath;
       },
       [] {});
   ShownReading reading;
   reporter.StreamArray("values", [&](Reporter::ArrayWriter &writer) {
      reading.view = machine.VisitWinlogon([&writer](const RegistryValueView &value) {
         const PreparedValueJson prepared(value);
         prepared.WriteTo(writer.Next());
         return false;
      });
   });
   const WinlogonView &view = reading.view;
   reporter.Result(
       [&](Json &fields) {
          fields["key_exists"] = view.keyExists;
          if (!view.keyError.empty()) {
             fields["key_error"] = view.keyError;
          }
          fields["lsa_private_data"] = LsaPrivateDataJson(view.defaultPassword);
       },
       [] {});
   return view.keyError;
}

// A value's name as the text output shows it: control and bidirectional
// characters escaped, so that the columns are counted on what the terminal
// gets.
std::string ShownName(const RegistryValueView &value) {
   return value.name.empty() ? "(default)" : text_escape::EscapeControls(value.name);
}

// Spaces that take a column of `width` to `columnWidth` and two more.
std::string Padding(std::size_t columnWidth, std::size_t width) {
   return std::string(std::max(columnWidth, width) - width + 2, ' ');
}

// Two passes over the key: the columns' widths, then the lines. The values
// of a key changed between them (on Windows) still show, less well aligned.
std::string ShowText(const Machine &machine) {
   std::size_t nameWidth = 0;
   std::size_t typeWidth = 0;
   ShownReading first;
   first.view = machine.VisitWinlogon([&](const RegistryValueView &value) {
      nameWidth = std::max(nameWidth, DisplayWidth(ShownName(value)));
      typeWidth = std::max(typeWidth, RegistryTypeName(value.type).size());
      return false;
   });
   text_escape::PrintLine(std::cout, "machine: " + machine.Description());
   std::cout << kWinlogonKeyPath << "\n";
   ShownReading reading;
   reading.view = machine.VisitWinlogon([&](const RegistryValueView &value) {
      const std::string name = ShownName(value);
      const std::string type = RegistryTypeName(value.type);
      text_escape::PrintLine(std::cout, "  " + name + Padding(nameWidth, DisplayWidth(name)) +
                                            type + Padding(typeWidth, type.size()) +
                                            RegistryValueText(value));
      return false;
   });
   WinlogonView &view = reading.view;
   // Either reading that failed makes the run no success.
   if (view.keyError.empty() && !first.view.keyError.empty()) {
      view.keyError = first.view.keyError;
   }
   if (!view.keyExists) {
      std::cout << "  the key does not exist\n";
   } else if (!view.keyError.empty()) {
      text_escape::PrintLine(std::cout, "  cannot read the key: " + view.keyError);
   }
   // Only a key read whole tells what it does not hold.
   std::string missing;
   for (const char *name : kModuleValues) {
      if (FindValue(view.values, name) == nullptr) {
         missing += (missing.empty() ? "" : ", ") + std::string(name);
      }
   }
   if (view.keyExists && view.keyError.empty() && !missing.empty()) {
      std::cout << "  not present: " << missing << "\n";
   }
   const SecretStatus &secret = view.defaultPassword;
   std::cout << "LSA private data \"DefaultPassword\": ";
   switch (secret.state) {
      case SecretStatus::State::kStored:
         text_escape::PrintLine(std::cout, "stored, " + std::to_string(secret.length) +
                                               " code units (" + machine.SecretNote() + ")");
         break;
      case SecretStatus::State::kNotStored:
         std::cout << "not stored\n";
         break;
      case SecretStatus::State::kUnknown:
         text_escape::PrintLine(std::cout, "unknown: " + secret.detail);
         break;
   }
   std::cout.flush();
   return view.keyError;
}

}  // namespace

std::string ReportShow(Reporter &reporter, const Machine &machine) {
   return reporter.json() ? ShowJson(reporter, machine) : ShowText(machine);
}

}  // namespace cli
