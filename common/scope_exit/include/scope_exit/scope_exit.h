// ScopeExit runs a clean-up when the scope that made it ends, on every way
// out of that scope, unless it was dismissed first: for what has no owning
// class of its own, such as an LSA policy handle or the arrays a failed
// registration gives back. Header-only and without std::function: the
// module is built without C++ exceptions and without the C++ runtime.
#ifndef AUTOLOGON_SCOPE_EXIT_H
#define AUTOLOGON_SCOPE_EXIT_H

#include <utility>

// Calls `cleanup()` once when destroyed, unless Dismiss was called; what the
// call returns is ignored. The clean-up is a callable the guard holds by
// value, in practice a lambda that captures what it releases, so that a
// function of another calling convention (LsaClose is __stdcall on x86) is
// called through its own declaration. An unnamed ScopeExit would clean up at
// once: both compilers refuse one, clang through the class's attribute, GCC
// only through the constructor's.
template <typename Cleanup>
class [[nodiscard]] ScopeExit {
 public:
   [[nodiscard]] explicit ScopeExit(Cleanup cleanup) noexcept : cleanup_(std::move(cleanup)) {}
   ~ScopeExit() {
      if (!dismissed_) {
         (void)cleanup_();
      }
   }
   ScopeExit(const ScopeExit &) = delete;
   ScopeExit &operator=(const ScopeExit &) = delete;

   // The clean-up will not run: what it would release has passed to another
   // owner.
   void Dismiss() noexcept { dismissed_ = true; }

 private:
   bool dismissed_ = false;
   Cleanup cleanup_;
};

#endif
