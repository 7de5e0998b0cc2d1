// Owners of the registry keys and LSA policy handles the host opens: each
// closes its handle when it goes, so that no return or exception between the
// open and the close leaks one. Move-only; release() gives the handle up.
#ifndef AUTOLOGON_HOST_WIN32_HANDLES_H
#define AUTOLOGON_HOST_WIN32_HANDLES_H

#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

namespace cli {

// One handle and the function that closes it; null is no handle.
template <typename Handle, typename CloseResult, CloseResult(WINAPI *Close)(Handle)>
class UniqueWin32Handle {
 public:
   UniqueWin32Handle() = default;
   explicit UniqueWin32Handle(Handle handle) : handle_(handle) {}
   ~UniqueWin32Handle() { reset(); }
   UniqueWin32Handle(const UniqueWin32Handle &) = delete;
   UniqueWin32Handle &operator=(const UniqueWin32Handle &) = delete;
   UniqueWin32Handle(UniqueWin32Handle &&other) noexcept : handle_(other.release()) {}
   UniqueWin32Handle &operator=(UniqueWin32Handle &&other) noexcept {
      if (this != &other) {
         reset(other.release());
      }
      return *this;
   }

   Handle get() const { return handle_; }
   explicit operator bool() const { return handle_ != nullptr; }

   // Closes the handle held, if any, and holds `handle` instead.
   void reset(Handle handle = nullptr) {
      const Handle old = handle_;
      handle_ = handle;
      if (old != nullptr) {
         (void)Close(old);
      }
   }
   // The handle, which the caller now closes; this holds none.
   [[nodiscard]] Handle release() {
      const Handle handle = handle_;
      handle_ = nullptr;
      return handle;
   }
   // For the out-parameter of the call that opens one: closes the handle
   // held, if any, first.
   Handle *put() {
      reset();
      return &handle_;
   }

 private:
   Handle handle_ = nullptr;
};

// A registry key opened by RegOpenKeyExW (never a predefined root).
using UniqueHkey = UniqueWin32Handle<HKEY, LSTATUS, RegCloseKey>;
// An LSA policy opened by LsaOpenPolicy.
using UniqueLsaHandle = UniqueWin32Handle<LSA_HANDLE, NTSTATUS, LsaClose>;

}  // namespace cli

#endif
