// The module and the service declare the registration records and the
// command call's RpcCommandData apart; the records cross between them as raw
// bytes, so each must have the same size
// and field offsets on both sides. The Windows builds run this too, so the
// 32-bit layouts are compared as well.
#include <gtest/gtest.h>

#include "record_layout.h"

namespace {

using record_layout::Layout;

TEST(RecordLayoutTest, ModuleAndServiceDeclareTheSameRecords) {
   const std::vector<Layout> module = record_layout::ModuleLayouts();
   const std::vector<Layout> service = record_layout::ServiceLayouts();
   ASSERT_EQ(module.size(), service.size());
   for (std::size_t i = 0; i < module.size(); ++i) {
      EXPECT_EQ(module[i], service[i]);
   }
}

}  // namespace
