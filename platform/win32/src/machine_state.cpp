// The simulated machine's state file: a reader and a writer for the registry
// file format of regedit ("Windows Registry Editor Version 5.00"), plus one
// comment line per LSA secret recording its name and length only. Reading
// and writing take time linear in the file's size: the file may be an export
// of a whole hive.
#include "machine_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "machine.h"
#include "names.h"
#include "registry_tree.h"
#include "utf_codec.h"

namespace machine_state {

std::string MachineStateError::Describe() const {
   std::string text = file;
   if (line != 0) {
      text += ":" + std::to_string(line);
   }
   return text + ": " + reason;
}

}  // namespace machine_state

namespace advapi32_standin {
namespace {

using machine_state::Bytes;
using machine_state::MachineStateError;
using machine_state::MachineStateResult;
using View = std::u16string_view;

const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
// regedit and `reg import` skip comment lines, so the record of a secret
// travels with an exported file without effect on a real machine.
const char16_t kSecretRecord[] = u"; autologon-host: LSA private data ";
// LSA counted strings hold at most 65535 bytes.
const size_t kMaxSecretLength = 32767;
// The deepest key Windows creates below a root.
const size_t kMaxKeyDepth = 512;

struct RootKey {
   const char16_t *name;
   HKEY key;
};
// In the order regedit exports them.
const RootKey kRoots[] = {
    {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {u"HKEY_USERS", HKEY_USERS},
    {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// ---- text conversions ----

// Whether a char16_t is held in memory as UTF-16LE, so that whole texts are
// copied to and from the file's bytes at once.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// For error messages only: a lone surrogate shows as U+FFFD.
std::string ToUtf8(const Text &text) {
   return utf::Utf16ToUtf8Replacing(text.data(), text.size());
}

// The lines of a state file one at a time, decoded as they are reached, so
// that no copy of the whole text is made: UTF-16LE after its byte-order
// mark, or strict UTF-8 (no overlong forms, no encoded surrogates, nothing
// past U+10FFFF) with or without one. A line is given without its line end
// and stays valid until the next is asked for.
class LineReader {
 public:
   LineReader(const Bytes &content, const std::string &source)
       : begin_(content.data()), end_(content.data() + content.size()), source_(source) {}

   // Checks the encoding marks and steps over the byte-order mark.
   MachineStateResult Start() {
      const size_t count = static_cast<size_t>(end_ - begin_);
      if (count >= 2 && begin_[0] == 0xFF && begin_[1] == 0xFE) {
         if (count % 2 != 0) {
            return MachineStateError{source_, 0,
                                     "the file is UTF-16LE but ends in the middle of a code unit"};
         }
         utf16_ = true;
         begin_ += 2;
      } else if (count >= 2 && begin_[0] == 0xFE && begin_[1] == 0xFF) {
         return MachineStateError{
             source_, 0,
             "the file is UTF-16 big-endian; save it as UTF-16LE (as regedit does) or UTF-8"};
      } else if (count >= 3 && begin_[0] == 0xEF && begin_[1] == 0xBB && begin_[2] == 0xBF) {
         begin_ += 3;
      }
      return std::nullopt;
   }

   // The next line in `line`; false after the last one. The text after the
   // last line end is a line too, empty or not.
   bool Next(View &line, MachineStateResult &failure) {
      if (finished_) {
         return false;
      }
      ++number_;
      const BYTE *lineEnd = utf16_ ? FindUtf16LineFeed() : FindUtf8LineFeed();
      finished_ = lineEnd == end_;
      buffer_.clear();
      if (utf16_) {
         const size_t units = static_cast<size_t>(lineEnd - begin_) / 2;
         buffer_.resize(units);
         if (kLittleEndian && units != 0) {
            std::memcpy(&buffer_[0], begin_, units * 2);
         } else {
            for (size_t i = 0; i < units; ++i) {
               buffer_[i] = static_cast<char16_t>(begin_[2 * i] | (begin_[2 * i + 1] << 8));
            }
         }
      } else {
         for (const BYTE *p = begin_; p != lineEnd;) {
            const char32_t c = utf::DecodeUtf8(p, lineEnd);
            if (c == utf::kInvalid) {
               failure = MachineStateError{
                   source_, number_,
                   "not valid UTF-8 (a state file is UTF-16LE with a byte-order mark, or UTF-8)"};
               finished_ = true;
               return false;
            }
            char16_t units[2];
            buffer_.append(units, utf::EncodeUtf16(c, units));
         }
      }
      begin_ = finished_ ? end_ : lineEnd + (utf16_ ? 2 : 1);
      line = buffer_;
      if (!line.empty() && line.back() == u'\r') {
         line.remove_suffix(1);
      }
      return true;
   }

   unsigned Number() const { return number_; }

 private:
   const BYTE *FindUtf16LineFeed() const {
      for (const BYTE *p = begin_; p != end_; p += 2) {
         if (p[0] == '\n' && p[1] == 0) {
            return p;
         }
      }
      return end_;
   }

   // No byte of a multi-byte UTF-8 sequence is a line feed.
   const BYTE *FindUtf8LineFeed() const {
      if (begin_ == end_) {
         return end_;  // also for an empty file, whose data may be null
      }
      const void *found = std::memchr(begin_, '\n', static_cast<size_t>(end_ - begin_));
      return found == nullptr ? end_ : static_cast<const BYTE *>(found);
   }

   const BYTE *begin_;
   const BYTE *const end_;
   const std::string &source_;
   bool utf16_ = false;
   bool finished_ = false;
   unsigned number_ = 0;
   Text buffer_;
};

bool IsBlank(char16_t c) {
   return c == u' ' || c == u'\t';
}

View Trimmed(View text) {
   size_t begin = 0;
   size_t end = text.size();
   while (begin < end && IsBlank(text[begin])) {
      ++begin;
   }
   while (end > begin && IsBlank(text[end - 1])) {
      --end;
   }
   return text.substr(begin, end - begin);
}

bool StartsWithIgnoringCase(View text, size_t pos, const char16_t *prefix) {
   for (size_t i = 0; prefix[i] != 0; ++i) {
      if (pos + i >= text.size() || Folded(Text(1, text[pos + i])) != Folded(Text(1, prefix[i]))) {
         return false;
      }
   }
   return true;
}

int HexDigit(char16_t c) {
   if (c >= u'0' && c <= u'9') {
      return c - u'0';
   }
   if (c >= u'a' && c <= u'f') {
      return c - u'a' + 10;
   }
   if (c >= u'A' && c <= u'F') {
      return c - u'A' + 10;
   }
   return -1;
}

Bytes StringBytes(const Text &text) {
   Bytes data;
   data.reserve((text.size() + 1) * 2);
   for (char16_t c : text) {
      data.push_back(static_cast<BYTE>(c & 0xFF));
      data.push_back(static_cast<BYTE>(c >> 8));
   }
   data.push_back(0);
   data.push_back(0);
   return data;
}

// ---- the reader ----

// One value line's outcome within a key. Values keep the order in which they
// were created and deletions the order of first mention, as in the registry.
struct ValueSlot {
   enum class State { kValue, kDeleted, kReplaced };
   Text name;
   State state = State::kValue;
   DWORD type = REG_NONE;
   Bytes data;
};

// The value lines read so far for one key of the tree being built. A key
// with many values gets an index by folded name, so that each line costs the
// same however many values the key has; most keys have a few, and a search
// is cheaper than an index for them.
struct ParsedKey {
   static constexpr size_t kIndexFrom = 16;

   std::shared_ptr<KeyNode> node;  // keeps the node, and so its address, alive
   std::vector<ValueSlot> slots;
   std::unique_ptr<std::unordered_map<Text, size_t>> index;

   // The slot of the value now in effect under this name, or npos.
   size_t Find(const Text &name) const {
      if (index) {
         auto found = index->find(Folded(name));
         return found == index->end() ? Text::npos : found->second;
      }
      for (size_t i = 0; i < slots.size(); ++i) {
         if (slots[i].state != ValueSlot::State::kReplaced && NamesEqual(slots[i].name, name)) {
            return i;
         }
      }
      return Text::npos;
   }

   // Adds a slot, which replaces `replaced` (npos for none) for its name.
   void Add(ValueSlot slot, size_t replaced) {
      if (replaced != Text::npos) {
         slots[replaced].state = ValueSlot::State::kReplaced;
      }
      if (index) {
         (*index)[Folded(slot.name)] = slots.size();
      }
      slots.push_back(std::move(slot));
      if (!index && slots.size() == kIndexFrom) {
         index = std::make_unique<std::unordered_map<Text, size_t>>();
         for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].state != ValueSlot::State::kReplaced) {
               (*index)[Folded(slots[i].name)] = i;
            }
         }
      }
   }

   void Clear() {
      slots.clear();
      index.reset();
   }
};

struct SecretEntry {
   Text name;
   size_t length;
};

// What the file leaves behind on an empty machine, built apart from the
// machine so that a file that does not parse changes nothing: deletions in
// the file are resolved in file order, and deleted values are kept as such.
struct MachineImage {
   RegistryTree registry;
   std::map<Text, SecretEntry> secrets;  // by folded name
};

class Parser {
 public:
   Parser(LineReader &lines, const std::string &source) : lines_(lines), source_(source) {}

