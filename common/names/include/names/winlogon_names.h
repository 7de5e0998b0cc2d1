// The Winlogon key, the values automatic logon reads there, the LSA private
// data that holds its password, and the bound on the messages' strings, held
// once as narrow literals. Whoever needs a UTF-16 form prefixes an empty
// literal: u"" AUTOLOGON_WINLOGON_KEY is the key as char16_t, L"" ... as
// wchar_t, since adjacent literals take the one prefix among them.
#ifndef AUTOLOGON_NAMES_WINLOGON_NAMES_H
#define AUTOLOGON_NAMES_WINLOGON_NAMES_H

// The key under HKEY_LOCAL_MACHINE\SOFTWARE, as the 64-bit view and the
// 32-bit view (WOW6432Node) both name it below their SOFTWARE.
#define AUTOLOGON_WINLOGON_BELOW_SOFTWARE "Microsoft\\Windows NT\\CurrentVersion\\Winlogon"
// The key under HKEY_LOCAL_MACHINE.
#define AUTOLOGON_WINLOGON_KEY "SOFTWARE\\" AUTOLOGON_WINLOGON_BELOW_SOFTWARE

#define AUTOLOGON_AUTO_ADMIN_LOGON "AutoAdminLogon"
#define AUTOLOGON_AUTO_LOGON_COUNT "AutoLogonCount"
#define AUTOLOGON_DEFAULT_USER_NAME "DefaultUserName"
#define AUTOLOGON_DEFAULT_DOMAIN_NAME "DefaultDomainName"
// The registry value that holds a password in plain text. Set and clear
// delete it.
#define AUTOLOGON_DEFAULT_PASSWORD "DefaultPassword"
// The LSA private data that holds the password. Same text as the registry
// value above, but a name in another store: kept apart on purpose.
#define AUTOLOGON_LSA_DEFAULT_PASSWORD "DefaultPassword"

// Every string of the messages holds at most this many UTF-8 bytes, the
// terminator not counted.
#define AUTOLOGON_MAX_STRING_BYTES 256

#endif
