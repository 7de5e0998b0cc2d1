// The records as the module declares them (src/plugin, src/host).
#include <cstddef>

#include "plugin/registration.h"
#include "record_layout.h"

std::vector<record_layout::Layout> record_layout::ModuleLayouts() {
#include "record_layout_fields.inc"
}
