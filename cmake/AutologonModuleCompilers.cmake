# autologon_module_compilers(): on mingw-w64, everything the calling
# directory and the directories below it compile and link (src/: the module)
# is built by the win32 thread model compilers, AUTOLOGON_MODULE_C_COMPILER
# and AUTOLOGON_MODULE_CXX_COMPILER (found by the toolchain files), while the
# rest of the project keeps the POSIX model ones (cmake/mingw-w64-common.cmake
# says why each).
#
# CMake knows one compiler per language, but the rules that compile an object
# and link a library (CMAKE_<LANG>_COMPILE_OBJECT, ..._CREATE_SHARED_LIBRARY,
# ...) are variables of the directory, read when its targets are generated.
# Naming the module's compilers in those rules makes them what CMake itself
# runs for src/: compile_commands.json shows the compiler that builds each
# file, and a compiler or linker launcher set for the whole build
# (CMAKE_<LANG>_COMPILER_LAUNCHER, e.g. ccache) runs it as it runs any other.
# A CMake project of its own for the module would give it its compilers too,
# but the tests link the module's objects into programs of this project.
include_guard(GLOBAL)

function(autologon_module_compilers)
  if(NOT MINGW)
    return()
  endif()
  # No fallback to the project's compilers: whatever part of their runtime
  # takes a lock or keeps per-thread data brings their POSIX thread library,
  # with a TLS directory, a vectored exception handler and thread-control
  # imports, into the host's process.
  set(missing)
  foreach(language C CXX)
    set(compiler "${AUTOLOGON_MODULE_${language}_COMPILER}")
    if(NOT compiler OR NOT EXISTS "${compiler}")
      list(APPEND missing "AUTOLOGON_MODULE_${language}_COMPILER (${compiler})")
    endif()
  endforeach()
  if(missing)
    string(REPLACE "_" "-" debian_arch "${AUTOLOGON_MINGW_TRIPLE}")
    string(REGEX REPLACE "-w64-mingw32$" "" debian_arch "${debian_arch}")
    list(JOIN missing ", " missing)
    message(FATAL_ERROR
      "autoLogon.dll is built with the win32 thread model compilers "
      "${AUTOLOGON_MINGW_TRIPLE}-gcc-win32 and ${AUTOLOGON_MINGW_TRIPLE}-g++-win32, and these are "
      "missing: ${missing}. Install the Debian packages gcc-mingw-w64-${debian_arch}-win32 and "
      "g++-mingw-w64-${debian_arch}-win32 (scripts/install-deps installs them with mingw-w64), "
      "or name the compilers with -DAUTOLOGON_MODULE_C_COMPILER=... and "
      "-DAUTOLOGON_MODULE_CXX_COMPILER=....")
  endif()

  foreach(language C CXX)
    set(compiler "${AUTOLOGON_MODULE_${language}_COMPILER}")
    # The rules are shell command lines: a path with other characters than
    # these is quoted.
    if(NOT compiler MATCHES "^[A-Za-z0-9_./+-]+$")
      set(compiler "\"${compiler}\"")
    endif()
    # Every rule of the language that runs its compiler. The two the module
    # needs must name it, or the swap would silently not happen.
    foreach(rule COMPILE_OBJECT CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE LINK_EXECUTABLE
                 CREATE_PREPROCESSED_SOURCE CREATE_ASSEMBLY_SOURCE)
      set(variable CMAKE_${language}_${rule})
      if(NOT DEFINED ${variable})
        continue()
      endif()
      string(REPLACE "<CMAKE_${language}_COMPILER>" "${compiler}" swapped "${${variable}}")
      if(swapped STREQUAL "${${variable}}" AND rule MATCHES "^(COMPILE_OBJECT|CREATE_SHARED_LIBRARY)$")
        message(FATAL_ERROR "${variable} does not run <CMAKE_${language}_COMPILER>: "
                            "\"${${variable}}\"")
      endif()
      set(${variable} "${swapped}" PARENT_SCOPE)
    endforeach()
  endforeach()
endfunction()