   MachineStateResult Parse(MachineImage &image) {
      if (MachineStateResult failure = lines_.Start()) {
         return failure;
      }
      MachineStateResult failure;
      if (!lines_.Next(line_, failure)) {
         return failure;
      }
      if (Trimmed(line_) != kHeader) {
         if (Trimmed(line_) == u"REGEDIT4") {
            return Fail(1,
                        "a REGEDIT4 file (the older, ANSI format); export the key again "
                        "as \"Registration Files (*.reg)\", which writes version 5.00");
         }
         return Fail(1,
                     "the first line is not \"Windows Registry Editor Version 5.00\"; a "
                     "state file is a registry file as regedit or reg export writes it");
      }
      while (lines_.Next(line_, failure)) {
         const View line = line_;
         size_t pos = 0;
         while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
         }
         MachineStateResult result;
         if (pos == line.size()) {
            continue;
         } else if (line[pos] == u';') {
            result = ParseComment(line.substr(pos), image);
         } else if (line[pos] == u'[') {
            result = ParseSection(Trimmed(line), image);
         } else if (line[pos] == u'"' || line[pos] == u'@') {
            result = ParseValue(pos);
         } else {
            result = Fail(LineNumber(),
                          "expected a [key] line, a \"name\"= or @= value line, or a "
                          "; comment");
         }
         if (result) {
            return result;
         }
      }
      if (failure) {
         return failure;
      }
      Finish();
      return std::nullopt;
   }

 private:
   unsigned LineNumber() const { return lines_.Number(); }

