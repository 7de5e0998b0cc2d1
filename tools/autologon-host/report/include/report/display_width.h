// The columns a terminal gives UTF-8 text.
#ifndef AUTOLOGON_HOST_DISPLAY_WIDTH_H
#define AUTOLOGON_HOST_DISPLAY_WIDTH_H

#include <cstddef>
#include <string>

namespace cli {

// Two columns for wide East Asian characters and emoji, none for combining
// marks, controls, zero-width characters and the bidirectional controls,
// one for the rest (a malformed byte too: the terminal shows U+FFFD).
std::size_t DisplayWidth(const std::string &text);

}  // namespace cli

#endif
