// What both machines share of the registry values they show.
#include "machine.h"

#include <algorithm>
#include <cctype>

#include "secret_buffer.h"

namespace cli {

bool SameName(const std::string &a, const std::string &b) {
   return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
          });
}

void WipePasswordValues(std::vector<RegistryValueView> &values) {
   for (RegistryValueView &value : values) {
      if (SameName(value.name, "DefaultPassword") && !value.data.empty()) {
         WipeMemory(value.data.data(), value.data.size());
      }
   }
}

}  // namespace cli
