// Ostrel_WrapArray: the copy of a plug-in's static table that the service
// keeps as a GLib array.
#include <glib.h>

#include "ostrel.h"
#include "recorder.h"

extern "C" OSTREL_API GArray *Ostrel_WrapArray(const void *data, size_t elementSize, size_t count) {
   if (ostrel::CountCall(OSTREL_FAULT_WRAP_ARRAY)) {
      return nullptr;
   }
   // GLib aborts the process on sizes it cannot hold; refuse them instead.
   if (elementSize == 0 || elementSize > G_MAXUINT || count > G_MAXUINT / elementSize ||
       (data == nullptr && count > 0)) {
      return nullptr;
   }
   const auto size = static_cast<guint>(elementSize);
   const auto length = static_cast<guint>(count);
   GArray *array = g_array_sized_new(FALSE, FALSE, size, length);
   g_array_append_vals(array, data, length);
   return array;
}