   MachineStateError Fail(unsigned line, const std::string &reason) const {
      return MachineStateError{source_, line, reason};
   }

   // A double-quoted string starting at `pos`, with the escapes that regedit,
   // reg export and Wine write: \\, \", and \n and \r for line breaks; `pos`
   // ends after the closing quote.
   MachineStateResult ParseQuoted(View line, size_t &pos, Text &out) const {
      ++pos;  // the opening quote
      while (pos < line.size()) {
         const char16_t c = line[pos++];
         if (c == u'"') {
            return std::nullopt;
         }
         if (c == u'\\') {
            const char16_t next = pos < line.size() ? line[pos] : u'\0';
            if (next == u'\\' || next == u'"') {
               out += next;
            } else if (next == u'n') {
               out += u'\n';
            } else if (next == u'r') {
               out += u'\r';
            } else {
               return Fail(LineNumber(),
                           "a backslash in a string must be written \\\\; the other escapes "
                           "are \\\" (a double quote), \\n and \\r (line breaks)");
            }
            ++pos;
            continue;
         }
         out += c;
      }
      return Fail(LineNumber(), "a string is not closed with a double quote");
   }

   MachineStateResult ParseComment(View comment, MachineImage &image) const {
      if (comment.compare(0, std::char_traits<char16_t>::length(kSecretRecord), kSecretRecord) !=
          0) {
         return std::nullopt;  // an ordinary comment
      }
      const std::string expected =
          "an LSA private data record reads: ; autologon-host: LSA private data \"NAME\" "
          "stored, N code units";
      size_t pos = std::char_traits<char16_t>::length(kSecretRecord);
      if (pos >= comment.size() || comment[pos] != u'"') {
         return Fail(LineNumber(), expected);
      }
      Text name;
      if (MachineStateResult result = ParseQuoted(comment, pos, name)) {
         return result;
      }
      const View rest = Trimmed(comment.substr(pos));
      const View stored = u"stored, ";
      if (rest.compare(0, stored.size(), stored) != 0) {
         return Fail(LineNumber(), expected);
      }
      size_t digits = stored.size();
      size_t length = 0;
      while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') {
         length = length * 10 + (rest[digits] - u'0');
         if (length > kMaxSecretLength) {
            return Fail(LineNumber(), "LSA private data holds at most 32767 code units");
         }
         ++digits;
      }
      const View unit = rest.substr(digits);
      if (digits == stored.size() || (unit != u" code units" && unit != u" code unit")) {
         return Fail(LineNumber(), expected);
      }
      const Text folded = Folded(name);
      auto it = image.secrets.find(folded);
      if (it == image.secrets.end()) {
         image.secrets.emplace(folded, SecretEntry{name, length});
      } else {
         it->second.length = length;
      }
      return std::nullopt;
   }

   MachineStateResult ParseSection(View line, MachineImage &image) {
      if (line.size() < 2 || line.back() != u']') {
         return Fail(LineNumber(), "a key line must end with ]");
      }
      View inner = line.substr(1, line.size() - 2);
      if (inner.find(u'\0') != View::npos) {
         return Fail(LineNumber(),
                     "a key name holds a zero code unit (U+0000), which no registry key "
                     "name may hold and reg import cannot read");
      }
      const bool remove = !inner.empty() && inner[0] == u'-';
      if (remove) {
         inner.remove_prefix(1);
      }
      const size_t separator = inner.find(u'\\');
      const Text rootName(inner.substr(0, separator));
      const RootKey *root = nullptr;
      for (const RootKey &candidate : kRoots) {
         if (NamesEqual(rootName, candidate.name)) {
            root = &candidate;
         }
      }
      if (root == nullptr) {
         return Fail(LineNumber(), "unknown root key \"" + ToUtf8(rootName) +
                                       "\"; a key path starts with HKEY_LOCAL_MACHINE, "
                                       "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS or "
                                       "HKEY_CURRENT_CONFIG");
      }
      std::vector<Text> components;
      if (separator != Text::npos) {
         components = SplitKeyPath(Text(inner.substr(separator + 1)));
      }
      if (components.size() > kMaxKeyDepth) {
         return Fail(LineNumber(), "the key is " + std::to_string(components.size()) +
                                       " levels deep; Windows allows at most 512 levels below "
                                       "a root key");
      }
      const std::shared_ptr<KeyNode> rootNode = image.registry.Root(root->key);

      if (remove) {
         image.registry.RecordDeletedKey(root->key, components);
         // The key and everything below it; on a root, everything the root holds.
         if (components.empty()) {
            RegistryTree::ClearRoot(rootNode);
            Key(rootNode).Clear();
         } else {
            image.registry.DeleteTree(rootNode, components);
         }
         current_ = nullptr;
         afterDeletedKey_ = true;
         lastPath_.clear();
         return std::nullopt;
      }
      current_ = &Key(Create(image.registry, rootNode, components));
      afterDeletedKey_ = false;
      return std::nullopt;
   }

   // The key of a [key] line and its missing parents. An export lists keys in
   // tree order, so a path mostly starts as the one before it did: that part
   // is not looked up again.
   std::shared_ptr<KeyNode> Create(RegistryTree &registry, const std::shared_ptr<KeyNode> &root,
                                   const std::vector<Text> &components) {
      if (lastRoot_ != root) {
         lastPath_.clear();
         lastRoot_ = root;
      }
      size_t shared = 0;
      while (shared < components.size() && shared < lastPath_.size() &&
             NamesEqual(components[shared], lastPath_[shared].first)) {
         ++shared;
      }
      lastPath_.resize(shared);
      std::shared_ptr<KeyNode> key = shared == 0 ? root : lastPath_.back().second;
      for (size_t i = shared; i < components.size(); ++i) {
         key = registry.Create(key, std::vector<Text>{components[i]});
         lastPath_.emplace_back(components[i], key);
      }
      return key;
   }

