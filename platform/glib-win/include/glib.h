/*
 * The part of GLib's public interface that the host library and its plug-in
 * modules use on Windows: the basic types and GArray, with GLib's public
 * GArray layout. The stand-in DLL built from this directory carries only
 * these; a real GLib DLL serves the same callers.
 */
#ifndef AUTOLOGON_GLIB_STANDIN_H
#define AUTOLOGON_GLIB_STANDIN_H

#include <limits.h>
#include <stddef.h>

#if defined(_WIN32)
#if defined(GLIB_STANDIN_BUILDING)
#define GLIB_STANDIN_API __declspec(dllexport)
#else
#define GLIB_STANDIN_API __declspec(dllimport)
#endif
#else
#define GLIB_STANDIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char gchar;
typedef int gint;
typedef unsigned int guint;
typedef gint gboolean;
typedef size_t gsize;
typedef void *gpointer;
typedef const void *gconstpointer;

#define G_MAXUINT UINT_MAX

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* The public head of an array: its elements and how many there are. */
typedef struct _GArray {
   gchar *data;
   guint len;
} GArray;

/* Element i of an array of t. */
#define g_array_index(a, t, i) (((t *)(void *)(a)->data)[(i)])

/* A new empty array of elements of element_size bytes, with room for
 * reserved_size of them. zero_terminated keeps one zeroed element after the
 * last; clear zeroes elements the array adds by itself. */
GLIB_STANDIN_API GArray *g_array_sized_new(gboolean zero_terminated, gboolean clear,
                                           guint element_size, guint reserved_size);
GLIB_STANDIN_API GArray *g_array_new(gboolean zero_terminated, gboolean clear, guint element_size);
/* Appends len elements copied from data; returns the array. */
GLIB_STANDIN_API GArray *g_array_append_vals(GArray *array, gconstpointer data, guint len);
GLIB_STANDIN_API guint g_array_get_element_size(GArray *array);
/* Frees the array. With free_segment the elements go too and the result is
 * null; without, the caller gets the elements and frees them with g_free. */
GLIB_STANDIN_API gchar *g_array_free(GArray *array, gboolean free_segment);

GLIB_STANDIN_API void g_free(gpointer mem);

#ifdef __cplusplus
}
#endif

#endif
