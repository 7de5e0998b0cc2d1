// Wide string literals for test code that builds both against the Linux
// stand-in, where WCHAR is char16_t, and against Windows, where it is wchar_t.
#ifndef AUTOLOGON_TESTS_WIDE_LITERAL_H
#define AUTOLOGON_TESTS_WIDE_LITERAL_H

#ifdef _WIN32
#define WL(s) L##s
#else
#define WL(s) u##s
#endif

#endif
