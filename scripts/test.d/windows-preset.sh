#!/bin/sh
# Run by scripts/test as the stage of a Windows preset; not a check of its
# own (scripts/test runs only the executable files here).
#   sh scripts/test.d/windows-preset.sh PRESET
# The preset's workflow, step by step: configure with the version resource
# texts of the test builds in the tree's cache, so that the build is the
# release the reproducibility and package checks take
# (release-build.sh); build, while the tests' Wine prefix is made beside
# it; then the tests, which find the prefix ready instead of waiting for
# wineboot.
set -eu
preset=$1
# shellcheck source=scripts/test.d/release-build.sh
. scripts/test.d/release-build.sh
cmake --preset "$preset" -DAUTOLOGON_COMPANY_NAME="$TEST_COMPANY" \
   -DAUTOLOGON_LEGAL_COPYRIGHT="$TEST_COPYRIGHT"
# The prefix the build's tests run in (cmake/mingw-w64-common.cmake), made
# and its server stopped before the tests start their own.
prefix="build/$preset/wine-prefix"
(
   cmake/wine-run "$prefix" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
   cmake/wine-run "$prefix" --stop
) &
prefix_pid=$!
status=0
cmake --build --preset "$preset" || status=$?
wait "$prefix_pid" || true
[ "$status" -eq 0 ] || exit "$status"
exec ctest --preset "$preset"
