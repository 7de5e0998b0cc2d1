# Cross build of 32-bit Windows binaries with mingw-w64 (i686-w64-mingw32).
# They run under WOW64 in the 64-bit Wine prefix, as on 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(AUTOLOGON_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
