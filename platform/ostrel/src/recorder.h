// The host library's memory of what the module did, read by the test
// hooks: recorded lines and calls, call counters, armed faults, live
// streams, and where lines go besides the record.
#ifndef OSTREL_RECORDER_H
#define OSTREL_RECORDER_H

#include <string>

#include "ostrel.h"
#include "ostrel_test_hooks.h"

namespace ostrel {

// Counts one call of that kind; true when an armed fault makes it fail.
bool CountCall(OstrelFault fault);

// Keeps one formatted Debug or Log line and hands it to the line sink.
void RecordLine(bool isLog, const std::string &line);

void RecordRetVal(const char *text, Bool flag);
void RecordDynXdrDestroy(Bool flag);

// A stream was made; the token returned goes back to StreamEnded, so that a
// stream made before the last reset does not take the live count below the
// streams made since.
unsigned StreamStarted();
void StreamEnded(unsigned token);

}  // namespace ostrel

#endif
