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
// block to learn whether it was zero when it was freed (the secure wipe of a
// password buffer).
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

}  // namespace failing_new

#endif
