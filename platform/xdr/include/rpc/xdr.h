/*
 * ONC RPC external data representation (XDR, RFC 4506) for Windows, which has
 * no ONC RPC library. It copies the usual <rpc/xdr.h> (libtirpc's, which the
 * native build uses and a conformance test holds it to): the stream handle,
 * its operations table and the macros over it, and the primitives with their
 * names, fields, signatures and wire behaviour, so that the same sources
 * build against either. It carries only what the module, the host library
 * and their tests call: a memory stream, the 32-bit unsigned integer, enums,
 * booleans, strings, optional data and xdr_free. On Windows the primitives
 * live in ostrel.dll.
 */
#ifndef AUTOLOGON_RPC_XDR_H
#define AUTOLOGON_RPC_XDR_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(OSTREL_BUILDING)
#define XDR_API __declspec(dllexport)
#else
#define XDR_API __declspec(dllimport)
#endif
#else
#define XDR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t bool_t;
typedef int32_t enum_t;
typedef unsigned int u_int;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* What a stream does to the object handed to a routine. */
enum xdr_op { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

/* Every item on the wire is a whole number of 4-byte units. */
#define BYTES_PER_XDR_UNIT (4)

/* A stream: the direction, the operations of its kind of stream, and fields
 * that belong to that kind (a memory stream keeps its start, its position and
 * the bytes left there). The table has every entry of the usual one, so that
 * a stream made elsewhere (the host's DynXdr) fills it the same way; nothing
 * here calls x_inline or x_control. */
typedef struct __rpc_xdr {
   enum xdr_op x_op;
   const struct xdr_ops {
      bool_t (*x_getlong)(struct __rpc_xdr *, long *);
      bool_t (*x_putlong)(struct __rpc_xdr *, const long *);
      bool_t (*x_getbytes)(struct __rpc_xdr *, char *, u_int);
      bool_t (*x_putbytes)(struct __rpc_xdr *, const char *, u_int);
      u_int (*x_getpostn)(struct __rpc_xdr *);
      bool_t (*x_setpostn)(struct __rpc_xdr *, u_int);
      int32_t *(*x_inline)(struct __rpc_xdr *, u_int);
      void (*x_destroy)(struct __rpc_xdr *);
      bool_t (*x_control)(struct __rpc_xdr *, int, void *);
   } * x_ops;
   char *x_public;
   void *x_private;
   char *x_base;
   u_int x_handy;
} XDR;

/* A routine that encodes, decodes or frees one type: the stream and a
 * pointer to the object. Routines of other shapes are cast to it, as ONC RPC
 * has always done. */
typedef bool_t (*xdrproc_t)(XDR *, ...);

#define XDR_GETLONG(xdrs, longp) (*(xdrs)->x_ops->x_getlong)(xdrs, longp)
#define xdr_getlong(xdrs, longp) XDR_GETLONG(xdrs, longp)
#define XDR_PUTLONG(xdrs, longp) (*(xdrs)->x_ops->x_putlong)(xdrs, longp)
#define XDR_GETBYTES(xdrs, addr, len) (*(xdrs)->x_ops->x_getbytes)(xdrs, addr, len)
#define XDR_PUTBYTES(xdrs, addr, len) (*(xdrs)->x_ops->x_putbytes)(xdrs, addr, len)
#define XDR_GETPOS(xdrs) (*(xdrs)->x_ops->x_getpostn)(xdrs)
#define xdr_getpos(xdrs) XDR_GETPOS(xdrs)
#define XDR_SETPOS(xdrs, pos) (*(xdrs)->x_ops->x_setpostn)(xdrs, pos)
#define xdr_setpos(xdrs, pos) XDR_SETPOS(xdrs, pos)
#define XDR_DESTROY(xdrs)                   \
   do {                                     \
      if ((xdrs)->x_ops->x_destroy) {       \
         (*(xdrs)->x_ops->x_destroy)(xdrs); \
      }                                     \
   } while (0)
#define xdr_destroy(xdrs) XDR_DESTROY(xdrs)

/* A stream over size bytes at addr, in direction op. */
XDR_API void xdrmem_create(XDR *xdrs, char *addr, u_int size, enum xdr_op op);

/* Integers, enums and booleans are one unit (a boolean decodes any nonzero
 * unit as TRUE and encodes TRUE as 1). */
XDR_API bool_t xdr_u_int(XDR *xdrs, u_int *up);
XDR_API bool_t xdr_enum(XDR *xdrs, enum_t *ep);
XDR_API bool_t xdr_bool(XDR *xdrs, bool_t *bp);

/* A NUL-terminated string of at most maxsize bytes, sent without its
 * terminator as a length unit and the bytes padded to a whole unit. The
 * bound is checked after the length unit. Decoding allocates *cpp when it
 * is null, and releases that again when the bytes do not arrive whole. */
XDR_API bool_t xdr_string(XDR *xdrs, char **cpp, u_int maxsize);

/* Optional data: a presence unit, then the object of objSize bytes at
 * *objpp run through proc. Decoding allocates the object, zeroed, when
 * *objpp is null; freeing releases it. */
XDR_API bool_t xdr_pointer(XDR *xdrs, char **objpp, u_int objSize, xdrproc_t proc);

/* Releases what decoding objp with proc allocated. */
XDR_API void xdr_free(xdrproc_t proc, void *objp);

#ifdef __cplusplus
}
#endif

#endif
