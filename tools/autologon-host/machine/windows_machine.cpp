// The Windows build works on the machine it runs on: the Winlogon key in the
// 64-bit registry view (the one Winlogon reads, also from a 32-bit host) and
// the machine's LSA private data. There is no state file to load or save.
#include <windows.h>

#include "machine/machine.h"

namespace cli {
namespace {

// Whether Windows is 64-bit, so that the registry has a 32-bit view apart.
bool Is64BitWindows() {
#ifdef _WIN64
   return true;
#else
   BOOL wow64 = FALSE;
   return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

class WindowsMachine : public Machine {
 public:
   std::string Description() const override { return "this machine's registry and LSA"; }
   std::string SecretNote() const override { return "its content is not shown"; }
   outcome::Result<void> Open(bool) override { return {}; }
   outcome::Result<void> OpenToRead() override { return {}; }
   outcome::Result<void> Commit() override { return {}; }
   std::string AfterSetNote(const std::string &) const override { return std::string(); }
   outcome::Result<void> PrepareAccounts(const std::string &) const override { return {}; }

   WinlogonView VisitWinlogon(const ValueVisitor &visit) const override {
      return ReadWinlogon(KEY_WOW64_64KEY, visit);
   }

   // On 32-bit Windows KEY_WOW64_32KEY is ignored and would open the one
   // Winlogon key again.
   std::optional<RegistryKeyView> Winlogon32BitView() const override {
      if (!Is64BitWindows()) {
         return std::nullopt;
      }
      return ReadModuleValues(kWinlogonSubkey, KEY_WOW64_32KEY);
   }
};

}  // namespace

outcome::Result<std::unique_ptr<Machine>> MakeMachine(const std::optional<std::string> &stateFile,
                                                      bool create) {
   if (stateFile || create) {
      return outcome::Error{
          outcome::kUsageError,
          std::string(stateFile ? "--state" : "--create") +
              " is for the state file of the simulated machine, which only the Linux build "
              "has; on Windows the host works on this machine's registry. Leave it out."};
   }
   return std::unique_ptr<Machine>(std::make_unique<WindowsMachine>());
}

}  // namespace cli
