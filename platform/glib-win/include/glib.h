/*
 * The part of GLib's public interface that the host library and its plug-in
 * modules use on Windows, copied from GLib: the basic types and GArray with
 * GLib's public layout and GLib's behaviour for what is called (the process
 * ends when memory runs out). It carries only the array the host library
 * makes for a module's table, without GLib's zero-terminated and clearing
 * modes, and its release with the elements; asked for anything else it ends
 * the process with a message rather than pretend. A real GLib DLL serves the
 * same callers.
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
 * reserved_size of them. zero_terminated and clear must be FALSE. */
GLIB_STANDIN_API GArray *g_array_sized_new(gboolean zero_terminated, gboolean clear,
                                           guint element_size, guint reserved_size);
/* Appends len elements copied from data; returns the array. */
GLIB_STANDIN_API GArray *g_array_append_vals(GArray *array, gconstpointer data, guint len);
GLIB_STANDIN_API guint g_array_get_element_size(GArray *array);
/* Frees the array and its elements; free_segment must be TRUE. The result
 * is null. */
GLIB_STANDIN_API gchar *g_array_free(GArray *array, gboolean free_segment);

#ifdef __cplusplus
}
#endif

#endif
