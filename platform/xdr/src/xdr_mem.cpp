// XDR memory streams: encoding into and decoding from a caller's buffer of
// fixed size. The stream keeps its start in x_base, its position in
// x_private and the bytes left after the position in x_handy.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <rpc/xdr.h>

namespace {

// The operations table type, which C++ sees nested in the stream handle.
using XdrOps = std::remove_const_t<std::remove_pointer_t<decltype(XDR::x_ops)>>;

char *Position(XDR *xdrs) {
   return static_cast<char *>(xdrs->x_private);
}

void Advance(XDR *xdrs, u_int count) {
   xdrs->x_private = Position(xdrs) + count;
   xdrs->x_handy -= count;
}

// Units are big-endian whatever the machine's own order.
bool_t GetLong(XDR *xdrs, long *value) {
   if (xdrs->x_handy < BYTES_PER_XDR_UNIT) {
      return FALSE;
   }
   const auto *bytes = reinterpret_cast<const unsigned char *>(Position(xdrs));
   const uint32_t unit = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
   *value = static_cast<long>(static_cast<int32_t>(unit));
   Advance(xdrs, BYTES_PER_XDR_UNIT);
   return TRUE;
}

bool_t PutLong(XDR *xdrs, const long *value) {
   if (xdrs->x_handy < BYTES_PER_XDR_UNIT) {
      return FALSE;
   }
   const auto unit = static_cast<uint32_t>(*value);
   auto *bytes = reinterpret_cast<unsigned char *>(Position(xdrs));
   bytes[0] = static_cast<unsigned char>(unit >> 24);
   bytes[1] = static_cast<unsigned char>(unit >> 16);
   bytes[2] = static_cast<unsigned char>(unit >> 8);
   bytes[3] = static_cast<unsigned char>(unit);
   Advance(xdrs, BYTES_PER_XDR_UNIT);
   return TRUE;
}

bool_t GetBytes(XDR *xdrs, char *addr, u_int count) {
   if (xdrs->x_handy < count) {
      return FALSE;
   }
   if (count != 0) {
      std::memcpy(addr, Position(xdrs), count);
   }
   Advance(xdrs, count);
   return TRUE;
}

bool_t PutBytes(XDR *xdrs, const char *addr, u_int count) {
   if (xdrs->x_handy < count) {
      return FALSE;
   }
   if (count != 0) {
      std::memcpy(Position(xdrs), addr, count);
   }
   Advance(xdrs, count);
   return TRUE;
}

u_int GetPosition(XDR *xdrs) {
   return static_cast<u_int>(Position(xdrs) - xdrs->x_base);
}

bool_t SetPosition(XDR *xdrs, u_int position) {
   const u_int size = GetPosition(xdrs) + xdrs->x_handy;
   if (position > size) {
      return FALSE;
   }
   xdrs->x_private = xdrs->x_base + position;
   xdrs->x_handy = size - position;
   return TRUE;
}

// No direct access to the bytes: a caller of x_inline falls back to the
// other operations, as XDR allows; no control requests are known.
int32_t *Inline(XDR *, u_int) {
   return nullptr;
}

// The buffer belongs to the caller: nothing to release.
void Destroy(XDR *) {}

bool_t Control(XDR *, int, void *) {
   return FALSE;
}

const XdrOps kMemOps = {
    GetLong, PutLong, GetBytes, PutBytes, GetPosition, SetPosition, Inline, Destroy, Control,
};

}  // namespace

extern "C" XDR_API void xdrmem_create(XDR *xdrs, char *addr, u_int size, enum xdr_op op) {
   xdrs->x_op = op;
   xdrs->x_ops = &kMemOps;
   xdrs->x_public = nullptr;
   xdrs->x_private = addr;
   xdrs->x_base = addr;
   xdrs->x_handy = size;
}
