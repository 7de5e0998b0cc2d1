// The records the module hands to the host at load and at the capabilities
// signal, the entry point, and the capabilities callback. The records are
// plain C layouts shared with the host: fields in this order, nothing else.
#ifndef AUTOLOGON_PLUGIN_REGISTRATION_H
#define AUTOLOGON_PLUGIN_REGISTRATION_H

#include <stdint.h>

#include "host/host.h"
#include "plugin/plugin_export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
   REGISTRATION_RPC = 1,     /* the array holds RpcCommandEntry elements */
   REGISTRATION_SIGNALS = 2, /* the array holds SignalEntry elements */
};

enum {
   AUTOLOGON_CAPABILITY_KIND = 2,
   AUTOLOGON_CAPABILITY_INDEX = 25,
};

typedef struct RpcCommandEntry {
   const char *name;
   RpcCommandHandler handler;
   void *reserved[4];
} RpcCommandEntry;

/* Signal callbacks differ per signal; the host calls each with its own
 * arguments, so the table stores a generic function pointer. */
typedef void (*SignalCallback)(void);

typedef struct SignalEntry {
   const char *name;
   SignalCallback callback;
   void *clientData;
} SignalEntry;

typedef struct RegistrationEntry {
   uint32_t kind;
   GArray *array;
} RegistrationEntry;

typedef struct CapabilityEntry {
   uint32_t kind;
   const char *name;
   uint32_t index;
   uint32_t value;
} CapabilityEntry;

typedef struct PluginRegistration {
   const char *name;
   GArray *registrations;
   void *reserved[2];
} PluginRegistration;

/* The host's view of every record is its 32-bit layout: check it there. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(RpcCommandEntry) == 24, "RpcCommandEntry is 24 bytes on 32-bit");
static_assert(sizeof(SignalEntry) == 12, "SignalEntry is 12 bytes on 32-bit");
static_assert(sizeof(RegistrationEntry) == 8, "RegistrationEntry is 8 bytes on 32-bit");
static_assert(sizeof(CapabilityEntry) == 16, "CapabilityEntry is 16 bytes on 32-bit");
#endif
#endif

/* The one export: the registration record, or null when it could not be made.
 * The context is the host's and is never read. */
AUTOLOGON_EXPORT PluginRegistration *TalvoOnLoad(void *context);

/* "kvr_capabilities": one capability entry, value 1 when `flag` is nonzero. */
GArray *AutologonCapabilities(void *source, void *context, Bool flag, void *clientData);

typedef GArray *(*CapabilitiesCallback)(void *source, void *context, Bool flag, void *clientData);

#ifdef __cplusplus
}
#endif

#endif
