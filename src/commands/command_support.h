// What the handlers share: the empty, failure and encoded success replies,
// and owners for what the host library allocates. The module is built
// without C++ exceptions: every allocation failure reaches a handler as a
// result, which answers it with ReplyOutOfMemory.
#ifndef AUTOLOGON_COMMANDS_COMMAND_SUPPORT_H
#define AUTOLOGON_COMMANDS_COMMAND_SUPPORT_H

#include <cstdlib>
#include <memory>

#include "host/host.h"
#include "winstore/lsa_secret_store.h"
#include "winstore/wide_string.h"

namespace command_support {

// A reply without bytes: a constant empty text the host must not free.
void SetEmptyReply(RpcCommandData *data) noexcept;

// A failure reply carrying `replyText`; the handler's result, FALSE.
Bool Fail(RpcCommandData *data, const char *replyText) noexcept;

// The same, after the handler's own Debug line for it (`debugFormat` takes
// the handler's name for its %s).
Bool FailWithLine(RpcCommandData *data, const char *function, const char *debugFormat,
                  const char *replyText) noexcept;

// The reply of a handler that ran out of memory ("Out of memory."); the
// handler then returns FALSE.
void ReplyOutOfMemory(RpcCommandData *data) noexcept;

// The reply once the LSA change is made: the empty reply and TRUE when it is
// done, ReplyOutOfMemory and FALSE when memory ran out, else what `failed`
// replies and returns.
template <typename Failed>
Bool ReplyToSecretChange(RpcCommandData *data, SecretChange change, Failed failed) noexcept {
   switch (change) {
      case SecretChange::kDone:
         break;
      case SecretChange::kFailed:
         return failed();
      case SecretChange::kOutOfMemory:
         ReplyOutOfMemory(data);
         return FALSE;
   }
   SetEmptyReply(data);
   return TRUE;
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
// bytes to the host as the reply: TRUE. When no stream can be made or the
// message does not encode, the failure reply after `function`'s Debug line
// for it: FALSE. Either way the stream is gone before this returns.
template <typename Message>
Bool SetEncodedReply(RpcCommandData *data, const char *function, bool_t (*encode)(XDR *, Message *),
                     Message *msg) noexcept {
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
   return TRUE;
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
