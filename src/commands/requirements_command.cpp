// "ghi.guest.autologon.requirements": answers a fixed requirements message
// whose one flag is TRUE. It reads nothing from the machine and ignores the
// argument.
#include <cstring>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"

extern "C" Bool AutologonGetRequirements(RpcCommandData *data) {
   static const char kFunction[] = "AutologonGetRequirements";
   Debug("%s: Enter.\n", kFunction);

   Bool result = FALSE;
   XDR xdrs;
   std::memset(&xdrs, 0, sizeof xdrs);
   if (DynXdr_Create(&xdrs) == nullptr) {
      command_support::FailWithLine(data, kFunction, "%s: Failed to create DynXdr.\n",
                                    "Failed to create DynXdr.");
   } else {
      AutologonRequirementsV1 body = {TRUE};
      AutologonRequirementsMsg msg = {AUTOLOGON_V1, &body};
      if (!xdr_AutologonRequirementsMsg(&xdrs, &msg)) {
         command_support::FailWithLine(data, kFunction, "%s: Failed to encode XDR data.\n",
                                       "Failed to encode XDR data.");
      } else {
         data->reply = static_cast<char *>(DynXdr_Get(&xdrs));
         data->replyLength = xdr_getpos(&xdrs);
         data->freeReply = TRUE;
         result = TRUE;
      }
      // After success the buffer now belongs to the host; after a failure it
      // goes with the stream.
      DynXdr_Destroy(&xdrs, result ? FALSE : TRUE);
   }

   Debug("%s: Exit.\n", kFunction);
   return result;
}
