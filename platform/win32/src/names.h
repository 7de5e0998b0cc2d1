// How the stand-in compares registry and LSA names: case-insensitively, the
// way Windows upper-cases them, for ASCII and Latin-1 (other code units compare
// exactly), and how it splits a key path into its components.
#ifndef WIN32_STANDIN_NAMES_H
#define WIN32_STANDIN_NAMES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace win32_standin {

using Text = std::u16string;

// The form under which a name is looked up: every code unit upper-cased.
Text Folded(const Text &name);
bool NamesEqual(std::u16string_view a, std::u16string_view b);
// A hash of the folded form, computed without making it: names that fold
// alike hash alike.
std::size_t FoldedHash(std::u16string_view name);

// A zero-terminated name as handed to the API; null reads as the empty name.
Text TextOf(const WCHAR *name);

// The components of a key path. Runs of backslashes count as one separator and
// leading or trailing ones are dropped, so "A\\\\B\\" names the key A\B; the
// API refuses a leading backslash before it gets here.
std::vector<Text> SplitKeyPath(const Text &path);

}  // namespace win32_standin

#endif
