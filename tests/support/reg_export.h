// Regedit export files made in memory, as `reg export` writes them: UTF-16LE
// after a byte-order mark, CRLF lines. The one generator of the state files
// that the tests and the benchmarks feed the command-line host, so that both
// measure and hold the same shapes.
#ifndef AUTOLOGON_TESTS_REG_EXPORT_H
#define AUTOLOGON_TESTS_REG_EXPORT_H

#include <cstdio>
#include <string>

#include "names/winlogon_names.h"
#include "utf16le_bytes.h"

namespace reg_export {

// The first line of every export, and the blank line after it.
inline const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
// The Winlogon key's line, below HKEY_LOCAL_MACHINE.
inline const std::string kWinlogonKey = "[HKEY_LOCAL_MACHINE\\" AUTOLOGON_WINLOGON_KEY "]\r\n";
// The one value every Winlogon key of these files holds before any other.
inline const std::string kShell = "\"Shell\"=\"explorer.exe\"\r\n";

// UTF-8 text as reg export writes it: UTF-16LE after a byte-order mark.
inline std::string AsExport(const std::string &text) {
   return "\xFF\xFE" + utf16le::FromUtf8<std::string>(text);
}

// A value line of a name made of `i`: "NAME"=`data`.
inline std::string NumberedValue(unsigned i, const std::string &data) {
   return "\"" + std::to_string(i) + "\"=" + data + "\r\n";
}

// The Winlogon key, and the key HKEY_LOCAL_MACHINE\`key` holding `count`
// values of the form `value` makes of their number: a file mostly of one
// key's values.
template <typename Value>
std::string OneKeyFile(const std::string &key, unsigned count, Value value) {
   std::string text = kHeader + kWinlogonKey + kShell + "\r\n[HKEY_LOCAL_MACHINE\\" + key + "]\r\n";
   for (unsigned i = 0; i < count; ++i) {
      text += value(i);
   }
   return AsExport(text);
}

// The Winlogon key itself holding `count` values of the form `value` makes
// of their number, beside "Shell": what every command reads, show lists and
// a set compares before and after.
template <typename Value>
std::string WinlogonFile(unsigned count, Value value) {
   std::string text = kHeader + kWinlogonKey + kShell;
   for (unsigned i = 0; i < count; ++i) {
      text += value(i);
   }
   return AsExport(text);
}

// `keys` keys of three values each (a path, a number, a wrapped binary),
// three levels deep below HKEY_LOCAL_MACHINE\SOFTWARE\Bench, beside the
// Winlogon key that set changes, holding "Shell" and the lines `winlogon`;
// first `emptyKeys` keys with nothing in them.
inline std::string KeysFile(unsigned keys, const std::string &winlogon = "",
                            unsigned emptyKeys = 0) {
   std::string text = kHeader + kWinlogonKey + kShell + winlogon + "\r\n";
   char line[160];
   for (unsigned i = 0; i < emptyKeys; ++i) {
      std::snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty\\%06u]\r\n", i);
      text += line;
   }
   for (unsigned i = 0; i < keys; ++i) {
      std::snprintf(
          line, sizeof line,
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Vendor %03u\\Product %04u\\Key %06u]\r\n",
          i / 1000, i / 100 % 10, i);
      text += line;
      std::snprintf(line, sizeof line, "\"Path\"=\"C:\\\\Program Files\\\\Vendor\\\\%06u\"\r\n", i);
      text += line;
      std::snprintf(line, sizeof line, "\"Version\"=dword:%08x\r\n", i);
      text += line;
      text +=
          "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\r\n"
          "  15,16,17,18,19,1a,1b,1c,1d,1e,1f\r\n\r\n";
   }
   return AsExport(text);
}

}  // namespace reg_export

#endif
