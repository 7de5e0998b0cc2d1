// The entry point's registration record, its wrap failures, and the
// capabilities callback.
#include <dlfcn.h>
#include <glib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "host_record.h"
#include "plugin/registration.h"

namespace {

// The element size of every array freed, in order. The module calls GLib's
// g_array_free; this definition in the test binary takes its place and
// passes each call on to GLib.
std::vector<guint> gFreedArrays;

}  // namespace

// Calls the tests make themselves are recorded too, so a test that frees arrays has to clear
// gFreedArrays before it checks what the module freed.
extern "C" gchar *g_array_free(GArray *array, gboolean freeSegment) {
   using Real = gchar *(*)(GArray *, gboolean);
   // RTLD_NEXT finds the definition that follows this one in the search order. Calling
   // g_array_free by name here would recurse. The static keeps the lookup to the first call.
   static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_array_free"));
   // The element size has to be read before the free, since the array cannot be touched
   // afterwards. It is what identifies an array to the tests, which compare it with the sizeof of
   // an entry type.
   gFreedArrays.push_back(g_array_get_element_size(array));
   return real(array, freeSegment);
}

namespace {

class RegistrationTest : public ::testing::Test {
 protected:
   // The fault state and the list of frees are global to the process, so both start over here and
   // a test sees just its own calls.
   void SetUp() override {
      OstrelTest_Reset();
      gFreedArrays.clear();
   }
   void TearDown() override { OstrelTest_Reset(); }

   // The host owns what a successful load returns; a test frees it.
   static void FreeRegistration(PluginRegistration *registration) {
      // The inner arrays go first, because the pointers to them are stored in the elements of the
      // outer array.
      GArray *entries = registration->registrations;
      for (guint i = 0; i < entries->len; ++i) {
         g_array_free(g_array_index(entries, RegistrationEntry, i).array, TRUE);
      }
      g_array_free(entries, TRUE);
      // WrapFailureTest reads this field again after a failed load and expects it to be null
      // still, which says something only because it was cleared here.
      registration->registrations = nullptr;
   }
};

TEST_F(RegistrationTest, RecordNamesThePluginAndItsCommandsAndSignal) {
   PluginRegistration *registration = TalvoOnLoad(nullptr);
   ASSERT_NE(registration, nullptr);
   EXPECT_STREQ(registration->name, "autoLogon");
   EXPECT_EQ(registration->reserved[0], nullptr);
   EXPECT_EQ(registration->reserved[1], nullptr);

   GArray *entries = registration->registrations;
   ASSERT_NE(entries, nullptr);
   // The length is asserted, not just expected, because g_array_index does no bounds check and the
   // two reads below would run past a shorter array.
   ASSERT_EQ(entries->len, 2u);
   // g_array_index steps by the size of the type it is given, so an array made with another
   // element size would be read at the wrong offsets.
   EXPECT_EQ(g_array_get_element_size(entries), sizeof(RegistrationEntry));
   const RegistrationEntry &rpc = g_array_index(entries, RegistrationEntry, 0);
   const RegistrationEntry &signals = g_array_index(entries, RegistrationEntry, 1);
   EXPECT_EQ(rpc.kind, 1u);
   EXPECT_EQ(signals.kind, 2u);

   ASSERT_EQ(rpc.array->len, 4u);
   EXPECT_EQ(g_array_get_element_size(rpc.array), sizeof(RpcCommandEntry));
   const struct {
      const char *name;
      RpcCommandHandler handler;
   } expected[] = {
       {"ghi.guest.autologon.requirements", AutologonGetRequirements},
       {"ghi.guest.autologon.set", AutologonSet},
       {"ghi.guest.autologon.query", AutologonQuery},
       {"ghi.guest.autologon.clear", AutologonClear},
   };
   // Entries are compared by position, so the order of registration counts as well as the names.
   for (guint i = 0; i < 4; ++i) {
      const RpcCommandEntry &command = g_array_index(rpc.array, RpcCommandEntry, i);
      EXPECT_STREQ(command.name, expected[i].name) << "row " << i + 1;
      EXPECT_EQ(command.handler, expected[i].handler) << "row " << i + 1;
      for (void *field : command.reserved) {
         EXPECT_EQ(field, nullptr);
      }
   }

   ASSERT_EQ(signals.array->len, 1u);
   EXPECT_EQ(g_array_get_element_size(signals.array), sizeof(SignalEntry));
   const SignalEntry &signal = g_array_index(signals.array, SignalEntry, 0);
   EXPECT_STREQ(signal.name, "kvr_capabilities");
   // The record holds the callback under a general pointer type, so it is cast back to its real
   // signature before the comparison.
   EXPECT_EQ(reinterpret_cast<CapabilitiesCallback>(signal.callback), AutologonCapabilities);
   EXPECT_EQ(signal.clientData, nullptr);

   // One wrap each for the command array, the signal array and the outer array that holds both.
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY), 3u);
   EXPECT_TRUE(host_record::DebugLines().empty());
   // This has to precede FreeRegistration, which itself adds three entries to the list.
   EXPECT_TRUE(gFreedArrays.empty());
   FreeRegistration(registration);
}

