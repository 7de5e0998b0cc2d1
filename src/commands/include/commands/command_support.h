// What the handlers share: the empty, failure and encoded success replies,
// the end of a handler, and owners for what the host library allocates. The
// module is built without C++ exceptions: every allocation failure reaches a
// handler as OperationResult::kOutOfMemory, which its end answers.
#ifndef AUTOLOGON_COMMANDS_COMMAND_SUPPORT_H
#define AUTOLOGON_COMMANDS_COMMAND_SUPPORT_H

#include <cstdlib>
#include <memory>

#include "host/host.h"
#include "winstore/operation_result.h"
#include "winstore/wide_string.h"

namespace command_support {

// A reply without bytes: a constant empty text the host must not free.
void SetEmptyReply(RpcCommandData *data) noexcept;

// A failure reply carrying `replyText`: kFailed.
[[nodiscard]] OperationResult Fail(RpcCommandData *data, const char *replyText) noexcept;

// The same, after the handler's own Debug line for it (`debugFormat` takes
// the handler's name for its %s).
[[nodiscard]] OperationResult FailWithLine(RpcCommandData *data, const char *function,
                                           const char *debugFormat, const char *replyText) noexcept;

// What a handler returns to the host once its work came to `result`: TRUE
// when done, FALSE after a failure reply, and FALSE after the reply "Out of
// memory." when memory ran out before any reply was made.
Bool HandlerResult(RpcCommandData *data, OperationResult result) noexcept;

// The same for a handler that writes "%s: Exit.\n" last: the line follows
// every reply but "Out of memory.", after which, as when an exception left
// a handler, no Exit line is written.
Bool HandlerResultWithExit(RpcCommandData *data, const char *function,
                           OperationResult result) noexcept;

// The reply once the LSA change `change` is made: the empty reply when it is
// done, what `failed` replies when LSA refused it; running out of memory is
// passed on for the handler's end to answer.
template <typename Failed>
OperationResult ReplyToChange(RpcCommandData *data, OperationResult change,
                              Failed failed) noexcept {
   switch (change) {
      case OperationResult::kDone:
         SetEmptyReply(data);
         break;
      case OperationResult::kFailed:
         return failed();
      case OperationResult::kOutOfMemory:
         break;
   }
   return change;
}

// A dynamic encode stream of the host library, made for one reply. It is
// destroyed with its buffer, unless that buffer was handed to the host as the
// reply; a stream that could not be made is not destroyed at all.
class ReplyStream {
 public:
   ReplyStream() noexcept;
   ~ReplyStream();
   ReplyStream(const ReplyStream &) = delete;
   ReplyStream &operator=(const ReplyStream &) = delete;

   bool created() const noexcept { return created_; }
   XDR *get() noexcept { return &xdrs_; }

   // The bytes encoded so far become the reply, which the host frees once
   // sent (freeReply TRUE).
   void HandOverAsReply(RpcCommandData *data) noexcept;

 private:
   XDR xdrs_;
   bool created_ = false;
   bool handedOver_ = false;
};

// Encodes `msg` with its XDR routine into a new dynamic stream and hands the
// bytes to the host as the reply: kDone. When no stream can be made or the
// message does not encode, the failure reply after `function`'s Debug line
// for it: kFailed. Either way the stream is gone before this returns.
template <typename Message>
OperationResult SetEncodedReply(RpcCommandData *data, const char *function,
                                bool_t (*encode)(XDR *, Message *), Message *msg) noexcept {
   ReplyStream stream;
   if (!stream.created()) {
      return FailWithLine(data, function, "%s: Failed to create DynXdr.\n",
                          "Failed to create DynXdr.");
   }
   if (!encode(stream.get(), msg)) {
      return FailWithLine(data, function, "%s: Failed to encode XDR data.\n",
                          "Failed to encode XDR data.");
   }
   stream.HandOverAsReply(data);
   return OperationResult::kDone;
}

// Text converted by the host library, released with the C runtime's free.
struct FreeDeleter {
   void operator()(void *memory) const noexcept { std::free(memory); }
};
using HostString = std::unique_ptr<char, FreeDeleter>;
using HostWideString = std::unique_ptr<WCHAR, FreeDeleter>;

// A converted password: wiped up to and including its terminator, then freed.
struct WipingWideDeleter {
   void operator()(WCHAR *text) const noexcept;
};
using HostSecretWideString = std::unique_ptr<WCHAR, WipingWideDeleter>;

// UTF-8 text to a new zero-terminated UTF-16 string from the host library.
inline WCHAR *ToUtf16(const char *text) noexcept {
   return static_cast<WCHAR *>(Unicode_GetAllocBytes(text, STRING_ENCODING_UTF16));
}

}  // namespace command_support

#endif
