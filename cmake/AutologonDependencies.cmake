# Where the host's XDR primitives, GLib and the Win32 API come from on this
# platform. On Linux: libtirpc and GLib from the system, the Win32 subset
# from the stand-in under platform/win32.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TIRPC REQUIRED IMPORTED_TARGET libtirpc)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()

# autologon::host_services: the host service's library and what it brings
# (XDR primitives, GLib's GArray), as the module links them: the library
# alone, since the module declares what it calls of it itself (src/host/include/host/host.h),
# as on Windows. autologon::win32: ADVAPI32's registry and LSA, with the
# stand-in's <windows.h> and <ntsecapi.h> on Linux, never its test hooks.
add_library(autologon_host_services INTERFACE)
add_library(autologon::host_services ALIAS autologon_host_services)
add_library(autologon_win32 INTERFACE)
add_library(autologon::win32 ALIAS autologon_win32)
if(NOT WIN32)
  target_link_libraries(autologon_host_services INTERFACE $<LINK_ONLY:ostrel> PkgConfig::TIRPC
                                                          PkgConfig::GLIB)
  target_link_libraries(autologon_win32 INTERFACE win32_standin)
else()
  # On Windows the module links against the host by name: import libraries
  # made at build time from .def files that list exactly what it imports
  # (the host's own libraries are not on the build machine), or the host's
  # real import libraries when these cache variables name them. <rpc/xdr.h>
  # is the ONC RPC interface that ostrel.dll implements (platform/xdr).
  set(AUTOLOGON_GLIB_DLL_NAME "libglib-2.0-0.dll" CACHE STRING
      "File name of the GLib DLL the host service uses")
  set(AUTOLOGON_OSTREL_IMPORT_LIB "" CACHE FILEPATH
      "The host's import library for ostrel.dll (empty: generate one from cmake/ostrel.def)")
  set(AUTOLOGON_GLIB_IMPORT_LIB "" CACHE FILEPATH
      "The host's import library for its GLib DLL (empty: generate one from cmake/glib.def)")

  # Windows finds a program's DLLs in the program's directory: the built
  # DLLs and test programs go into one.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  # autologon_import_library(<def file> <dll name> <output>): the rule that
  # makes <output> from <def file> with dlltool. dlltool names the library's
  # symbols after the output path it is given; a bare file name keeps the
  # build path out of them.
  function(autologon_import_library def dll output)
    get_filename_component(output_name ${output} NAME)
    set(command ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll} --output-lib ${output_name})
    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output} COMMAND ${command} DEPENDS ${def}
                       WORKING_DIRECTORY ${output_dir}
                       COMMENT "Import library for ${dll}" VERBATIM)
  endfunction()

  set(import_dir ${CMAKE_BINARY_DIR}/import)
  file(MAKE_DIRECTORY ${import_dir})
  set(generated_imports)
  set(ostrel_import "${AUTOLOGON_OSTREL_IMPORT_LIB}")
  if(NOT ostrel_import)
    set(ostrel_import
        ${import_dir}/${CMAKE_STATIC_LIBRARY_PREFIX}ostrel-imports${CMAKE_STATIC_LIBRARY_SUFFIX})
    autologon_import_library(${CMAKE_CURRENT_LIST_DIR}/ostrel.def ostrel.dll ${ostrel_import})
    list(APPEND generated_imports ${ostrel_import})
  endif()
  set(glib_import "${AUTOLOGON_GLIB_IMPORT_LIB}")
  if(NOT glib_import)
    set(glib_import
        ${import_dir}/${CMAKE_STATIC_LIBRARY_PREFIX}glib-imports${CMAKE_STATIC_LIBRARY_SUFFIX})
    autologon_import_library(${CMAKE_CURRENT_LIST_DIR}/glib.def ${AUTOLOGON_GLIB_DLL_NAME}
                             ${glib_import})
    list(APPEND generated_imports ${glib_import})
  endif()
  add_custom_target(autologon_import_libraries DEPENDS ${generated_imports})

  target_link_libraries(autologon_host_services INTERFACE ${ostrel_import} ${glib_import}
                                                 autologon_xdr_headers)
  add_dependencies(autologon_host_services autologon_import_libraries)
  target_link_libraries(autologon_win32 INTERFACE advapi32)
endif()
