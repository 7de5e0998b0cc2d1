// Case folding and key-path splitting for the registry and LSA stand-in.
#include "names.h"

#include <cstdint>

namespace win32_standin {
namespace {

char16_t UpperCase(char16_t c) {
   if (c >= u'a' && c <= u'z') {
      return static_cast<char16_t>(c - 0x20);
   }
   // Latin-1 small letters, except the division sign, have their capital 0x20 below.
   if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      return static_cast<char16_t>(c - 0x20);
   }
   if (c == 0xFF) {
      return 0x178;  // y with diaeresis: its capital lies in Latin Extended-A
   }
   return c;
}

}  // namespace

Text Folded(const Text &name) {
   Text folded(name);
   for (char16_t &c : folded) {
      c = UpperCase(c);
   }
   return folded;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
   if (a.size() != b.size()) {
      return false;
   }
   for (size_t i = 0; i < a.size(); ++i) {
      if (UpperCase(a[i]) != UpperCase(b[i])) {
         return false;
      }
   }
   return true;
}

std::size_t FoldedHash(std::u16string_view name) {
   // FNV-1a over the folded code units.
   std::uint64_t hash = 14695981039346656037u;
   for (char16_t c : name) {
      hash = (hash ^ UpperCase(c)) * 1099511628211u;
   }
   return static_cast<std::size_t>(hash);
}

Text TextOf(const WCHAR *name) {
   return name == nullptr ? Text() : Text(name);
}

std::vector<Text> SplitKeyPath(const Text &path) {
   std::vector<Text> components;
   size_t start = 0;
   while (start < path.size()) {
      size_t end = path.find(u'\\', start);
      if (end == Text::npos) {
         end = path.size();
      }
      if (end > start) {
         components.push_back(path.substr(start, end - start));
      }
      start = end + 1;
   }
   return components;
}

}  // namespace win32_standin
