// The command-line host's state-file reader (its .reg files) on arbitrary
// bytes. A file that does not parse must leave the machine
// exactly as it was; one that parses must survive a save and a load
// unchanged: the file written from the loaded machine, loaded again, writes
// the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine_state.h"
#include "win32_test_hooks.h"

namespace {

[[noreturn]] void Violation(const char *what) {
   std::fprintf(stderr, "reg_state_fuzzer: %s\n", what);
   std::abort();
}

const char kSource[] = "fuzz.reg";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
   win32_test::ResetToFreshInstall();
   static const machine_state::Bytes kFresh = machine_state::MachineStateFile();

   const machine_state::Bytes content(bytes, bytes + size);
   const machine_state::MachineStateResult loaded =
       machine_state::ApplyMachineState(content, kSource);
   if (loaded) {
      if (loaded->file != kSource || loaded->reason.empty()) {
         Violation("an error that names no file or gives no reason");
      }
      if (machine_state::MachineStateFile() != kFresh) {
         Violation("a file that did not load changed the machine");
      }
      return 0;
   }

   const machine_state::Bytes saved = machine_state::MachineStateFile();
   if (machine_state::ApplyMachineState(saved, kSource)) {
      Violation("the file written from a loaded machine does not load");
   }
   if (machine_state::MachineStateFile() != saved) {
      Violation("saving and loading again changed the machine");
   }
   return 0;
}
