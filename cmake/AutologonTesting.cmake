# GoogleTest for the native build, and one helper that makes a test binary
# and registers its cases with CTest.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# autologon_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(autologon_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  autologon_warnings(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit;${ARG_LABELS}")
endfunction()
