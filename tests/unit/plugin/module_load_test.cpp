// Loads the built libautoLogon.so by path, as the host does, and checks what
// the shipped form exports and registers.
#include <dlfcn.h>
#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_registration.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"
#include "wire_messages.h"

namespace {

using host_registration::CapabilitiesCallback;
using host_registration::CapabilityEntry;
using host_registration::OnLoadFunction;
using host_registration::PluginRegistration;
using host_registration::RegistrationEntry;
using host_registration::RpcCommandEntry;
using host_registration::SignalEntry;

class ModuleLoadTest : public ::testing::Test {
 protected:
   void SetUp() override {
      OstrelTest_Reset();
      module_ = dlopen(AUTOLOGON_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(module_, nullptr) << dlerror();
   }
   void TearDown() override {
      if (module_ != nullptr) {
         dlclose(module_);
      }
   }
   void *module_ = nullptr;
};

TEST_F(ModuleLoadTest, ExportsTalvoOnLoadAndNoModuleInternals) {
   EXPECT_NE(dlsym(module_, "TalvoOnLoad"), nullptr);
   for (const char *internal :
        {"AutologonSet", "AutologonQuery", "AutologonClear", "AutologonGetRequirements",
         "AutologonCapabilities", "xdr_AutologonSetMsg", "AutologonUpdateDefaultPassword"}) {
      EXPECT_EQ(dlsym(module_, internal), nullptr) << internal << " must not be exported";
   }
}

TEST_F(ModuleLoadTest, RegistrationRoutesTheRequirementsCommandAndTheSignal) {
   auto onLoad = reinterpret_cast<OnLoadFunction>(dlsym(module_, "TalvoOnLoad"));
   ASSERT_NE(onLoad, nullptr);
   PluginRegistration *registration = onLoad(nullptr);
   ASSERT_NE(registration, nullptr);
   EXPECT_STREQ(registration->name, "autoLogon");
   ASSERT_EQ(registration->registrations->len, 2u);

   const auto &rpc = g_array_index(registration->registrations, RegistrationEntry, 0);
   const auto &signals = g_array_index(registration->registrations, RegistrationEntry, 1);
   ASSERT_EQ(rpc.kind, 1u);
   ASSERT_EQ(signals.kind, 2u);
   std::vector<std::string> names;
   RpcCommandHandler requirements = nullptr;
   for (guint i = 0; i < rpc.array->len; ++i) {
      const auto &command = g_array_index(rpc.array, RpcCommandEntry, i);
      names.emplace_back(command.name);
      if (names.back() == "ghi.guest.autologon.requirements") {
         requirements = command.handler;
      }
   }
   EXPECT_EQ(names, (std::vector<std::string>{
                        "ghi.guest.autologon.requirements", "ghi.guest.autologon.set",
                        "ghi.guest.autologon.query", "ghi.guest.autologon.clear"}));

   ASSERT_NE(requirements, nullptr);
   RpcCommandData data = {};
   ASSERT_EQ(requirements(&data), TRUE);
   ASSERT_EQ(data.replyLength, 12u);
   EXPECT_EQ(std::string(data.reply, data.replyLength), wire::RequirementsReply(true));
   EXPECT_EQ(data.freeReply, TRUE);
   std::free(data.reply);

   const auto &signal = g_array_index(signals.array, SignalEntry, 0);
   EXPECT_STREQ(signal.name, "kvr_capabilities");
   auto capabilities = reinterpret_cast<CapabilitiesCallback>(signal.callback);
   GArray *reported = capabilities(nullptr, nullptr, TRUE, signal.clientData);
   ASSERT_NE(reported, nullptr);
   const auto &capability = g_array_index(reported, CapabilityEntry, 0);
   EXPECT_EQ(capability.kind, 2u);
   EXPECT_EQ(capability.index, 25u);
   EXPECT_EQ(capability.value, 1u);
   g_array_free(reported, TRUE);

   host_registration::FreeArrays(registration);
}

}  // namespace
