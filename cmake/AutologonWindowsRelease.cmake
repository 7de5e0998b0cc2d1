# What makes a Windows binary of this project fit to ship: the same bytes
# from every clean build of one commit, a version resource from the one
# project version, and its debug information apart from it (a PDB for
# Windows debuggers, the DWARF for gdb) while the binary itself is stripped.
include_guard(GLOBAL)

set(AUTOLOGON_LEGAL_COPYRIGHT "Copyright (c) 2026 autoLogon developers" CACHE STRING
    "LegalCopyright text of the version resources of the shipped binaries")
set(AUTOLOGON_COMPANY_NAME "" CACHE STRING
    "CompanyName of the version resources of the shipped binaries (empty: none)")

# Reproducible builds. The source and build trees are mapped to fixed names
# in everything the compiler writes (debug information, __FILE__), and the
# linker writes no time of day into the PE header: debuggers and symbol
# servers find a binary's PDB by the GUID and age of its CodeView record,
# which the linker derives from the image's contents, and a shipped binary
# gets a time stamp that is a digest of its image (autologon_ship). No
# compiler identification strings ("GCC: (GNU) ...") in the objects' data.
if(MINGW)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/autoLogon"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=/autoLogon/build" -fno-ident)
  add_link_options("LINKER:--no-insert-timestamp")
  # The linker records absolute paths in the PDB (the archives it linked,
  # its working directory) and the time of the link: cmake/reproducible-pdb
  # maps the paths as the compiler's -ffile-prefix-map does, and takes the
  # time stamp from the PDB's GUID.
  find_program(AUTOLOGON_PYTHON3 NAMES python3 REQUIRED
               DOC "Python 3, which maps the build paths in the PDBs (cmake/reproducible-pdb)")
endif()

# autologon_version_resource(<target> FILE_NAME <name> DESCRIPTION <text>
#                            INTERNAL_NAME <name> FILE_TYPE <VFT_DLL|VFT_APP>)
# Gives <target> a VERSIONINFO resource with the project's version, and a
# program (VFT_APP) its application manifest (cmake/autologon-host.manifest.in:
# run as the invoker, Windows 10 and 11, long paths).
function(autologon_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILE_NAME;DESCRIPTION;INTERNAL_NAME;FILE_TYPE" "" ${ARGN})
  set(AUTOLOGON_RC_FILE_NAME "${ARG_FILE_NAME}")
  set(AUTOLOGON_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(AUTOLOGON_RC_INTERNAL_NAME "${ARG_INTERNAL_NAME}")
  set(AUTOLOGON_RC_FILE_TYPE "${ARG_FILE_TYPE}")
  # Text for a string of the resource script: a quote is written twice.
  string(REPLACE "\"" "\"\"" AUTOLOGON_RC_COPYRIGHT "${AUTOLOGON_LEGAL_COPYRIGHT}")
  string(REPLACE "\"" "\"\"" company "${AUTOLOGON_COMPANY_NAME}")
  set(AUTOLOGON_RC_COMPANY_LINE "")
  if(NOT company STREQUAL "")
    set(AUTOLOGON_RC_COMPANY_LINE "VALUE \"CompanyName\", \"${company}\"")
  endif()
  set(AUTOLOGON_RC_MANIFEST_LINE "")
  if(ARG_FILE_TYPE STREQUAL "VFT_APP")
    # Texts of the XML: the characters that markup gives a meaning.
    foreach(field AUTOLOGON_RC_DESCRIPTION AUTOLOGON_RC_INTERNAL_NAME)
      string(REPLACE "&" "&amp;" ${field} "${${field}}")
      string(REPLACE "<" "&lt;" ${field} "${${field}}")
      string(REPLACE "\"" "&quot;" ${field} "${${field}}")
    endforeach()
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/autologon-host.manifest.in ${manifest} @ONLY)
    # CREATEPROCESS_MANIFEST_RESOURCE_ID (1) of type RT_MANIFEST (24): the
    # manifest the loader reads when the program starts.
    set(AUTOLOGON_RC_MANIFEST_LINE "1 24 \"${manifest}\"")
    set(AUTOLOGON_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(AUTOLOGON_RC_MANIFEST_LINE)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  endif()
endfunction()

# autologon_ship(<target> [OBJECTS <object library>...]): compiles <target>
# and the object libraries it links with debug information (a release build
# has none by default); the linker writes <output name>.pdb (CodeView
# record in the image pointing at it by file name), then made the same for
# every build (cmake/reproducible-pdb), and <file>.map; after the link the DWARF
# goes into <file>.debug for gdb, the binary is stripped, and the PDB moves
# beside the binary. No debug link section: its long name would bring a COFF
# string table back into the stripped image. The PE header carries the
# project's version as the image version, and a time stamp made from the
# stripped image's contents (cmake/pe-stamp). A program, and the libraries
# it is made of, are compiled with the stack protector; a DLL is not, since
# it would bring libssp's code into the service's process.
function(autologon_ship target)
  if(NOT MINGW)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "OBJECTS" ${ARGN})
  foreach(compiled ${target} ${ARG_OBJECTS})
    target_compile_options(${compiled} PRIVATE -g)
  endforeach()
  # The image version (major.minor). CMake's link rule gives the linker
  # 0.0 unless the VERSION property is set, which would also give a
  # program a versioned file name: a linker flag among the libraries comes
  # after that in the command line, and the last one counts.
  target_link_libraries(${target} PRIVATE
    "-Wl,--major-image-version,${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    foreach(compiled ${target} ${ARG_OBJECTS})
      target_compile_options(${compiled} PRIVATE -fstack-protector-strong)
    endforeach()
    # The guard and its failure handler (libssp, linked statically): also
    # for whatever else links these libraries, such as the tests.
    target_link_options(${target} PRIVATE -fstack-protector-strong)
    foreach(library ${ARG_OBJECTS})
      target_link_options(${library} INTERFACE -fstack-protector-strong)
    endforeach()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  # The linker writes the PDB into its working directory, the target's
  # build directory, and records only the file name: no build path in the
  # image.
  set(pdb ${name}.pdb)
  target_link_options(${target} PRIVATE "LINKER:--pdb=${pdb}")
  # The link map names every object the binary is made of, and so which
  # archives of the toolchain it contains: the package gives each binary
  # the notices of those (scripts/link-contents reads it). It stays beside
  # the binary, never shipped: it holds the build's paths.
  set(map $<TARGET_FILE_NAME:${target}>.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE_DIR:${target}>/${map}")
  # objcopy writes the time of day into the PE header of what it rewrites,
  # or SOURCE_DATE_EPOCH when that is set: 0, as the linker wrote it; then
  # cmake/pe-stamp gives the stripped binary its time stamp.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all $<TARGET_FILE_NAME:${target}>
    COMMAND ${AUTOLOGON_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/pe-stamp $<TARGET_FILE_NAME:${target}>
    COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_CURRENT_BINARY_DIR}/${pdb}
            $<TARGET_FILE_DIR:${target}>/${pdb}
    COMMAND ${AUTOLOGON_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/reproducible-pdb
            $<TARGET_FILE_DIR:${target}>/${pdb} ${PROJECT_BINARY_DIR}=/autoLogon/build
            ${PROJECT_SOURCE_DIR}=/autoLogon
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping ${name}; its debug information into ${pdb} and its .debug file"
    VERBATIM)
endfunction()
