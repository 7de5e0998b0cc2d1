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
endif()
include(GoogleTest)

# autologon_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(autologon_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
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
  # The label list travels through gtest_discover_tests as one argument.
  set(labels unit ${ARG_LABELS})
  string(REPLACE ";" "\\;" labels "${labels}")
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST ${discovery}
                       PROPERTIES LABELS "${labels}" ${properties})
endfunction()
