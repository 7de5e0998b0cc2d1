// The state file's writer: the simulated machine at one moment in the
// registry file format of regedit, with the record of what only the file
// keeps (deleted values and keys) and one comment line per LSA secret
// recording its name and length only. Writing takes time linear in the
// machine's size and hands the text over in pieces of a bounded size.
#include "reg_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "deletion_record.h"
#include "names/winlogon_names.h"
#include "reg_format.h"
#include "sha256.h"
#include "state_file.h"
#include "win32_standin_hooks.h"
#include "wipe/secure_wipe.h"

namespace state_file {
namespace {

using win32_standin::FoldedName;

const char16_t kHexDigits[] = u"0123456789abcdef";

// Escapes what reg import reads back: \\ and \" as Windows and Wine write
// them, and line breaks as Wine writes them. The writer never puts a line
// break into string data (that is written as hex(1)), so only a value or
// key name holding one, which has no other form, relies on Wine's \n and \r.
void AppendQuoted(Text &out, const Text &text) {
   out += u'"';
   for (char16_t c : text) {
      if (c == u'\\' || c == u'"') {
         out += u'\\';
         out += c;
      } else if (c == u'\n') {
         out += u"\\n";
      } else if (c == u'\r') {
         out += u"\\r";
      } else {
         out += c;
      }
   }
   out += u'"';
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

// The text of a REG_SZ value when it can be written as "text" and read back
// to the same bytes by Windows and by Wine: whole code units, one terminator
// at the end, no other zero, no line break (Windows' reg import has no
// escape for one).
bool AsPlainString(const Bytes &data, Text &text) {
   if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
       data[data.size() - 2] != 0) {
      return false;
   }
   text.reserve(data.size() / 2);
   for (size_t i = 0; i + 2 < data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (c == 0 || c == u'\r' || c == u'\n') {
         return false;
      }
      text += c;
   }
   return true;
}

// A value's name as a line starts with it: @ for the default value.
void AppendValueName(Text &out, const Text &name) {
   if (name.empty()) {
      out += u'@';
   } else {
      AppendQuoted(out, name);
   }
}

void AppendValueLine(Text &out, const Text &name, DWORD type, const Bytes &data) {
   const size_t lineStart = out.size();
   AppendValueName(out, name);
   out += u'=';
   Text text;
   if (type == REG_SZ && AsPlainString(data, text)) {
      AppendQuoted(out, text);
      out += u"\r\n";
      return;
   }
   if (type == REG_DWORD && data.size() == 4) {
      const DWORD value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                          (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
      out += u"dword:" + Number(value, true, 8) + u"\r\n";
      return;
   }
   out += type == REG_BINARY ? Text(u"hex:") : u"hex(" + Number(type, true) + u"):";
   // regedit's wrapping: lines of about 80 columns, continued with a
   // backslash and indented by two blanks.
   size_t column = out.size() - lineStart;
   for (size_t i = 0; i < data.size(); ++i) {
      out += kHexDigits[data[i] >> 4];
      out += kHexDigits[data[i] & 0x0F];
      column += 2;
      if (i + 1 < data.size()) {
         out += u',';
         ++column;
         if (column > 76) {
            out += u"\\\r\n  ";
            column = 2;
         }
      }
   }
   out += u"\r\n";
}

// One key's lines: written when it has values or deletions to carry, or when
// nothing below it implies it.
void AppendKeyLines(Text &out, const win32_standin::SnapshotKey &key, const RecordKey *record,
                    const Text &display, bool isRoot) {
   const bool hasDeletions = record != nullptr && !record->deletedValues.empty();
   if (key.values.empty() && !hasDeletions && (isRoot || !key.subkeys.empty())) {
      return;
   }
   out += u'[';
   out += display;
   out += u"]\r\n";
   for (const win32_standin::SnapshotValue &value : key.values) {
      AppendValueLine(out, value.name, value.type, value.data);
   }
   if (hasDeletions) {
      for (const Text &name : record->deletedValues) {
         AppendValueName(out, name);
         out += u"=-\r\n";
      }
   }
   out += u"\r\n";
}

// The file's text goes out in pieces of about this many code units: a large
// file is never held as one block that grows (each growth of a block that
// large is fresh memory the system must supply and clear), and a save
// streams it to the disk.
const size_t kPieceUnits = 16384;

void HandOverFullPiece(Text &piece, const PieceSink &sink) {
   if (piece.size() >= kPieceUnits) {
      sink(piece);
      piece.clear();
   }
}

// The [-key] lines of the keys deleted at or before `path` in the tree's
// order, from `next` on: each goes where its key is, or would be, listed,
// and before the key's own lines when the key was made again after it.
void AppendDeletedKeys(Text &out, const DeletedKeys &deleted, DeletedKeys::const_iterator &next,
                       const Text &rootName, const std::vector<Text> *path) {
   for (; next != deleted.end() && (path == nullptr || next->first <= *path); ++next) {
      out += u"[-";
      out += rootName;
      for (const Text &component : next->second) {
         out += u'\\';
         out += component;
      }
      out += u"]\r\n\r\n";
   }
}

// A root and every key below it in regedit's order (each key, then its
// subkeys sorted by name), without recursion: the tree may be deeper than
// any file would make it.
void AppendTree(Text &out, const win32_standin::SnapshotKey &root, const RecordKey *rootRecord,
                const Text &rootName, const DeletedKeys &deleted, const PieceSink &sink) {
   struct Frame {
      const win32_standin::SnapshotKey *key;
      size_t next;
      size_t displayLength;
      const RecordKey *record;  // null when nothing below the key is recorded
   };
   Text display = rootName;
   std::vector<Text> path;  // folded, as the deleted keys are ordered
   DeletedKeys::const_iterator nextDeleted = deleted.begin();
   AppendDeletedKeys(out, deleted, nextDeleted, rootName, &path);
   AppendKeyLines(out, root, rootRecord, display, true);
   std::vector<Frame> stack{Frame{&root, 0, display.size(), rootRecord}};
   while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.next == top.key->subkeys.size()) {
         stack.pop_back();
         continue;
      }
      const win32_standin::SnapshotKey &child = top.key->subkeys[top.next++];
      const RecordKey *childRecord = nullptr;
      if (top.record != nullptr || !deleted.empty()) {
         const Text folded = FoldedName(child.name);
         if (top.record != nullptr) {
            auto found = top.record->subkeys.find(folded);
            childRecord = found == top.record->subkeys.end() ? nullptr : &found->second;
         }
         if (!deleted.empty()) {
            path.resize(stack.size() - 1);
            path.push_back(folded);
            AppendDeletedKeys(out, deleted, nextDeleted, rootName, &path);
         }
      }
      display.resize(top.displayLength);
      display += u'\\';
      display += child.name;
      AppendKeyLines(out, child, childRecord, display, false);
      HandOverFullPiece(out, sink);
      stack.push_back(Frame{&child, 0, display.size(), childRecord});
   }
   AppendDeletedKeys(out, deleted, nextDeleted, rootName, nullptr);
}

// Whether a value's name is "DefaultPassword", in any case: compared in
// place, since the wipe that asks runs while a failure unwinds and must not
// allocate. The name is ASCII, and no other code unit folds to an ASCII one.
bool IsPasswordValueName(const Text &name) noexcept {
   const char16_t *const password = u"" AUTOLOGON_DEFAULT_PASSWORD;
   const size_t length = std::char_traits<char16_t>::length(password);
   auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
   if (name.size() != length) {
      return false;
   }
   for (size_t i = 0; i < length; ++i) {
      if (upper(name[i]) != upper(password[i])) {
         return false;
      }
   }
   return true;
}

// Wipes the key's and its subkeys' copies of a password value. Recursive
// rather than through a stack of its own, which would have to grow: the copy
// was made by a recursion as deep.
void WipePasswordCopies(win32_standin::SnapshotKey &key) noexcept {
   for (win32_standin::SnapshotValue &value : key.values) {
      if (!value.data.empty() && IsPasswordValueName(value.name)) {
         SecureWipe(value.data.data(), value.data.size());
      }
   }
   for (win32_standin::SnapshotKey &subkey : key.subkeys) {
      WipePasswordCopies(subkey);
   }
}

// The registry and LSA at one moment. It holds a copy of every value, also
// of a "DefaultPassword" value, which may hold a password in plain text: that
// copy is wiped once the file is written, or when writing it failed (out of
// memory, for one), without allocating.
struct WipedSnapshot {
   win32_standin::MachineSnapshot machine = win32_standin::Snapshot();

