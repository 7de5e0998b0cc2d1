// The state file's writer: the simulated machine at one moment in the
// registry file format of regedit, with the record of what only the file
// keeps (deleted values and keys) and one comment line per LSA secret
// recording its name and length only. Writing walks the stand-in's
// registry in place, without a copy of it, takes time linear in the
// machine's size and hands the text over in pieces of a bounded size.
#include "reg_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "deletion_record.h"
#include "reg_format.h"
#include "state_file.h"
#include "support/sha256.h"
#include "win32_standin_hooks.h"
#include "wipe/secure_wipe.h"

namespace state_file {
namespace {

using win32_standin::FoldedName;

const char16_t kHexDigits[] = u"0123456789abcdef";

// The file's text goes out in pieces of at most kPieceUnits code units: a
// large file is never held as one block that grows (each growth of a block
// that large is fresh memory the system must supply and clear), nor is one
// long value or one key of many values, and a save streams it to the disk.

// The text being written, handed to the sink each time a piece is full. The
// piece is one block, never grown, and is wiped once handed over and when
// the writing ends or fails: it holds values' data as text, a
// "DefaultPassword" value's too, which may be a password in plain text.
class PieceWriter {
 public:
   explicit PieceWriter(const PieceSink &sink) : sink_(sink) { piece_.reserve(kPieceUnits); }
   ~PieceWriter() { Wipe(); }
   PieceWriter(const PieceWriter &) = delete;
   PieceWriter &operator=(const PieceWriter &) = delete;

   void Put(char16_t c) {
      if (piece_.size() == kPieceUnits) {
         HandOver();
      }
      piece_ += c;
   }
   void Put(const char16_t *text) {
      for (; *text != 0; ++text) {
         Put(*text);
      }
   }
   void Put(std::u16string_view text) {
      for (char16_t c : text) {
         Put(c);
      }
   }
   // What is left, as the last piece.
   void Finish() {
      if (!piece_.empty()) {
         HandOver();
      }
   }

 private:
   void HandOver() {
      sink_(piece_);
      Wipe();
      piece_.clear();
   }
   void Wipe() noexcept { SecureWipe(piece_.data(), piece_.size() * sizeof(char16_t)); }

