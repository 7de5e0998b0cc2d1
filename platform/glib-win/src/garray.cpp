// GArray as GLib defines it for its callers: a growing array of fixed-size
// elements behind the public head {data, len}. Like GLib, it ends the process
// when memory runs out or a size overflows instead of returning a failure,
// and it refuses an element size of zero with a null result. The modes of
// GLib that no caller here uses end the process with a message.
#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The private whole of an array; the public head comes first so that a
// GArray pointer is the address of the whole.
struct RealArray {
   GArray head;
   guint capacity;  // elements the buffer holds
   guint elementSize;
};

static_assert(offsetof(RealArray, head) == 0, "GArray must be the head of its array");

RealArray *Real(GArray *array) {
   return reinterpret_cast<RealArray *>(array);
}

std::size_t Bytes(const RealArray *array, guint elements) {
   return static_cast<std::size_t>(elements) * array->elementSize;
}

[[noreturn]] void Unsupported(const char *what) {
   std::fprintf(stderr, "GLib stand-in: %s is not supported\n", what);
   std::abort();
}

// Room for `more` elements after the current ones.
void Reserve(RealArray *array, guint more) {
   if (more > G_MAXUINT - array->head.len) {
      std::abort();
   }
   const guint needed = array->head.len + more;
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
   array->capacity = capacity;
}

}  // namespace

extern "C" {

GLIB_STANDIN_API GArray *g_array_sized_new(gboolean zero_terminated, gboolean clear,
                                           guint element_size, guint reserved_size) {
   if (zero_terminated != FALSE || clear != FALSE) {
      Unsupported("a zero-terminated or clearing GArray");
   }
   if (element_size == 0) {
      return nullptr;
   }
   auto *array = static_cast<RealArray *>(std::calloc(1, sizeof(RealArray)));
   if (array == nullptr) {
      std::abort();
   }
   array->elementSize = element_size;
   if (reserved_size != 0) {
      Reserve(array, reserved_size);
   }
   return &array->head;
}

GLIB_STANDIN_API GArray *g_array_append_vals(GArray *array, gconstpointer data, guint len) {
   if (array == nullptr || len == 0) {
      return array;
   }
   RealArray *real = Real(array);
   Reserve(real, len);
   std::memcpy(array->data + Bytes(real, array->len), data, Bytes(real, len));
   array->len += len;
   return array;
}

GLIB_STANDIN_API guint g_array_get_element_size(GArray *array) {
   return array == nullptr ? 0 : Real(array)->elementSize;
}

GLIB_STANDIN_API gchar *g_array_free(GArray *array, gboolean free_segment) {
   if (free_segment == FALSE) {
      Unsupported("g_array_free keeping the elements");
   }
   if (array == nullptr) {
      return nullptr;
   }
   std::free(array->data);
   std::free(Real(array));
   return nullptr;
}

}  // extern "C"