   WipedSnapshot() = default;
   WipedSnapshot(const WipedSnapshot &) = delete;
   WipedSnapshot &operator=(const WipedSnapshot &) = delete;
   ~WipedSnapshot() {
      for (win32_standin::SnapshotRoot &root : machine.roots) {
         WipePasswordCopies(root.key);
      }
   }
};

}  // namespace

void WriteMachineText(const PieceSink &sink) {
   // The registry and LSA at one moment, then the record kept beside them.
   const WipedSnapshot snapshot;
   const win32_standin::MachineSnapshot &machine = snapshot.machine;
   Text text = u"\uFEFF";
   text += kHeader;
   text += u"\r\n\r\n";
   for (const win32_standin::SnapshotSecret &secret : machine.secrets) {
      text += kSecretRecord;
      AppendQuoted(text, secret.name);
      text += u" stored, ";
      text += Number(secret.length, false);
      text += u" code units\r\n";
   }
   if (!machine.secrets.empty()) {
      text += u"\r\n";
   }
   DeletionRecord &record = DeletionRecord::Instance();
   std::lock_guard<std::mutex> lock(record.mutex);
   static const DeletedKeys kNone;
   for (const RootKey &root : kRoots) {
      for (const win32_standin::SnapshotRoot &modelled : machine.roots) {
         if (modelled.root != root.key) {
            continue;
         }
         auto values = record.values.find(root.key);
         auto deleted = record.deletedKeys.find(root.key);
         AppendTree(text, modelled.key, values == record.values.end() ? nullptr : &values->second,
                    root.name, deleted == record.deletedKeys.end() ? kNone : deleted->second, sink);
      }
   }
   sink(text);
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

ContentsDigest DigestOfContents() {
   Sha256 digest;
   std::vector<BYTE> bytes;
   WriteMachineText([&](const Text &piece) {
      bytes.resize(piece.size() * 2);
      CopyUtf16Le(piece, bytes.data());
      digest.Update(bytes.data(), bytes.size());
   });
   return digest.Finish();
}

}  // namespace state_file