   ParsedKey &Key(const std::shared_ptr<KeyNode> &node) {
      ParsedKey &key = keys_[node.get()];
      if (!key.node) {
         key.node = node;
      }
      return key;
   }

   // The next line of a hex value continued with a backslash; comment and
   // blank lines between the parts are skipped, as Wine's reg import does.
   MachineStateResult NextContinuationLine() {
      const unsigned last = LineNumber();
      MachineStateResult failure;
      while (lines_.Next(line_, failure)) {
         const View trimmed = Trimmed(line_);
         if (!trimmed.empty() && trimmed[0] != u';') {
            return std::nullopt;
         }
      }
      if (failure) {
         return failure;
      }
      return Fail(last, "the file ends inside a hex value continued with \\");
   }

   // The comma-separated hex bytes from `pos` on, continued over lines that
   // end with a backslash.
   MachineStateResult ParseHexBytes(size_t pos, Bytes &data) {
      bool needByte = false;  // after a comma only a byte, a continuation or the end may follow
      for (;;) {
         const View line = line_;
         while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
         }
         if (pos == line.size()) {
            return std::nullopt;
         }
         if (line[pos] == u'\\' && Trimmed(line.substr(pos + 1)).empty() &&
             (needByte || data.empty())) {
            if (MachineStateResult result = NextContinuationLine()) {
               return result;
            }
            pos = 0;
            continue;
         }
         const int high = HexDigit(line[pos]);
         const int low = pos + 1 < line.size() ? HexDigit(line[pos + 1]) : -1;
         if (high < 0 || (!needByte && !data.empty())) {
            return Fail(LineNumber(),
                        "hex data is bytes of two hex digits separated by commas, "
                        "continued on the next line after a backslash");
         }
         if (low < 0) {
            data.push_back(static_cast<BYTE>(high));
            pos += 1;
         } else {
            data.push_back(static_cast<BYTE>(high * 16 + low));
            pos += 2;
         }
         while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
         }
         needByte = pos < line.size() && line[pos] == u',';
         if (needByte) {
            ++pos;
         }
      }
   }

   MachineStateResult ParseValue(size_t pos) {
      const unsigned firstLine = LineNumber();
      const View line = line_;
      Text name;
      if (line[pos] == u'@') {
         ++pos;
      } else if (MachineStateResult result = ParseQuoted(line, pos, name)) {
         return result;
      }
      if (name.find(u'\0') != Text::npos) {
         return Fail(firstLine,
                     "a value name holds a zero code unit (U+0000), which reg import cannot "
                     "read: importing the file would fail and import nothing");
      }
      while (pos < line.size() && IsBlank(line[pos])) {
         ++pos;
      }
      if (pos == line.size() || line[pos] != u'=') {
         return Fail(firstLine, "a value name must be followed by =");
      }
      ++pos;
      while (pos < line.size() && IsBlank(line[pos])) {
         ++pos;
      }
      if (afterDeletedKey_) {
         return Fail(firstLine, "a value line under a [-key] line, which deletes the key");
      }
      if (current_ == nullptr) {
         return Fail(firstLine, "a value line before the first [key] line");
      }

      bool remove = false;
      ValueSlot value{name, ValueSlot::State::kValue, REG_NONE, {}};
      if (Trimmed(line.substr(pos)) == u"-") {
         remove = true;
      } else if (pos < line.size() && line[pos] == u'"') {
         Text text;
         if (MachineStateResult result = ParseQuoted(line, pos, text)) {
            return result;
         }
         if (!Trimmed(line.substr(pos)).empty()) {
            return Fail(firstLine, "text after the closing double quote of a string value");
         }
         value.type = REG_SZ;
         value.data = StringBytes(text);
      } else if (StartsWithIgnoringCase(line, pos, u"dword:")) {
         const View digits = Trimmed(line.substr(pos + 6));
         DWORD number = 0;
         bool valid = !digits.empty() && digits.size() <= 8;
         for (char16_t c : digits) {
            const int digit = HexDigit(c);
            valid = valid && digit >= 0;
            number = (number << 4) | static_cast<DWORD>(digit < 0 ? 0 : digit);
         }
         if (!valid) {
            return Fail(firstLine, "a dword: value is one to eight hex digits");
         }
         value.type = REG_DWORD;
         value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                       static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
      } else if (StartsWithIgnoringCase(line, pos, u"hex:")) {
         value.type = REG_BINARY;
         if (MachineStateResult result = ParseHexBytes(pos + 4, value.data)) {
            return result;
         }
      } else if (StartsWithIgnoringCase(line, pos, u"hex(")) {
         size_t end = pos + 4;
         DWORD type = 0;
         while (end < line.size() && HexDigit(line[end]) >= 0 && end - pos < 12) {
            type = (type << 4) | static_cast<DWORD>(HexDigit(line[end]));
            ++end;
         }
         if (end == pos + 4 || end + 1 >= line.size() || line[end] != u')' ||
             line[end + 1] != u':') {
            return Fail(firstLine, "a typed hex value starts hex(N): with N the type in hex");
         }
         value.type = type;
         if (MachineStateResult result = ParseHexBytes(end + 2, value.data)) {
            return result;
         }
      } else {
         return Fail(firstLine,
                     "unknown value data; a value is \"text\", dword:, hex:, hex(N): "
                     "or - (deletes it)");
      }
      Record(*current_, std::move(value), remove);
      return std::nullopt;
   }

   // What RegSetValueExW and RegDeleteValueW would leave, in the order they
   // would leave it: a value set again keeps its place and the case of its
   // name; a deleted value set again comes last.
   static void Record(ParsedKey &key, ValueSlot value, bool remove) {
      const size_t found = key.Find(value.name);
      if (found == Text::npos) {
         value.state = remove ? ValueSlot::State::kDeleted : ValueSlot::State::kValue;
         key.Add(std::move(value), Text::npos);
         return;
      }
      ValueSlot &slot = key.slots[found];
      if (remove) {
         if (slot.state == ValueSlot::State::kValue) {
            slot.state = ValueSlot::State::kDeleted;
            slot.data.clear();
         }
      } else if (slot.state == ValueSlot::State::kValue) {
         slot.type = value.type;
         slot.data = std::move(value.data);
      } else {
         key.Add(std::move(value), found);
      }
   }

   // Moves the values read into the tree's keys. Keys deleted by a later
   // [-key] line receive theirs too, but are no longer in the tree.
   void Finish() {
      for (auto &entry : keys_) {
         ParsedKey &key = entry.second;
         key.node->values.clear();
         key.node->deletedValues.clear();
         for (ValueSlot &slot : key.slots) {
            if (slot.state == ValueSlot::State::kValue) {
               key.node->values.push_back(
                   RegistryValue{std::move(slot.name), slot.type, std::move(slot.data)});
            } else if (slot.state == ValueSlot::State::kDeleted) {
               key.node->deletedValues.push_back(std::move(slot.name));
            }
         }
      }
   }

   LineReader &lines_;
   const std::string &source_;
   View line_;  // the line being read
   std::unordered_map<const KeyNode *, ParsedKey> keys_;
   ParsedKey *current_ = nullptr;  // stays valid: the map's elements never move
   // The keys of the last [key] line below its root, by path component;
   // emptied by a [-key] line, which may remove any of them.
   std::shared_ptr<KeyNode> lastRoot_;
   std::vector<std::pair<Text, std::shared_ptr<KeyNode>>> lastPath_;
   bool afterDeletedKey_ = false;
};

