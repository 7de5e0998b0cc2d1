// What the state file's save takes from its writer: the file's text, written
// piece by piece, and its encoding.
#ifndef AUTOLOGON_HOST_STATE_FILE_REG_WRITER_H
#define AUTOLOGON_HOST_STATE_FILE_REG_WRITER_H

#include <functional>
#include <string>

#include <windows.h>

namespace state_file {

using PieceSink = std::function<void(const std::u16string &piece)>;

// The whole file, byte-order mark first, to `sink` in pieces of a bounded
// size, from the machine at one moment.
void WriteMachineText(const PieceSink &sink);

// `text` as UTF-16LE, as the file holds it, into the 2 * text.size() bytes
// at `out`.
void CopyUtf16Le(const std::u16string &text, BYTE *out);

}  // namespace state_file

#endif
