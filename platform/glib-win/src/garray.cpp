// GArray as GLib defines it for its callers: a growing array of fixed-size
// elements behind the public head {data, len}. Like GLib, it ends the process
// when memory runs out or a size overflows instead of returning a failure,
// and it refuses an element size of zero with a null result.
#include <glib.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The private whole of an array; the public head comes first so that a
// GArray pointer is the address of the whole.
struct RealArray {
   GArray head;
   guint capacity;  // elements the buffer holds, the terminator included
   guint elementSize;
   bool zeroTerminated;
   bool clear;
};

static_assert(offsetof(RealArray, head) == 0, "GArray must be the head of its array");

RealArray *Real(GArray *array) {
   return reinterpret_cast<RealArray *>(array);
}

std::size_t Bytes(const RealArray *array, guint elements) {
   return static_cast<std::size_t>(elements) * array->elementSize;
}

// Room for `more` elements after the current ones (and the terminator).
void Reserve(RealArray *array, guint more) {
   const guint extra = array->zeroTerminated ? 1u : 0u;
   if (more > G_MAXUINT - extra - array->head.len) {
      std::abort();
   }
   const guint needed = array->head.len + more + extra;
   if (needed <= array->capacity) {
      return;
   }
   guint capacity = array->capacity < 16 ? 16 : array->capacity;
   while (capacity < needed) {
      capacity = capacity > G_MAXUINT / 2 ? needed : capacity * 2;
   }
   if (capacity > static_cast<std::size_t>(-1) / array->elementSize) {
      std::abort();
   }
   void *data = std::realloc(array->head.data, Bytes(array, capacity));
   if (data == nullptr) {
      std::abort();
   }
   array->head.data = static_cast<gchar *>(data);
   if (array->clear) {
      std::memset(array->head.data + Bytes(array, array->capacity), 0,
                  Bytes(array, capacity - array->capacity));
   }
   array->capacity = capacity;
}

void Terminate(RealArray *array) {
   if (array->zeroTerminated) {
      std::memset(array->head.data + Bytes(array, array->head.len), 0, array->elementSize);
   }
}

}  // namespace

extern "C" {

GLIB_STANDIN_API GArray *g_array_sized_new(gboolean zero_terminated, gboolean clear,
                                           guint element_size, guint reserved_size) {
   if (element_size == 0) {
      return nullptr;
   }
   auto *array = static_cast<RealArray *>(std::calloc(1, sizeof(RealArray)));
   if (array == nullptr) {
      std::abort();
   }
   array->elementSize = element_size;
   array->zeroTerminated = zero_terminated != FALSE;
   array->clear = clear != FALSE;
   if (reserved_size != 0 || array->zeroTerminated) {
      Reserve(array, reserved_size);
      Terminate(array);
   }
   return &array->head;
}

GLIB_STANDIN_API GArray *g_array_new(gboolean zero_terminated, gboolean clear, guint element_size) {
   return g_array_sized_new(zero_terminated, clear, element_size, 0);
}

GLIB_STANDIN_API GArray *g_array_append_vals(GArray *array, gconstpointer data, guint len) {
   if (array == nullptr || len == 0) {
      return array;
   }
   RealArray *real = Real(array);
   Reserve(real, len);
   std::memcpy(array->data + Bytes(real, array->len), data, Bytes(real, len));
   array->len += len;
   Terminate(real);
   return array;
}

GLIB_STANDIN_API guint g_array_get_element_size(GArray *array) {
   return array == nullptr ? 0 : Real(array)->elementSize;
}

GLIB_STANDIN_API gchar *g_array_free(GArray *array, gboolean free_segment) {
   if (array == nullptr) {
      return nullptr;
   }
   gchar *data = array->data;
   if (free_segment) {
      std::free(data);
      data = nullptr;
   }
   std::free(Real(array));
   return data;
}

GLIB_STANDIN_API void g_free(gpointer mem) {
   std::free(mem);
}

}  // extern "C"
