/* How the host library's functions are exported from it and imported by
 * what links against it. */
#ifndef OSTREL_API_H
#define OSTREL_API_H

#ifdef _WIN32
#ifdef OSTREL_BUILDING
#define OSTREL_API __declspec(dllexport)
#else
#define OSTREL_API __declspec(dllimport)
#endif
#else
#define OSTREL_API __attribute__((visibility("default")))
#endif

#endif