// ---- the writer ----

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

Text Quoted(const Text &text) {
   Text out;
   AppendQuoted(out, text);
   return out;
}

Text Number(uint64_t value, bool hex, size_t width = 0) {
   char buffer[24];
   std::snprintf(buffer, sizeof buffer, hex ? "%0*llx" : "%0*llu", static_cast<int>(width),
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
void AppendKeyLines(Text &out, const KeyNode &key, const Text &display, bool isRoot) {
   if (key.values.empty() && key.deletedValues.empty() && (isRoot || !key.subkeys.empty())) {
      return;
   }
   out += u'[';
   out += display;
   out += u"]\r\n";
   for (const RegistryValue &value : key.values) {
      AppendValueLine(out, value.name, value.type, value.data);
   }
   for (const Text &name : key.deletedValues) {
      AppendValueName(out, name);
      out += u"=-\r\n";
   }
   out += u"\r\n";
}

// A root and every key below it in regedit's order (each key, then its
// subkeys sorted by name), without recursion: the tree may be deeper than
// any file would make it.
// The file's text goes out in pieces of about this many code units: a large
// file is never held as one block that grows (each growth of a block that
// large is fresh memory the system must supply and clear), and a save
// streams it to the disk.
const size_t kPieceUnits = 16384;

using PieceSink = std::function<void(const Text &piece)>;

void HandOverFullPiece(Text &piece, const PieceSink &sink) {
   if (piece.size() >= kPieceUnits) {
      sink(piece);
      piece.clear();
   }
}

// The [-key] lines of the keys deleted at or before `path` in the tree's
// order, from `next` on: each goes where its key is, or would be, listed,
// and before the key's own lines when the key was made again after it.
void AppendDeletedKeys(Text &out, const RegistryTree::DeletedKeys &deleted,
                       RegistryTree::DeletedKeys::const_iterator &next, const Text &rootName,
                       const std::vector<Text> *path) {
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

void AppendTree(Text &out, const KeyNode &root, const Text &rootName,
                const RegistryTree::DeletedKeys &deleted, const PieceSink &sink) {
   struct Frame {
      const KeyNode *key;
      std::map<Text, std::shared_ptr<KeyNode>>::const_iterator next;
      size_t displayLength;
   };
   Text display = rootName;
   std::vector<Text> path;  // folded, as the deleted keys are ordered
   RegistryTree::DeletedKeys::const_iterator nextDeleted = deleted.begin();
   AppendDeletedKeys(out, deleted, nextDeleted, rootName, &path);
   AppendKeyLines(out, root, display, true);
   std::vector<Frame> stack{Frame{&root, root.subkeys.begin(), display.size()}};
   while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.next == top.key->subkeys.end()) {
         stack.pop_back();
         continue;
      }
      const Text &folded = top.next->first;
      const KeyNode &child = *top.next->second;
      ++top.next;
      path.resize(stack.size() - 1);
      path.push_back(folded);
      if (nextDeleted != deleted.end()) {
         AppendDeletedKeys(out, deleted, nextDeleted, rootName, &path);
      }
      display.resize(top.displayLength);
      display += u'\\';
      display += child.name;
      AppendKeyLines(out, child, display, false);
      HandOverFullPiece(out, sink);
      stack.push_back(Frame{&child, child.subkeys.begin(), display.size()});
   }
   AppendDeletedKeys(out, deleted, nextDeleted, rootName, nullptr);
}

// ---- the file ----

MachineStateError FileError(const std::string &path, const std::string &what, int error) {
   return MachineStateError{path, 0, what + ": " + std::strerror(error)};
}

// What a file that is no regular file is, for the message that refuses it.
const char *KindOf(mode_t mode) {
   if (S_ISDIR(mode)) {
      return "a directory";
   }
   if (S_ISFIFO(mode)) {
      return "a FIFO (named pipe)";
   }
   if (S_ISCHR(mode) || S_ISBLK(mode)) {
      return "a device";
   }
   if (S_ISSOCK(mode)) {
      return "a socket";
   }
   return "not a regular file";
}

MachineStateError NotRegular(const std::string &path, mode_t mode) {
   return MachineStateError{
       path, 0, std::string("the state file is ") + KindOf(mode) + ", not a regular file"};
}

std::string DirectoryOf(const std::string &path) {
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos) {
      return ".";
   }
   return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string &path) {
   const size_t slash = path.rfind('/');
   return slash == std::string::npos ? path : path.substr(slash + 1);
}

