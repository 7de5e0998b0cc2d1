// A test-only replacement of the global operator new and delete. A countdown
// makes the nth allocation after arming throw std::bad_alloc (the nothrow
// forms return null; they are the only ones the module, built without C++
// exceptions, calls), so that a test can make each allocation of an
// operation fail in turn; a size trigger fails the next allocation of one
// exact size instead. Only the arming thread counts. Allocations made while
// code of an exempt shared library is on the stack are neither counted nor
// failed: the stand-ins for the host and for Windows allocate memory that, on
// a real machine, does not come from the module's allocator. Beside the
// triggers, the replacement counts the blocks still live and can watch a
// block, given or the next of a size, to learn whether it was zero when it
// was freed (the secure wipe of a password buffer).
//
// Link failing_new.cpp into a test binary to replace the allocator there; the
// blocks come from malloc, so the sanitizers still watch them.
#ifndef AUTOLOGON_TESTS_FAILING_NEW_H
#define AUTOLOGON_TESTS_FAILING_NEW_H

#include <cstddef>

namespace failing_new {

// Exempts the shared library that holds `function` (for example the host
// stand-in through one of its exported functions).
void ExemptLibraryOf(void (*function)());

// The nth counted allocation from now (1: the next one) fails, once.
void Arm(unsigned n);

// The next counted allocation of exactly `bytes` (> 0) bytes fails, once:
// for an allocation told apart by its size rather than its place in line.
void ArmSize(std::size_t bytes);

// Stops counting and disarms both triggers; true when an armed allocation
// was reached and failed.
bool Disarm();

// Blocks from operator new not yet given back to operator delete, counted
// from the start of the process on every thread, exempt libraries included.
long LiveBlocks();

// Remembers, when `block` is freed, whether its first `bytes` bytes were all
// zero. At most eight blocks are watched at a time, until ForgetWatches.
void Watch(const void *block, std::size_t bytes);
struct WatchResult {
   bool freed = false;
   bool zeroed = false;
};
WatchResult Watched(const void *block);
void ForgetWatches();

// Watches, as Watch does for all its bytes, the next block of exactly
// `bytes` (> 0) bytes allocated on this thread: for a block that an
// operation makes and frees before a test could learn its address, such as a
// copy of a password dropped on a failure path. WatchedBySize tells what
// became of it (nothing, while no such block was made); ForgetWatches ends
// the watch.
void WatchNextOfSize(std::size_t bytes);
WatchResult WatchedBySize();

}  // namespace failing_new

#endif
