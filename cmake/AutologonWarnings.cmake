# Warnings for every target of this repository: -Wall -Wextra -Wpedantic,
# every implicit conversion that can change a value or its sign
# (-Wconversion -Wsign-conversion), and a name that hides another
# (-Wshadow); errors unless AUTOLOGON_WERROR is off.
function(autologon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                           -Wshadow $<$<BOOL:${AUTOLOGON_WERROR}>:-Werror>)
endfunction()

# autologon_module_flags(<target>): how every part of the module is compiled.
# Without C++ exceptions: each allocation failure is a result its owner
# reports, and nothing of the module needs the exception runtime (the
# unwinder, the emergency exception pool, per-thread exception data).
# Without static constructors and destructors: the DLL has no C runtime
# start-up to run them (src/plugin/dll_main.c). GCC has no warning for them;
# clang's (the fuzz and analysis builds) holds that.
function(autologon_module_flags target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wglobal-constructors -Wexit-time-destructors>)
  endif()
endfunction()