   const PieceSink &sink_;
   Text piece_;
};

// Escapes what reg import reads back: \\ and \" as Windows and Wine write
// them, and line breaks as Wine writes them. The writer never puts a line
// break into string data (that is written as hex(1)), so only a value or
// key name holding one, which has no other form, relies on Wine's \n and \r.
void PutQuotedUnit(PieceWriter &out, char16_t c) {
   if (c == u'\\' || c == u'"') {
      out.Put(u'\\');
      out.Put(c);
   } else if (c == u'\n') {
      out.Put(u"\\n");
   } else if (c == u'\r') {
      out.Put(u"\\r");
   } else {
      out.Put(c);
   }
}

void PutQuoted(PieceWriter &out, std::u16string_view text) {
   out.Put(u'"');
   for (char16_t c : text) {
      PutQuotedUnit(out, c);
   }
   out.Put(u'"');
}

Text Number(uint64_t value, bool hex, size_t width = 0) {
   char buffer[24];
   // A 64-bit number has at most 20 digits, wider than every width asked for.
   (void)std::snprintf(buffer, sizeof buffer, hex ? "%0*llx" : "%0*llu", static_cast<int>(width),
                       static_cast<unsigned long long>(value));
   Text out;
   for (const char *c = buffer; *c != 0; ++c) {
      out += static_cast<char16_t>(*c);
   }
   return out;
}

char16_t CodeUnitAt(const BYTE *data, size_t i) {
   return static_cast<char16_t>(data[i] | (data[i + 1] << 8));
}

// Whether a REG_SZ value can be written as "text" and read back to the same
// bytes by Windows and by Wine: whole code units, one terminator at the
// end, no other zero, no line break (Windows' reg import has no escape for
// one).
bool IsPlainString(const BYTE *data, size_t size) {
   if (size < 2 || size % 2 != 0 || data[size - 1] != 0 || data[size - 2] != 0) {
      return false;
   }
   for (size_t i = 0; i + 2 < size; i += 2) {
      const char16_t c = CodeUnitAt(data, i);
      if (c == 0 || c == u'\r' || c == u'\n') {
         return false;
      }
   }
   return true;
}

// A value's name as a line starts with it: @ for the default value.
void PutValueName(PieceWriter &out, std::u16string_view name) {
   if (name.empty()) {
      out.Put(u'@');
   } else {
      PutQuoted(out, name);
   }
}

// The width of a value name as written, for the hex data's wrapping.
size_t QuotedWidth(std::u16string_view name) {
   if (name.empty()) {
      return 1;
   }
   return std::accumulate(name.begin(), name.end(), size_t{2}, [](size_t width, char16_t c) {
      return width + (c == u'\\' || c == u'"' || c == u'\n' || c == u'\r' ? 2 : 1);
   });
}

void PutValueLine(PieceWriter &out, std::u16string_view name, DWORD type, const BYTE *data,
                  size_t size) {
   PutValueName(out, name);
   out.Put(u'=');
   if (type == REG_SZ && IsPlainString(data, size)) {
      out.Put(u'"');
      for (size_t i = 0; i + 2 < size; i += 2) {
         PutQuotedUnit(out, CodeUnitAt(data, i));
      }
      out.Put(u"\"\r\n");
      return;
   }
   if (type == REG_DWORD && size == 4) {
      const DWORD value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                          (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
      out.Put(u"dword:");
      out.Put(Number(value, true, 8));
      out.Put(u"\r\n");
      return;
   }
   const Text prefix = type == REG_BINARY ? Text(u"hex:") : u"hex(" + Number(type, true) + u"):";
   out.Put(prefix);
   // regedit's wrapping: lines of about 80 columns, continued with a
   // backslash and indented by two blanks.
   size_t column = QuotedWidth(name) + 1 + prefix.size();
   for (size_t i = 0; i < size; ++i) {
      out.Put(kHexDigits[data[i] >> 4]);
      out.Put(kHexDigits[data[i] & 0x0F]);
      column += 2;
      if (i + 1 < size) {
         out.Put(u',');
         ++column;
         if (column > 76) {
            out.Put(u"\\\r\n  ");
            column = 2;
         }
      }
   }
   out.Put(u"\r\n");
}

// The machine's text as the stand-in walks its registry, in regedit's order
// (each key, then its subkeys sorted by name), with the record of deletions
// put where each belongs: a key's deleted values after its values, and the
// [-key] lines of the keys deleted at or before each key in the tree's
// order before it, the key's own before its lines when it was made again
// after it. A key's lines are written when it has values or deletions to
// carry, or when nothing below it implies it.
class MachineTextWriter : public win32_standin::MachineVisitor {
 public:
   explicit MachineTextWriter(PieceWriter &out) : out_(out) {
      out_.Put(u"\uFEFF");
      out_.Put(kHeader);
      out_.Put(u"\r\n\r\n");
   }

   void Secret(const Text &name, size_t length) override {
      out_.Put(kSecretRecord);
      PutQuoted(out_, name);
      out_.Put(u" stored, ");
      out_.Put(Number(length, false));
      out_.Put(u" code units\r\n");
      secrets_ = true;
   }

   void EnterKey(HKEY root, size_t depth, std::u16string_view name, size_t valueCount,
                 size_t subkeyCount) override {
      if (skipping_ != 0) {
         ++skipping_;
         return;
      }
      if (depth != 0) {
         EnterSubkey(name);
      } else if (!EnterRoot(root)) {
         skipping_ = 1;  // a root no file names: nothing of it is written
         return;
      }
      Frame &frame = stack_.back();
      frame.open = valueCount != 0 || frame.HasDeletions() || (depth != 0 && subkeyCount == 0);
      if (frame.open) {
         out_.Put(u'[');
         out_.Put(display_);
         out_.Put(u"]\r\n");
      }
   }

   void Value(std::u16string_view name, DWORD type, const BYTE *data, size_t size) override {
      if (skipping_ == 0) {
         PutValueLine(out_, name, type, data, size);
      }
   }

   void LeaveKey() override {
      if (skipping_ != 0) {
         --skipping_;
         return;
      }
      CloseKeyLines();
      stack_.pop_back();
      if (stack_.empty()) {
         PutDeletedKeys(nullptr);
      }
   }

   // The blank line after the secrets, when the registry had no root to
   // write it before.
   void Finish() { EndSecrets(); }

 private:
   struct Frame {
      size_t displayLength;
      const RecordKey *record;  // null when nothing below the key is recorded
      bool open = false;        // its lines begun and not yet ended

      bool HasDeletions() const { return record != nullptr && !record->deletedValues.empty(); }
   };

   void EndSecrets() {
      if (secrets_) {
         out_.Put(u"\r\n");
         secrets_ = false;
      }
   }

   bool EnterRoot(HKEY root) {
      EndSecrets();
      const RootKey *known =
          std::find_if(std::begin(kRoots), std::end(kRoots),
                       [root](const RootKey &candidate) { return candidate.key == root; });
      if (known == std::end(kRoots)) {
         return false;
      }
      rootName_ = known->name;
      if (!recordLock_.owns_lock()) {
         // Taken inside the walk, so after the stand-in's lock, in the order
         // the record's own observer takes the two.
         recordLock_ = std::unique_lock<std::mutex>(record_.mutex);
      }
      static const DeletedKeys kNone;
      auto values = record_.values.find(root);
      auto deleted = record_.deletedKeys.find(root);
      deleted_ = deleted == record_.deletedKeys.end() ? &kNone : &deleted->second;
      nextDeleted_ = deleted_->begin();
      display_ = rootName_;
      path_.clear();
      PutDeletedKeys(&path_);
      stack_.push_back(
          Frame{display_.size(), values == record_.values.end() ? nullptr : &values->second});
      return true;
   }

   void EnterSubkey(std::u16string_view name) {
      Frame &top = stack_.back();
      CloseKeyLines();
      const RecordKey *record = nullptr;
      if (top.record != nullptr || !deleted_->empty()) {
         const Text folded = FoldedName(Text(name));
         if (top.record != nullptr) {
            auto found = top.record->subkeys.find(folded);
            record = found == top.record->subkeys.end() ? nullptr : &found->second;
         }
         if (!deleted_->empty()) {
            path_.resize(stack_.size() - 1);
            path_.push_back(folded);
            PutDeletedKeys(&path_);
         }
      }
      display_.resize(top.displayLength);
      display_ += u'\\';
      display_ += name;
      stack_.push_back(Frame{display_.size(), record});
   }

   // The end of the key's lines: its deleted values, then a blank line.
   void CloseKeyLines() {
      Frame &top = stack_.back();
      if (!top.open) {
         return;
      }
      if (top.HasDeletions()) {
         top.record->deletedValues.ForEach([this](std::u16string_view name) {
            PutValueName(out_, name);
            out_.Put(u"=-\r\n");
         });
      }
      out_.Put(u"\r\n");
      top.open = false;
   }

   // The [-key] lines of the keys deleted at or before `path` in the tree's
   // order (all that are left, for none), from the next one on.
   void PutDeletedKeys(const std::vector<Text> *path) {
      for (; nextDeleted_ != deleted_->end() && (path == nullptr || nextDeleted_->first <= *path);
           ++nextDeleted_) {
         out_.Put(u"[-");
         out_.Put(rootName_);
         for (const Text &component : nextDeleted_->second) {
            out_.Put(u'\\');
            out_.Put(component);
         }
         out_.Put(u"]\r\n\r\n");
      }
   }

   PieceWriter &out_;
   DeletionRecord &record_ = DeletionRecord::Instance();
   std::unique_lock<std::mutex> recordLock_;
   bool secrets_ = false;  // secrets written, and not yet the blank line after them
   size_t skipping_ = 0;
   const char16_t *rootName_ = nullptr;
   const DeletedKeys *deleted_ = nullptr;
   DeletedKeys::const_iterator nextDeleted_;
   Text display_;              // the key's path as the file writes it
   std::vector<Text> path_;    // folded, as the deleted keys are ordered
   std::vector<Frame> stack_;  // the keys from the root to the one entered last
};

}  // namespace

void WriteMachineText(const PieceSink &sink) {
   PieceWriter out(sink);
   MachineTextWriter writer(out);
   win32_standin::VisitMachine(writer);
   writer.Finish();
   out.Finish();
}

void CopyUtf16Le(const Text &text, BYTE *out) {
   if (kLittleEndian) {
      // Code units into a byte buffer of exactly their size: no terminator
      // belongs there.
      // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
      std::memcpy(out, text.data(), text.size() * 2);
      return;
   }
   for (size_t i = 0; i < text.size(); ++i) {
      out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
      out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
   }
}

Bytes Contents() {
   std::vector<Text> pieces;
   size_t units = 0;
   WriteMachineText([&](const Text &piece) {
      pieces.push_back(piece);
      units += piece.size();
   });
   Bytes bytes(units * 2);
   BYTE *out = bytes.data();
   for (const Text &piece : pieces) {
      CopyUtf16Le(piece, out);
      out += piece.size() * 2;
   }
   return bytes;
}

PieceBytes::~PieceBytes() {
   bytes_.resize(bytes_.capacity());  // within the block: nothing is allocated
   SecureWipe(bytes_.data(), bytes_.size());
}

ContentsDigest DigestOfContents() {
   Sha256 digest;
   PieceBytes bytes;
   WriteMachineText([&](const Text &piece) {
      const std::vector<BYTE> &pieceBytes = bytes.Of(piece);
      digest.Update(pieceBytes.data(), pieceBytes.size());
   });
   return digest.Finish();
}

}  // namespace state_file
