// Wiping memory that held a password, in a way the optimiser must keep even
// when the memory is released right after.
#ifndef AUTOLOGON_WINSTORE_SECURE_WIPE_H
#define AUTOLOGON_WINSTORE_SECURE_WIPE_H

#include <cstddef>

void SecureWipe(void *memory, std::size_t bytes) noexcept;

#endif
