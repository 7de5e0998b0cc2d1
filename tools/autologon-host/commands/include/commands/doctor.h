// autologon-host doctor: reads the machine, changes nothing, and says what
// keeps automatic logon from working there or makes it unsafe, each finding
// with what was seen, why it matters and the command that mends it.
#ifndef AUTOLOGON_HOST_DOCTOR_H
#define AUTOLOGON_HOST_DOCTOR_H

#include "commands/session.h"

namespace cli {

// The doctor command on the session's machine, opened to read only: the
// simulated machine of a state file, which must exist, or on Windows this
// machine. Returns the exit status: 0 when nothing blocks automatic logon,
// nothing is unsafe and nothing was left open, 1 when something blocks it or
// is unsafe, 7 (kDoctorCannotTell) when nothing does but a finding could not
// be ruled out for what could not be read, 2 for a usage error, 4 when the
// machine cannot be read.
int RunDoctor(Session &session);

}  // namespace cli

#endif
