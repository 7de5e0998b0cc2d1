// The Linux build's test fault: AUTOLOGON_HOST_FAIL_CALL=FUNCTION[:NAME]
// makes the next call of one stand-in function (for a name argument, the
// next one with that name) fail, once: the simulated machine's way of
// showing what a command that fails half-way leaves. It fails as access
// denied, or with the code AUTOLOGON_HOST_FAIL_STATUS gives (a Win32 error
// for the registry functions, an NTSTATUS for LSA, as 0xC0000017 or 8).
#ifndef AUTOLOGON_HOST_TEST_FAULT_H
#define AUTOLOGON_HOST_TEST_FAULT_H

#include "support/result.h"

namespace cli {

// Whether the two variables name a fault the host can arm, or none at all;
// a usage error saying what is wrong, with the functions it knows. A
// fault that would meet nothing is refused before the command runs: a test
// that used it would pass for the wrong reason.
[[nodiscard]] outcome::Result<void> CheckTestFault();

// Arms the fault the variables name, if any; they were checked before.
void ArmTestFault();

}  // namespace cli

#endif
