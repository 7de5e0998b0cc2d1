// The simulated machine's state file: a reader and a writer for the registry
// file format of regedit ("Windows Registry Editor Version 5.00"), plus one
// comment line per LSA secret recording its name and length only.
#include "machine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "names.h"
#include "utf_codec.h"

namespace win32_test {

std::string MachineStateError::Describe() const {
   std::string text = file;
   if (line != 0) {
      text += ":" + std::to_string(line);
   }
   return text + ": " + reason;
}

}  // namespace win32_test

namespace advapi32_standin {
namespace {

using win32_test::Bytes;
using win32_test::MachineStateError;
using win32_test::MachineStateResult;

const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
// regedit and `reg import` skip comment lines, so the record of a secret
// travels with an exported file without effect on a real machine.
const char16_t kSecretRecord[] = u"; autologon-host: LSA private data ";
// LSA counted strings hold at most 65535 bytes.
const size_t kMaxSecretLength = 32767;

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

// For error messages only: a lone surrogate shows as U+FFFD.
std::string ToUtf8(const Text &text) {
   return utf::Utf16ToUtf8Replacing(text.data(), text.size());
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past
// U+10FFFF. On failure `badOffset` is the offset of the offending byte.
bool DecodeUtf8(const BYTE *bytes, size_t count, Text &out, size_t &badOffset) {
   const BYTE *const end = bytes + count;
   for (const BYTE *p = bytes; p != end;) {
      const BYTE *const start = p;
      const char32_t c = utf::DecodeUtf8(p, end);
      if (c == utf::kInvalid) {
         badOffset = static_cast<size_t>(start - bytes);
         return false;
      }
      char16_t units[2];
      out.append(units, utf::EncodeUtf16(c, units));
   }
   return true;
}

unsigned LineOfOffset(const BYTE *bytes, size_t offset) {
   unsigned line = 1;
   for (size_t i = 0; i < offset; ++i) {
      line += bytes[i] == '\n' ? 1 : 0;
   }
   return line;
}

// The file's text as UTF-16 code units: UTF-16LE after its byte-order mark,
// or UTF-8 with or without one.
MachineStateResult DecodeFile(const Bytes &content, const std::string &source, Text &text) {
   const BYTE *bytes = content.data();
   const size_t count = content.size();
   if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
      if (count % 2 != 0) {
         return MachineStateError{source, 0,
                                  "the file is UTF-16LE but ends in the middle of a code unit"};
      }
      text.reserve((count - 2) / 2);
      for (size_t i = 2; i < count; i += 2) {
         text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      }
      return std::nullopt;
   }
   if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
      return MachineStateError{
          source, 0,
          "the file is UTF-16 big-endian; save it as UTF-16LE (as regedit does) or UTF-8"};
   }
   size_t start = 0;
   if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      start = 3;
   }
   size_t badOffset = 0;
   if (!DecodeUtf8(bytes + start, count - start, text, badOffset)) {
      return MachineStateError{
          source, LineOfOffset(bytes, start + badOffset),
          "not valid UTF-8 (a state file is UTF-16LE with a byte-order mark, or UTF-8)"};
   }
   return std::nullopt;
}

std::vector<Text> SplitLines(const Text &text) {
   std::vector<Text> lines;
   size_t start = 0;
   while (start <= text.size()) {
      size_t end = text.find(u'\n', start);
      if (end == Text::npos) {
         end = text.size();
      }
      Text line = text.substr(start, end - start);
      if (!line.empty() && line.back() == u'\r') {
         line.pop_back();
      }
      lines.push_back(std::move(line));
      start = end + 1;
   }
   return lines;
}

bool IsBlank(char16_t c) {
   return c == u' ' || c == u'\t';
}

