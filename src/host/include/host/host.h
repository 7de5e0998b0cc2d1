/*
 * The services of the host service and of its library ostrel.dll, declared
 * exactly as this module calls them. The module links against the host's
 * library by name; nothing here is implemented by the module itself.
 */
#ifndef AUTOLOGON_HOST_HOST_H
#define AUTOLOGON_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <rpc/xdr.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 32-bit boolean of every record and call shared with the host. */
typedef int32_t Bool;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* GLib's array type; the module only passes it on and frees it. */
typedef struct _GArray GArray;
char *g_array_free(GArray *array, int freeSegment);

/* The host's record of one command call. The module writes only the reply
 * fields and touches nothing after freeReply. */
typedef struct RpcCommandData {
   void *channel; /* the host's own; never read here */
   const char *argument;
   uint32_t argumentLength;
   char *reply;
   uint32_t replyLength;
   Bool freeReply; /* TRUE: the host frees reply once sent */
} RpcCommandData;

typedef Bool (*RpcCommandHandler)(RpcCommandData *data);

/* A failure reply carrying text. The module always passes FALSE. */
Bool RpcChannel_SetRetVals(RpcCommandData *data, const char *text, Bool retVal);

/* A growing encode stream. DynXdr_Create fills in the caller's zeroed XDR
 * record and returns it, or null. DynXdr_Destroy with freeBuffer FALSE
 * leaves the bytes from DynXdr_Get alive for whoever took them. */
XDR *DynXdr_Create(XDR *in);
void *DynXdr_Get(XDR *xdrs);
void DynXdr_Destroy(XDR *xdrs, Bool freeBuffer);

/* Encoding codes of the host's conversions. */
enum {
   STRING_ENCODING_UTF8 = 0,
   STRING_ENCODING_UTF16 = 1,
};

/* UTF-16 text (length -1: up to its terminator) to a new UTF-8 copy, and
 * UTF-8 text to a new zero-terminated UTF-16 copy. Null when the text does
 * not convert; the C runtime's free releases the result. */
char *Unicode_AllocWithLength(const void *text, ptrdiff_t lengthInBytes, int encoding);
void *Unicode_GetAllocBytes(const char *text, int encoding);

/* printf-style lines; %S takes UTF-16 text. Log serves the registry access,
 * Debug everything else. */
void Debug(const char *format, ...);
void Log(const char *format, ...);

/* A new GArray holding a copy of count elements of elementSize bytes. */
GArray *Ostrel_WrapArray(const void *data, size_t elementSize, size_t count);

#ifdef __cplusplus
}
#endif

#endif
