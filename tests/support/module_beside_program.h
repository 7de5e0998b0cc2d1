// Where a Windows test or timing program finds autoLogon.dll: in its own
// folder, where every Windows build puts its programs and DLLs; and the cast
// that makes what it looks up there callable.
#ifndef AUTOLOGON_TESTS_MODULE_BESIDE_PROGRAM_H
#define AUTOLOGON_TESTS_MODULE_BESIDE_PROGRAM_H

#include <windows.h>

#include <string>
#include <vector>

inline std::wstring ModuleBesideProgram() {
   std::vector<wchar_t> path(MAX_PATH);
   for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length < path.size()) {
         std::wstring exe(path.data(), length);
         return exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"autoLogon.dll";
      }
      path.resize(path.size() * 2);
   }
}

// A function pointer from GetProcAddress, or a generic one from a table, as
// the type it really has.
template <typename Function, typename Generic>
Function As(Generic generic) {
   return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(generic));
}

#endif
