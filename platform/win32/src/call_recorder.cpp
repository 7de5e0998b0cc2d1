// Call counts, call log, fault injection and after-call actions.
#include "call_recorder.h"

#include <utility>

namespace win32_standin {

// Keeps the bookkeeping around each recorded call. Enter counts and logs the call, then may hand
// back the code of an armed fault; Leave collects the actions that have come due for a function.
// Faults and actions are both one-shot: they are removed from their lists as they are handed out.
// Log expands the stored runs into names through FunctionName.
const char *FunctionName(Function function) {
   switch (function) {
      case Function::RegOpenKeyExW:
         return "RegOpenKeyExW";
      case Function::RegQueryValueExW:
         return "RegQueryValueExW";
      case Function::RegEnumValueW:
         return "RegEnumValueW";
      case Function::RegSetValueExW:
         return "RegSetValueExW";
      case Function::RegDeleteValueW:
         return "RegDeleteValueW";
      case Function::RegCloseKey:
         return "RegCloseKey";
      case Function::LsaOpenPolicy:
         return "LsaOpenPolicy";
      case Function::LsaStorePrivateData:
         return "LsaStorePrivateData";
      case Function::LsaRetrievePrivateData:
         return "LsaRetrievePrivateData";
      case Function::LsaClose:
         return "LsaClose";
      case Function::LsaFreeMemory:
         return "LsaFreeMemory";
      case Function::LsaEnumerateAccountRights:
         return "LsaEnumerateAccountRights";
      case Function::NetUserGetInfo:
         return "NetUserGetInfo";
      case Function::NetUserModalsGet:
         return "NetUserModalsGet";
      case Function::NetUserGetLocalGroups:
         return "NetUserGetLocalGroups";
      case Function::NetApiBufferFree:
         return "NetApiBufferFree";
      case Function::DsGetDcNameW:
         return "DsGetDcNameW";
      case Function::LookupAccountNameW:
         return "LookupAccountNameW";
      case Function::LogonUserW:
         return "LogonUserW";
      case Function::CloseHandle:
         return "CloseHandle";
      case Function::GetComputerNameExW:
         return "GetComputerNameExW";
   }
   // Reached only for a value that matches none of the cases.
   return "?";
}

std::optional<long> CallRecorder::Enter(Function function, const Text *argument) {
   ++counts_[static_cast<size_t>(function)];
   // Only the last run can grow, which keeps the order: calls A, A, B, A are stored as A×2, B×1,
   // A×1.
   if (!log_.empty() && log_.back().function == function) {
      ++log_.back().calls;
   } else {
      log_.push_back(LogRun{function, 1});
   }

   // Every matching fault counts the call; the earliest armed one that has
   // reached its number fires. A later one that reached its number on the same
   // call fires on the next matching call instead.
   auto firing = faults_.end();
   for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->fault.function != function) {
         continue;
      }
      // A fault with no argument matches any call of its function; one with an argument never
      // matches a call that passes null.
      if (it->fault.argument &&
          (argument == nullptr || !NamesEqual(*it->fault.argument, *argument))) {
         continue;
      }
      ++it->matched;
      // The test is >= because a fault can be passed over: with two faults of nth 1, the first
      // call raises both to 1 and fires the earlier, and the second call finds the other at 2.
      if (firing == faults_.end() && it->matched >= it->fault.nth) {
         firing = it;
      }
   }
   if (firing == faults_.end()) {
      return std::nullopt;
   }
   // Read before the erase, which invalidates the iterator.
   const long code = firing->fault.code;
   faults_.erase(firing);
   return code;
}

std::vector<std::function<void()>> CallRecorder::Leave(Function function) {
   std::vector<std::function<void()>> due;
   for (auto it = actions_.begin(); it != actions_.end();) {
      // The function test comes first, so returns of other functions do not advance the counter.
      // An nth of 0 or 1 is due at the first return.
      if (it->function == function && ++it->returned >= it->nth) {
         due.push_back(std::move(it->action));
         it = actions_.erase(it);
      } else {
         ++it;
      }
   }
   return due;
}

void CallRecorder::Arm(const Fault &fault) {
   faults_.push_back(ArmedFault{fault, 0});
}

void CallRecorder::ClearFaults() {
   faults_.clear();
}

void CallRecorder::AddAfterCall(Function function, unsigned nth, std::function<void()> action) {
   // The counter starts at zero, so returns before arming do not count.
   actions_.push_back(PendingAction{function, nth, 0, std::move(action)});
}

std::vector<std::string> CallRecorder::Log() const {
   std::vector<std::string> log;
   for (const LogRun &run : log_) {
      log.insert(log.end(), static_cast<std::size_t>(run.calls),
                 std::string(FunctionName(run.function)));
   }
   return log;
}

unsigned CallRecorder::Count(Function function) const {
   return counts_[static_cast<size_t>(function)];
}

void CallRecorder::Reset() {
   counts_.fill(0);
   log_.clear();
   faults_.clear();
   actions_.clear();
}

}  // namespace win32_standin
