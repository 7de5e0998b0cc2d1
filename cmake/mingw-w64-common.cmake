# What the two mingw-w64 toolchain files share: the cross tools of one target
# triple, the target's sysroot, and Wine as the emulator that runs the built
# Windows programs for ctest. Expects AUTOLOGON_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX thread model where a distribution ships both (Debian does) for
# the stand-ins and the tests: GCC 12's win32 model has no std::mutex, which
# GoogleTest needs. Its thread library is linked statically, never imported.
find_program(CMAKE_C_COMPILER NAMES ${AUTOLOGON_MINGW_TRIPLE}-gcc-posix ${AUTOLOGON_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${AUTOLOGON_MINGW_TRIPLE}-g++-posix
                                      ${AUTOLOGON_MINGW_TRIPLE}-g++ REQUIRED)
# The module itself is compiled and linked by the win32 thread model
# compilers (src/, through cmake/AutologonModuleCompilers.cmake), whose
# runtime uses Win32 primitives directly: wherever the POSIX model's runtime
# needs a lock or per-thread data, its thread library comes along, which
# installs an exception handler in the host's process at load and imports
# thread-control functions the module never calls.
find_program(AUTOLOGON_MODULE_C_COMPILER NAMES ${AUTOLOGON_MINGW_TRIPLE}-gcc-win32
             DOC "C compiler of the win32 thread model, for autoLogon.dll")
find_program(AUTOLOGON_MODULE_CXX_COMPILER NAMES ${AUTOLOGON_MINGW_TRIPLE}-g++-win32
             DOC "C++ compiler of the win32 thread model, for autoLogon.dll")
set(CMAKE_RC_COMPILER ${AUTOLOGON_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${AUTOLOGON_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${AUTOLOGON_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${AUTOLOGON_MINGW_TRIPLE}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${AUTOLOGON_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs and stand-in DLLs are linked with their GCC runtime inside,
# so that Wine needs nothing from the cross compiler's directories to run
# them. (The module sets the same for itself: it must not depend on this.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Every build tree gets its own Wine prefix, made on first use; the user's own
# prefix is never touched.
set(AUTOLOGON_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${AUTOLOGON_WINE_PREFIX}")
