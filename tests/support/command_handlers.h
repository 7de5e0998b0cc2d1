// The module's command handlers as the host sees them: declared over the host
// library's own RpcCommandData (ostrel.h), which has the module's layout. The
// module's plugin/host.h declares the same record for the module's side; the
// two headers are not meant to meet in one file.
#ifndef AUTOLOGON_TESTS_COMMAND_HANDLERS_H
#define AUTOLOGON_TESTS_COMMAND_HANDLERS_H

#include "ostrel.h"

extern "C" {
Bool AutologonGetRequirements(RpcCommandData *data);
Bool AutologonSet(RpcCommandData *data);
Bool AutologonQuery(RpcCommandData *data);
Bool AutologonClear(RpcCommandData *data);
}

#endif
