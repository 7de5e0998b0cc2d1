// The names the module registers its commands and its signal under, as the
// service calls them: held once, for the module's registration table and for
// whatever calls the module from outside (the command-line host).
#ifndef AUTOLOGON_NAMES_RPC_NAMES_H
#define AUTOLOGON_NAMES_RPC_NAMES_H

#define AUTOLOGON_RPC_REQUIREMENTS "ghi.guest.autologon.requirements"
#define AUTOLOGON_RPC_SET "ghi.guest.autologon.set"
#define AUTOLOGON_RPC_QUERY "ghi.guest.autologon.query"
#define AUTOLOGON_RPC_CLEAR "ghi.guest.autologon.clear"
#define AUTOLOGON_SIGNAL_CAPABILITIES "kvr_capabilities"

#endif
