// The names the module registers its commands and its signal under, as the
// service calls them, for whatever calls them from outside the module (the
// command-line host). The module names them in its own registration table,
// which no header exposes, and this library is written from the wire format
// rather than from the module's code.
#ifndef AUTOLOGON_WIRE_RPC_NAMES_H
#define AUTOLOGON_WIRE_RPC_NAMES_H

namespace wire {

inline constexpr char kRequirementsCommand[] = "ghi.guest.autologon.requirements";
inline constexpr char kSetCommand[] = "ghi.guest.autologon.set";
inline constexpr char kQueryCommand[] = "ghi.guest.autologon.query";
inline constexpr char kClearCommand[] = "ghi.guest.autologon.clear";
inline constexpr char kCapabilitiesSignal[] = "kvr_capabilities";

}  // namespace wire

#endif
