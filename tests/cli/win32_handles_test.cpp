// The host's owners of registry and LSA handles on the stand-in, which
// counts the handles open: each closes its one handle when it goes, moves
// hand it on, and release() gives it up.
#include "machine/win32_handles.h"

#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "win32_standin_hooks.h"

namespace {

using cli::UniqueHkey;
using cli::UniqueLsaHandle;

class Win32HandlesTest : public ::testing::Test {
 protected:
   void SetUp() override {
      win32_standin::ResetToFreshInstall();
      ASSERT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
      ASSERT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
   }
   void TearDown() override {
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u) << "a key handle leaked";
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u) << "a policy handle leaked";
   }

   static UniqueHkey OpenWinlogon() {
      UniqueHkey key;
      EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath().c_str(), 0,
                              KEY_QUERY_VALUE, key.put()),
                ERROR_SUCCESS);
      EXPECT_TRUE(key);
      return key;
   }
   static UniqueLsaHandle OpenPolicy() {
      LSA_OBJECT_ATTRIBUTES attributes = {};
      UniqueLsaHandle policy;
      EXPECT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, policy.put()),
                0);
      EXPECT_TRUE(policy);
      return policy;
   }
};

TEST_F(Win32HandlesTest, ClosedWhenTheOwnerGoes) {
   {
      const UniqueHkey key = OpenWinlogon();
      const UniqueLsaHandle policy = OpenPolicy();
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 1u);
   }
   EXPECT_EQ(win32_standin::CallCount(win32_standin::Function::RegCloseKey), 1u);
   EXPECT_EQ(win32_standin::CallCount(win32_standin::Function::LsaClose), 1u);
}

// As when a reader throws between the open and the close.
TEST_F(Win32HandlesTest, ClosedWhenAnExceptionLeaves) {
   EXPECT_THROW(
       {
          const UniqueHkey key = OpenWinlogon();
          const UniqueLsaHandle policy = OpenPolicy();
          throw std::runtime_error("between open and close");
       },
       std::runtime_error);
}

TEST_F(Win32HandlesTest, MoveHandsTheHandleOnAndClosesOnlyOnce) {
   UniqueHkey first = OpenWinlogon();
   const HKEY handle = first.get();
   UniqueHkey second(std::move(first));
   EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from owner holds none
   EXPECT_EQ(second.get(), handle);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);

   // Assigned over, an owner closes what it held first.
   UniqueHkey third = OpenWinlogon();
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 2u);
   third = std::move(second);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);
   EXPECT_EQ(third.get(), handle);

   UniqueLsaHandle policy = OpenPolicy();
   UniqueLsaHandle other;
   other = std::move(policy);
   EXPECT_TRUE(other);
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 1u);
   other.reset();
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
   EXPECT_EQ(win32_standin::CallCount(win32_standin::Function::LsaClose), 1u);
}

TEST_F(Win32HandlesTest, ReleaseGivesTheHandleUp) {
   HKEY key = nullptr;
   LSA_HANDLE policy = nullptr;
   {
      UniqueHkey owner = OpenWinlogon();
      UniqueLsaHandle policyOwner = OpenPolicy();
      key = owner.release();
      policy = policyOwner.release();
      EXPECT_FALSE(owner);
   }
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u) << "a released key was closed";
   EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 1u) << "a released policy was closed";
   EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
   EXPECT_EQ(LsaClose(policy), 0);
}

// put() for a second open closes the first handle rather than losing it.
TEST_F(Win32HandlesTest, PutClosesWhatWasHeld) {
   UniqueHkey key = OpenWinlogon();
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath().c_str(), 0,
                           KEY_QUERY_VALUE, key.put()),
             ERROR_SUCCESS);
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);
}

}  // namespace
