# GoogleTest for the native build, and one helper that makes a test binary
# and registers its cases with CTest.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  # A cross build compiles GoogleTest from its sources for the target.
  set(AUTOLOGON_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, built for the target in a cross build")
  set(INSTALL_GTEST OFF)
  add_subdirectory(${AUTOLOGON_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Built as the tests' own code is (tests/CMakeLists.txt).
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  endforeach()
endif()
include(GoogleTest)

# valgrind's memcheck and the sanitizers exclude each other, so a native
# build without sanitizers (the release preset) runs every test binary once
# more under memcheck, as the ctest entry memcheck.<binary> (label memcheck):
# any memory error, or memory definitely or indirectly lost, fails it.
# Allocation functions that a test binary defines itself (a failing
# operator new) stay in place: they take their blocks from malloc, which
# memcheck still watches.
set(AUTOLOGON_MEMCHECK OFF)
if(NOT AUTOLOGON_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  find_program(AUTOLOGON_VALGRIND valgrind)
  if(AUTOLOGON_VALGRIND)
    set(AUTOLOGON_MEMCHECK ON)
  else()
    message(STATUS "valgrind not found: no memcheck entries")
  endif()
endif()

# autologon_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [NO_MEMCHECK])
# NO_MEMCHECK: no memcheck entry, for a binary that checks the heap itself
# and would run for too long under valgrind (the soak test).
function(autologon_add_test)
  cmake_parse_arguments(ARG "NO_MEMCHECK" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  autologon_warnings(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(discovery)
  set(properties)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine the tests of one build tree share its prefix and registry:
    # one at a time. The first Wine start makes the prefix, which can take
    # longer than discovery's usual wait.
    set(discovery DISCOVERY_TIMEOUT 300)
    set(properties RESOURCE_LOCK autologon_wine_prefix FIXTURES_REQUIRED autologon_wine_prefix)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST ${discovery})
  # gtest_discover_tests flattens a list-valued property into its property
  # list (CMake 3.25), which loses every label after the first and pairs the
  # properties after it wrongly. A script that ctest reads after the
  # discovered tests sets the properties on them instead.
  set(properties_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_properties.cmake)
  file(WRITE ${properties_script}
       "if(${ARG_NAME}_TESTS)\n"
       "  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES LABELS \"unit;${ARG_LABELS}\" ${properties})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_script})
  if(AUTOLOGON_MEMCHECK AND NOT ARG_NO_MEMCHECK)
    add_test(NAME memcheck.${ARG_NAME}
             COMMAND ${AUTOLOGON_VALGRIND} --quiet --error-exitcode=1 --leak-check=full
                     --errors-for-leak-kinds=definite,indirect
                     --soname-synonyms=somalloc=nouserintercepts
                     --suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/memcheck.supp
                     $<TARGET_FILE:${ARG_NAME}>)
    # A whole binary under valgrind takes many times as long as any one of
    # its cases: a cost far above theirs makes ctest start these first, so
    # that a long one does not run alone at the end (in a clean build tree
    # ctest has no times of earlier runs to go by). The command-line host's
    # end-to-end binaries, which start the host again and again and wait on
    # its locks, take longest of all, and start before the others.
    set(cost 1000)
    if("cli" IN_LIST ARG_LABELS)
      set(cost 2000)
    endif()
    set_tests_properties(memcheck.${ARG_NAME} PROPERTIES LABELS memcheck COST ${cost})
  endif()
endfunction()
