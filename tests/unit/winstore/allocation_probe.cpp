// The replaceable global allocation functions of the test binary, with the
// triggers and watches of allocation_probe.h. Tests run on one thread; the
// counters are atomic only because the runtime may allocate on others.
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_probe {
namespace {

// Zero means disarmed, for this trigger and for the countdown below.
std::atomic<std::size_t> failSize{0};
std::atomic<unsigned> failCountdown{0};
std::atomic<long> liveBlocks{0};

// A null block marks a free slot. A slot stays taken after its block is freed, so the result can
// still be read, until Reset.
struct WatchSlot {
   const void *block = nullptr;
   std::size_t bytes = 0;
   bool freed = false;
   bool zeroed = false;
};
constexpr std::size_t kSlots = 8;
WatchSlot slots[kSlots];

bool ShouldFail(std::size_t bytes) {
   std::size_t armedSize = bytes;
   // The exchange disarms the trigger in the same step that matches it, so one allocation fails.
   // Size 0 is excluded because it would match the disarmed value. A hit returns before the
   // countdown is touched.
   if (bytes != 0 && failSize.compare_exchange_strong(armedSize, 0)) {
      return true;
   }
   unsigned countdown = failCountdown.load();
   while (countdown != 0) {
      // A failed exchange reloads countdown and the loop tries again. Armed with 3, two
      // allocations take it to 2 and 1, and the third takes it to 0 and fails.
      if (failCountdown.compare_exchange_weak(countdown, countdown - 1)) {
         return countdown == 1;
      }
   }
   return false;
}

void NoteFree(const void *block) {
   for (WatchSlot &slot : slots) {
      // Only the first free counts; a later block that reuses the address leaves the result alone.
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

}  // namespace

void FailNextOfSize(std::size_t bytes) {
   failSize = bytes;
}
void FailNth(unsigned n) {
   failCountdown = n;
}

void Reset() {
   failSize = 0;
   failCountdown = 0;
   for (WatchSlot &slot : slots) {
      slot = WatchSlot{};
   }
}

long LiveBlocks() {
   return liveBlocks.load();
}

void Watch(const void *block, std::size_t bytes) {
   for (WatchSlot &slot : slots) {
      if (slot.block == nullptr) {
         slot = WatchSlot{block, bytes, false, false};
         return;
      }
   }
   std::abort();  // more watches than slots: a fault of the test itself
}

WatchResult Watched(const void *block) {
   for (const WatchSlot &slot : slots) {
      if (slot.block == block) {
         return WatchResult{slot.freed, slot.zeroed};
      }
   }
   return WatchResult{};
}

}  // namespace allocation_probe

void *operator new(std::size_t bytes) {
   if (allocation_probe::ShouldFail(bytes)) {
      throw std::bad_alloc();
   }
   // malloc(0) may return null, which would look like exhaustion, so an empty request gets one
   // byte.
   void *block = std::malloc(bytes == 0 ? 1 : bytes);
   if (block == nullptr) {
      throw std::bad_alloc();
   }
   ++allocation_probe::liveBlocks;
   return block;
}

void *operator new[](std::size_t bytes) {
   return ::operator new(bytes);
}

void operator delete(void *block) noexcept {
   if (block != nullptr) {
      // The bytes are examined here, so this must come before std::free.
      allocation_probe::NoteFree(block);
      --allocation_probe::liveBlocks;
      std::free(block);
   }
}

void operator delete[](void *block) noexcept {
   ::operator delete(block);
}
void operator delete(void *block, std::size_t) noexcept {
   ::operator delete(block);
}
void operator delete[](void *block, std::size_t) noexcept {
   ::operator delete(block);
}
