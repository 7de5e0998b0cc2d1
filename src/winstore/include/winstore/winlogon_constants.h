// The Winlogon key, its value names and the LSA key name, held once for
// every command, and the access masks the commands open the key with.
#ifndef AUTOLOGON_WINSTORE_WINLOGON_CONSTANTS_H
#define AUTOLOGON_WINSTORE_WINLOGON_CONSTANTS_H

#include <windows.h>

#include "names/winlogon_names.h"
#include "winstore/wide_char.h"

namespace winlogon {

inline constexpr WCHAR kKeyPath[] = AUTOLOGON_WIDE("") AUTOLOGON_WINLOGON_KEY;

inline constexpr WCHAR kAutoAdminLogon[] = AUTOLOGON_WIDE("") AUTOLOGON_AUTO_ADMIN_LOGON;
inline constexpr WCHAR kAutoLogonCount[] = AUTOLOGON_WIDE("") AUTOLOGON_AUTO_LOGON_COUNT;
inline constexpr WCHAR kDefaultUserName[] = AUTOLOGON_WIDE("") AUTOLOGON_DEFAULT_USER_NAME;
inline constexpr WCHAR kDefaultDomainName[] = AUTOLOGON_WIDE("") AUTOLOGON_DEFAULT_DOMAIN_NAME;
inline constexpr WCHAR kDefaultPassword[] = AUTOLOGON_WIDE("") AUTOLOGON_DEFAULT_PASSWORD;

// The LSA private data holding the password (a name in another store).
inline constexpr WCHAR kLsaDefaultPasswordKey[] = AUTOLOGON_WIDE("") AUTOLOGON_LSA_DEFAULT_PASSWORD;

// Winlogon is a 64-bit component: the key is opened in the 64-bit registry
// view, so that a 32-bit build of the module under WOW64 is not redirected to
// the 32-bit copy of the key, which Winlogon never reads. The flag means
// nothing to 32-bit Windows and changes nothing for a 64-bit process.
inline constexpr REGSAM kReadWriteAccess = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;
inline constexpr REGSAM kQueryAccess = KEY_QUERY_VALUE | KEY_WOW64_64KEY;

static_assert(kReadWriteAccess == 0x0002011F, "set and clear open the key with 0x0002011F");
static_assert(kQueryAccess == 0x00000101, "query opens the key with 0x00000101");

}  // namespace winlogon

#endif
