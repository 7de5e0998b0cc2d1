// A plug-in module's registration records as the host service declares them,
// and the walk the service makes over them: the arrays of one kind, a
// command or a signal found by name, and the arrays freed once the service is
// done with them. Whatever loads the built module the way the service does
// (the command-line host, the tests, the Wine timing program) takes the
// records from here, not from the module's own headers, so that the two stay
// separate declarations that a test holds equal. Plain C layouts in the
// module's field order; every function pointer has the C default calling
// convention of the module's entry points, also on x86 Windows, where the
// Win32 API is __stdcall.
#ifndef OSTREL_HOST_REGISTRATION_H
#define OSTREL_HOST_REGISTRATION_H

#include <glib.h>

#include <cstdint>
#include <cstring>

#include "ostrel.h"

#ifdef _WIN32
#define HOST_REGISTRATION_CDECL __cdecl
#else
#define HOST_REGISTRATION_CDECL
#endif

namespace host_registration {

// What the array of a registration entry holds.
constexpr uint32_t kRpcKind = 1;     // RpcCommandEntry elements
constexpr uint32_t kSignalKind = 2;  // SignalEntry elements

using CommandHandler = Bool(HOST_REGISTRATION_CDECL *)(RpcCommandData *data);
// Each signal has a callback type of its own; the table keeps a generic one,
// cast to the signal's type before the call.
using SignalCallback = void(HOST_REGISTRATION_CDECL *)(void);
using CapabilitiesCallback = GArray *(HOST_REGISTRATION_CDECL *)(void *source, void *context,
                                                                 Bool flag, void *clientData);

struct RpcCommandEntry {
   const char *name;
   CommandHandler handler;
   void *reserved[4];
};

struct SignalEntry {
   const char *name;
   SignalCallback callback;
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

template <typename Element>
const Element &At(GArray *array, guint index) {
   return reinterpret_cast<const Element *>(array->data)[index];
}

// Calls visit(array) for each array registered as `kind`, in the order of
// the registration; the walk stops at the first visit that returns true.
template <typename Visit>
void ForEachArrayOfKind(const PluginRegistration *registration, uint32_t kind, Visit visit) {
   GArray *entries = registration->registrations;
   for (guint i = 0; entries != nullptr && i < entries->len; ++i) {
      const RegistrationEntry &entry = At<RegistrationEntry>(entries, i);
      if (entry.kind == kind && entry.array != nullptr && visit(entry.array)) {
         return;
      }
   }
}

// The first array registered as `kind`; null when there is none.
inline GArray *ArrayOfKind(const PluginRegistration *registration, uint32_t kind) {
   GArray *found = nullptr;
   ForEachArrayOfKind(registration, kind, [&](GArray *array) {
      found = array;
      return true;
   });
   return found;
}

// The entry named `name` in the arrays of `kind` (a command or a signal),
// as the service routes a command or raises a signal; null when none has
// that name.
template <typename Element>
const Element *FindNamed(const PluginRegistration *registration, uint32_t kind, const char *name) {
   const Element *found = nullptr;
   ForEachArrayOfKind(registration, kind, [&](GArray *array) {
      for (guint i = 0; found == nullptr && i < array->len; ++i) {
         if (std::strcmp(At<Element>(array, i).name, name) == 0) {
            found = &At<Element>(array, i);
         }
      }
      return found != nullptr;
   });
   return found;
}

inline const RpcCommandEntry *FindCommand(const PluginRegistration *registration,
                                          const char *name) {
   return FindNamed<RpcCommandEntry>(registration, kRpcKind, name);
}

inline const SignalEntry *FindSignal(const PluginRegistration *registration, const char *name) {
   return FindNamed<SignalEntry>(registration, kSignalKind, name);
}

// The handler bound to a command name; null when no command has that name.
inline CommandHandler FindHandler(const PluginRegistration *registration, const char *command) {
   const RpcCommandEntry *entry = FindCommand(registration, command);
   return entry != nullptr ? entry->handler : nullptr;
}

// The registration arrays belong to the service once TalvoOnLoad returns:
// they go back to GLib, the arrays of the entries first.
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

}  // namespace host_registration

#endif
