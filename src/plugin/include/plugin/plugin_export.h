// Marks the module's one exported entry point; every other symbol stays
// inside the module (hidden visibility by default).
#ifndef AUTOLOGON_PLUGIN_EXPORT_H
#define AUTOLOGON_PLUGIN_EXPORT_H

#ifdef _WIN32
#define AUTOLOGON_EXPORT __declspec(dllexport)
#else
#define AUTOLOGON_EXPORT __attribute__((visibility("default")))
#endif

#endif
