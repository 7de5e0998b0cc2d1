// The replaceable global allocation functions of a test binary, with the
// countdown of failing_new.h. Blocks come from malloc and go back to free,
// which AddressSanitizer intercepts: leaks, overflows and use after free of
// operator-new blocks are still reported.
#include "failing_new.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <stdlib.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace failing_new {
namespace {

constexpr int kMaxExempt = 8;
const void *exemptBases[kMaxExempt];
int exemptCount = 0;

// Per thread, so that a runtime thread allocating meanwhile neither uses up
// the countdown nor gets the failure.
thread_local unsigned countdown = 0;
thread_local bool fired = false;
thread_local bool walking = false;

const void *BaseOf(const void *address) {
   Dl_info info;
   if (dladdr(address, &info) == 0) {
      return nullptr;
   }
   return info.dli_fbase;
}

bool ExemptOnStack() {
   // backtrace and dladdr allocate with malloc only; the flag guards against
   // a runtime that would come back here anyway.
   walking = true;
   void *frames[128];
   const int depth = backtrace(frames, 128);
   bool exempt = false;
   for (int i = 1; i < depth && !exempt; ++i) {
      const void *base = BaseOf(frames[i]);
      for (int e = 0; e < exemptCount && !exempt; ++e) {
         exempt = base != nullptr && base == exemptBases[e];
      }
   }
   walking = false;
   return exempt;
}

// True when this allocation is the armed one.
bool ShouldFail() {
   if (countdown == 0 || walking || ExemptOnStack()) {
      return false;
   }
   if (--countdown == 0) {
      fired = true;
      return true;
   }
   return false;
}

void *Allocate(std::size_t bytes, std::size_t alignment) {
   if (ShouldFail()) {
      return nullptr;
   }
   if (bytes == 0) {
      bytes = 1;
   }
   if (alignment <= alignof(std::max_align_t)) {
      return malloc(bytes);
   }
   void *block = nullptr;
   return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

void *AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
   void *block = Allocate(bytes, alignment);
   if (block == nullptr) {
      throw std::bad_alloc();
   }
   return block;
}

}  // namespace

void ExemptLibraryOf(void (*function)()) {
   // dladdr takes an object pointer; copying the bits avoids a cast between
   // function and object pointers.
   const void *address = nullptr;
   static_assert(sizeof address == sizeof function, "function and object pointers differ");
   std::memcpy(&address, &function, sizeof address);
   const void *base = BaseOf(address);
   if (base == nullptr || exemptCount == kMaxExempt) {
      abort();  // a fault of the test itself
   }
   exemptBases[exemptCount++] = base;
   // The first backtrace loads the unwinder; better before any countdown.
   void *frame[1];
   (void)backtrace(frame, 1);
}

void Arm(unsigned n) {
   countdown = n;
   fired = false;
}

bool Disarm() {
   countdown = 0;
   const bool wasFired = fired;
   fired = false;
   return wasFired;
}

}  // namespace failing_new

using failing_new::Allocate;
using failing_new::AllocateOrThrow;

void *operator new(std::size_t bytes) {
   return AllocateOrThrow(bytes, 0);
}
void *operator new[](std::size_t bytes) {
   return AllocateOrThrow(bytes, 0);
}
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
   return Allocate(bytes, 0);
}
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept {
   return Allocate(bytes, 0);
}
void *operator new(std::size_t bytes, std::align_val_t alignment) {
   return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t bytes, std::align_val_t alignment) {
   return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void *operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept {
   return Allocate(bytes, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
   return Allocate(bytes, static_cast<std::size_t>(alignment));
}

void operator delete(void *block) noexcept {
   free(block);
}
void operator delete[](void *block) noexcept {
   free(block);
}
void operator delete(void *block, std::size_t) noexcept {
   free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
   free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
   free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
   free(block);
}
void operator delete(void *block, std::align_val_t) noexcept {
   free(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
   free(block);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept {
   free(block);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept {
   free(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
   free(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
   free(block);
}
