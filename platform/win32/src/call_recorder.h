// What the stand-in records about the calls made into it, and the failures and
// actions that tests arm on them: call counts, the call log, injected faults
// and after-call actions.
#ifndef WIN32_STANDIN_CALL_RECORDER_H
#define WIN32_STANDIN_CALL_RECORDER_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "names.h"
#include "win32_standin_hooks.h"

namespace win32_standin {

class CallRecorder {
 public:
   // Records one call. `argument` is the call's name argument, or null for a
   // function that has none. Returns the code of the armed fault that this call
   // fires, which is then disarmed.
   std::optional<long> Enter(Function function, const Text *argument);
   // The actions that are due now that a call of `function` has returned; they
   // are disarmed and left to the caller to run.
   std::vector<std::function<void()>> Leave(Function function);

   void Arm(const Fault &fault);
   void ClearFaults();
   void AddAfterCall(Function function, unsigned nth, std::function<void()> action);
   unsigned Count(Function function) const;
   std::vector<std::string> Log() const;
   // Forgets counts, log, faults and actions.
   void Reset();

 private:
   struct ArmedFault {
      Fault fault;
      unsigned matched = 0;  // matching calls since arming
   };
   struct PendingAction {
      Function function;
      unsigned nth;
      unsigned returned = 0;  // calls of the function returned since arming
      std::function<void()> action;
   };

   static constexpr size_t kFunctionCount = static_cast<size_t>(Function::GetComputerNameExW) + 1;

   // The calls in order, a run of calls of one function as one entry: a
   // program that enumerates a key of many values makes as many calls, and
   // the log must not grow with them.
   struct LogRun {
      Function function;
      unsigned long long calls;
   };

   std::array<unsigned, kFunctionCount> counts_{};
   std::vector<LogRun> log_;
   std::vector<ArmedFault> faults_;  // in the order they were armed
   std::vector<PendingAction> actions_;
};

const char *FunctionName(Function function);

}  // namespace win32_standin

#endif
