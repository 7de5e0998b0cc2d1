// autoLogon.dll in a process whose threads come and go, as in the service:
// every thread's start and end reaches the DLL's entry point (which has
// nothing to set up or clean up for a thread), commands run on any of them,
// and the DLL unloads cleanly after them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host_registration.h"
#include "module_beside_program.h"

namespace {

using host_registration::PluginRegistration;

constexpr unsigned kThreads = 8;
constexpr unsigned kRounds = 3;
constexpr unsigned kCallsPerThread = 20;

struct Worker {
   host_registration::CommandHandler requirements = nullptr;
   unsigned good = 0;
};

DWORD WINAPI CallRequirements(LPVOID parameter) {
   auto *worker = static_cast<Worker *>(parameter);
   for (unsigned i = 0; i < kCallsPerThread; ++i) {
      RpcCommandData data = {};
      const Bool result = worker->requirements(&data);
      if (result == TRUE && data.replyLength == 12) {
         ++worker->good;
      }
      if (data.freeReply) {
         std::free(data.reply);
      }
   }
   return 0;
}

DWORD WINAPI DoNothing(LPVOID) {
   return 0;
}

TEST(ModuleThreads, CommandsOnThreadsThatStartAndEndThenTheModuleUnloads) {
   const HMODULE module = LoadLibraryW(ModuleBesideProgram().c_str());
   ASSERT_NE(module, nullptr) << "LoadLibraryW failed: " << GetLastError();
   const auto onLoad = As<host_registration::OnLoadFunction>(GetProcAddress(module, "TalvoOnLoad"));
   ASSERT_NE(onLoad, nullptr);
   PluginRegistration *registration = onLoad(nullptr);
   ASSERT_NE(registration, nullptr);

   Worker workers[kThreads];
   for (Worker &worker : workers) {
      worker.requirements =
          host_registration::FindHandler(registration, "ghi.guest.autologon.requirements");
      ASSERT_NE(worker.requirements, nullptr);
   }
   for (unsigned round = 0; round < kRounds; ++round) {
      std::vector<HANDLE> threads;
      for (Worker &worker : workers) {
         const HANDLE thread = CreateThread(nullptr, 0, CallRequirements, &worker, 0, nullptr);
         ASSERT_NE(thread, nullptr);
         threads.push_back(thread);
      }
      ASSERT_EQ(
          WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 60000),
          WAIT_OBJECT_0);
      for (HANDLE thread : threads) {
         DWORD code = STILL_ACTIVE;
         EXPECT_TRUE(GetExitCodeThread(thread, &code));
         EXPECT_EQ(code, 0u);
         CloseHandle(thread);
      }
   }
   for (const Worker &worker : workers) {
      EXPECT_EQ(worker.good, kRounds * kCallsPerThread);
   }

   host_registration::FreeArrays(registration);
   EXPECT_TRUE(FreeLibrary(module));
   EXPECT_EQ(GetModuleHandleW(L"autoLogon.dll"), nullptr) << "still loaded after FreeLibrary";

   // A thread of the process after the unload: nothing of the module is
   // left to run in it.
   const HANDLE after = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
   ASSERT_NE(after, nullptr);
   EXPECT_EQ(WaitForSingleObject(after, 60000), WAIT_OBJECT_0);
   CloseHandle(after);
}

}  // namespace
