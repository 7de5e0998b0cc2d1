// Whether this process may store the LSA private data that set writes. The
// module writes the Winlogon values first and stores the password last, so a
// set that cannot store it would leave automatic logon on without a
// password: the host asks LSA first and changes nothing when it may not.
//
// Also the one rule for telling a failed LSA call by its status, which this
// check and the machine's reading of the private data (show, doctor) share:
// only STATUS_ACCESS_DENIED calls for an administrator; any other status is
// said for what it is, out of memory for STATUS_NO_MEMORY.
#ifndef AUTOLOGON_HOST_LSA_POLICY_H
#define AUTOLOGON_HOST_LSA_POLICY_H

#include <string>

#include "support/result.h"

namespace cli {

// Opens the local LSA policy with the right the module's store asks for
// (POLICY_CREATE_SECRET) and closes it again. A machine error when LSA
// refuses. On Linux this asks the stand-in, as the module does.
[[nodiscard]] outcome::Result<void> CanStoreLsaPrivateData();

// A failed LSA call as messages name it: "LsaOpenPolicy failed with status
// 0xC0000022", the status (an NTSTATUS, a LONG, which is 64 bits wide on
// Linux) as the 32-bit code it is.
std::string LsaCallFailed(const char *call, long status);

// Whether a failed LSA call's status (an NTSTATUS) says that the caller
// lacks the right: only then is running as an administrator the mend.
bool LsaStatusNeedsAdministrator(long status);

// What the status of a failed LSA call is, for a message: "out of memory"
// for STATUS_NO_MEMORY, the system's text on Windows for a status without
// one of its own here, empty where nothing is known of it.
std::string LsaStatusMeaning(long status);

// A failed LSA call of a reading, as the reading's detail says it: the call
// and its status, then " (reading it needs an administrator)" where the
// status says the caller lacks the right, else what the status is, where
// known: "LsaOpenPolicy failed with status 0xC0000017 (out of memory)".
std::string LsaReadingFailed(const char *call, long status);

}  // namespace cli

#endif
