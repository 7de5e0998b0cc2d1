// Commands the host suggests (see shell_command.h).
#include "support/shell_command.h"

namespace cli {
namespace {

bool IsPlainWordCharacter(char c) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string("_-./+,:@%=").find(c) != std::string::npos;
}

}  // namespace

std::string ShellWord(const std::string &text) {
   // Empty text is not plain: left unquoted it would vanish from the command line, so it comes out
   // as ''.
   bool plain = !text.empty();
   for (const char c : text) {
      plain = plain && IsPlainWordCharacter(c);
   }
   if (plain) {
      return text;
   }
   std::string word = "'";
   for (const char c : text) {
      // Nothing can be escaped inside single quotes, so each quote closes the word, adds an
      // escaped quote and opens it again: it's becomes 'it'\''s'.
      word += c == '\'' ? std::string("'\\''") : std::string(1, c);
   }
   return word + "'";
}

std::string HostCommandFor(const std::optional<std::string> &stateFile) {
   return stateFile ? "autologon-host --state " + ShellWord(*stateFile) : "autologon-host";
}

}  // namespace cli
