// RpcChannel_SetRetVals: a text reply that the service sends as it is and
// never frees.
#include <cstring>

#include "ostrel.h"
#include "recorder.h"

extern "C" OSTREL_API Bool RpcChannel_SetRetVals(RpcCommandData *data, const char *text,
                                                 Bool retVal) {
   static const char kEmpty[] = "";
   const char *reply = text != nullptr ? text : kEmpty;
   if (data != nullptr) {
      data->reply = const_cast<char *>(reply);
      data->replyLength = static_cast<uint32_t>(std::strlen(reply));
      data->freeReply = FALSE;
   }
   try {
      ostrel::RecordRetVal(reply, retVal);
   } catch (...) {
      // The reply is set; only the test record lost the call.
   }
   return retVal;
}
