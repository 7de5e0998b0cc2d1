# The commit a build is made from, where the source tree is a git checkout:
# AUTOLOGON_SOURCE_COMMIT is its full hash, followed by "-modified" when
# tracked files differ from it, and empty for sources without git (a source
# tarball). It is read when CMake configures, and CMake configures again
# when HEAD moves to another commit. Written to autologon-commit.txt for the
# scripts that name what they make after it (scripts/package).
include_guard(GLOBAL)

set(AUTOLOGON_SOURCE_COMMIT "")
find_package(Git QUIET)
# Only the source tree's own repository: not one it happens to sit in.
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  macro(autologon_git output)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" ${ARGN}
                    OUTPUT_VARIABLE ${output} RESULT_VARIABLE git_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endmacro()
  autologon_git(commit rev-parse --verify HEAD)
  if(NOT git_failed AND commit MATCHES "^[0-9a-f]+$")
    set(AUTOLOGON_SOURCE_COMMIT "${commit}")
    autologon_git(changes status --porcelain --untracked-files=no)
    if(git_failed OR NOT changes STREQUAL "")
      string(APPEND AUTOLOGON_SOURCE_COMMIT "-modified")
    endif()
    # HEAD, the branch it names, and the packed refs.
    autologon_git(ref symbolic-ref -q HEAD)
    foreach(name HEAD ${ref} packed-refs)
      autologon_git(path rev-parse --git-path ${name})
      if(NOT git_failed)
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
        if(EXISTS "${path}")
          set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                        "${path}")
        endif()
      endif()
    endforeach()
  endif()
endif()
file(WRITE ${PROJECT_BINARY_DIR}/autologon-commit.txt "${AUTOLOGON_SOURCE_COMMIT}\n")
