// One process-wide record behind a mutex: services may be called from any
// thread of the host, and tests read the record between calls.
#include "recorder.h"

#include <array>
#include <deque>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel {

namespace {

#ifdef _WIN32
// MinGW's win32 thread model has no std::mutex; a slim reader/writer lock
// needs no set-up and no tear-down.
class Lock {
 public:
   void lock() { AcquireSRWLockExclusive(&lock_); }
   void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
   SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using Lock = std::mutex;
#endif

struct Fault {
   unsigned calls = 0;  // since the last reset
   unsigned armed = 0;  // calls left until the failing one; 0: disarmed
};

struct RetVal {
   std::string text;
   Bool flag;
};

// Deques, because the hooks hand out pointers into the stored strings that
// must stay valid while further lines are appended.
struct Record {
   Lock mutex;
   std::deque<std::string> debugLines;
   std::deque<std::string> logLines;
   std::deque<RetVal> retVals;
   std::deque<Bool> destroyFlags;
   std::array<Fault, OSTREL_FAULT_COUNT> faults{};
   size_t liveStreams = 0;
   unsigned generation = 0;  // bumped by every reset
   OstrelLineSink sink = nullptr;
   void *sinkContext = nullptr;
};

// Never destroyed: a host may still log from its own exit-time code.
Record &TheRecord() {
   static Record *const record = new Record;
   return *record;
}

// Runs f on the record with the lock held, and returns what f returns.
template <typename F>
auto Locked(F f) {
   Record &r = TheRecord();
   std::lock_guard<Lock> lock(r.mutex);
   return f(r);
}

bool ValidFault(OstrelFault fault) {
   return fault >= 0 && fault < OSTREL_FAULT_COUNT;
}

const char *LineAt(const std::deque<std::string> &lines, size_t index) {
   return index < lines.size() ? lines[index].c_str() : nullptr;
}

}  // namespace

bool CountCall(OstrelFault fault) {
   return Locked([&](Record &r) {
      Fault &f = r.faults[fault];
      ++f.calls;
      if (f.armed == 0) {
         return false;
      }
      return --f.armed == 0;
   });
}

void RecordLine(bool isLog, const std::string &line) {
   const auto [sink, context] = Locked([&](Record &r) {
      (isLog ? r.logLines : r.debugLines).push_back(line);
      return std::make_pair(r.sink, r.sinkContext);
   });
   // Outside the lock, so that a sink may itself call into the library.
   if (sink != nullptr) {
      sink(isLog ? 1 : 0, line.c_str(), context);
   }
}

void RecordRetVal(const char *text, Bool flag) {
   Locked([&](Record &r) { r.retVals.push_back(RetVal{text, flag}); });
}

void RecordDynXdrDestroy(Bool flag) {
   Locked([&](Record &r) { r.destroyFlags.push_back(flag); });
}

unsigned StreamStarted() {
   return Locked([](Record &r) {
      ++r.liveStreams;
      return r.generation;
   });
}

void StreamEnded(unsigned token) {
   Locked([&](Record &r) {
      if (token == r.generation && r.liveStreams > 0) {
         --r.liveStreams;
      }
   });
}

}  // namespace ostrel

using ostrel::Locked;
using ostrel::Record;

extern "C" {

OSTREL_API void Ostrel_SetLineSink(OstrelLineSink sink, void *context) {
   Locked([&](Record &r) {
      r.sink = sink;
      r.sinkContext = sink != nullptr ? context : nullptr;
   });
}

OSTREL_API void OstrelTest_Reset(void) {
   Locked([](Record &r) {
      r.debugLines.clear();
      r.logLines.clear();
      r.retVals.clear();
      r.destroyFlags.clear();
      r.faults = {};
      r.liveStreams = 0;
      ++r.generation;
   });
}

OSTREL_API size_t OstrelTest_DebugLineCount(void) {
   return Locked([](Record &r) { return r.debugLines.size(); });
}

OSTREL_API const char *OstrelTest_DebugLine(size_t index) {
   return Locked([&](Record &r) { return ostrel::LineAt(r.debugLines, index); });
}

OSTREL_API size_t OstrelTest_LogLineCount(void) {
   return Locked([](Record &r) { return r.logLines.size(); });
}

OSTREL_API const char *OstrelTest_LogLine(size_t index) {
   return Locked([&](Record &r) { return ostrel::LineAt(r.logLines, index); });
}

OSTREL_API size_t OstrelTest_RetValCount(void) {
   return Locked([](Record &r) { return r.retVals.size(); });
}

OSTREL_API const char *OstrelTest_RetValText(size_t index) {
   return Locked([&](Record &r) -> const char * {
      return index < r.retVals.size() ? r.retVals[index].text.c_str() : nullptr;
   });
}

OSTREL_API int32_t OstrelTest_RetValFlag(size_t index) {
   return Locked(
       [&](Record &r) -> Bool { return index < r.retVals.size() ? r.retVals[index].flag : FALSE; });
}

OSTREL_API size_t OstrelTest_DynXdrDestroyCount(void) {
   return Locked([](Record &r) { return r.destroyFlags.size(); });
}

OSTREL_API int32_t OstrelTest_DynXdrDestroyFlag(size_t index) {
   return Locked([&](Record &r) -> Bool {
      return index < r.destroyFlags.size() ? r.destroyFlags[index] : FALSE;
   });
}

OSTREL_API size_t OstrelTest_LiveDynXdrCount(void) {
   return Locked([](Record &r) { return r.liveStreams; });
}

OSTREL_API void OstrelTest_FailNthCall(OstrelFault fault, unsigned n) {
   if (ostrel::ValidFault(fault)) {
      Locked([&](Record &r) { r.faults[fault].armed = n; });
   }
}

OSTREL_API unsigned OstrelTest_CallCount(OstrelFault fault) {
   if (!ostrel::ValidFault(fault)) {
      return 0;
   }
   return Locked([&](Record &r) { return r.faults[fault].calls; });
}

}  // extern "C"
