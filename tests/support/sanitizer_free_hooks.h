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

#endif
