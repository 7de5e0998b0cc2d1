// The entry point the host calls once at load, and the capabilities
// callback. Arrays are copied by the host library; once TalvoOnLoad has
// returned, the host owns them.
#include "plugin/registration.h"

#include "commands/commands.h"
#include "names/rpc_names.h"
#include "scope_exit/scope_exit.h"

namespace {

// Builds two arrays at load, the RPC commands with their handlers and the signal callbacks, then a
// third that points to both, and hands that one out through this static record. A step that fails
// frees what was wrapped before it and returns null, so the record is filled in only once all
// three arrays exist. The capabilities callback registered here answers its signal with a
// one-element array.
PluginRegistration gRegistration = {"autoLogon", nullptr, {nullptr, nullptr}};

constexpr RegistrationEntry kRegistrationTemplate[] = {
    {REGISTRATION_RPC, nullptr},
    {REGISTRATION_SIGNALS, nullptr},
};

// Taking the array by reference lets N be deduced, so a plain pointer does not compile instead of
// giving a wrong count; the four commands give 4.
template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) noexcept {
   return N;
}

}  // namespace

extern "C" PluginRegistration *TalvoOnLoad(void * /* context: never read */) {
   static const char kFunction[] = "TalvoOnLoad";

   const RpcCommandEntry commands[] = {
       {AUTOLOGON_RPC_REQUIREMENTS, AutologonGetRequirements, {}},
       {AUTOLOGON_RPC_SET, AutologonSet, {}},
       {AUTOLOGON_RPC_QUERY, AutologonQuery, {}},
       {AUTOLOGON_RPC_CLEAR, AutologonClear, {}},
   };
   GArray *commandArray = Ostrel_WrapArray(commands, sizeof commands[0], CountOf(commands));
   if (commandArray == nullptr) {
      Debug("%s: Failed to wrap RPC callback array.\n", kFunction);
      return nullptr;
   }
   // Each array goes back on a failure below, the later one first; once the
   // registration holds both, they are the host's.
   ScopeExit freeCommandArray([commandArray] { g_array_free(commandArray, TRUE); });

   const SignalEntry signals[] = {
       {AUTOLOGON_SIGNAL_CAPABILITIES, reinterpret_cast<SignalCallback>(AutologonCapabilities),
        nullptr},
   };
   GArray *signalArray = Ostrel_WrapArray(signals, sizeof signals[0], CountOf(signals));
   if (signalArray == nullptr) {
      Debug("%s: Failed to wrap signals array.\n", kFunction);
      return nullptr;
   }
   ScopeExit freeSignalArray([signalArray] { g_array_free(signalArray, TRUE); });

   RegistrationEntry registrations[CountOf(kRegistrationTemplate)] = {kRegistrationTemplate[0],
                                                                      kRegistrationTemplate[1]};
   registrations[0].array = commandArray;
   registrations[1].array = signalArray;
   GArray *registrationArray =
       Ostrel_WrapArray(registrations, sizeof registrations[0], CountOf(registrations));
   if (registrationArray == nullptr) {
      Debug("%s: Failed to wrap registration array.\n", kFunction);
      return nullptr;
   }

   freeSignalArray.Dismiss();
   freeCommandArray.Dismiss();
   gRegistration.registrations = registrationArray;
   return &gRegistration;
}

extern "C" GArray *AutologonCapabilities(void * /* source */, void * /* context */, Bool flag,
                                         void * /* clientData */) {
   const CapabilityEntry capability = {
       AUTOLOGON_CAPABILITY_KIND,
       nullptr,
       AUTOLOGON_CAPABILITY_INDEX,
       flag != 0 ? 1u : 0u,
   };
   return Ostrel_WrapArray(&capability, sizeof capability, 1);
}
