// Debug and Log: each call formats one line, which the record keeps in the
// call's own list and the line sink receives.
#include <cstdarg>

#include "log_format.h"
#include "ostrel.h"
#include "recorder.h"

namespace {

void WriteLine(bool isLog, const char *format, va_list args) {
   // Nothing may escape into the caller, which is C; a line that cannot be
   // allocated is lost.
   try {
      ostrel::RecordLine(isLog, ostrel::FormatLine(format, args));
   } catch (...) {
   }
}

}  // namespace

extern "C" {

OSTREL_API void Debug(const char *format, ...) {
   va_list args;
   va_start(args, format);
   WriteLine(false, format, args);
   va_end(args);
}

OSTREL_API void Log(const char *format, ...) {
   va_list args;
   va_start(args, format);
   WriteLine(true, format, args);
   va_end(args);
}

}  // extern "C"
