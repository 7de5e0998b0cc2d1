/* The entry point of autoLogon.dll (mingw-w64 builds only). The DLL is
 * linked without the C runtime's DLL start-up (-nostartfiles): this function
 * is the whole of what runs when the loader attaches or detaches it.
 *
 * The module needs nothing that start-up does. It has no static
 * constructors or destructors (every global is constant-initialised), no
 * atexit handler, no thread-local data, and no data imported from another
 * DLL that would need the start-up's pseudo-relocations (the link refuses
 * one: --disable-runtime-pseudo-reloc). The C runtime functions it calls are
 * in the C runtime DLL, which the loader initialises before this DLL.
 *
 * Without the start-up, the DLL has no TLS directory (mingw-w64's start-up
 * links one, whose callbacks run in every thread of the host's process), no
 * start-up lock, and no KERNEL32 import of its own. Nothing is set up at
 * attach, so nothing is left to undo at detach, whatever lpReserved says
 * about how the process ends. */
#include <windows.h>

BOOL WINAPI DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved);

BOOL WINAPI DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
   (void)module;
   (void)reason;
   (void)reserved;
   return TRUE;
}
