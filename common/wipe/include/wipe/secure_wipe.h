// Wiping memory that held a password, in a way the optimiser must keep even
// when the memory is released right after. The module and the command-line
// host share it; it depends on nothing else of the module.
#ifndef AUTOLOGON_WIPE_SECURE_WIPE_H
#define AUTOLOGON_WIPE_SECURE_WIPE_H

#include <cstddef>

void SecureWipe(void *memory, std::size_t bytes) noexcept;

#endif
