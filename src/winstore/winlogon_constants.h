// The Winlogon key, its value names and the LSA key name, held once for
// every command, and the access masks the commands open the key with.
#ifndef AUTOLOGON_WINSTORE_WINLOGON_CONSTANTS_H
#define AUTOLOGON_WINSTORE_WINLOGON_CONSTANTS_H

#include <windows.h>

#include "winstore/wide_char.h"

namespace winlogon {

inline constexpr WCHAR kKeyPath[] =
    AUTOLOGON_WIDE("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");

inline constexpr WCHAR kAutoAdminLogon[] = AUTOLOGON_WIDE("AutoAdminLogon");
inline constexpr WCHAR kAutoLogonCount[] = AUTOLOGON_WIDE("AutoLogonCount");
inline constexpr WCHAR kDefaultUserName[] = AUTOLOGON_WIDE("DefaultUserName");
inline constexpr WCHAR kDefaultDomainName[] = AUTOLOGON_WIDE("DefaultDomainName");
inline constexpr WCHAR kDefaultPassword[] = AUTOLOGON_WIDE("DefaultPassword");

// The LSA private data holding the password. Same text as the registry value
// above, but a name in another store: kept apart on purpose.
inline constexpr WCHAR kLsaDefaultPasswordKey[] = AUTOLOGON_WIDE("DefaultPassword");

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
