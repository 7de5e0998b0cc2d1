# Runs one libFuzzer harness for ctest: a bounded number of inputs, starting
# from a fresh copy of its seed corpus, so that what the run discovers lands
# in the build tree and never in the repository. A crash, a leak or a
# sanitizer report fails the test and names the reproducer file it left.
#
# cmake -DFUZZER=<harness> -DSEEDS=<seed dir> -DWORK=<scratch dir>
#       -DRUNS=<inputs> -DMAX_LEN=<bytes> -P run_fuzzer.cmake
foreach(var FUZZER SEEDS WORK RUNS MAX_LEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(COPY "${SEEDS}/" DESTINATION "${WORK}/corpus")

execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -max_len=${MAX_LEN} -timeout=30
                        -print_final_stats=1 "-artifact_prefix=${WORK}/artifacts/"
                        "${WORK}/corpus"
                RESULT_VARIABLE result)

if(NOT result EQUAL 0)
  file(GLOB reproducers "${WORK}/artifacts/*")
  if(reproducers)
    list(JOIN reproducers "\n  " listed)
  else()
    set(listed "(none written)")
  endif()
  message(FATAL_ERROR "${FUZZER} failed (${result}). Reproducer:\n  ${listed}\n"
                      "Replay one with: ${FUZZER} <reproducer>")
endif()
