// The accounts of a simulated machine beyond a fresh install's, described in
// a file of their own: the state file goes back to a real machine with
// `reg import` and holds nothing but registry values.
#ifndef AUTOLOGON_HOST_SIMULATED_ACCOUNTS_H
#define AUTOLOGON_HOST_SIMULATED_ACCOUNTS_H

#include <string>

#include "support/result.h"

namespace cli {

// Reads `path` and gives the stand-in what it describes, on top of the
// accounts of a fresh install. A machine error ("FILE:LINE: what") when the
// file cannot be read or a line is not understood.
[[nodiscard]] outcome::Result<void> LoadSimulatedAccounts(const std::string &path);

}  // namespace cli

#endif
