// The registration records as the service declares them (host_registration.h).
#include <cstddef>

#include "host_registration.h"
#include "record_layout.h"

std::vector<record_layout::Layout> record_layout::ServiceLayouts() {
   using namespace host_registration;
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
