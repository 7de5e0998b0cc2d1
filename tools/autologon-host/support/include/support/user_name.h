// The rule for a user name that automatic logon can sign in: the one that
// set applies to the name it is given and doctor to the "DefaultUserName"
// it reads, so that set never writes a name doctor would find wanting.
#ifndef AUTOLOGON_HOST_USER_NAME_H
#define AUTOLOGON_HOST_USER_NAME_H

#include <string>

namespace cli {

// The user part of a name as the module splits it (names/account_name.h).
std::string UserPart(const std::string &name);

// What makes a name (UTF-8) sign in nobody, in the order it is checked.
enum class UserNameFault {
   kNone,
   kEmpty,
   kControlCharacter,  // U+0000 to U+001F, U+007F to U+009F
   kOnlySpaces,        // or invisible characters: U+00A0, U+200B, U+3000, U+FEFF, ...
   kEmptyUserPart,
   kUserPartOnlySpaces,
};

UserNameFault FindUserNameFault(const std::string &name);

// Why set refuses `name`, or empty when it takes it. The message shows the
// name as given; whoever prints it escapes its control characters.
std::string SetRefusal(const std::string &name);

}  // namespace cli

#endif
