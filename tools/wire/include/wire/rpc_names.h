// The names the module registers its commands and its signal under, as the
// service calls them, typed for whatever calls them from outside the module
// (the command-line host); their text is held once in names/rpc_names.h,
// which the module's registration table takes too.
#ifndef AUTOLOGON_WIRE_RPC_NAMES_H
#define AUTOLOGON_WIRE_RPC_NAMES_H

#include "names/rpc_names.h"

namespace wire {

inline constexpr char kRequirementsCommand[] = AUTOLOGON_RPC_REQUIREMENTS;
inline constexpr char kSetCommand[] = AUTOLOGON_RPC_SET;
inline constexpr char kQueryCommand[] = AUTOLOGON_RPC_QUERY;
inline constexpr char kClearCommand[] = AUTOLOGON_RPC_CLEAR;
inline constexpr char kCapabilitiesSignal[] = AUTOLOGON_SIGNAL_CAPABILITIES;

}  // namespace wire

#endif
