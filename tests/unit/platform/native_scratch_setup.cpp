// How the native test binary prepares the scratch key of the shared registry
// cases: straight through the stand-in's seeding hooks, so that the cases
// exercise nothing but the five registry functions.
#include "registry_behaviour_cases.h"
#include "win32_standin_hooks.h"

namespace registry_cases {
namespace {

// Every case starts from a fresh machine, so that nothing armed or seeded by
// another test reaches it.
void Prepare(const WCHAR *root, const std::vector<ScratchKey> &keys) {
   const WString base(root);
   win32_standin::ResetToFreshInstall();
   for (const ScratchKey &key : keys) {
      const WString path = key.path.empty() ? base : base + u"\\" + key.path;
      win32_standin::SeedKey(HKEY_CURRENT_USER, path);
      for (const ScratchValue &value : key.values) {
         win32_standin::SeedValue(HKEY_CURRENT_USER, path, value.name, value.type, value.data);
      }
   }
}

void Remove(const WCHAR *root) {
   win32_standin::DeleteKeyTree(HKEY_CURRENT_USER, root);
}

}  // namespace

const ScratchSetup kScratchSetup = {Prepare, Remove, win32_standin::OpenKeyHandleCount};

}  // namespace registry_cases
