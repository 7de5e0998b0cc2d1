// The command-line host's state-file reader (its .reg files) on arbitrary
// bytes. A file that does not parse must leave the machine
// exactly as it was; one that parses must survive a save and a load
// unchanged: the file written from the loaded machine, loaded again, writes
// the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state_file.h"
#include "win32_standin_hooks.h"

namespace {

[[noreturn]] void Violation(const char *what) {
   std::fprintf(stderr, "reg_state_fuzzer: %s\n", what);
   std::abort();
}

const char kSource[] = "fuzz.reg";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
   win32_standin::ResetToFreshInstall();
   static const state_file::Bytes kFresh = state_file::Contents();

   const state_file::Bytes content(bytes, bytes + size);
   const state_file::Result<void> loaded = state_file::Apply(content, kSource);
   if (!loaded) {
      const std::string &message = loaded.error().message;
      if (message.rfind(std::string(kSource) + ":", 0) != 0 ||
          message.find(": ") + 2 >= message.size()) {
         Violation("an error that names no file or gives no reason");
      }
      if (state_file::Contents() != kFresh) {
         Violation("a file that did not load changed the machine");
      }
      return 0;
   }

   const state_file::Bytes saved = state_file::Contents();
   if (!state_file::Apply(saved, kSource)) {
      Violation("the file written from a loaded machine does not load");
   }
   if (state_file::Contents() != saved) {
      Violation("saving and loading again changed the machine");
   }
   return 0;
}
