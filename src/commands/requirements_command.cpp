// "ghi.guest.autologon.requirements": answers a fixed requirements message
// whose one flag is TRUE. It reads nothing from the machine and ignores the
// argument.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"

extern "C" Bool AutologonGetRequirements(RpcCommandData *data) {
   static const char kFunction[] = "AutologonGetRequirements";
   Debug("%s: Enter.\n", kFunction);
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirementsMsg msg = {AUTOLOGON_V1, &body};
   return command_support::HandlerResultWithExit(
       data, kFunction,
       command_support::SetEncodedReply(data, kFunction, xdr_AutologonRequirementsMsg, &msg));
}
