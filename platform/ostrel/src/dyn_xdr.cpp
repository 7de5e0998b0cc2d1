// DynXdr: an XDR encode stream into a buffer that grows as the XDR
// primitives write to it, so that a reply of any size can be encoded
// without knowing its size first. Written against the fields of the ONC RPC
// XDR record alone, so that it serves any <rpc/xdr.h> with those names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "ostrel.h"
#include "recorder.h"

namespace {

using XdrOps = std::remove_const_t<std::remove_pointer_t<decltype(XDR::x_ops)>>;

// Positions are reported as u_int, so a stream never grows beyond that.
constexpr std::size_t kMaxSize = std::numeric_limits<u_int>::max();
constexpr std::size_t kFirstCapacity = 128;

struct Stream {
   char *buffer = nullptr;  // malloc'd, so that the C runtime's free releases it
   std::size_t capacity = 0;
   std::size_t size = 0;  // bytes written so far: the furthest position reached
   std::size_t position = 0;
   unsigned token = 0;  // from the record, for the live-stream count
};

extern const XdrOps kOps;

Stream *StreamOf(XDR *xdrs) {
   if (xdrs == nullptr || xdrs->x_ops != &kOps) {
      return nullptr;
   }
   return static_cast<Stream *>(xdrs->x_private);
}

// Makes room for needed bytes, doubling the buffer; each growth may be made
// to fail by the test hooks.
bool Reserve(Stream &s, std::size_t needed) {
   if (needed <= s.capacity) {
      return true;
   }
   if (needed > kMaxSize) {
      return false;
   }
   std::size_t capacity = s.capacity != 0 ? s.capacity : kFirstCapacity;
   while (capacity < needed) {
      capacity = capacity > kMaxSize / 2 ? kMaxSize : capacity * 2;
   }
   if (ostrel::CountCall(OSTREL_FAULT_DYNXDR_GROW)) {
      return false;
   }
   char *grown = static_cast<char *>(std::realloc(s.buffer, capacity));
   if (grown == nullptr) {
      return false;
   }
   s.buffer = grown;
   s.capacity = capacity;
   return true;
}

// Room for count bytes at the position, which then moves past them.
char *Advance(Stream &s, std::size_t count) {
   if (count > kMaxSize - s.position || !Reserve(s, s.position + count)) {
      return nullptr;
   }
   char *at = s.buffer + s.position;
   s.position += count;
   if (s.position > s.size) {
      s.size = s.position;
   }
   return at;
}

bool_t GetLong(XDR *, long *) {
   return FALSE;
}

bool_t GetBytes(XDR *, char *, u_int) {
   return FALSE;
}

// The primitives pass every 32-bit item in a long; the wire holds it as four
// big-endian bytes whatever the width of long.
bool_t PutLong(XDR *xdrs, const long *value) {
   Stream *s = StreamOf(xdrs);
   if (s == nullptr) {
      return FALSE;
   }
   const auto unit = static_cast<std::uint32_t>(*value);
   const unsigned char bytes[4] = {
       static_cast<unsigned char>(unit >> 24), static_cast<unsigned char>(unit >> 16),
       static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit)};
   char *at = Advance(*s, sizeof bytes);
   if (at == nullptr) {
      return FALSE;
   }
   std::memcpy(at, bytes, sizeof bytes);
   return TRUE;
}

bool_t PutBytes(XDR *xdrs, const char *bytes, u_int count) {
   Stream *s = StreamOf(xdrs);
   if (s == nullptr) {
      return FALSE;
   }
   if (count == 0) {
      return TRUE;
   }
   char *at = Advance(*s, count);
   if (at == nullptr) {
      return FALSE;
   }
   std::memcpy(at, bytes, count);
   return TRUE;
}

u_int GetPosition(XDR *xdrs) {
   Stream *s = StreamOf(xdrs);
   return s != nullptr ? static_cast<u_int>(s->position) : 0;
}

// Only back over bytes already written: the buffer holds nothing beyond.
bool_t SetPosition(XDR *xdrs, u_int position) {
   Stream *s = StreamOf(xdrs);
   if (s == nullptr || position > s->size) {
      return FALSE;
   }
   s->position = position;
   return TRUE;
}

// Direct room for whole units at a unit boundary (the malloc'd buffer is
// aligned for int32_t there); anything else is refused, which makes the
// caller fall back to putlong.
int32_t *Inline(XDR *xdrs, u_int count) {
   Stream *s = StreamOf(xdrs);
   if (s == nullptr || count == 0 || count % 4 != 0 || s->position % 4 != 0) {
      return nullptr;
   }
   return reinterpret_cast<int32_t *>(Advance(*s, count));
}

void Release(XDR *xdrs, bool freeBuffer) {
   Stream *s = StreamOf(xdrs);
   if (s == nullptr) {
      return;
   }
   if (freeBuffer) {
      std::free(s->buffer);
   }
   ostrel::StreamEnded(s->token);
   s->~Stream();
   std::free(s);
   // Every operation on the record now fails instead of touching freed memory.
   xdrs->x_private = nullptr;
}

// The generic xdr_destroy: the stream and its bytes go together.
void DestroyOp(XDR *xdrs) {
   Release(xdrs, true);
}

bool_t Control(XDR *, int, void *) {
   return FALSE;
}

const XdrOps kOps = {GetLong,     PutLong, GetBytes,  PutBytes, GetPosition,
                     SetPosition, Inline,  DestroyOp, Control};

}  // namespace

extern "C" {

OSTREL_API XDR *DynXdr_Create(XDR *in) {
   if (in == nullptr || ostrel::CountCall(OSTREL_FAULT_DYNXDR_CREATE)) {
      return nullptr;
   }
   void *memory = std::malloc(sizeof(Stream));
   if (memory == nullptr) {
      return nullptr;
   }
   auto *s = new (memory) Stream{};
   s->token = ostrel::StreamStarted();
   in->x_op = XDR_ENCODE;
   in->x_ops = &kOps;
   in->x_public = nullptr;
   in->x_private = s;
   in->x_base = nullptr;
   in->x_handy = 0;
   return in;
}

OSTREL_API void *DynXdr_Get(XDR *xdrs) {
   Stream *s = StreamOf(xdrs);
   return s != nullptr ? s->buffer : nullptr;
}

OSTREL_API void DynXdr_Destroy(XDR *xdrs, Bool freeBuffer) {
   try {
      ostrel::RecordDynXdrDestroy(freeBuffer);
   } catch (...) {
      // Only the test record lost the call; the stream is released below.
   }
   Release(xdrs, freeBuffer != FALSE);
}

}  // extern "C"
