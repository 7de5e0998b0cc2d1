# Sources of the host library stand-in. All are portable and serve the
# Windows build as they are; the text conversions and the formatter share the
# UTF codec (platform/utf_codec).
target_sources(ostrel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/dyn_xdr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/log_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/rpc_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/unicode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/wrap_array.cpp)
target_include_directories(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(ostrel PRIVATE utf_codec)
if(NOT WIN32)
  # Visibility alone would still export the standard library's template
  # instances; the version script keeps the exports to the declared API.
  target_link_options(ostrel PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/ostrel.map")
  set_property(TARGET ostrel APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ostrel.map)
endif()
