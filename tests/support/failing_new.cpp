// The replaceable global allocation functions of a test binary, with the
// triggers, the live count and the watches of failing_new.h. Blocks come from
// malloc and go back to free, which AddressSanitizer intercepts: leaks,
// overflows and use after free of operator-new blocks are still reported.
#include "failing_new.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <stdlib.h>

#include <atomic>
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
thread_local std::size_t failSize = 0;
thread_local bool fired = false;
thread_local bool walking = false;
// The size of the next block to watch, and the block once it is made.
thread_local std::size_t watchSize = 0;
thread_local const void *sizeWatched = nullptr;

// Process-wide: a block may be freed on another thread than it was made on.
std::atomic<long> liveBlocks{0};

struct WatchSlot {
   const void *block = nullptr;
   std::size_t bytes = 0;
   bool freed = false;
   bool zeroed = false;
};
constexpr int kWatchSlots = 8;
WatchSlot watches[kWatchSlots];

const void *BaseOf(const void *address) {
   Dl_info info;
   if (dladdr(address, &info) == 0) {
      return nullptr;
   }
   return info.dli_fbase;
}

bool ExemptOnStack() {
   if (exemptCount == 0) {
      return false;
   }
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
bool ShouldFail(std::size_t bytes) {
   if ((countdown == 0 && failSize == 0) || walking || ExemptOnStack()) {
      return false;
   }
   if (failSize != 0 && bytes == failSize) {
      failSize = 0;
      fired = true;
      return true;
   }
   if (countdown != 0 && --countdown == 0) {
      fired = true;
      return true;
   }
   return false;
}

void *Allocate(std::size_t bytes, std::size_t alignment) {
   if (ShouldFail(bytes)) {
      return nullptr;
   }
   const std::size_t asked = bytes;
   if (bytes == 0) {
      bytes = 1;
   }
   void *block = nullptr;
   if (alignment <= alignof(std::max_align_t)) {
      block = malloc(bytes);
   } else if (posix_memalign(&block, alignment, bytes) != 0) {
      block = nullptr;
   }
   if (block != nullptr) {
      ++liveBlocks;
      if (watchSize != 0 && asked == watchSize) {
         watchSize = 0;
         sizeWatched = block;
         Watch(block, asked);
      }
   }
   return block;
}

void NoteFree(const void *block) {
   for (WatchSlot &slot : watches) {
      if (slot.block == block && !slot.freed) {
         const auto *byte = static_cast<const unsigned char *>(block);
         slot.zeroed = true;
         for (std::size_t i = 0; i < slot.bytes; ++i) {
            slot.zeroed = slot.zeroed && byte[i] == 0;
         }
         slot.freed = true;
      }
   }
}

void Release(void *block) {
   if (block != nullptr) {
      NoteFree(block);
      --liveBlocks;
      free(block);
   }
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

void ArmSize(std::size_t bytes) {
   failSize = bytes;
   fired = false;
}

bool Disarm() {
   countdown = 0;
   failSize = 0;
   const bool wasFired = fired;
   fired = false;
   return wasFired;
}

long LiveBlocks() {
   return liveBlocks.load();
}

void Watch(const void *block, std::size_t bytes) {
   for (WatchSlot &slot : watches) {
      if (slot.block == nullptr) {
         slot = WatchSlot{block, bytes, false, false};
         return;
      }
   }
   abort();  // more watches than slots: a fault of the test itself
}

WatchResult Watched(const void *block) {
   for (const WatchSlot &slot : watches) {
      if (slot.block == block) {
         return WatchResult{slot.freed, slot.zeroed};
      }
   }
   return WatchResult{};
}

void ForgetWatches() {
   for (WatchSlot &slot : watches) {
      slot = WatchSlot{};
   }
   watchSize = 0;
   sizeWatched = nullptr;
}

void WatchNextOfSize(std::size_t bytes) {
   watchSize = bytes;
   sizeWatched = nullptr;
}

WatchResult WatchedBySize() {
   return sizeWatched != nullptr ? Watched(sizeWatched) : WatchResult{};
}

}  // namespace failing_new

using failing_new::Allocate;
using failing_new::AllocateOrThrow;
using failing_new::Release;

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
   Release(block);
}
void operator delete[](void *block) noexcept {
   Release(block);
}
void operator delete(void *block, std::size_t) noexcept {
   Release(block);
}
void operator delete[](void *block, std::size_t) noexcept {
   Release(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
   Release(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
   Release(block);
}
void operator delete(void *block, std::align_val_t) noexcept {
   Release(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
   Release(block);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept {
   Release(block);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept {
   Release(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
   Release(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
   Release(block);
}
