// The state file's reader: a file in the registry file format of regedit
// ("Windows Registry Editor Version 5.00"), UTF-16LE or UTF-8, checked whole
// and then applied line by line to the simulated machine through its
// registry, so that a file's values and deletions come out as the same
// Win32 calls would leave them. Reading takes time linear in the file's
// size: the file may be an export of a whole hive.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deletion_record.h"
#include "names/lsa_names.h"
#include "names/number_text.h"
#include "reg_format.h"
#include "state_file.h"
#include "utf_codec.h"
#include "win32_standin_hooks.h"

namespace state_file {

outcome::Error StateFileError(const std::string &file, unsigned line, const std::string &reason) {
   std::string text = file;
   if (line != 0) {
      text += ":" + std::to_string(line);
   }
   return outcome::Error{outcome::kMachineError, text + ": " + reason};
}

namespace {

using View = std::u16string_view;
using win32_standin::FoldedName;

// LSA counted strings hold at most 65535 bytes.
const size_t kMaxSecretLength = AUTOLOGON_LSA_MAX_STRING_UNITS;
// The deepest key Windows creates below a root.
const size_t kMaxKeyDepth = 512;
// The longest key name and value name Windows holds, in UTF-16 code units.
const size_t kMaxKeyNameLength = 255;
const size_t kMaxValueNameLength = 16383;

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
   Result<void> Start() {
      const size_t count = static_cast<size_t>(end_ - begin_);
      if (count >= 2 && begin_[0] == 0xFF && begin_[1] == 0xFE) {
         if (count % 2 != 0) {
            return StateFileError(source_, 0,
                                  "the file is UTF-16LE but ends in the middle of a code unit");
         }
         utf16_ = true;
         begin_ += 2;
      } else if (count >= 2 && begin_[0] == 0xFE && begin_[1] == 0xFF) {
         return StateFileError(
             source_, 0,
             "the file is UTF-16 big-endian; save it as UTF-16LE (as regedit does) or UTF-8");
      } else if (count >= 3 && begin_[0] == 0xEF && begin_[1] == 0xBB && begin_[2] == 0xBF) {
         begin_ += 3;
      }
      return Result<void>();
   }

