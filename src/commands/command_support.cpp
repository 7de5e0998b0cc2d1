// Shared pieces of the command handlers.
#include "commands/command_support.h"

#include <cstring>

#include "wipe/secure_wipe.h"

namespace command_support {

namespace {
// Writable storage, because the record's reply field is not const; the
// host never writes or frees it (freeReply is FALSE).
char gEmptyReply[1] = "";
}  // namespace

void SetEmptyReply(RpcCommandData *data) noexcept {
   data->reply = gEmptyReply;
   data->replyLength = 0;
   data->freeReply = FALSE;
}

OperationResult Fail(RpcCommandData *data, const char *replyText) noexcept {
   // What the host answers is not used: the reply is set either way.
   (void)RpcChannel_SetRetVals(data, replyText, FALSE);
   return OperationResult::kFailed;
}

OperationResult FailWithLine(RpcCommandData *data, const char *function, const char *debugFormat,
                             const char *replyText) noexcept {
   Debug(debugFormat, function);
   return Fail(data, replyText);
}

Bool HandlerResult(RpcCommandData *data, OperationResult result) noexcept {
   switch (result) {
      case OperationResult::kDone:
         return TRUE;
      case OperationResult::kFailed:
         break;
      case OperationResult::kOutOfMemory:
         (void)Fail(data, "Out of memory.");
         break;
   }
   return FALSE;
}

Bool HandlerResultWithExit(RpcCommandData *data, const char *function,
                           OperationResult result) noexcept {
   const Bool returned = HandlerResult(data, result);
   if (result != OperationResult::kOutOfMemory) {
      Debug("%s: Exit.\n", function);
   }
   return returned;
}

ReplyStream::ReplyStream() noexcept {
   std::memset(&xdrs_, 0, sizeof xdrs_);
   created_ = DynXdr_Create(&xdrs_) != nullptr;
}

ReplyStream::~ReplyStream() {
   if (created_) {
      // A buffer handed over belongs to the host now; any other goes with
      // the stream.
      DynXdr_Destroy(&xdrs_, handedOver_ ? FALSE : TRUE);
   }
}

void ReplyStream::HandOverAsReply(RpcCommandData *data) noexcept {
   data->reply = static_cast<char *>(DynXdr_Get(&xdrs_));
   data->replyLength = xdr_getpos(&xdrs_);
   data->freeReply = TRUE;
   handedOver_ = true;
}

void WipingWideDeleter::operator()(WCHAR *text) const noexcept {
   if (text != nullptr) {
      SecureWipe(text, (WideLength(text) + 1) * sizeof(WCHAR));
      std::free(text);
   }
}

}  // namespace command_support
