// The allocation functions of the shipped module (the shared library and the
// DLL, not the static library the tests link, whose allocator they replace).
// The module allocates only through the non-throwing forms; the C++
// runtime's own versions of those call the throwing operator new and catch
// its exception, which would bring the exception runtime into the module.
// These are malloc and free, nothing more. They are the module's own:
// hidden on Linux by the version script, and a DLL exports only TalvoOnLoad.
#include <cstddef>
#include <cstdlib>
#include <new>

void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
   return std::malloc(bytes != 0 ? bytes : 1);
}

void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept {
   return std::malloc(bytes != 0 ? bytes : 1);
}

// The plain forms are what a delete expression calls for memory from the
// non-throwing operator new above; the throwing operator new is never used,
// so it has no definition of the module's own to match them.
// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete(void *block) noexcept {
   std::free(block);
}

// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete[](void *block) noexcept {
   std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
   std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept {
   std::free(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
   std::free(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
   std::free(block);
}
