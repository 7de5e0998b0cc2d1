// The simulated machine's state and its resets.
#include "machine.h"

namespace advapi32_standin {

Machine::Machine() {
   ResetToFreshInstall();
}

uintptr_t Machine::NewHandleValue() {
   lastHandle_ += 4;  // Windows handle values are multiples of four
   return lastHandle_;
}

void Machine::ResetToFreshInstall() {
   ResetToEmpty();
   InstallFreshWindows(registry);
}

void Machine::ResetToEmpty() {
   registry.Clear();
   secrets.clear();
   calls.Reset();
}

Machine &TheMachine() {
   static Machine machine;
   return machine;
}

}  // namespace advapi32_standin
