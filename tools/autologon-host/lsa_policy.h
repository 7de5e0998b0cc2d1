// Whether this process may store the LSA private data that set writes. The
// module writes the Winlogon values first and stores the password last, so a
// set that cannot store it would leave automatic logon on without a
// password: the host asks LSA first and changes nothing when it may not.
#ifndef AUTOLOGON_HOST_LSA_POLICY_H
#define AUTOLOGON_HOST_LSA_POLICY_H

#include <string>

namespace cli {

// Opens the local LSA policy with the right the module's store asks for
// (POLICY_CREATE_SECRET) and closes it again. False with `error` when LSA
// refuses. On Linux this asks the stand-in, as the module does.
bool CanStoreLsaPrivateData(std::string &error);

}  // namespace cli

#endif