static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
const size_t kRandomLength = 6;

// What every temporary name beside the file starts with, no longer than the
// directory allows a name to be with the random suffix: the file's own name,
// shortened if need be, between a dot and a dot.
std::string TemporaryPrefix(int directoryFd, const std::string &baseName) {
   long nameMax = fpathconf(directoryFd, _PC_NAME_MAX);
   if (nameMax <= 0) {
      nameMax = NAME_MAX;
   }
   const size_t fixed = 2 + kRandomLength;  // the dot before, the dot and six characters after
   size_t keep = static_cast<size_t>(nameMax) > fixed ? static_cast<size_t>(nameMax) - fixed : 0;
   keep = std::min(keep, baseName.size());
   // A shortened UTF-8 name ends on a whole character.
   while (keep > 0 && keep < baseName.size() && (baseName[keep] & 0xC0) == 0x80) {
      --keep;
   }
   return "." + baseName.substr(0, keep) + ".";
}

// A temporary name beside the file: the prefix and a random suffix.
std::string TemporaryName(const std::string &prefix) {
   unsigned char random[6] = {};
   if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // Without entropy yet, a name that differs between processes and
      // attempts does: the file is created exclusively either way.
      static unsigned attempt = 0;
      const auto seed = static_cast<unsigned>(getpid()) * 2654435761u ^
                        static_cast<unsigned>(time(nullptr)) ^ (++attempt * 40503u);
      for (size_t i = 0; i < sizeof random; ++i) {
         random[i] = static_cast<unsigned char>(seed >> (i * 5));
      }
   }
   std::string name = prefix;
   for (unsigned char byte : random) {
      name += kAlphabet[byte % (sizeof kAlphabet - 1)];
   }
   return name;
}

// Removes the temporary files of earlier saves of the same file that no live
// process is writing: a save holds an exclusive flock on its temporary file
// from its creation until it is renamed, so a file whose lock is free was
// left by a save that ended without finishing (killed, or cut off by a
// power loss). Only regular files named as a save names them are touched.
void RemoveAbandonedTemporaryFiles(int directoryFd, const std::string &prefix) {
   const int listFd = dup(directoryFd);
   if (listFd < 0) {
      return;
   }
   DIR *directory = fdopendir(listFd);
   if (directory == nullptr) {
      close(listFd);
      return;
   }
   std::vector<std::string> candidates;
   while (const dirent *entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.size() == prefix.size() + kRandomLength &&
          name.compare(0, prefix.size(), prefix) == 0 &&
          name.find_first_not_of(kAlphabet, prefix.size()) == std::string::npos) {
         candidates.push_back(name);
      }
   }
   closedir(directory);
   for (const std::string &name : candidates) {
      const int fd = openat(directoryFd, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
         continue;
      }
      struct stat opened;
      struct stat named;
      // Still the file that was opened, and nobody writing it.
      if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
          fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
         unlinkat(directoryFd, name.c_str(), 0);
      }
      close(fd);
   }
}

// The temporary file of the save in progress, for the signal handler that
// removes it when SIGINT, SIGTERM or SIGHUP ends the process in the middle
// of a save. Saves in one process take turns (saveMutex), so there is one.
struct PendingTemporary {
   std::mutex saveMutex;
   volatile sig_atomic_t active = 0;
   int directoryFd = -1;
   char name[NAME_MAX + 1] = {};
};
PendingTemporary &Pending() {
   static PendingTemporary pending;
   return pending;
}

const int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPreviousActions[sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]];
volatile sig_atomic_t gInstalled[sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]];

// Async-signal-safe: removes the partial file, then lets the signal do what
// it did before (end the process, or reach the handler that was there).
void RemoveTemporaryOnSignal(int signal) {
   const int savedErrno = errno;
   PendingTemporary &pending = Pending();
   if (pending.active != 0) {
      unlinkat(pending.directoryFd, pending.name, 0);
      pending.active = 0;
   }
   for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
      if (kInterruptingSignals[i] == signal && gInstalled[i]) {
         sigaction(signal, &gPreviousActions[i], nullptr);
         gInstalled[i] = 0;
      }
   }
   // Blocked while this handler runs: delivered again once it returns.
   raise(signal);
   errno = savedErrno;
}

