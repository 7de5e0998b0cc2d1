// The handlers of the four RPC commands, bound by name in the command table.
#ifndef AUTOLOGON_COMMANDS_COMMANDS_H
#define AUTOLOGON_COMMANDS_COMMANDS_H

#include "host/host.h"

extern "C" {

// "ghi.guest.autologon.requirements": the fixed requirements reply.
Bool AutologonGetRequirements(RpcCommandData *data);
// "ghi.guest.autologon.set": automatic logon on for a user.
Bool AutologonSet(RpcCommandData *data);
// "ghi.guest.autologon.query": whether it is on, and for which user name.
Bool AutologonQuery(RpcCommandData *data);
// "ghi.guest.autologon.clear": automatic logon off, password removed.
Bool AutologonClear(RpcCommandData *data);
}

#endif
