// The sanitizer allocator's hooks on every allocation and free, for tests
// that look at a block's bytes as it is freed (a password must be gone by
// then). AUTOLOGON_FREE_HOOKS is defined where the build has them: under
// AddressSanitizer, in GCC and clang alike.
#ifndef AUTOLOGON_TESTS_SUPPORT_SANITIZER_FREE_HOOKS_H
#define AUTOLOGON_TESTS_SUPPORT_SANITIZER_FREE_HOOKS_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define AUTOLOGON_FREE_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AUTOLOGON_FREE_HOOKS 1
#endif
#endif

#ifdef AUTOLOGON_FREE_HOOKS
// The sanitizer allocator's interface, as <sanitizer/allocator_interface.h>
// declares it (GCC installs no such header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *,
                                                                 std::size_t),
                                              void (*freeHook)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *block);
int __sanitizer_get_ownership(const volatile void *block);
}
#endif

#include <cstring>
#include <string>

namespace free_hooks {

// What a test has looked at in every freed block; it runs inside free and
// must allocate nothing.
using Inspector = void (*)(const unsigned char *bytes, std::size_t size);

inline Inspector &CurrentInspector() {
   static Inspector inspector = nullptr;
   return inspector;
}

#ifdef AUTOLOGON_FREE_HOOKS
inline void OnAllocated(const volatile void *, std::size_t) {}

inline void OnFreed(const volatile void *block) {
   const Inspector inspect = CurrentInspector();
   if (inspect == nullptr || block == nullptr || !__sanitizer_get_ownership(block)) {
      return;
   }
   inspect(static_cast<const unsigned char *>(const_cast<const void *>(block)),
           __sanitizer_get_allocated_size(block));
}
#endif

// Has `inspect` called with the bytes of every block freed from now on, for
// the rest of the process. False where the build has no such hook; then
// nothing is ever called.
inline bool WatchFrees(Inspector inspect) {
#ifdef AUTOLOGON_FREE_HOOKS
   CurrentInspector() = inspect;
   static const bool installed =
       __sanitizer_install_malloc_and_free_hooks(OnAllocated, OnFreed) != 0;
   return installed;
#else
   (void)inspect;
   return false;
#endif
}

// Whether the block holds eight bytes in a row of `password`'s UTF-16, from
// any of its characters on, at any offset: a copy left. Allocates nothing.
inline bool HoldsEightBytesOf(const unsigned char *block, std::size_t size,
                              const std::u16string &password) {
   const auto *bytes = reinterpret_cast<const unsigned char *>(password.data());
   const std::size_t passwordSize = password.size() * 2;
   for (std::size_t start = 0; start + 8 <= passwordSize; start += 2) {
      for (std::size_t at = 0; at + 8 <= size; ++at) {
         if (std::memcmp(block + at, bytes + start, 8) == 0) {
            return true;
         }
      }
   }
   return false;
}

}  // namespace free_hooks

#endif
