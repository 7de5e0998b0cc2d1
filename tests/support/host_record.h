// What the host library stand-in recorded, as standard containers: the
// Debug and Log lines, the failure replies and the stream destructions.
#ifndef AUTOLOGON_TESTS_HOST_RECORD_H
#define AUTOLOGON_TESTS_HOST_RECORD_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_test_hooks.h"

namespace host_record {

inline std::vector<std::string> DebugLines() {
   std::vector<std::string> lines;
   for (size_t i = 0; i < OstrelTest_DebugLineCount(); ++i) {
      lines.emplace_back(OstrelTest_DebugLine(i));
   }
   return lines;
}

inline std::vector<std::string> LogLines() {
   std::vector<std::string> lines;
   for (size_t i = 0; i < OstrelTest_LogLineCount(); ++i) {
      lines.emplace_back(OstrelTest_LogLine(i));
   }
   return lines;
}

// Each RpcChannel_SetRetVals call as (text, flag).
inline std::vector<std::pair<std::string, int32_t>> RetVals() {
   std::vector<std::pair<std::string, int32_t>> calls;
   for (size_t i = 0; i < OstrelTest_RetValCount(); ++i) {
      calls.emplace_back(OstrelTest_RetValText(i), OstrelTest_RetValFlag(i));
   }
   return calls;
}

inline std::vector<int32_t> DynXdrDestroyFlags() {
   std::vector<int32_t> flags;
   for (size_t i = 0; i < OstrelTest_DynXdrDestroyCount(); ++i) {
      flags.push_back(OstrelTest_DynXdrDestroyFlag(i));
   }
   return flags;
}

}  // namespace host_record

#endif
