// autoLogon.dll loaded as the service loads it (LoadLibraryW beside the test
// program, then TalvoOnLoad), and a command dispatched through its
// registration as the service dispatches one: for the Windows tests that
// drive the real DLL.
#ifndef AUTOLOGON_TESTS_WINDOWS_LOADED_MODULE_H
#define AUTOLOGON_TESTS_WINDOWS_LOADED_MODULE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_record.h"
#include "host_registration.h"
#include "module_beside_program.h"
#include "ostrel_test_hooks.h"

namespace loaded_module {

using Bytes = std::vector<uint8_t>;

// The module of a test suite: loaded once before its tests, unloaded after
// them.
class LoadedModule {
 public:
   static void Load() {
      module_ = LoadLibraryW(ModuleBesideProgram().c_str());
      ASSERT_NE(module_, nullptr) << "LoadLibraryW of autoLogon.dll failed: " << GetLastError();
      const auto onLoad =
          As<host_registration::OnLoadFunction>(GetProcAddress(module_, "TalvoOnLoad"));
      ASSERT_NE(onLoad, nullptr) << "TalvoOnLoad is not exported by that name";
      OstrelTest_Reset();
      registration_ = onLoad(nullptr);
      wrapCalls_ = OstrelTest_CallCount(OSTREL_FAULT_WRAP_ARRAY);
      ASSERT_NE(registration_, nullptr) << "TalvoOnLoad registered nothing";
   }

   static void Unload() {
      if (registration_ != nullptr) {
         host_registration::FreeArrays(registration_);
      }
      registration_ = nullptr;
      if (module_ != nullptr) {
         FreeLibrary(module_);
         module_ = nullptr;
      }
   }

   static host_registration::PluginRegistration *registration() { return registration_; }
   // How many arrays TalvoOnLoad had the host library wrap.
   static unsigned wrapCalls() { return wrapCalls_; }

 private:
   static inline HMODULE module_ = nullptr;
   static inline host_registration::PluginRegistration *registration_ = nullptr;
   static inline unsigned wrapCalls_ = 0;
};

// One dispatched command and what the host got back.
struct Outcome {
   Bool result = FALSE;
   Bytes reply;
   Bool freeReply = FALSE;
   std::vector<std::string> debugLines;
   std::vector<std::string> logLines;
};

// `command` with the `length` bytes at `argument` through the loaded
// module's registration, the module's lines recorded from a fresh start; the
// reply is freed as the service frees it, with the C runtime it shares with
// the module and ostrel.dll. The argument is not copied: a caller that holds
// a password in it wipes its own buffer.
inline Outcome Dispatch(const std::string &command, const void *argument = nullptr,
                        std::size_t length = 0) {
   Outcome outcome;
   const auto handler =
       host_registration::FindHandler(LoadedModule::registration(), command.c_str());
   EXPECT_NE(handler, nullptr) << command << " is not registered";
   if (handler == nullptr) {
      return outcome;
   }
   OstrelTest_Reset();
   RpcCommandData data = {};
   data.argument = static_cast<const char *>(argument);
   data.argumentLength = static_cast<uint32_t>(length);
   outcome.result = handler(&data);
   if (data.reply != nullptr) {
      outcome.reply.assign(data.reply, data.reply + data.replyLength);
   }
   outcome.freeReply = data.freeReply;
   if (data.freeReply) {
      std::free(data.reply);
   }
   outcome.debugLines = host_record::DebugLines();
   outcome.logLines = host_record::LogLines();
   return outcome;
}

inline Outcome Dispatch(const std::string &command, const Bytes &argument) {
   return Dispatch(command, argument.data(), argument.size());
}

}  // namespace loaded_module

#endif
