// The UTF-16 code unit is wchar_t on Windows and char16_t elsewhere (the
// Win32 stand-in's WCHAR). This is the one place the module tells them apart.
#ifndef AUTOLOGON_WINSTORE_WIDE_CHAR_H
#define AUTOLOGON_WINSTORE_WIDE_CHAR_H

#include <windows.h>

#ifdef _WIN32
#define AUTOLOGON_WIDE(text) L##text
#else
#define AUTOLOGON_WIDE(text) u##text
#endif

static_assert(sizeof(WCHAR) == 2, "WCHAR must be a UTF-16 code unit");

#endif