   // The next line in `line`; false after the last one, an error where the
   // file's encoding breaks. The text after the last line end is a line too,
   // empty or not.
   Result<bool> Next(View &line) {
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
            std::memcpy(buffer_.data(), begin_, units * 2);
         } else {
            for (size_t i = 0; i < units; ++i) {
               buffer_[i] = static_cast<char16_t>(begin_[2 * i] | (begin_[2 * i + 1] << 8));
            }
         }
      } else {
         for (const BYTE *p = begin_; p != lineEnd;) {
            const char32_t c = utf::DecodeUtf8(p, lineEnd);
            if (c == utf::kInvalid) {
               finished_ = true;
               return StateFileError(
                   source_, number_,
                   "not valid UTF-8 (a state file is UTF-16LE with a byte-order mark, or UTF-8)");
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

   // The line given last is read: a long one's buffer goes back now, so that
   // a long value is not held as its line, its data and the registry's copy
   // at once.
   void ReleaseLine() {
      if (buffer_.capacity() > kLongLine) {
         Text().swap(buffer_);
      }
   }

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

   static constexpr size_t kLongLine = 65536;  // code units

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

// Moves `pos` past the blanks of `line` there.
void SkipBlanks(View line, size_t &pos) {
   while (pos < line.size() && IsBlank(line[pos])) {
      ++pos;
   }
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

// The prefixes are ASCII, and no other code unit folds to an ASCII one.
bool StartsWithIgnoringCase(View text, size_t pos, const char16_t *prefix) {
   auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
   for (size_t i = 0; prefix[i] != 0; ++i) {
      if (pos + i >= text.size() || upper(text[pos + i]) != upper(prefix[i])) {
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

// The byte of one or two hex digits at `pos`, appended to `data`, with `pos`
// moved past it; false (and nothing appended) where no hex digit is there.
bool TakeHexByte(View line, size_t &pos, Bytes &data) {
   const int high = HexDigit(line[pos]);
   if (high < 0) {
      return false;
   }
   const int low = pos + 1 < line.size() ? HexDigit(line[pos + 1]) : -1;
   if (low < 0) {
      data.push_back(static_cast<BYTE>(high));
      pos += 1;
   } else {
      data.push_back(static_cast<BYTE>(high * 16 + low));
      pos += 2;
   }
   return true;
}

// The number of a dword: value's digits (one to eight hex digits);
// false where they are not that.
bool ParseDwordDigits(View digits, DWORD &number) {
   number = 0;
   bool valid = !digits.empty() && digits.size() <= 8;
   for (char16_t c : digits) {
      const int digit = HexDigit(c);
      valid = valid && digit >= 0;
      number = (number << 4) | static_cast<DWORD>(digit < 0 ? 0 : digit);
   }
   return valid;
}

// A code unit appended to a string value's data, as UTF-16LE.
void AppendCodeUnit(Bytes &data, char16_t c) {
   data.push_back(static_cast<BYTE>(c & 0xFF));
   data.push_back(static_cast<BYTE>(c >> 8));
}

// ---- the lines of a file ----

// What the lines of a file say, in file order, to whoever acts on them.
class LineSink {
 public:
   virtual ~LineSink() = default;
   virtual void Secret(const Text &name, size_t length) = 0;
   // A [key] line: the key below `root` at `path` (as the file writes it) and
   // its missing parents; the value lines after it are its.
   virtual void Key(HKEY root, const Text &path) = 0;
   // A [-key] line: `components` empty for the root itself.
   virtual void DeleteKey(HKEY root, const Text &path, const std::vector<Text> &components) = 0;
   virtual void Value(const Text &name, DWORD type, Bytes data) = 0;
   virtual void DeleteValue(const Text &name) = 0;
};

class Parser {
 public:
   Parser(LineReader &lines, const std::string &source) : lines_(lines), source_(source) {}

   Result<void> Parse(LineSink &sink) {
      if (Result<void> started = lines_.Start(); !started) {
         return started;
      }
      const Result<bool> first = lines_.Next(line_);
      if (!first) {
         return first.error();
      }
      if (!*first) {
         return Result<void>();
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
      for (;;) {
         const Result<bool> next = lines_.Next(line_);
         if (!next) {
            return next.error();
         }
         if (!*next) {
            return Result<void>();
         }
         const View line = line_;
         size_t pos = 0;
         SkipBlanks(line, pos);
         if (pos == line.size()) {
            continue;
         }
         Result<void> result;
         if (line[pos] == u';') {
            result = ParseComment(line.substr(pos), sink);
         } else if (line[pos] == u'[') {
            result = ParseSection(Trimmed(line), sink);
         } else if (line[pos] == u'"' || line[pos] == u'@') {
            result = ParseValue(pos, sink);
         } else {
            result = Fail(LineNumber(),
                          "expected a [key] line, a \"name\"= or @= value line, or a "
                          "; comment");
         }
         if (!result) {
            return result;
         }
      }
   }

 private:
   unsigned LineNumber() const { return lines_.Number(); }

   outcome::Error Fail(unsigned line, const std::string &reason) const {
      return StateFileError(source_, line, reason);
   }

   // A double-quoted string starting at `pos`, with the escapes that regedit,
   // reg export and Wine write: \\, \", and \n and \r for line breaks; `pos`
   // ends after the closing quote.
   Result<void> ParseQuoted(View line, size_t &pos, Text &out) const {
      return ParseQuotedInto(line, pos, [&out](char16_t c) { out += c; });
   }

   // The same, each code unit handed to `append`.
   template <typename Append>
   Result<void> ParseQuotedInto(View line, size_t &pos, Append append) const {
      ++pos;  // the opening quote
      while (pos < line.size()) {
         const char16_t c = line[pos++];
         if (c == u'"') {
            return Result<void>();
         }
         if (c == u'\\') {
            const char16_t next = pos < line.size() ? line[pos] : u'\0';
            if (next == u'\\' || next == u'"') {
               append(next);
            } else if (next == u'n') {
               append(u'\n');
            } else if (next == u'r') {
               append(u'\r');
            } else {
               return Fail(LineNumber(),
                           "a backslash in a string must be written \\\\; the other escapes "
                           "are \\\" (a double quote), \\n and \\r (line breaks)");
            }
            ++pos;
            continue;
         }
         append(c);
      }
      return Fail(LineNumber(), "a string is not closed with a double quote");
   }

   Result<void> ParseComment(View comment, LineSink &sink) const {
      if (comment.compare(0, std::char_traits<char16_t>::length(kSecretRecord), kSecretRecord) !=
          0) {
         return Result<void>();  // an ordinary comment
      }
      const std::string expected =
          "an LSA private data record reads: ; autologon-host: LSA private data \"NAME\" "
          "stored, N code units";
      size_t pos = std::char_traits<char16_t>::length(kSecretRecord);
      if (pos >= comment.size() || comment[pos] != u'"') {
         return Fail(LineNumber(), expected);
      }
      Text name;
      if (Result<void> result = ParseQuoted(comment, pos, name); !result) {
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
            return Fail(LineNumber(), "LSA private data holds at most " AUTOLOGON_NUMBER_TEXT(
                                          AUTOLOGON_LSA_MAX_STRING_UNITS) " code units");
         }
         ++digits;
      }
      const View unit = rest.substr(digits);
      if (digits == stored.size() || (unit != u" code units" && unit != u" code unit")) {
         return Fail(LineNumber(), expected);
      }
      sink.Secret(name, length);
      return Result<void>();
   }

   Result<void> ParseSection(View line, LineSink &sink) {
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
      const Text path = separator == Text::npos ? Text() : Text(inner.substr(separator + 1));
      const std::vector<Text> components = win32_standin::KeyPathComponents(path);
      if (components.size() > kMaxKeyDepth) {
         return Fail(LineNumber(), "the key is " + std::to_string(components.size()) +
                                       " levels deep; Windows allows at most 512 levels below "
                                       "a root key");
      }
      const auto tooLong = std::find_if(components.begin(), components.end(), [](const Text &name) {
         return name.size() > kMaxKeyNameLength;
      });
      if (tooLong != components.end()) {
         return Fail(LineNumber(), "a key name is " + std::to_string(tooLong->size()) +
                                       " characters long; Windows allows at most 255 "
                                       "characters in the name of a key");
      }
      if (remove) {
         sink.DeleteKey(root->key, path, components);
         inKey_ = false;
         afterDeletedKey_ = true;
         return Result<void>();
      }
      sink.Key(root->key, path);
      inKey_ = true;
      afterDeletedKey_ = false;
      return Result<void>();
   }

   // The next line of a hex value continued with a backslash; comment and
   // blank lines between the parts are skipped, as Wine's reg import does.
   Result<void> NextContinuationLine() {
      const unsigned last = LineNumber();
      for (;;) {
         const Result<bool> next = lines_.Next(line_);
         if (!next) {
            return next.error();
         }
         if (!*next) {
            break;
         }
         const View trimmed = Trimmed(line_);
         if (!trimmed.empty() && trimmed[0] != u';') {
            return Result<void>();
         }
      }
      return Fail(last, "the file ends inside a hex value continued with \\");
   }

   // The comma-separated hex bytes from `pos` on, continued over lines that
   // end with a backslash.
   Result<void> ParseHexBytes(size_t pos, Bytes &data) {
      bool needByte = false;  // after a comma only a byte, a continuation or the end may follow
      for (;;) {
         const View line = line_;
         SkipBlanks(line, pos);
         if (pos == line.size()) {
            return Result<void>();
         }
         if (line[pos] == u'\\' && Trimmed(line.substr(pos + 1)).empty() &&
             (needByte || data.empty())) {
            if (Result<void> result = NextContinuationLine(); !result) {
               return result;
            }
            pos = 0;
            continue;
         }
         if ((!needByte && !data.empty()) || !TakeHexByte(line, pos, data)) {
            return Fail(LineNumber(),
                        "hex data is bytes of two hex digits separated by commas, "
                        "continued on the next line after a backslash");
         }
         SkipBlanks(line, pos);
         needByte = pos < line.size() && line[pos] == u',';
         if (needByte) {
            ++pos;
         }
      }
   }

   // A value line's name (@ for the default value) and its =, with `pos`
   // moved past them to the data.
   Result<void> ParseValueName(View line, size_t &pos, unsigned firstLine, Text &name) const {
      if (line[pos] == u'@') {
         ++pos;
      } else if (Result<void> result = ParseQuoted(line, pos, name); !result) {
         return result;
      }
      if (name.find(u'\0') != Text::npos) {
         return Fail(firstLine,
                     "a value name holds a zero code unit (U+0000), which reg import cannot "
                     "read: importing the file would fail and import nothing");
      }
      if (name.size() > kMaxValueNameLength) {
         return Fail(firstLine, "a value name is " + std::to_string(name.size()) +
                                    " characters long; Windows allows at most 16383 "
                                    "characters in the name of a value");
      }
      SkipBlanks(line, pos);
      if (pos == line.size() || line[pos] != u'=') {
         return Fail(firstLine, "a value name must be followed by =");
      }
      ++pos;
      SkipBlanks(line, pos);
      return Result<void>();
   }

   // The data of a value line from `pos` on: its type and bytes. Hex data
   // may go on over the next lines.
   Result<void> ParseValueData(View line, size_t pos, unsigned firstLine, DWORD &type,
                               Bytes &data) {
      if (pos < line.size() && line[pos] == u'"') {
         // The bytes go straight into the data, whose size the line bounds:
         // a long string is held once, and never as a block that grows.
         data.reserve((line.size() - pos) * 2);
         if (Result<void> result =
                 ParseQuotedInto(line, pos, [&data](char16_t c) { AppendCodeUnit(data, c); });
             !result) {
            return result;
         }
         if (!Trimmed(line.substr(pos)).empty()) {
            return Fail(firstLine, "text after the closing double quote of a string value");
         }
         type = REG_SZ;
         AppendCodeUnit(data, u'\0');  // the terminator
         return Result<void>();
      }
      if (StartsWithIgnoringCase(line, pos, u"dword:")) {
         DWORD number = 0;
         if (!ParseDwordDigits(Trimmed(line.substr(pos + 6)), number)) {
            return Fail(firstLine, "a dword: value is one to eight hex digits");
         }
         type = REG_DWORD;
         data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                 static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
         return Result<void>();
      }
      if (StartsWithIgnoringCase(line, pos, u"hex:")) {
         type = REG_BINARY;
         return ParseHexBytes(pos + 4, data);
      }
      if (StartsWithIgnoringCase(line, pos, u"hex(")) {
         return ParseTypedHex(line, pos, firstLine, type, data);
      }
      return Fail(firstLine,
                  "unknown value data; a value is \"text\", dword:, hex:, hex(N): "
                  "or - (deletes it)");
   }

   // A hex(N): value at `pos`: N, its type in hex, and the bytes after it.
   Result<void> ParseTypedHex(View line, size_t pos, unsigned firstLine, DWORD &type, Bytes &data) {
      size_t end = pos + 4;
      DWORD typed = 0;
      while (end < line.size() && HexDigit(line[end]) >= 0 && end - pos < 12) {
         typed = (typed << 4) | static_cast<DWORD>(HexDigit(line[end]));
         ++end;
      }
      if (end == pos + 4 || end + 1 >= line.size() || line[end] != u')' || line[end + 1] != u':') {
         return Fail(firstLine, "a typed hex value starts hex(N): with N the type in hex");
      }
      type = typed;
      return ParseHexBytes(end + 2, data);
   }

   Result<void> ParseValue(size_t pos, LineSink &sink) {
      const unsigned firstLine = LineNumber();
      const View line = line_;
      Text name;
      if (Result<void> result = ParseValueName(line, pos, firstLine, name); !result) {
         return result;
      }
      if (afterDeletedKey_) {
         return Fail(firstLine, "a value line under a [-key] line, which deletes the key");
      }
      if (!inKey_) {
         return Fail(firstLine, "a value line before the first [key] line");
      }
      if (Trimmed(line.substr(pos)) == u"-") {
         sink.DeleteValue(name);
         return Result<void>();
      }
      DWORD type = REG_NONE;
      Bytes data;
      if (Result<void> result = ParseValueData(line, pos, firstLine, type, data); !result) {
         return result;
      }
      line_ = View();
      lines_.ReleaseLine();
      sink.Value(name, type, std::move(data));
      return Result<void>();
   }

   // What RegSetValueExW and RegDeleteValueW would leave, in the order they
   // would leave it: a value set again keeps its place and the case of its
   // name; a deleted value set again comes last.
   LineReader &lines_;
   const std::string &source_;
   View line_;           // the line being read
   bool inKey_ = false;  // after a [key] line
   bool afterDeletedKey_ = false;
};

// ---- applying a file ----

// Read through SecretCollector::secrets, which cppcheck does not follow.
struct SecretEntry {
   // cppcheck-suppress unusedStructMember
   Text name;
   // cppcheck-suppress unusedStructMember
   size_t length;
};

// The first pass: only checks the file and gathers its secret records, so
// that a file that does not parse changes nothing.
class SecretCollector : public LineSink {
 public:
   void Secret(const Text &name, size_t length) override {
      const Text folded = FoldedName(name);
      auto it = secrets.find(folded);
      if (it == secrets.end()) {
         secrets.emplace(folded, SecretEntry{name, length});
      } else {
         it->second.length = length;
      }
   }
   void Key(HKEY, const Text &) override {}
   void DeleteKey(HKEY, const Text &, const std::vector<Text> &) override {}
   void Value(const Text &, DWORD, Bytes) override {}
   void DeleteValue(const Text &) override {}

   std::map<Text, SecretEntry> secrets;  // by folded name
};

// The second pass: each line through the registry, as a caller of the
// Win32 functions would change it; the [-key] lines into the record too.
class RegistryApplier : public LineSink {
 public:
   void Secret(const Text &, size_t) override {}
   void Key(HKEY root, const Text &path) override {
      root_ = root;
      path_ = path;
      win32_standin::SeedKey(root, path);
   }
   void DeleteKey(HKEY root, const Text &path, const std::vector<Text> &components) override {
      DeletionRecord::Instance().AddDeletedKey(root, components);
      win32_standin::DeleteKeyTree(root, path);
   }
   void Value(const Text &name, DWORD type, Bytes data) override {
      win32_standin::SeedValue(root_, path_, name, type, data);
   }
   void DeleteValue(const Text &name) override { win32_standin::DeleteValue(root_, path_, name); }

 private:
   HKEY root_ = nullptr;
   Text path_;
};

}  // namespace

Result<void> Apply(const Bytes &content, const std::string &source) {
   SecretCollector collector;
   {
      LineReader lines(content, source);
      if (Result<void> result = Parser(lines, source).Parse(collector); !result) {
         return result;
      }
   }
   win32_standin::ResetToEmpty();
   win32_standin::MachineSnapshot secrets;
   for (const auto &entry : collector.secrets) {
      secrets.secrets.push_back(
          win32_standin::SnapshotSecret{entry.second.name, entry.second.length});
   }
   // An empty registry, and the secrets as placeholders of their lengths.
   win32_standin::Restore(secrets);
   RegistryApplier writer;
   LineReader lines(content, source);
   // The same bytes again: they parse as they did, so this cannot fail.
   (void)Parser(lines, source).Parse(writer);
   return Result<void>();
}

}  // namespace state_file
