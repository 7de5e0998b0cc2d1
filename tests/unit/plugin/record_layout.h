// The size and field offsets of each record that crosses between the module
// and the service, taken from one set of declarations. The module's declarations and the service's
// cannot meet in one translation unit, so each side is measured in a source of its own
// (record_layout_module.cpp, record_layout_service.cpp), both with the list of
// record_layout_fields.inc, and a test compares the two.
#ifndef AUTOLOGON_TESTS_RECORD_LAYOUT_H
#define AUTOLOGON_TESTS_RECORD_LAYOUT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace record_layout {

struct Layout {
   std::string record;
   std::size_t size;
   std::vector<std::size_t> offsets;  // of each field, in declaration order

   bool operator==(const Layout &other) const {
      return record == other.record && size == other.size && offsets == other.offsets;
   }
};

inline std::ostream &operator<<(std::ostream &out, const Layout &layout) {
   out << layout.record << " (" << layout.size << " bytes; offsets";
   for (std::size_t offset : layout.offsets) {
      out << ' ' << offset;
   }
   return out << ')';
}

// The six records in one order: command entry, signal entry, registration
// entry, plug-in registration, capability entry, and the command call's
// RpcCommandData.
std::vector<Layout> ModuleLayouts();
std::vector<Layout> ServiceLayouts();

}  // namespace record_layout

#endif
