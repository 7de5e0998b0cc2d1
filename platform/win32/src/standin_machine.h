// The one simulated machine behind every stand-in function: its registry, the
// open key and policy handles, the LSA private data, the blocks LSA handed out,
// and what tests arm on the calls. One mutex guards all of it.
#ifndef WIN32_STANDIN_STANDIN_MACHINE_H
#define WIN32_STANDIN_STANDIN_MACHINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include <ntsecapi.h>
#include <windows.h>

#include "accounts.h"
#include "call_recorder.h"
#include "registry_tree.h"

namespace win32_standin {

struct KeyHandle {
   std::shared_ptr<KeyNode> key;
   REGSAM granted;
};

struct Secret {
   Text name;  // as first stored
   std::vector<BYTE> data;
};

struct StandinMachine {
   StandinMachine();

   // Handle values are never reused within a run, so a stale or doubly closed
   // handle is always told apart from a live one. Key and policy handles share
   // one sequence, so neither kind is mistaken for the other.
   uintptr_t NewHandleValue();

   // Both keep open handles (they stay counted) and LSA blocks, give the
   // accounts of a fresh install, and forget counts, log, faults and actions.
   void ResetToFreshInstall();
   void ResetToEmpty();

   std::mutex mutex;
   RegistryTree registry;
   std::map<uintptr_t, KeyHandle> keyHandles;
   std::map<uintptr_t, ACCESS_MASK> policyHandles;
   std::map<Text, Secret> secrets;  // by folded key name
   std::set<void *> lsaBlocks;
   Accounts accounts;
   CallRecorder calls;

 private:
   uintptr_t lastHandle_ = 0x100;
};

StandinMachine &TheMachine();

// The Winlogon key below HKEY_LOCAL_MACHINE, and the values a new Windows
// install has there.
const Text &WinlogonKeyPath();
void InstallFreshWindows(RegistryTree &registry);

// After-call actions may call back into the stand-in, so they run with the
// machine unlocked. An action that throws ends the process: nothing may unwind
// through the Win32 functions into their caller.
inline void RunActions(std::vector<std::function<void()>> &due) noexcept {
   for (std::function<void()> &action : due) {
      action();
   }
}

// The `onFault` of a call whose out-parameter is one pointer or handle: a
// call that fails before its body runs leaves it null.
template <typename T>
auto ClearsOut(T **out) {
   return [out] {
      if (out != nullptr) {
         *out = nullptr;
      }
   };
}

// One call of a stand-in function: records it, fires an armed fault (which
// runs `onFault` to clear the out-parameters and does nothing else) or runs
// `body` under the lock, then runs the after-call actions that became due.
// `argumentOf` gives the call's name argument for fault matching, or nullopt.
template <typename Result, typename ArgumentOf, typename OnFault, typename Body>
Result RunCall(Function function, Result outOfMemory, ArgumentOf argumentOf, OnFault onFault,
               Body body) {
   StandinMachine &machine = TheMachine();
   std::vector<std::function<void()>> due;
   Result result = outOfMemory;
   try {
      const std::optional<Text> argument = argumentOf();
      std::lock_guard<std::mutex> lock(machine.mutex);
      const std::optional<long> fault =
          machine.calls.Enter(function, argument ? &*argument : nullptr);
      if (fault) {
         onFault();
         result = static_cast<Result>(*fault);
      } else {
         result = body(machine);
      }
      due = machine.calls.Leave(function);
   } catch (const std::bad_alloc &) {
      onFault();
      result = outOfMemory;
   }
   RunActions(due);
   return result;
}

}  // namespace win32_standin

#endif