Text Trimmed(const Text &text) {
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

bool StartsWithIgnoringCase(const Text &text, size_t pos, const char16_t *prefix) {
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

// ---- the parsed file ----

struct ValueEntry {
   Text name;
   DWORD type = REG_NONE;
   Bytes data;
};

struct KeyEntry {
   HKEY root;
   Text path;    // below the root, components joined by one backslash
   Text folded;  // the path as the registry compares it
   std::vector<ValueEntry> values;
};

struct SecretEntry {
   Text name;
   size_t length;
};

// What the file leaves behind on an empty machine: deletions in the file
// are resolved here, in file order, so applying it needs no Win32 calls.
struct MachineImage {
   std::vector<KeyEntry> keys;
   std::vector<SecretEntry> secrets;
};

class Parser {
 public:
   Parser(const std::vector<Text> &lines, const std::string &source)
       : lines_(lines), source_(source) {}

   MachineStateResult Parse(MachineImage &image) {
      if (lines_.empty() || Trimmed(lines_[0]) != kHeader) {
         if (!lines_.empty() && Trimmed(lines_[0]) == u"REGEDIT4") {
            return Fail(1,
                        "a REGEDIT4 file (the older, ANSI format); export the key again "
                        "as \"Registration Files (*.reg)\", which writes version 5.00");
         }
         return Fail(1,
                     "the first line is not \"Windows Registry Editor Version 5.00\"; a "
                     "state file is a registry file as regedit or reg export writes it");
      }
      for (index_ = 1; index_ < lines_.size(); ++index_) {
         const Text &line = lines_[index_];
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
            result = ParseValue(pos, image);
         } else {
            result = Fail(LineNumber(),
                          "expected a [key] line, a \"name\"= or @= value line, or a "
                          "; comment");
         }
         if (result) {
            return result;
         }
      }
      return std::nullopt;
   }

 private:
   unsigned LineNumber() const { return static_cast<unsigned>(index_ + 1); }

   MachineStateError Fail(unsigned line, const std::string &reason) const {
      return MachineStateError{source_, line, reason};
   }

   // A double-quoted string starting at `pos`, with \\ and \" as its only
   // escapes; `pos` ends after the closing quote.
   MachineStateResult ParseQuoted(const Text &line, size_t &pos, Text &out) const {
      ++pos;  // the opening quote
      while (pos < line.size()) {
         const char16_t c = line[pos++];
         if (c == u'"') {
            return std::nullopt;
         }
         if (c == u'\\') {
            if (pos < line.size() && (line[pos] == u'\\' || line[pos] == u'"')) {
               out += line[pos++];
               continue;
            }
            return Fail(LineNumber(),
                        "a backslash in a string must be written \\\\ (and a "
                        "double quote \\\")");
         }
         out += c;
      }
      return Fail(LineNumber(), "a string is not closed with a double quote");
   }

   MachineStateResult ParseComment(const Text &comment, MachineImage &image) const {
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
      const Text rest = Trimmed(comment.substr(pos));
      const Text stored = u"stored, ";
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
      const Text unit = rest.substr(digits);
      if (digits == stored.size() || (unit != u" code units" && unit != u" code unit")) {
         return Fail(LineNumber(), expected);
      }
      for (SecretEntry &secret : image.secrets) {
         if (NamesEqual(secret.name, name)) {
            secret.length = length;
            return std::nullopt;
         }
      }
      image.secrets.push_back(SecretEntry{name, length});
      return std::nullopt;
   }

   MachineStateResult ParseSection(const Text &line, MachineImage &image) {
      if (line.size() < 2 || line.back() != u']') {
         return Fail(LineNumber(), "a key line must end with ]");
      }
      Text inner = line.substr(1, line.size() - 2);
      const bool remove = !inner.empty() && inner[0] == u'-';
      if (remove) {
         inner.erase(0, 1);
      }
      const size_t separator = inner.find(u'\\');
      const Text rootName = inner.substr(0, separator);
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
      Text path;
      if (separator != Text::npos) {
         for (const Text &component : SplitKeyPath(inner.substr(separator + 1))) {
            path += (path.empty() ? u"" : u"\\") + component;
         }
      }
      const Text folded = Folded(path);

      if (remove) {
         // The key and everything below it.
         std::vector<KeyEntry> kept;
         for (KeyEntry &key : image.keys) {
            const bool below = key.root == root->key &&
                               (folded.empty() || key.folded == folded ||
                                key.folded.compare(0, folded.size() + 1, folded + u"\\") == 0);
            if (!below) {
               kept.push_back(std::move(key));
            }
         }
         image.keys = std::move(kept);
         current_ = kDeletedKey;
         return std::nullopt;
      }
      for (size_t i = 0; i < image.keys.size(); ++i) {
         if (image.keys[i].root == root->key && image.keys[i].folded == folded) {
            current_ = i;
            return std::nullopt;
         }
      }
      image.keys.push_back(KeyEntry{root->key, path, folded, {}});
      current_ = image.keys.size() - 1;
      return std::nullopt;
   }

   // The comma-separated hex bytes from `pos` on, continued over lines that
   // end with a backslash.
   MachineStateResult ParseHexBytes(size_t pos, Bytes &data) {
      bool needByte = false;  // after a comma only a byte, a continuation or the end may follow
      for (;;) {
         const Text &line = lines_[index_];
         while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
         }
         if (pos == line.size()) {
            return std::nullopt;
         }
         if (line[pos] == u'\\' && Trimmed(line.substr(pos + 1)).empty() &&
             (needByte || data.empty())) {
            if (index_ + 1 >= lines_.size()) {
               return Fail(LineNumber(), "the file ends inside a hex value continued with \\");
            }
            ++index_;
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

   MachineStateResult ParseValue(size_t pos, MachineImage &image) {
      const unsigned firstLine = LineNumber();
      const Text &line = lines_[index_];
      Text name;
      if (line[pos] == u'@') {
         ++pos;
      } else if (MachineStateResult result = ParseQuoted(line, pos, name)) {
         return result;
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
      if (current_ == kNoKey) {
         return Fail(firstLine, "a value line before the first [key] line");
      }
      if (current_ == kDeletedKey) {
         return Fail(firstLine, "a value line under a [-key] line, which deletes the key");
      }

      bool remove = false;
      ValueEntry value{name, REG_NONE, {}};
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
         const Text digits = Trimmed(line.substr(pos + 6));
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

      std::vector<ValueEntry> &values = image.keys[current_].values;
      for (auto it = values.begin(); it != values.end(); ++it) {
         if (NamesEqual(it->name, name)) {
            if (remove) {
               values.erase(it);
            } else {
               // Like RegSetValueExW: the value keeps its place and the case
               // of its name.
               it->type = value.type;
               it->data = std::move(value.data);
            }
            return std::nullopt;
         }
      }
      if (!remove) {
         values.push_back(std::move(value));
      }
      return std::nullopt;
   }

   static constexpr size_t kNoKey = static_cast<size_t>(-1);
   static constexpr size_t kDeletedKey = static_cast<size_t>(-2);

   const std::vector<Text> &lines_;
   const std::string &source_;
   size_t index_ = 0;
   size_t current_ = kNoKey;
};

// ---- the writer ----

Text Quoted(const Text &text) {
   Text out = u"\"";
   for (char16_t c : text) {
      if (c == u'\\' || c == u'"') {
         out += u'\\';
      }
      out += c;
   }
   return out + u"\"";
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
// to the same bytes: whole code units, one terminator at the end, no other
// zero, no line break.
bool AsPlainString(const Bytes &data, Text &text) {
   if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
       data[data.size() - 2] != 0) {
      return false;
   }
   for (size_t i = 0; i + 2 < data.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (c == 0 || c == u'\r' || c == u'\n') {
         return false;
      }
      text += c;
   }
   return true;
}

void AppendValueLine(Text &out, const Text &name, DWORD type, const Bytes &data) {
   Text line = name.empty() ? Text(u"@") : Quoted(name);
   line += u'=';
   Text text;
   if (type == REG_SZ && AsPlainString(data, text)) {
      out += line + Quoted(text) + u"\r\n";
      return;
   }
   if (type == REG_DWORD && data.size() == 4) {
      const DWORD value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                          (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
      out += line + u"dword:" + Number(value, true, 8) + u"\r\n";
      return;
   }
   line += type == REG_BINARY ? Text(u"hex:") : u"hex(" + Number(type, true) + u"):";
   // regedit's wrapping: lines of about 80 columns, continued with a
   // backslash and indented by two blanks.
   size_t column = line.size();
   for (size_t i = 0; i < data.size(); ++i) {
      line += Number(data[i], true, 2);
      column += 2;
      if (i + 1 < data.size()) {
         line += u',';
         ++column;
         if (column > 76) {
            line += u"\\\r\n  ";
            column = 2;
         }
      }
   }
   out += line + u"\r\n";
}

void AppendKey(Text &out, HKEY root, const Text &display, const Text &path) {
   const std::vector<Text> names = win32_test::ValueNames(root, path);
   const std::vector<Text> subkeys = win32_test::SubkeyNames(root, path);
   if (!names.empty() || (subkeys.empty() && !path.empty())) {
      out += u"[" + display + u"]\r\n";
      for (const Text &name : names) {
         if (std::optional<win32_test::RawValue> value = win32_test::ReadValue(root, path, name)) {
            AppendValueLine(out, name, value->type, value->data);
         }
      }
      out += u"\r\n";
   }
   for (const Text &subkey : subkeys) {
      AppendKey(out, root, display + u"\\" + subkey, path.empty() ? subkey : path + u"\\" + subkey);
   }
}

MachineStateError FileError(const std::string &path, const std::string &what, int error) {
   return MachineStateError{path, 0, what + ": " + std::strerror(error)};
}

std::string DirectoryOf(const std::string &path) {
   const size_t slash = path.rfind('/');
   if (slash == std::string::npos) {
      return ".";
   }
   return slash == 0 ? "/" : path.substr(0, slash);
}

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

}  // namespace
}  // namespace advapi32_standin

namespace win32_test {

using namespace advapi32_standin;

MachineStateResult ApplyMachineState(const Bytes &content, const std::string &source) {
   Text text;
   if (MachineStateResult result = DecodeFile(content, source, text)) {
      return result;
   }
   const std::vector<Text> lines = SplitLines(text);
   MachineImage image;
   if (MachineStateResult result = Parser(lines, source).Parse(image)) {
      return result;
   }
   ResetToEmpty();
   for (const KeyEntry &key : image.keys) {
      SeedKey(key.root, key.path);
      for (const ValueEntry &value : key.values) {
         SeedValue(key.root, key.path, value.name, value.type, value.data);
      }
   }
   for (const SecretEntry &secret : image.secrets) {
      // The content was never kept; a placeholder of the recorded length
      // stands for it.
      SeedSecret(secret.name, Text(secret.length, u'*'));
   }
   return std::nullopt;
}

MachineStateResult LoadMachineState(const std::string &path) {
   const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
   if (fd < 0) {
      return FileError(path, "cannot open the state file", errno);
   }
   Bytes content;
   struct stat status;
   int error = 0;
   if (fstat(fd, &status) != 0) {
      error = errno;
   } else if (!S_ISREG(status.st_mode)) {
      close(fd);
      return MachineStateError{path, 0, "not a regular file"};
   }
   BYTE buffer[65536];
   while (error == 0) {
      const ssize_t count = read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) {
         continue;
      }
      if (count < 0) {
         error = errno;
      } else if (count == 0) {
         break;
      } else {
         content.insert(content.end(), buffer, buffer + count);
      }
   }
   close(fd);
   if (error != 0) {
      return FileError(path, "cannot read the state file", error);
   }
   return ApplyMachineState(content, path);
}

Bytes MachineStateFile() {
   Text text = kHeader;
   text += u"\r\n\r\n";
   bool anySecret = false;
   for (const Text &name : SecretNames()) {
      if (std::optional<Text> secret = ReadSecret(name)) {
         text += kSecretRecord + Quoted(name) + u" stored, " + Number(secret->size(), false) +
                 u" code units\r\n";
         anySecret = true;
         // Only the length leaves this function.
         volatile char16_t *unit = &(*secret)[0];
         for (size_t i = 0; i < secret->size(); ++i) {
            unit[i] = 0;
         }
      }
   }
   if (anySecret) {
      text += u"\r\n";
   }
   for (const RootKey &root : kRoots) {
      AppendKey(text, root.key, root.name, Text());
   }
   Bytes bytes;
   bytes.reserve(2 + text.size() * 2);
   bytes.push_back(0xFF);
   bytes.push_back(0xFE);
   for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
   }
   return bytes;
}

MachineStateResult SaveMachineState(const std::string &path) {
   const Bytes bytes = MachineStateFile();
   const std::string directory = DirectoryOf(path);
   const size_t slash = path.rfind('/');
   std::string temporary =
       directory + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
   const int fd = mkstemp(&temporary[0]);
   if (fd < 0) {
      return FileError(path, "cannot create a temporary file in " + directory, errno);
   }
   // A replaced file keeps its permissions; a new one gets the usual ones.
   struct stat existing;
   mode_t mode;
   if (stat(path.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
   } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
   }
   int error = 0;
   std::string what;
   if (!WriteAll(fd, bytes)) {
      error = errno, what = "cannot write the state file";
   } else if (fchmod(fd, mode) != 0) {
      error = errno, what = "cannot set the state file's permissions";
   } else if (fsync(fd) != 0) {
      error = errno, what = "cannot flush the state file to disk";
   }
   if (close(fd) != 0 && error == 0) {
      error = errno, what = "cannot write the state file";
   }
   if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
      error = errno, what = "cannot replace the state file";
   }
   if (error != 0) {
      unlink(temporary.c_str());
      return FileError(path, what, error);
   }
   // The rename itself reaches the disk with the directory.
   const int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
   if (directoryFd >= 0) {
      fsync(directoryFd);
      close(directoryFd);
   }
   return std::nullopt;
}

}  // namespace win32_test
