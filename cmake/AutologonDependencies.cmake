# Where the host's XDR primitives, GLib and the Win32 API come from on this
# platform. On Linux: libtirpc and GLib from the system, the Win32 subset
# from the stand-in under platform/win32.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TIRPC REQUIRED IMPORTED_TARGET libtirpc)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()

# autologon::host: the host service's library and what it brings (XDR
# primitives, GLib's GArray). autologon::win32: ADVAPI32's registry and LSA.
add_library(autologon_host INTERFACE)
add_library(autologon::host ALIAS autologon_host)
add_library(autologon_win32 INTERFACE)
add_library(autologon::win32 ALIAS autologon_win32)
if(NOT WIN32)
  target_link_libraries(autologon_host INTERFACE ostrel PkgConfig::TIRPC PkgConfig::GLIB)
  target_link_libraries(autologon_win32 INTERFACE advapi32_standin)
endif()
