# Sources of the registry and LSA stand-in (libadvapi32.so).
target_sources(advapi32_standin PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/call_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/fresh_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lsa_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/machine_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/registry_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/registry_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/test_hooks.cpp)
target_include_directories(advapi32_standin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(advapi32_standin PRIVATE utf_codec)
find_package(Threads REQUIRED)
target_link_libraries(advapi32_standin PRIVATE Threads::Threads)
