// The XDR primitives of RFC 4506 that the module and the host library use:
// unsigned integers, enums and booleans as one 4-byte unit; strings as a
// length unit and zero-padded bytes; optional data as a presence unit and
// the object. Each works in its stream's direction; in XDR_FREE direction
// none touches the stream, only what a decode allocated. Memory comes from
// the C runtime, as ONC RPC callers expect.
#include <cstdlib>
#include <cstring>

#include <rpc/xdr.h>

namespace {

// Every integer travels as one long through the stream's operations.
bool_t Unit(XDR *xdrs, long *value) {
   switch (xdrs->x_op) {
      case XDR_ENCODE:
         return XDR_PUTLONG(xdrs, value);
      case XDR_DECODE:
         return XDR_GETLONG(xdrs, value);
      case XDR_FREE:
         return TRUE;
   }
   return FALSE;
}

// Only an encode reads the caller's value: a decode target may hold anything.
bool Encoding(const XDR *xdrs) {
   return xdrs->x_op == XDR_ENCODE;
}

// cnt bytes padded with zeros to a whole unit.
bool_t Opaque(XDR *xdrs, char *cp, u_int cnt) {
   static const char kZeros[BYTES_PER_XDR_UNIT] = {0, 0, 0, 0};
   if (cnt == 0) {
      return TRUE;
   }
   const u_int padding = (BYTES_PER_XDR_UNIT - cnt % BYTES_PER_XDR_UNIT) % BYTES_PER_XDR_UNIT;
   switch (xdrs->x_op) {
      case XDR_ENCODE:
         return XDR_PUTBYTES(xdrs, cp, cnt) &&
                (padding == 0 || XDR_PUTBYTES(xdrs, kZeros, padding));
      case XDR_DECODE: {
         // The padding's value is not checked: receivers accept any.
         char skipped[BYTES_PER_XDR_UNIT];
         return XDR_GETBYTES(xdrs, cp, cnt) &&
                (padding == 0 || XDR_GETBYTES(xdrs, skipped, padding));
      }
      case XDR_FREE:
         return TRUE;
   }
   return FALSE;
}

// The object of size bytes at *pp, run through proc; decoding allocates it,
// zeroed, when *pp is null, and freeing releases it.
bool_t Reference(XDR *xdrs, char **pp, u_int size, xdrproc_t proc) {
   char *object = *pp;
   if (object == nullptr) {
      if (xdrs->x_op != XDR_DECODE) {
         return TRUE;
      }
      object = static_cast<char *>(std::calloc(1, size));
      if (object == nullptr) {
         return FALSE;
      }
      *pp = object;
   }
   const bool_t result = proc(xdrs, object);
   if (xdrs->x_op == XDR_FREE) {
      std::free(object);
      *pp = nullptr;
   }
   return result;
}

}  // namespace

extern "C" {

XDR_API bool_t xdr_u_int(XDR *xdrs, u_int *up) {
   long unit = Encoding(xdrs) ? static_cast<long>(*up) : 0;
   if (!Unit(xdrs, &unit)) {
      return FALSE;
   }
   if (xdrs->x_op == XDR_DECODE) {
      *up = static_cast<u_int>(static_cast<uint32_t>(unit));
   }
   return TRUE;
}

XDR_API bool_t xdr_enum(XDR *xdrs, enum_t *ep) {
   long unit = Encoding(xdrs) ? *ep : 0;
   if (!Unit(xdrs, &unit)) {
      return FALSE;
   }
   if (xdrs->x_op == XDR_DECODE) {
      *ep = static_cast<enum_t>(unit);
   }
   return TRUE;
}

XDR_API bool_t xdr_bool(XDR *xdrs, bool_t *bp) {
   long unit = Encoding(xdrs) && *bp ? 1 : 0;
   if (!Unit(xdrs, &unit)) {
      return FALSE;
   }
   if (xdrs->x_op == XDR_DECODE) {
      *bp = unit != 0 ? TRUE : FALSE;
   }
   return TRUE;
}

XDR_API bool_t xdr_string(XDR *xdrs, char **cpp, u_int maxsize) {
   u_int size = 0;
   switch (xdrs->x_op) {
      case XDR_FREE:
         std::free(*cpp);
         *cpp = nullptr;
         return TRUE;
      case XDR_ENCODE: {
         if (*cpp == nullptr) {
            return FALSE;
         }
         const size_t length = std::strlen(*cpp);
         if (length > static_cast<u_int>(-1)) {
            return FALSE;
         }
         size = static_cast<u_int>(length);
         break;
      }
      case XDR_DECODE:
         break;
   }
   if (!xdr_u_int(xdrs, &size)) {
      return FALSE;
   }
   // The bound is checked after the length unit, in both directions (an
   // encode that fails has written it); the size plus its terminator must
   // also be representable.
   if (size > maxsize || size == static_cast<u_int>(-1)) {
      return FALSE;
   }
   if (xdrs->x_op != XDR_DECODE) {
      return Opaque(xdrs, *cpp, size);
   }
   const bool allocated = *cpp == nullptr;
   if (allocated) {
      *cpp = static_cast<char *>(std::calloc(size + 1, 1));
      if (*cpp == nullptr) {
         return FALSE;
      }
   }
   (*cpp)[size] = '\0';
   if (!Opaque(xdrs, *cpp, size)) {
      // A string that did not arrive whole is not kept.
      if (allocated) {
         std::free(*cpp);
         *cpp = nullptr;
      }
      return FALSE;
   }
   return TRUE;
}

XDR_API bool_t xdr_pointer(XDR *xdrs, char **objpp, u_int objSize, xdrproc_t proc) {
   bool_t present = *objpp != nullptr ? TRUE : FALSE;
   if (!xdr_bool(xdrs, &present)) {
      return FALSE;
   }
   if (!present) {
      *objpp = nullptr;
      return TRUE;
   }
   return Reference(xdrs, objpp, objSize, proc);
}

XDR_API void xdr_free(xdrproc_t proc, void *objp) {
   XDR xdrs;
   std::memset(&xdrs, 0, sizeof xdrs);
   xdrs.x_op = XDR_FREE;
   proc(&xdrs, objp);
}

}  // extern "C"
