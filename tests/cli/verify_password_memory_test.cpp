// doctor --verify-password holds the stored password only as long as the
// logon attempt takes: no block freed while it runs, nor after, holds a
// run of its bytes, whether it came from the LSA private data or from a
// plain-text registry value, and the token and every block the account
// functions handed out are given back. A stored password that cannot be
// read says why by the one rule of LSA statuses.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "machine/account_view.h"
#include "machine/machine.h"
#include "names/lsa_names.h"
#include "names/winlogon_names.h"
#include "sanitizer_free_hooks.h"
#include "win32_standin_hooks.h"

namespace {

// No four characters of it are in a name the reading handles ("DefaultPassword").
const std::u16string kPassword = u"Zq7-Verify-Me-x9K";

struct FreedWatch {
   bool armed = false;
   bool found = false;
} gFreed;

// Runs inside free: allocates nothing. Eight bytes of the password's
// UTF-16 anywhere in the block are a copy left.
void LookForPassword(const unsigned char *bytes, std::size_t size) {
   if (gFreed.armed && !gFreed.found) {
      gFreed.found = free_hooks::HoldsEightBytesOf(bytes, size, kPassword);
   }
}

class VerifyPasswordMemoryTest : public ::testing::TestWithParam<bool> {
 protected:
   void SetUp() override {
      win32_standin::ResetToFreshInstall();
      win32_standin::AccountSpec alice;
      alice.name = u"alice";
      alice.password = kPassword;
      win32_standin::SeedAccount(alice);
   }
   void TearDown() override { win32_standin::ResetToFreshInstall(); }
};

TEST_P(VerifyPasswordMemoryTest, NoFreedBlockHoldsThePassword) {
   if (!free_hooks::WatchFrees(LookForPassword)) {
      GTEST_SKIP() << "needs the sanitizer allocator's free hook (the dev preset)";
   }
   const bool fromLsa = GetParam();
   if (fromLsa) {
      win32_standin::SeedSecret(u"" AUTOLOGON_LSA_DEFAULT_PASSWORD, kPassword);
   } else {
      win32_standin::SeedString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                                u"" AUTOLOGON_DEFAULT_PASSWORD, kPassword);
   }
   gFreed = FreedWatch{true, false};
   unsigned long answer = 1;
   std::string source;
   {
      cli::RegistryKeyView key = cli::ReadLocalMachineKey(win32_standin::WinlogonPath(), 0);
      {
         const outcome::Result<cli::FoundPassword> found = cli::ReadStoredPassword(key.values);
         ASSERT_TRUE(found) << found.error().message;
         source = found->source;
         const cli::AccountView account = cli::ReadAccount("", "alice");
         answer = cli::TryInteractiveLogon(account, *found->password);
      }
      cli::WipePasswordValues(key.values);
   }
   gFreed.armed = false;
   EXPECT_EQ(answer, 0u) << cli::ErrorName(answer);
   EXPECT_EQ(source.find(fromLsa ? "LSA" : "REG_SZ") != std::string::npos, true) << source;
   EXPECT_FALSE(gFreed.found) << "a freed block still held the password";
   EXPECT_EQ(win32_standin::OpenTokenHandleCount(), 0u) << "the token was not closed";
   EXPECT_EQ(win32_standin::NetApiAllocationCount(), 0u);
   EXPECT_EQ(win32_standin::LsaAllocationCount(), 0u);
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, VerifyPasswordMemoryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &row) {
                            return std::string(row.param ? "LsaPrivateData" : "RegistryValue");
                         });

struct ReadingFaultCase {
   const char *label;
   win32_standin::Function function;
   unsigned long status;
   const char *says;  // what the reading's error says after the call and its status
};

class StoredPasswordReadingTest : public ::testing::TestWithParam<ReadingFaultCase> {
 protected:
   void SetUp() override { win32_standin::ResetToFreshInstall(); }
   void TearDown() override { win32_standin::ResetToFreshInstall(); }
};

// A stored password that cannot be read says why by the one rule of LSA
// statuses: only access denied is told as a want of rights.
TEST_P(StoredPasswordReadingTest, SaysWhatTheStatusIs) {
   const ReadingFaultCase &given = GetParam();
   win32_standin::SeedSecret(u"" AUTOLOGON_LSA_DEFAULT_PASSWORD, kPassword);
   win32_standin::InjectFault({given.function, 1, std::nullopt, static_cast<long>(given.status)});
   const outcome::Result<cli::FoundPassword> found = cli::ReadStoredPassword({});
   win32_standin::ClearFaults();
   ASSERT_FALSE(found);
   EXPECT_NE(found.error().message.find(given.says), std::string::npos) << found.error().message;
   EXPECT_EQ(found.error().message.find("administrator") != std::string::npos,
             given.status == 0xC0000022uL)
       << found.error().message;
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
   EXPECT_EQ(win32_standin::LsaAllocationCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPasswordReadingTest,
    ::testing::Values(
        ReadingFaultCase{"OpenDenied", win32_standin::Function::LsaOpenPolicy, 0xC0000022uL,
                         "LsaOpenPolicy failed with status 0xC0000022 (reading it needs an "
                         "administrator)"},
        ReadingFaultCase{"OpenOutOfMemory", win32_standin::Function::LsaOpenPolicy, 0xC0000017uL,
                         "LsaOpenPolicy failed with status 0xC0000017 (out of memory)"},
        ReadingFaultCase{"RetrieveOutOfMemory", win32_standin::Function::LsaRetrievePrivateData,
                         0xC0000017uL,
                         "LsaRetrievePrivateData failed with status 0xC0000017 (out of memory)"}),
    [](const ::testing::TestParamInfo<ReadingFaultCase> &row) {
       return std::string(row.param.label);
    });

}  // namespace
