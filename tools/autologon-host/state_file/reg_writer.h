// What the state file's save takes from its writer: the file's text, written
// piece by piece, and its encoding.
#ifndef AUTOLOGON_HOST_STATE_FILE_REG_WRITER_H
#define AUTOLOGON_HOST_STATE_FILE_REG_WRITER_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace state_file {

using PieceSink = std::function<void(const std::u16string &piece)>;

// The whole file, byte-order mark first, to `sink` in pieces of a bounded
// size, from the machine at one moment.
void WriteMachineText(const PieceSink &sink);

// `text` as UTF-16LE, as the file holds it, into the 2 * text.size() bytes
// at `out`.
void CopyUtf16Le(const std::u16string &text, BYTE *out);

// The most code units a piece holds.
inline constexpr std::size_t kPieceUnits = 16384;

// One piece at a time as the file's bytes, for a sink that writes or digests
// them: one block that never grows, wiped when it goes, since a piece may
// hold a "DefaultPassword" value's data, which may be a password in plain
// text.
class PieceBytes {
 public:
   PieceBytes() { bytes_.reserve(kPieceUnits * 2); }
   ~PieceBytes();
   PieceBytes(const PieceBytes &) = delete;
   PieceBytes &operator=(const PieceBytes &) = delete;

   // The piece's bytes, valid until the next piece.
   std::vector<BYTE> &Of(const std::u16string &piece) {
      bytes_.resize(piece.size() * 2);
      CopyUtf16Le(piece, bytes_.data());
      return bytes_;
   }

 private:
   std::vector<BYTE> bytes_;
};

}  // namespace state_file

#endif
