// Ostrel_WrapArray: the GLib array copy of a table, and its fault.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "ostrel.h"
#include "ostrel_test_hooks.h"

namespace {

// Checks that Ostrel_WrapArray copies a table into a GArray of its own, accepts an empty table,
// and returns null for the one call an armed fault hits. Each array that is returned belongs to
// the test, which frees it together with its elements. The fixture resets the hook state around
// every test.
struct Entry {
   const char *name;
   uint32_t value;
};

class WrapArrayTest : public ::testing::Test {
 protected:
   void SetUp() override { OstrelTest_Reset(); }
   void TearDown() override { OstrelTest_Reset(); }
};

TEST_F(WrapArrayTest, HoldsItsOwnCopyOfTheElements) {
   Entry table[] = {{"ghi.guest.autologon.set", 1}, {"ghi.guest.autologon.query", 2}};
   GArray *array = Ostrel_WrapArray(table, sizeof(Entry), 2);
   ASSERT_NE(array, nullptr);
   // Changes the source after the copy, so an array sharing its memory would read 99 instead of 1
   // below.
   table[0].value = 99;
   ASSERT_EQ(array->len, 2u);
   EXPECT_EQ(g_array_get_element_size(array), sizeof(Entry));
   EXPECT_STREQ(g_array_index(array, Entry, 0).name, "ghi.guest.autologon.set");
   EXPECT_EQ(g_array_index(array, Entry, 0).value, 1u);
   EXPECT_EQ(g_array_index(array, Entry, 1).value, 2u);
   g_array_free(array, TRUE);
}

TEST_F(WrapArrayTest, EmptyTableGivesAnEmptyArray) {
   GArray *array = Ostrel_WrapArray(nullptr, sizeof(Entry), 0);
   ASSERT_NE(array, nullptr);
   EXPECT_EQ(array->len, 0u);
   g_array_free(array, TRUE);
}

TEST_F(WrapArrayTest, FaultMakesOneCallReturnNull) {
   // The same arguments serve both calls, so only the fault can explain the null.
   const Entry entry{"kvr_capabilities", 25};
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 1);
   EXPECT_EQ(Ostrel_WrapArray(&entry, sizeof entry, 1), nullptr);
   GArray *array = Ostrel_WrapArray(&entry, sizeof entry, 1);
   ASSERT_NE(array, nullptr);
   g_array_free(array, TRUE);
}

}  // namespace