// While a temporary file exists: signals that would end the process remove
// it first. A signal that is ignored is left alone.
class TemporaryFileGuard {
 public:
   // Installed before the file is made, so that no moment is left between
   // the two; the file is named by Track once it exists.
   TemporaryFileGuard() {
      struct sigaction action = {};
      action.sa_handler = RemoveTemporaryOnSignal;
      sigemptyset(&action.sa_mask);
      for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
         struct sigaction previous;
         if (sigaction(kInterruptingSignals[i], nullptr, &previous) != 0 ||
             previous.sa_handler == SIG_IGN) {
            continue;
         }
         gPreviousActions[i] = previous;
         gInstalled[i] = sigaction(kInterruptingSignals[i], &action, nullptr) == 0 ? 1 : 0;
      }
   }
   void Track(int directoryFd, const std::string &name) {
      PendingTemporary &pending = Pending();
      if (name.size() > NAME_MAX) {
         return;
      }
      std::memcpy(pending.name, name.c_str(), name.size() + 1);
      pending.directoryFd = directoryFd;
      pending.active = 1;
   }
   ~TemporaryFileGuard() {
      for (size_t i = 0; i < sizeof kInterruptingSignals / sizeof kInterruptingSignals[0]; ++i) {
         if (gInstalled[i]) {
            sigaction(kInterruptingSignals[i], &gPreviousActions[i], nullptr);
            gInstalled[i] = 0;
         }
      }
      Pending().active = 0;
   }
   TemporaryFileGuard(const TemporaryFileGuard &) = delete;
   TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;
};

bool WriteAll(int fd, const Bytes &bytes) {
   size_t done = 0;
   while (done < bytes.size()) {
      const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) {
         continue;
      }
      if (written <= 0) {
         return false;
      }
      done += static_cast<size_t>(written);
   }
   return true;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
   explicit FileDescriptor(int fd) : fd_(fd) {}
   ~FileDescriptor() {
      if (fd_ >= 0) {
         close(fd_);
      }
   }
   FileDescriptor(const FileDescriptor &) = delete;
   FileDescriptor &operator=(const FileDescriptor &) = delete;

   int get() const { return fd_; }
   // Closes now, for the caller to see the result.
   int Close() {
      const int result = close(fd_);
      fd_ = -1;
      return result;
   }

 private:
   int fd_;
};

// The whole file, byte-order mark first, to `sink` piece by piece.
void WriteMachineText(const PieceSink &sink) {
   Text text = u"\uFEFF";
   text += kHeader;
   text += u"\r\n\r\n";
   {
      // One lock for the secrets and the tree: the file shows the machine at
      // one moment.
      Machine &machine = TheMachine();
      std::lock_guard<std::mutex> lock(machine.mutex);
      for (const auto &entry : machine.secrets) {
         // Only the length is read; the content stays where LSA keeps it.
         const size_t units = entry.second.data.size() / sizeof(char16_t);
         text += kSecretRecord + Quoted(entry.second.name) + u" stored, " + Number(units, false) +
                 u" code units\r\n";
      }
      if (!machine.secrets.empty()) {
         text += u"\r\n";
      }
      for (const RootKey &root : kRoots) {
         AppendTree(text, *machine.registry.Root(root.key), root.name,
                    machine.registry.DeletedKeysBelow(root.key), sink);
      }
   }
   sink(text);
}

// UTF-16LE, as the file holds it.
void CopyUtf16Le(const Text &text, BYTE *out) {
   if (kLittleEndian) {
      std::memcpy(out, text.data(), text.size() * 2);
      return;
   }
   for (size_t i = 0; i < text.size(); ++i) {
      out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
      out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
   }
}

}  // namespace
}  // namespace advapi32_standin

namespace machine_state {

using namespace advapi32_standin;

MachineStateResult FollowLinks(const std::string &path, std::string &target) {
   target = path;
   for (int hops = 0;; ++hops) {
      struct stat status;
      if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
         return std::nullopt;
      }
      if (hops == 40) {
         return FileError(path, "cannot follow the state file's symbolic links", ELOOP);
      }
      std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1,
                       '\0');
      const ssize_t length = readlink(target.c_str(), &link[0], link.size());
      if (length < 0 || static_cast<size_t>(length) >= link.size()) {
         return FileError(path, "cannot read the symbolic link " + target,
                          length < 0 ? errno : ENAMETOOLONG);
      }
      link.resize(static_cast<size_t>(length));
      target = link.front() == '/' ? link : DirectoryOf(target) + "/" + link;
   }
}

MachineStateResult ApplyMachineState(const Bytes &content, const std::string &source) {
   MachineImage image;
   LineReader lines(content, source);
   if (MachineStateResult result = Parser(lines, source).Parse(image)) {
      return result;
   }
   Machine &machine = TheMachine();
   std::lock_guard<std::mutex> lock(machine.mutex);
   machine.ResetToEmpty();
   machine.registry = std::move(image.registry);
   for (const auto &entry : image.secrets) {
      // The content was never kept; a placeholder of the recorded length
      // stands for it.
      Bytes placeholder;
      placeholder.reserve(entry.second.length * 2);
      for (size_t i = 0; i < entry.second.length; ++i) {
         placeholder.push_back('*');
         placeholder.push_back(0);
      }
      machine.secrets.emplace(entry.first, Secret{entry.second.name, std::move(placeholder)});
   }
   return std::nullopt;
}

