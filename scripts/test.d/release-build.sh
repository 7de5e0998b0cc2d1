# Sourced by 30-reproducible-build and 40-windows-package; not a check of
# its own (scripts/test runs only the executable files here).
#
# scripts/test builds the Windows release once for its presets and once
# more for the comparison: the win64 and win32 presets build in build/ of
# the checkout, tests and all, with the version resource texts below
# (windows-preset.sh gives them to the presets' configure); 30 builds the
# release again in a second tree and compares its package with the package
# of the presets' build; 40 packages the presets' build signed, with
# scripts/package --reuse-build, in place of a third. scripts/test names the
# folder that holds the presets' trees (AUTOLOGON_RELEASE_BUILD) and the
# files in which their stages leave their exit status when they end
# (AUTOLOGON_RELEASE_BUILD_STAGES). Run alone, each check builds what it
# needs.

# The version resource texts of every test build, which 40 reads back from
# the packaged binaries (a non-ASCII sign included).
TEST_COMPANY="autoLogon test company"
TEST_COPYRIGHT="Copyright © 2026 autoLogon test builds"

# The presets' build, once the stages that build it have ended, when each
# of them passed and the build holds both architectures; nothing (status 1)
# otherwise, and when scripts/test did not name one.
presets_release_build() {
   [ -n "${AUTOLOGON_RELEASE_BUILD:-}" ] && [ -n "${AUTOLOGON_RELEASE_BUILD_STAGES:-}" ] || return 1
   for stage in $AUTOLOGON_RELEASE_BUILD_STAGES; do
      while [ ! -f "$stage" ]; do sleep 1; done
      [ "$(cat "$stage")" = 0 ] || return 1
   done
   for tree in win64 win32; do
      [ -f "$AUTOLOGON_RELEASE_BUILD/$tree/bin/autoLogon.dll" ] || return 1
   done
   echo "$AUTOLOGON_RELEASE_BUILD"
}
