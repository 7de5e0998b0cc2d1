// A plug-in module whose TalvoOnLoad returns null, for what the host says
// of it. Built twice: with the host library, writing a Log line first as a
// module that fails to register does, and without any host library.
#ifdef AUTOLOGON_WITH_HOST_LIBRARY
#include "ostrel.h"
#endif

#ifdef _WIN32
#define AUTOLOGON_EXPORT __declspec(dllexport)
#else
#define AUTOLOGON_EXPORT __attribute__((visibility("default")))
#endif

extern "C" AUTOLOGON_EXPORT void *TalvoOnLoad(void * /*context*/) {
#ifdef AUTOLOGON_WITH_HOST_LIBRARY
   Log("%s: nothing to register\n", "TalvoOnLoad");
#endif
   return nullptr;
}
