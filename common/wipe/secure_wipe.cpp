// Zeroing of memory that held a password. The stores go through a volatile
// pointer, which the compiler must carry out even when the memory is freed
// right after; a plain memset there is a dead store it may drop.
#include "wipe/secure_wipe.h"

void SecureWipe(void *memory, std::size_t bytes) noexcept {
   volatile unsigned char *byte = static_cast<volatile unsigned char *>(memory);
   while (bytes != 0) {
      *byte = 0;
      ++byte;
      --bytes;
   }
}
