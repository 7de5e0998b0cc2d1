/*
 * Test hooks of the host library stand-in. Only tests (and the stand-in
 * itself) include this header. A C interface, so that the same hooks are
 * exported from the Windows ostrel.dll.
 */
#ifndef OSTREL_TEST_HOOKS_H
#define OSTREL_TEST_HOOKS_H

#include <stddef.h>
#include <stdint.h>

/* Apart from ostrel.h on purpose: a test of module code includes the module's
 * own declarations of the host services, which must not meet ostrel.h's. */
#include "ostrel_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forget every recorded line and call, disarm every fault. */
OSTREL_API void OstrelTest_Reset(void);

/* Debug and Log lines, each list in the order written. The texts returned
 * here and by OstrelTest_RetValText stay valid until the next reset; an
 * index past the end gives null. */
OSTREL_API size_t OstrelTest_DebugLineCount(void);
OSTREL_API const char *OstrelTest_DebugLine(size_t index);
OSTREL_API size_t OstrelTest_LogLineCount(void);
OSTREL_API const char *OstrelTest_LogLine(size_t index);

/* Every RpcChannel_SetRetVals call: its text and flag. */
OSTREL_API size_t OstrelTest_RetValCount(void);
OSTREL_API const char *OstrelTest_RetValText(size_t index);
OSTREL_API int32_t OstrelTest_RetValFlag(size_t index);

/* Every DynXdr_Destroy call and the flag it got. */
OSTREL_API size_t OstrelTest_DynXdrDestroyCount(void);
OSTREL_API int32_t OstrelTest_DynXdrDestroyFlag(size_t index);

/* Streams made by DynXdr_Create since the last reset and not yet
 * destroyed (destroying an older stream leaves the count alone). */
OSTREL_API size_t OstrelTest_LiveDynXdrCount(void);

typedef enum OstrelFault {
   OSTREL_FAULT_WRAP_ARRAY,     /* Ostrel_WrapArray returns null */
   OSTREL_FAULT_DYNXDR_CREATE,  /* DynXdr_Create returns null */
   OSTREL_FAULT_DYNXDR_GROW,    /* a DynXdr buffer growth fails: the encode fails */
   OSTREL_FAULT_TO_UTF16,       /* Unicode_GetAllocBytes returns null */
   OSTREL_FAULT_TO_UTF8,        /* Unicode_AllocWithLength returns null */
   OSTREL_FAULT_COUNT
} OstrelFault;

/* Make the nth call (1 = the next one) of that kind fail, once. n = 0
 * disarms. Calls are counted from this call on. */
OSTREL_API void OstrelTest_FailNthCall(OstrelFault fault, unsigned n);

/* How many calls of that kind were made since the last reset. */
OSTREL_API unsigned OstrelTest_CallCount(OstrelFault fault);

#ifdef __cplusplus
}
#endif

#endif