MachineStateResult LoadMachineState(const std::string &path, Bytes *loaded) {
   // What is not a regular file is refused before it is opened: opening a
   // FIFO would wait for a writer, and opening a device may act on it.
   struct stat status;
   if (stat(path.c_str(), &status) != 0) {
      return FileError(path, "cannot open the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(path, status.st_mode);
   }
   FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
   if (fd.get() < 0) {
      return FileError(path, "cannot open the state file", errno);
   }
   // The name may have been replaced in between.
   if (fstat(fd.get(), &status) != 0) {
      return FileError(path, "cannot read the state file", errno);
   }
   if (!S_ISREG(status.st_mode)) {
      return NotRegular(path, status.st_mode);
   }
   // Room for the whole file and one byte more, to see its end in one pass.
   Bytes content(static_cast<size_t>(status.st_size) + 1);
   size_t used = 0;
   for (;;) {
      if (used == content.size()) {
         content.resize(content.size() * 2);  // it grew since
      }
      const ssize_t count = read(fd.get(), content.data() + used, content.size() - used);
      if (count < 0 && errno == EINTR) {
         continue;
      }
      if (count < 0) {
         return FileError(path, "cannot read the state file", errno);
      }
      if (count == 0) {
         break;
      }
      used += static_cast<size_t>(count);
   }
   content.resize(used);
   MachineStateResult result = ApplyMachineState(content, path);
   if (!result && loaded != nullptr) {
      *loaded = std::move(content);
   }
   return result;
}

Bytes MachineStateFile() {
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

MachineStateResult SaveMachineState(const std::string &path) {
   std::string target;
   if (MachineStateResult failure = FollowLinks(path, target)) {
      return failure;
   }
   // An existing file keeps its owner, group and mode, and is replaced only
   // when it could have been written in place: the rename needs no write
   // permission on the file, but its owner did not give one.
   struct stat existing;
   const bool exists = lstat(target.c_str(), &existing) == 0;
   if (!exists && errno != ENOENT) {
      return FileError(path, "cannot read the state file's status", errno);
   }
   mode_t mode;
   if (exists) {
      if (!S_ISREG(existing.st_mode)) {
         return NotRegular(path, existing.st_mode);
      }
      FileDescriptor probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (probe.get() < 0) {
         return FileError(path, "the state file may not be written", errno);
      }
      mode = existing.st_mode & 07777;
   } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
   }

   const std::string directory = DirectoryOf(target);
   const std::string baseName = BaseNameOf(target);
   FileDescriptor directoryFd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
   if (directoryFd.get() < 0) {
      return FileError(path, "cannot create a temporary file in " + directory, errno);
   }
   std::lock_guard<std::mutex> oneSaveAtATime(Pending().saveMutex);
   const std::string prefix = TemporaryPrefix(directoryFd.get(), baseName);
   RemoveAbandonedTemporaryFiles(directoryFd.get(), prefix);
   TemporaryFileGuard guard;
   std::string temporary;
   int fdValue = -1;
   for (int attempt = 0; attempt < 100 && fdValue < 0; ++attempt) {
      temporary = TemporaryName(prefix);
      fdValue = openat(directoryFd.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      if (fdValue < 0 && errno != EEXIST) {
         break;
      }
   }
   if (fdValue < 0) {
      return FileError(path, "cannot create a temporary file in " + directory, errno);
   }
   FileDescriptor fd(fdValue);
   guard.Track(directoryFd.get(), temporary);
   // Held until the file is renamed, through a descriptor of its own: a
   // later save removes only temporary files whose lock is free.
   FileDescriptor lock(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
   if (lock.get() < 0 || flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      unlinkat(directoryFd.get(), temporary.c_str(), 0);
      return FileError(path, "cannot lock the temporary file " + temporary, error);
   }

   int error = 0;
   std::string what;
   Bytes bytes;
   WriteMachineText([&](const Text &piece) {
      bytes.resize(piece.size() * 2);
      CopyUtf16Le(piece, bytes.data());
      if (error == 0 && !WriteAll(fd.get(), bytes)) {
         error = errno != 0 ? errno : EIO;
         what = "cannot write the state file";
      }
   });
   struct stat created;
   if (error == 0 && exists && fstat(fd.get(), &created) == 0 &&
       (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
       fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
      error = errno, what = "cannot give the new state file the owner and group of the old one";
   }
   // After the owner: changing the owner clears the set-user-ID bits.
   if (error == 0 && fchmod(fd.get(), mode) != 0) {
      error = errno, what = "cannot set the state file's permissions";
   }
   if (error == 0 && fsync(fd.get()) != 0) {
      error = errno, what = "cannot flush the state file to disk";
   }
   if (fd.Close() != 0 && error == 0) {
      error = errno, what = "cannot write the state file";
   }
   if (error == 0 &&
       renameat(directoryFd.get(), temporary.c_str(), directoryFd.get(), baseName.c_str()) != 0) {
      error = errno, what = "cannot replace the state file";
   }
   if (error != 0) {
      unlinkat(directoryFd.get(), temporary.c_str(), 0);
      return FileError(path, what, error);
   }
   // The rename itself reaches the disk with the directory.
   fsync(directoryFd.get());
   return std::nullopt;
}

}  // namespace machine_state
