// The tag of the module's allocations: `new (kNoThrow) T` gives null when
// memory runs out. The module is built without C++ exceptions, so every
// allocation it makes is of this form and its owner reports the failure. The
// module's own tag rather than std::nothrow, whose definition lives in the
// C++ runtime the shipped module does without.
#ifndef AUTOLOGON_WINSTORE_NO_THROW_H
#define AUTOLOGON_WINSTORE_NO_THROW_H

#include <new>

inline constexpr std::nothrow_t kNoThrow{};

#endif
