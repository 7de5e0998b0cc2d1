# Builds each include probe of tests/include_boundary in the build tree
# BUILD_DIR: every probe in BUILDS must build, and every NAME=HEADER in FAILS
# must fail because HEADER is not found on its include path (not for any
# other reason).
set(faults)
foreach(probe IN LISTS BUILDS)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --config ${CONFIG}
                          --target include_probe_${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND faults "${probe} must build, and failed:\n${output}")
  endif()
endforeach()
foreach(entry IN LISTS FAILS)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 probe)
  list(GET entry 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --config ${CONFIG}
                          --target include_probe_${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "." "\\." header_pattern "${header}")
  if(result EQUAL 0)
    list(APPEND faults "${probe}: ${header} is on the include path; it must not be")
  elseif(NOT output MATCHES "${header_pattern}['\"]?:? (No such file or directory|file not found)")
    list(APPEND faults "${probe} did not fail for want of ${header} (it is on the include path, "
                       "or the probe failed for another reason):\n${output}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
list(LENGTH BUILDS builds)
list(LENGTH FAILS fails)
message(STATUS "include boundary: ${builds} probes build, ${fails} fail for want of their header")
