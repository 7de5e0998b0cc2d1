# Sourced by 30-reproducible-build and 40-windows-package; not a check of
# its own (scripts/test runs only the executable files here).
#
# scripts/test builds the Windows release twice in all: 30 builds it in two
# trees to compare them, and leaves the first build in the folder named by
# AUTOLOGON_RELEASE_BUILD, which scripts/test sets for the run; 40 packages
# that build signed, with scripts/package --reuse-build, in place of a third.
# Run alone, each check builds what it needs.

# The version resource texts of every test build, which 40 reads back from
# the packaged binaries (a non-ASCII sign included).
TEST_COMPANY="autoLogon test company"
TEST_COPYRIGHT="Copyright © 2026 autoLogon test builds"

# The shared build, when there is one that holds both architectures.
shared_release_build() {
   [ -n "${AUTOLOGON_RELEASE_BUILD:-}" ] || return 1
   for tree in win64 win32; do
      [ -f "$AUTOLOGON_RELEASE_BUILD/$tree/bin/autoLogon.dll" ] || return 1
   done
   echo "$AUTOLOGON_RELEASE_BUILD"
}
