/*
 * The host service's library as the service declares it: RPC replies,
 * dynamic XDR streams, UTF-8/UTF-16 conversion, logging and array wrapping.
 * This is the stand-in built for tests and the command-line host; a plug-in
 * module sees the same ABI through its own declarations. It copies what a
 * module can tell of the real ostrel.dll: the calls, their results and
 * ownership rules (what the C runtime's free releases, what DynXdr_Destroy
 * keeps), and strict conversions that refuse malformed text; besides, it
 * records every call and line for the tests (ostrel_test_hooks.h).
 */
#ifndef OSTREL_H
#define OSTREL_H

#include <stddef.h>
#include <stdint.h>

#include <rpc/xdr.h>

#include "ostrel_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t Bool;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct _GArray GArray;

/* One command call as the service hands it to a plug-in's handler. */
typedef struct RpcCommandData {
   void *channel;
   const char *argument;
   uint32_t argumentLength;
   char *reply;
   uint32_t replyLength;
   Bool freeReply;
} RpcCommandData;

typedef Bool (*RpcCommandHandler)(RpcCommandData *data);

OSTREL_API Bool RpcChannel_SetRetVals(RpcCommandData *data, const char *text, Bool retVal);

OSTREL_API XDR *DynXdr_Create(XDR *in);
OSTREL_API void *DynXdr_Get(XDR *xdrs);
OSTREL_API void DynXdr_Destroy(XDR *xdrs, Bool freeBuffer);

enum {
   STRING_ENCODING_UTF8 = 0,
   STRING_ENCODING_UTF16 = 1,
};

OSTREL_API char *Unicode_AllocWithLength(const void *text, ptrdiff_t lengthInBytes, int encoding);
OSTREL_API void *Unicode_GetAllocBytes(const char *text, int encoding);

/* printf-style lines with the conversions the module writes: %s, %S (UTF-16
 * text on every platform), %u, %lx, %#lx and %%. Anything else after a '%'
 * ends the line with "<unsupported conversion ...>" rather than being guessed
 * at. */
OSTREL_API void Debug(const char *format, ...);
OSTREL_API void Log(const char *format, ...);

OSTREL_API GArray *Ostrel_WrapArray(const void *data, size_t elementSize, size_t count);

/* Where formatted lines go besides the test record: the service (and the
 * command-line host) installs a sink; isLog tells Log lines from Debug
 * lines. Null restores the default, which writes nowhere. */
typedef void (*OstrelLineSink)(int isLog, const char *line, void *context);
OSTREL_API void Ostrel_SetLineSink(OstrelLineSink sink, void *context);

#ifdef __cplusplus
}
#endif

#endif
