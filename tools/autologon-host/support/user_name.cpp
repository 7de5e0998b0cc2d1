// The user-name rule shared by set and doctor (see user_name.h).
#include "support/user_name.h"

#include "names/account_name.h"
#include "support/unicode_tables.h"
#include "utf_codec.h"

namespace cli {
namespace {

// Characters that show as blank or not at all, as the Unicode character
// properties say (unicode_tables.h names the rule and the version): the
// spaces, the zero-width and other format characters, the bidirectional
// controls, the variation selectors, tag characters, the Hangul fillers,
// U+2800 BRAILLE PATTERN BLANK. A name of these alone looks like no name at all.
bool IsBlank(char32_t c) {
   return unicode_tables::InRanges(unicode_tables::kInvisible, c);
}

// Whether `text` is only spaces or invisible characters (the empty text
// too); a malformed byte is something to see.
bool OnlySpaces(const std::string &text) {
   const auto *p = reinterpret_cast<const unsigned char *>(text.data());
   const auto *const end = p + text.size();
   while (p < end) {
      if (!IsBlank(utf::DecodeUtf8(p, end))) {
         return false;
      }
   }
   return true;
}

// C0 controls and DEL are single bytes; the C1 controls U+0080 to U+009F
// are C2 80 to C2 9F in UTF-8. Malformed bytes are no control characters:
// the module refuses a name that does not convert.
bool HoldsControlCharacter(const std::string &text) {
   for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 || byte == 0x7F) {
         return true;
      }
      if (byte == 0xC2 && i + 1 < text.size()) {
         const auto next = static_cast<unsigned char>(text[i + 1]);
         if (next >= 0x80 && next <= 0x9F) {
            return true;
         }
      }
   }
   return false;
}

}  // namespace

std::string UserPart(const std::string &name) {
   const account_name::Split split = account_name::SplitAt(name.data(), name.size());
   return name.substr(split.userStart, split.userLength);
}

UserNameFault FindUserNameFault(const std::string &name) {
   if (name.empty()) {
      return UserNameFault::kEmpty;
   }
   if (HoldsControlCharacter(name)) {
      return UserNameFault::kControlCharacter;
   }
   if (OnlySpaces(name)) {
      return UserNameFault::kOnlySpaces;
   }
   const std::string user = UserPart(name);
   if (user.empty()) {
      return UserNameFault::kEmptyUserPart;
   }
   if (OnlySpaces(user)) {
      return UserNameFault::kUserPartOnlySpaces;
   }
   return UserNameFault::kNone;
}

std::string SetRefusal(const std::string &name) {
   // The module would turn automatic logon on for nobody; in a script this
   // is most often a variable that was never set, or set to blanks.
   const std::string forms = ": give DOMAIN\\user, user@domain or user";
   const std::string quoted = "the user name \"" + name + "\"";
   switch (FindUserNameFault(name)) {
      case UserNameFault::kNone:
         break;
      case UserNameFault::kEmpty:
         return "the user name is empty" + forms;
      case UserNameFault::kControlCharacter:
         return quoted + " holds a control character" + forms;
      case UserNameFault::kOnlySpaces:
         return quoted + " is only spaces or invisible characters" + forms;
      case UserNameFault::kEmptyUserPart:
         return quoted + " has an empty user part" + forms;
      case UserNameFault::kUserPartOnlySpaces:
         return quoted + " has a user part of only spaces or invisible characters" + forms;
   }
   return "";
}

}  // namespace cli
