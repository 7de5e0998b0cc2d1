/* The DLL entry of autoLogon.dll (mingw-w64 builds only): keeps the C
 * runtime's start-up from giving the DLL a TLS directory.
 *
 * mingw-w64's DLL start-up links a TLS directory whose callbacks run for
 * every thread of the host process: they reset the thread's x87 control
 * word and run the destructors of the runtime's thread-local blocks (the
 * C++ exception globals). The module keeps no thread-local data of its own.
 * A null initialiser callback here keeps the TLS directory out of the link;
 * the destructors of those blocks run from DllMain's thread-detach
 * notification instead, as the Microsoft C runtime does it. */
#include <windows.h>

/* Read by the start-up code (_CRT_INIT), which calls it when not null. */
const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = NULL;

/* mingw-w64's runtime (tlsthrd.c): sets up its list of thread-local
 * destructors at process attach, runs them at thread and process detach. */
BOOL __mingw_TLScallback(HANDLE module, DWORD reason, LPVOID reserved);

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
   if (reason != DLL_THREAD_ATTACH) {
      __mingw_TLScallback(module, reason, reserved);
   }
   return TRUE;
}
