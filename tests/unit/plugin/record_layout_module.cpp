// The registration records as the module declares them (src/plugin).
#include <cstddef>

#include "plugin/registration.h"
#include "record_layout.h"

std::vector<record_layout::Layout> record_layout::ModuleLayouts() {
   return {
       {"RpcCommandEntry",
        sizeof(RpcCommandEntry),
        {offsetof(RpcCommandEntry, name), offsetof(RpcCommandEntry, handler),
         offsetof(RpcCommandEntry, reserved)}},
       {"SignalEntry",
        sizeof(SignalEntry),
        {offsetof(SignalEntry, name), offsetof(SignalEntry, callback),
         offsetof(SignalEntry, clientData)}},
       {"RegistrationEntry",
        sizeof(RegistrationEntry),
        {offsetof(RegistrationEntry, kind), offsetof(RegistrationEntry, array)}},
       {"PluginRegistration",
        sizeof(PluginRegistration),
        {offsetof(PluginRegistration, name), offsetof(PluginRegistration, registrations),
         offsetof(PluginRegistration, reserved)}},
       {"CapabilityEntry",
        sizeof(CapabilityEntry),
        {offsetof(CapabilityEntry, kind), offsetof(CapabilityEntry, name),
         offsetof(CapabilityEntry, index), offsetof(CapabilityEntry, value)}},
   };
}
