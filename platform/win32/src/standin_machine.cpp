// The simulated machine's state and its resets.
#include "standin_machine.h"

namespace win32_standin {

StandinMachine::StandinMachine() {
   ResetToFreshInstall();
}

uintptr_t StandinMachine::NewHandleValue() {
   lastHandle_ += 4;  // Windows handle values are multiples of four
   return lastHandle_;
}

void StandinMachine::ResetToFreshInstall() {
   ResetToEmpty();
   InstallFreshWindows(registry);
}

void StandinMachine::ResetToEmpty() {
   registry.Clear();
   secrets.clear();
   accounts.ResetToFreshInstall();
   calls.Reset();
}

StandinMachine &TheMachine() {
   static StandinMachine machine;
   return machine;
}

}  // namespace win32_standin
