// Control over the test binary's global operator new and delete: make one
// chosen allocation fail, count the blocks still live, and watch a block to
// learn whether it was zero when it was freed. Everything in the process,
// the stand-ins included, allocates through the replacement.
#ifndef AUTOLOGON_TESTS_WINSTORE_ALLOCATION_PROBE_H
#define AUTOLOGON_TESTS_WINSTORE_ALLOCATION_PROBE_H

#include <cstddef>

namespace allocation_probe {

// The next allocation of exactly `bytes` bytes throws std::bad_alloc.
void FailNextOfSize(std::size_t bytes);
// The nth allocation from now (1: the next one) throws std::bad_alloc.
void FailNth(unsigned n);
// Disarms both triggers and forgets every watch.
void Reset();

// Blocks allocated and not yet freed, counted from the start of the process.
long LiveBlocks();

// Remembers, when `block` is freed, whether its first `bytes` bytes were all
// zero. At most a handful of blocks are watched at a time.
void Watch(const void *block, std::size_t bytes);
struct WatchResult {
   bool freed = false;
   bool zeroed = false;
};
WatchResult Watched(const void *block);

}  // namespace allocation_probe

#endif
