// A test-only replacement of the global operator new and delete with a
// countdown: the nth allocation after arming throws std::bad_alloc (the
// nothrow forms return null), so that a test can make each allocation of an
// operation fail in turn. Only the arming thread counts. Allocations made
// while code of an exempt shared library is on the stack are neither counted
// nor failed: the stand-ins for the host and for Windows allocate memory that,
// on a real machine, does not come from the module's allocator.
//
// Link failing_new.cpp into a test binary to replace the allocator there; the
// blocks come from malloc, so the sanitizers still watch them.
#ifndef AUTOLOGON_TESTS_FAILING_NEW_H
#define AUTOLOGON_TESTS_FAILING_NEW_H

namespace failing_new {

// Exempts the shared library that holds `function` (for example the host
// stand-in through one of its exported functions).
void ExemptLibraryOf(void (*function)());

// The nth counted allocation from now (1: the next one) fails, once.
void Arm(unsigned n);

// Stops counting; true when the armed allocation was reached and failed.
bool Disarm();

}  // namespace failing_new

#endif