struct WrapFailure {
   // Counted from 1 in the order the load wraps its arrays: commands, signals, registrations.
   unsigned failingWrap;
   const char *line;
   // One less than failingWrap, since the array whose wrap fails is not expected among the frees.
   unsigned arraysMadeBefore;

   // The element sizes of the arrays made before the failing wrap, most
   // recent first: the signal array, then the command array.
   std::vector<guint> freed() const {
      const std::vector<guint> madeMostRecentFirst = {sizeof(SignalEntry), sizeof(RpcCommandEntry)};
      // Takes the last arraysMadeBefore elements. With 1 that is the command array alone; with 2
      // it is the signal array, then the command array; with 0 the range is empty.
      return {madeMostRecentFirst.end() - arraysMadeBefore, madeMostRecentFirst.end()};
   }
};

class WrapFailureTest : public RegistrationTest,
                        public ::testing::WithParamInterface<WrapFailure> {};

TEST_P(WrapFailureTest, ReturnsNullAndFreesWhatItMadeMostRecentFirst) {
   // A successful load first, to learn which arrays the module wraps.
   PluginRegistration *loaded = TalvoOnLoad(nullptr);
   ASSERT_NE(loaded, nullptr);
   // Besides releasing the arrays, this nulls the record's field, so a write by the failing load
   // below would show.
   FreeRegistration(loaded);
   gFreedArrays.clear();

   OstrelTest_Reset();
   // Armed after the reset, so the count starts at the second load and the three wraps of the
   // first do not use it up.
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, GetParam().failingWrap);
   EXPECT_EQ(TalvoOnLoad(nullptr), nullptr);

   EXPECT_EQ(host_record::DebugLines(), std::vector<std::string>{GetParam().line});
   // The count stops at the failing wrap, which shows that the load gave up there and did not go
   // on to the next array.
   EXPECT_EQ(OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY), GetParam().failingWrap);
   EXPECT_EQ(gFreedArrays, GetParam().freed());
   // A failed load leaves the record's array field untouched.
   EXPECT_EQ(loaded->registrations, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EachWrap, WrapFailureTest,
    ::testing::Values(WrapFailure{1, "TalvoOnLoad: Failed to wrap RPC callback array.\n", 0},
                      WrapFailure{2, "TalvoOnLoad: Failed to wrap signals array.\n", 1},
                      WrapFailure{3, "TalvoOnLoad: Failed to wrap registration array.\n", 2}));

// A flag passed to the callback and the value it must report. The rows with 2 and -1 both expect
// 1, so a callback that copied the flag through would fail them.
struct CapabilityFlag {
   Bool flag;
   uint32_t value;
};

class CapabilitiesTest : public RegistrationTest,
                         public ::testing::WithParamInterface<CapabilityFlag> {};

TEST_P(CapabilitiesTest, ReportsCapability25WithTheFlagAsZeroOrOne) {
   // Stands in for the pointer arguments, whose contents should not affect the result. The wrap
   // failure test below passes null for them instead.
   int unrelated = 7;
   GArray *capabilities =
       AutologonCapabilities(&unrelated, &unrelated, GetParam().flag, &unrelated);
   ASSERT_NE(capabilities, nullptr);
   ASSERT_EQ(capabilities->len, 1u);
   EXPECT_EQ(g_array_get_element_size(capabilities), sizeof(CapabilityEntry));
   const CapabilityEntry &entry = g_array_index(capabilities, CapabilityEntry, 0);
   EXPECT_EQ(entry.kind, 2u);
   EXPECT_EQ(entry.name, nullptr);
   EXPECT_EQ(entry.index, 25u);
   EXPECT_EQ(entry.value, GetParam().value);
   g_array_free(capabilities, TRUE);
}

INSTANTIATE_TEST_SUITE_P(Flags, CapabilitiesTest,
                         ::testing::Values(CapabilityFlag{0, 0}, CapabilityFlag{1, 1},
                                           CapabilityFlag{2, 1}, CapabilityFlag{-1, 1}));

TEST_F(RegistrationTest, CapabilitiesWrapFailureGoesBackAsNull) {
   OstrelTest_FailNthCall(OSTREL_FAULT_WRAP_ARRAY, 1);
   EXPECT_EQ(AutologonCapabilities(nullptr, nullptr, TRUE, nullptr), nullptr);
   // Unlike a failed wrap in TalvoOnLoad, this one is reported by the null return alone.
   EXPECT_TRUE(host_record::DebugLines().empty());
}

}  // namespace
