// The machine the module works on. On Linux a simulated one, kept in a state
// file between runs; on Windows the registry and LSA of the machine the host
// runs on. Either shows the Winlogon values and whether the LSA private data
// "DefaultPassword" is stored.
#ifndef AUTOLOGON_HOST_MACHINE_H
#define AUTOLOGON_HOST_MACHINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "names/winlogon_names.h"
#include "support/byte_string.h"
#include "support/result.h"

namespace cli {

constexpr char kWinlogonKeyPath[] = "HKEY_LOCAL_MACHINE\\" AUTOLOGON_WINLOGON_KEY;
// The same key below HKEY_LOCAL_MACHINE, as the registry API opens it.
constexpr char16_t kWinlogonSubkey[] = u"" AUTOLOGON_WINLOGON_KEY;
// The same key as 32-bit programs on 64-bit Windows see it without
// KEY_WOW64_64KEY. Winlogon, a 64-bit program, never reads it.
#define AUTOLOGON_HOST_WINLOGON_32BIT_VIEW_KEY \
   "SOFTWARE\\WOW6432Node\\" AUTOLOGON_WINLOGON_BELOW_SOFTWARE
constexpr char kWinlogon32BitViewPath[] =
    "HKEY_LOCAL_MACHINE\\" AUTOLOGON_HOST_WINLOGON_32BIT_VIEW_KEY;
constexpr char16_t kWinlogon32BitViewSubkey[] = u"" AUTOLOGON_HOST_WINLOGON_32BIT_VIEW_KEY;

struct RegistryValueView {
   std::string name;  // UTF-8; empty for the default value
   std::uint32_t type;
   ByteString data;
};

// Registry names compare without regard to case.
bool SameName(const std::string &a, const std::string &b);
// Wipes the data of the values named "DefaultPassword", which may hold a
// password in plain text, once whoever read them is done with them.
void WipePasswordValues(std::vector<RegistryValueView> &values);

struct SecretStatus {
   enum class State { kStored, kNotStored, kUnknown };
   State state = State::kUnknown;
   std::size_t length = 0;  // in UTF-16 code units, when stored
   std::string detail;      // why the state is unknown
   // LSA denied the reading: only an administrator can make it.
   bool needsAdministrator = false;
};

// What a reading of the Winlogon key keeps: the values the module writes
// or deletes (those a report names), and a digest of every value, so that
// two readings are compared without a copy of a key that may hold many.
struct WinlogonView {
   bool keyExists = false;
   std::string keyError;  // why the key could not be read, or read whole, when it exists
   std::vector<RegistryValueView> values;  // the module's values only, in the key's order
   // SHA-256 of every value read (name, type and data), in the key's order.
   std::array<std::uint8_t, 32> digest = {};
   std::size_t valueCount = 0;  // of every value read
   SecretStatus defaultPassword;
};

struct RegistryKeyView {
   bool exists = false;
   std::string error;  // why the key could not be read, or read whole, when it exists
   std::vector<RegistryValueView> values;
};

// Sees each value of a key as it is read, in the order the registry
// enumerates them, and says whether the reading keeps it in its list (a
// copy). The data it saw is wiped once it returns.
using ValueVisitor = std::function<bool(const RegistryValueView &)>;

// The values of the key HKEY_LOCAL_MACHINE\`subkey` in the registry view
// `viewFlag` (KEY_WOW64_64KEY, KEY_WOW64_32KEY, or 0 where there is one
// view), read through the registry API in one pass over its values, in the
// order the registry enumerates them: those `keep` keeps, every one without
// it. Both machines read this way; the simulated one through the stand-in's
// API. A reading that stops part-way says why in `error`: what it did not
// reach is not known to be absent.
RegistryKeyView ReadLocalMachineKey(const std::u16string &subkey, std::uint32_t viewFlag,
                                    const ValueVisitor &keep = nullptr);
// The same, keeping the module's values only.
RegistryKeyView ReadModuleValues(const std::u16string &subkey, std::uint32_t viewFlag);
// Whether the LSA private data `keyName` is stored and its length, through
// the LSA API; its content is wiped before it is freed.
SecretStatus ReadSecretStatus(const std::u16string &keyName);

// One reading of the LSA private data through the LSA API: the status of
// the call that failed (`call` names it), or 0 when it was read, or the
// nothing-stored status when none is.
struct PrivateDataReading {
   long status = 0;
   const char *call = nullptr;
};
// Reads the LSA private data `keyName`; where it was read, `read` sees its
// UTF-16 code units while LSA holds them, and they are wiped before LSA's
// memory is freed. Both doctor's readings (whether a password is stored, and
// the one --verify-password tries) go this one way.
PrivateDataReading ReadPrivateData(
    const std::u16string &keyName,
    const std::function<void(const char16_t *units, std::size_t count)> &read);
// The Winlogon key in the registry view `viewFlag`, and whether the LSA
// private data "DefaultPassword" is stored: what either machine shows as its
// Winlogon values, the module's kept and every one in the digest. `visit`,
// when given, sees every value as it is read.
WinlogonView ReadWinlogon(std::uint32_t viewFlag, const ValueVisitor &visit = nullptr);

class Machine {
 public:
   virtual ~Machine() = default;

   // What `show` names as the machine: the state file, or this machine.
   virtual std::string Description() const = 0;
   // What is said of a stored secret's content.
   virtual std::string SecretNote() const = 0;
   // Before a command that reaches the registry or LSA; an error is a
   // machine error (exit status 4), as are Commit's and PrepareAccounts'.
   // A state file stays locked against other hosts from here until the
   // machine is destroyed, so that load, command and save are one step.
   // Only a command that `mayChange` it pays for what Commit compares.
   [[nodiscard]] virtual outcome::Result<void> Open(bool mayChange) = 0;
   // Before a command that only reads: like Open, but a missing state file
   // is an error rather than a fresh machine made on disk.
   [[nodiscard]] virtual outcome::Result<void> OpenToRead() = 0;
   // After such a command: keeps what it changed.
   [[nodiscard]] virtual outcome::Result<void> Commit() = 0;
   // The Winlogon key (its module values and digest), and the LSA private
   // data's state; `visit`, when given, sees every value of the key as it
   // is read (show lists them so, without holding them all).
   virtual WinlogonView VisitWinlogon(const ValueVisitor &visit) const = 0;
   WinlogonView Winlogon() const { return VisitWinlogon(nullptr); }
   // The module's values in the Winlogon key of the 32-bit registry view;
   // nullopt where Windows has one view only (32-bit Windows).
   virtual std::optional<RegistryKeyView> Winlogon32BitView() const = 0;
   // Before doctor reads the account Winlogon signs in: the simulated
   // machine takes the accounts `accountsFile` describes (when not empty)
   // beside a fresh install's; on Windows the accounts are the machine's
   // own.
   [[nodiscard]] virtual outcome::Result<void> PrepareAccounts(
       const std::string &accountsFile) const = 0;
   // What a person must still do after a successful set for `userName`, or
   // empty: a state file can turn automatic logon on but carries no password.
   virtual std::string AfterSetNote(const std::string &userName) const = 0;
};

// The simulated machine with the state file given (the default one when
// none is), or on Windows the real one, for which a state file is an error.
// A state file named by `stateFile` must exist unless `create` is set; the
// default one is created on first use. An error is a usage error (exit
// status 2).
[[nodiscard]] outcome::Result<std::unique_ptr<Machine>> MakeMachine(
    const std::optional<std::string> &stateFile, bool create);

}  // namespace cli

#endif
