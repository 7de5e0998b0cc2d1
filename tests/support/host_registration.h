// The module's registration records as the host service declares them, and
// the walk the service makes over them: a command's handler found by name,
// the arrays freed once the host is done. Declared here, not taken from the
// module's headers, so that whatever loads the built module checks that the
// two agree. Plain C layouts in the module's field order; every function
// pointer has the C default calling convention of the module's entry points,
// also on x86 Windows, where the Win32 API is __stdcall.
#ifndef AUTOLOGON_TESTS_HOST_REGISTRATION_H
#define AUTOLOGON_TESTS_HOST_REGISTRATION_H

#include <glib.h>

#include <cstdint>
#include <cstring>

#include "ostrel.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>
#define HOST_REGISTRATION_CDECL __cdecl
#else
#define HOST_REGISTRATION_CDECL
#endif

namespace host_registration {

constexpr uint32_t kRpcKind = 1;
constexpr uint32_t kSignalKind = 2;

struct RpcEntry {
   const char *name;
   Bool(HOST_REGISTRATION_CDECL *handler)(RpcCommandData *data);
   void *reserved[4];
};

struct SignalEntry {
   const char *name;
   void(HOST_REGISTRATION_CDECL *callback)(void);  // cast to the signal's own type before the call
   void *clientData;
};

struct RegistrationEntry {
   uint32_t kind;
   GArray *array;
};

struct PluginRegistration {
   const char *name;
   GArray *registrations;
   void *reserved[2];
};

struct CapabilityEntry {
   uint32_t kind;
   const char *name;
   uint32_t index;
   uint32_t value;
};

using OnLoadFunction = PluginRegistration *(HOST_REGISTRATION_CDECL *)(void *context);
using CapabilitiesFunction = GArray *(HOST_REGISTRATION_CDECL *)(void *source, void *context,
                                                                 Bool flag, void *clientData);
using Handler = decltype(RpcEntry::handler);

template <typename Element>
const Element &At(GArray *array, guint index) {
   return reinterpret_cast<const Element *>(array->data)[index];
}

// The first array registered as `kind`; null when there is none.
inline GArray *ArrayOfKind(const PluginRegistration *registration, uint32_t kind) {
   GArray *entries = registration->registrations;
   for (guint i = 0; entries != nullptr && i < entries->len; ++i) {
      if (At<RegistrationEntry>(entries, i).kind == kind) {
         return At<RegistrationEntry>(entries, i).array;
      }
   }
   return nullptr;
}

// The handler bound to a command name, as the service routes a command; null
// when no command has that name.
inline Handler FindHandler(const PluginRegistration *registration, const char *command) {
   GArray *commands = ArrayOfKind(registration, kRpcKind);
   for (guint i = 0; commands != nullptr && i < commands->len; ++i) {
      if (std::strcmp(At<RpcEntry>(commands, i).name, command) == 0) {
         return At<RpcEntry>(commands, i).handler;
      }
   }
   return nullptr;
}

// The registration arrays belong to the host once TalvoOnLoad returns: they
// go back to GLib, the module's entries first.
inline void FreeArrays(const PluginRegistration *registration) {
   GArray *entries = registration->registrations;
   if (entries == nullptr) {
      return;
   }
   for (guint i = 0; i < entries->len; ++i) {
      GArray *array = At<RegistrationEntry>(entries, i).array;
      if (array != nullptr) {
         g_array_free(array, TRUE);
      }
   }
   g_array_free(entries, TRUE);
}

#ifdef _WIN32
// autoLogon.dll in this program's own folder, where every Windows build puts
// its programs and DLLs.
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
#endif

}  // namespace host_registration

#endif
