// The records as the service declares them (host_registration.h, and
// ostrel.h for the command call's record).
#include <cstddef>

#include "host_registration.h"
#include "record_layout.h"

std::vector<record_layout::Layout> record_layout::ServiceLayouts() {
   using namespace host_registration;
#include "record_layout_fields.inc"
}
