// What the state file's reader and writer share of the registry file format
// of regedit ("Windows Registry Editor Version 5.00"): its first line, the
// comment line that records an LSA secret by name and length only, the root
// keys in regedit's order, and how names compare.
#ifndef AUTOLOGON_HOST_STATE_FILE_REG_FORMAT_H
#define AUTOLOGON_HOST_STATE_FILE_REG_FORMAT_H

#include <cstddef>
#include <string>

#include <windows.h>

#include "win32_standin_hooks.h"

namespace state_file {

using Text = std::u16string;

inline constexpr char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
// regedit and `reg import` skip comment lines, so the record of a secret
// travels with an exported file without effect on a real machine.
inline constexpr char16_t kSecretRecord[] = u"; autologon-host: LSA private data ";

struct RootKey {
   const char16_t *name;
   HKEY key;
};
// In the order regedit exports them.
inline const RootKey kRoots[] = {
    {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {u"HKEY_USERS", HKEY_USERS},
    {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Whether a char16_t is held in memory as UTF-16LE, so that whole texts are
// copied to and from the file's bytes at once.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Registry names compare without regard to case.
inline bool NamesEqual(const Text &a, const Text &b) {
   return a.size() == b.size() && win32_standin::FoldedName(a) == win32_standin::FoldedName(b);
}

}  // namespace state_file

#endif
