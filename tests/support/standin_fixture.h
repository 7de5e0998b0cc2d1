// The fixture of every native test that runs module code against the
// stand-ins: a fresh machine and a clean host record before each test, and
// after it the proof that no registry key, LSA policy or XDR stream is left
// open.
#ifndef AUTOLOGON_TESTS_STANDIN_FIXTURE_H
#define AUTOLOGON_TESTS_STANDIN_FIXTURE_H

#include <gtest/gtest.h>

#include "host_record.h"
#include "win32_standin_hooks.h"

class StandInMachineTest : public ::testing::Test {
 protected:
   void SetUp() override {
      OstrelTest_Reset();
      win32_standin::ResetToFreshInstall();
   }

   void TearDown() override {
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u) << "a registry key was left open";
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u) << "an LSA policy handle was left open";
      EXPECT_EQ(OstrelTest_LiveDynXdrCount(), 0u) << "a DynXdr stream was never destroyed";
      win32_standin::ClearFaults();
      OstrelTest_Reset();
   }
};

#endif
