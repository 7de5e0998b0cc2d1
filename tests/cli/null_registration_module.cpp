// A plug-in module whose TalvoOnLoad returns null, for what the host says
// of it. Built twice: with the host library, writing a Log line first as a
// module that fails to register does, and without any host library.
#ifdef AUTOLOGON_WITH_HOST_LIBRARY
#include "ostrel.h"
#endif

extern "C" __attribute__((visibility("default"))) void *TalvoOnLoad(void * /*context*/) {
#ifdef AUTOLOGON_WITH_HOST_LIBRARY
   Log("%s: nothing to register\n", "TalvoOnLoad");
#endif
   return nullptr;
}
