// The stand-in's accounts: what NetUserGetInfo, NetUserModalsGet,
// NetUserGetLocalGroups, DsGetDcNameW, LookupAccountNameW,
// LsaEnumerateAccountRights, LogonUserW, CloseHandle and GetComputerNameExW
// answer, as Microsoft documents them, and that every block and token they
// hand out is counted until it is given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dsgetdc.h>
#include <lm.h>
#include <ntsecapi.h>
#include <windows.h>

#include "win32_standin_hooks.h"

namespace {

using win32_standin::AccountSpec;
using win32_standin::WideText;

// Each test seeds accounts through the hooks, calls the Win32 functions as a program would, and
// compares statuses and returned blocks. The simulated machine outlives the fixture object, so it
// is reset before and after each test. Flags and Logon wrap the two calls the tests repeat and
// give back what they obtained, so they leave nothing for the caller to release. A test that calls
// the NETAPI32 or LSA functions directly must free each block and close each policy handle itself,
// or TearDown fails it.
class StandinAccountsTest : public ::testing::Test {
 protected:
   void SetUp() override { win32_standin::ResetToFreshInstall(); }
   void TearDown() override {
      // The counts are compared before the final reset, so they describe what the test itself left
      // behind.
      EXPECT_EQ(win32_standin::NetApiAllocationCount(), 0u) << "a NETAPI32 block was never freed";
      EXPECT_EQ(win32_standin::LsaAllocationCount(), 0u) << "an LSA block was never freed";
      EXPECT_EQ(win32_standin::OpenTokenHandleCount(), 0u) << "a token was left open";
      EXPECT_EQ(win32_standin::OpenPolicyHandleCount(), 0u);
      win32_standin::ResetToFreshInstall();
   }

   // usriN_flags at level 1, or the status.
   static NET_API_STATUS Flags(const WCHAR *server, const WCHAR *user, DWORD &flags) {
      LPBYTE buffer = nullptr;
      const NET_API_STATUS status = NetUserGetInfo(server, user, 1, &buffer);
      // On a failing status flags keeps the caller's value, so a test expecting failure compares
      // the returned status alone. The block is freed here because the flags are copied out first.
      if (status == NERR_Success) {
         flags = reinterpret_cast<USER_INFO_1 *>(buffer)->usri1_flags;
         EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);
      }
      return status;
   }

   // Folds the logon into one value to compare: ERROR_SUCCESS, or the last error of the refused
   // logon. A token obtained is closed at once to keep the token count at zero, and a refused
   // logon must leave the token null.
   static DWORD Logon(const WCHAR *user, const WCHAR *domain, const WCHAR *password) {
      HANDLE token = nullptr;
      if (LogonUserW(user, domain, password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                     &token)) {
         EXPECT_NE(token, nullptr);
         EXPECT_TRUE(CloseHandle(token));
         return ERROR_SUCCESS;
      }
      EXPECT_EQ(token, nullptr);
      return GetLastError();
   }
};

TEST_F(StandinAccountsTest, FreshInstallHasTheBuiltInAccountsDisabledAndNoOther) {
   for (const WCHAR *name : {u"Administrator", u"Guest", u"DefaultAccount"}) {
      DWORD flags = 0;
      ASSERT_EQ(Flags(nullptr, name, flags), NERR_Success);
      EXPECT_NE(flags & UF_ACCOUNTDISABLE, 0u);
   }
   DWORD flags = 0;
   EXPECT_EQ(Flags(nullptr, u"alice", flags), NERR_UserNotFound);
   // The machine's own name is accepted as the server, and the user name matches whatever its
   // case.
   EXPECT_EQ(Flags(u"\\\\SIMULATED-PC", u"administrator", flags), NERR_Success);
   EXPECT_EQ(Flags(u"\\\\ELSEWHERE", u"Administrator", flags), NERR_InvalidComputer);
   // This attempt on a disabled account answers ERROR_LOGON_FAILURE, while the disabled row of
   // LogonAnswersWhatTheAccountAllows, which logs on with the seeded password, answers
   // ERROR_ACCOUNT_DISABLED.
   EXPECT_EQ(Logon(u"Guest", u".", u""), ERROR_LOGON_FAILURE);
}

TEST_F(StandinAccountsTest, UserInfoLevelsUpToTheHighestAnswered) {
   AccountSpec alice;
   alice.name = u"alice";
   alice.passwordExpired = true;
   alice.badPasswordCount = 2;
   win32_standin::SeedAccount(alice);
   LPBYTE buffer = nullptr;
   ASSERT_EQ(NetUserGetInfo(nullptr, u"alice", 4, &buffer), NERR_Success);
   const auto *four = reinterpret_cast<USER_INFO_4 *>(buffer);
   EXPECT_EQ(four->usri4_password_expired, 1u);
   EXPECT_EQ(four->usri4_bad_pw_count, 2u);
   EXPECT_EQ(four->usri4_acct_expires, TIMEQ_FOREVER);
   ASSERT_NE(four->usri4_user_sid, nullptr);
   EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);
   // The address of a local object stands for a foreign pointer: it must be refused with a status,
   // not released.
   EXPECT_EQ(NetApiBufferFree(&alice), ERROR_INVALID_PARAMETER) << "not a block it handed out";

   // From here levels 2 to 4 fail while level 1 still answers, which the last check needs because
   // Flags asks at level 1. The same limit makes NetUserModalsGet fail at level 3.
   win32_standin::AnswerUserInfoLevelsUpTo(1, NERR_InternalError);
   for (DWORD level : {2u, 3u, 4u}) {
      EXPECT_EQ(NetUserGetInfo(nullptr, u"alice", level, &buffer), NERR_InternalError);
      // In the first round buffer still holds the address freed above, so this proves that a
      // failing call clears the pointer.
      EXPECT_EQ(buffer, nullptr);
   }
   // No such account is said at every level, as Wine says it.
   EXPECT_EQ(NetUserGetInfo(nullptr, u"nobody", 3, &buffer), NERR_UserNotFound);
   EXPECT_EQ(NetUserModalsGet(nullptr, 3, &buffer), NERR_InternalError);
   DWORD flags = 0;
   EXPECT_EQ(Flags(nullptr, u"alice", flags), NERR_Success);
}

TEST_F(StandinAccountsTest, FailedLogonsCountAndLockOutAtTheThreshold) {
   AccountSpec alice;
   alice.name = u"alice";
   alice.password = u"right";
   win32_standin::SeedAccount(alice);
   win32_standin::SetLockoutThreshold(3);
   LPBYTE buffer = nullptr;
   ASSERT_EQ(NetUserModalsGet(nullptr, 3, &buffer), NERR_Success);
   EXPECT_EQ(reinterpret_cast<USER_MODALS_INFO_3 *>(buffer)->usrmod3_lockout_threshold, 3u);
   EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);

   // One failure followed by a success brings the count back to 0. The next two failures make 2,
   // below the threshold of 3, so UF_LOCKOUT stays clear.
   EXPECT_EQ(Logon(u"alice", u".", u"wrong"), ERROR_LOGON_FAILURE);
   EXPECT_EQ(Logon(u"alice", u".", u"right"), ERROR_SUCCESS) << "a success resets the count";
   EXPECT_EQ(win32_standin::ReadAccount(u"", u"alice")->badPasswordCount, 0u);
   EXPECT_EQ(Logon(u"alice", u".", u"wrong"), ERROR_LOGON_FAILURE);
   EXPECT_EQ(Logon(u"alice", nullptr, u"wrong"), ERROR_LOGON_FAILURE);
   EXPECT_EQ(win32_standin::ReadAccount(u"", u"alice")->flags & UF_LOCKOUT, 0u);
   // The third failure since the success sets the lockout, yet is itself still answered as a wrong
   // password. The locked answer comes with the next attempt, even with the right password. The
   // three ways of naming alice count against one account.
   EXPECT_EQ(Logon(u"SIMULATED-PC\\alice", nullptr, u"wrong"), ERROR_LOGON_FAILURE);
   EXPECT_NE(win32_standin::ReadAccount(u"", u"alice")->flags & UF_LOCKOUT, 0u);
   EXPECT_EQ(Logon(u"alice", u".", u"right"), ERROR_ACCOUNT_LOCKED_OUT);

   EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
   EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(StandinAccountsTest, LogonAnswersWhatTheAccountAllows) {
   struct Row {
      const char *label;
      void (*change)(AccountSpec &);
      DWORD answer;
   };
   // Each row changes an account that can otherwise log on, so the answer can be traced to that
   // change.
   const Row rows[] = {
       {"in order", [](AccountSpec &) {}, ERROR_SUCCESS},
       {"disabled", [](AccountSpec &a) { a.flags |= UF_ACCOUNTDISABLE; }, ERROR_ACCOUNT_DISABLED},
       {"expired", [](AccountSpec &a) { a.accountExpires = 86400; }, ERROR_ACCOUNT_EXPIRED},
       {"password expired", [](AccountSpec &a) { a.passwordExpired = true; },
        ERROR_PASSWORD_EXPIRED},
       {"no group grants it", [](AccountSpec &a) { a.groups.clear(); },
        ERROR_LOGON_TYPE_NOT_GRANTED},
       {"denied", [](AccountSpec &a) { a.rights = {u"SeDenyInteractiveLogonRight"}; },
        ERROR_LOGON_TYPE_NOT_GRANTED},
       {"granted through a domain group",
        [](AccountSpec &a) {
           // With the direct groups cleared, the indirect membership alone has to grant the logon;
           // the row that clears them without a replacement is refused.
           a.groups.clear();
           a.indirectGroups = {u"Users"};
        },
        ERROR_SUCCESS},
       {"restricted", [](AccountSpec &a) { a.logonError = ERROR_INVALID_LOGON_HOURS; },
        ERROR_INVALID_LOGON_HOURS},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.label);
      // alice is built afresh and seeded again in each round, so one row's change does not carry
      // over into the next.
      AccountSpec alice;
      alice.name = u"alice";
      alice.password = u"right";
      row.change(alice);
      win32_standin::SeedAccount(alice);
      EXPECT_EQ(Logon(u"alice", u".", u"right"), row.answer);
   }
   // The last row left alice restricted by logon hours, but the unknown domain decides the answer.
   EXPECT_EQ(Logon(u"alice", u"CONTOSO", u"right"), ERROR_NO_SUCH_DOMAIN);
}

TEST_F(StandinAccountsTest, NamesSidsGroupsAndRights) {
   AccountSpec alice;
   alice.name = u"alice";
   alice.groups = {u"Administrators"};
   alice.indirectGroups = {u"Users"};
   win32_standin::SeedAccount(alice);

   DWORD sidSize = 0;
   DWORD domainSize = 0;
   SID_NAME_USE use = SidTypeUnknown;
   // Null buffers with zero sizes ask for the sizes needed; the call fails, but fills in both.
   EXPECT_FALSE(
       LookupAccountNameW(nullptr, u"alice", nullptr, &sidSize, nullptr, &domainSize, &use));
   EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
   // The fixed part of a SID takes 8 bytes, so a larger size means that at least one sub-authority
   // follows.
   ASSERT_GT(sidSize, 8u);
   EXPECT_EQ(domainSize, WideText(u"SIMULATED-PC").size() + 1);
   std::vector<BYTE> sid(sidSize);
   std::vector<WCHAR> domain(domainSize);
   ASSERT_TRUE(LookupAccountNameW(nullptr, u"SIMULATED-PC\\alice", sid.data(), &sidSize,
                                  domain.data(), &domainSize, &use));
   EXPECT_EQ(WideText(domain.data()), u"SIMULATED-PC");
   EXPECT_EQ(use, SidTypeUser);
   EXPECT_FALSE(LookupAccountNameW(nullptr, u"nobody", sid.data(), &sidSize, domain.data(),
                                   &domainSize, &use));
   EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));

   LPBYTE buffer = nullptr;
   DWORD read = 0;
   DWORD total = 0;
   ASSERT_EQ(
       NetUserGetLocalGroups(nullptr, u"alice", 0, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total),
       NERR_Success);
   // Without LG_INCLUDE_INDIRECT just the direct group, Administrators, is listed. With it the
   // indirect one follows, so Users is entry 1.
   EXPECT_EQ(read, 1u);
   EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);
   ASSERT_EQ(NetUserGetLocalGroups(nullptr, u"alice", 0, LG_INCLUDE_INDIRECT, &buffer,
                                   MAX_PREFERRED_LENGTH, &read, &total),
             NERR_Success);
   ASSERT_EQ(read, 2u);
   EXPECT_EQ(WideText(reinterpret_cast<LOCALGROUP_USERS_INFO_0 *>(buffer)[1].lgrui0_name),
             u"Users");
   EXPECT_EQ(NetApiBufferFree(buffer), NERR_Success);

   // A buffer of the largest SID size takes any SID, so this lookup needs no size query first.
   std::vector<BYTE> users(SECURITY_MAX_SID_SIZE);
   DWORD usersSize = static_cast<DWORD>(users.size());
   domainSize = static_cast<DWORD>(domain.size());
   domain.resize(16);
   domainSize = 16;
   ASSERT_TRUE(LookupAccountNameW(nullptr, u"Users", users.data(), &usersSize, domain.data(),
                                  &domainSize, &use));
   EXPECT_EQ(WideText(domain.data()), u"BUILTIN");
   EXPECT_EQ(use, SidTypeAlias);

   LSA_OBJECT_ATTRIBUTES attributes = {};
   LSA_HANDLE policy = nullptr;
   ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES, &policy), STATUS_SUCCESS);
   PLSA_UNICODE_STRING rights = nullptr;
   ULONG count = 0;
   ASSERT_EQ(LsaEnumerateAccountRights(policy, users.data(), &rights, &count), STATUS_SUCCESS);
   ASSERT_EQ(count, 2u);
   // Length counts bytes, so it is halved to get the number of UTF-16 units.
   EXPECT_EQ(WideText(rights[0].Buffer, rights[0].Length / 2), u"SeInteractiveLogonRight");
   EXPECT_EQ(LsaFreeMemory(rights), STATUS_SUCCESS);
   // An account with no right of its own has no entry in the policy.
   EXPECT_EQ(LsaEnumerateAccountRights(policy, sid.data(), &rights, &count),
             STATUS_OBJECT_NAME_NOT_FOUND);
   // rights still held the address freed above, so this proves that the failed call cleared it.
   EXPECT_EQ(rights, nullptr);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
   // Enumerating rights needs POLICY_LOOKUP_NAMES; a handle opened with another right is valid but
   // refused.
   ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy),
             STATUS_SUCCESS);
   EXPECT_EQ(LsaEnumerateAccountRights(policy, users.data(), &rights, &count),
             STATUS_ACCESS_DENIED);
   EXPECT_EQ(LsaClose(policy), STATUS_SUCCESS);
}

TEST_F(StandinAccountsTest, DomainControllerAnswersOnceTheDomainHasAnAccount) {
   PDOMAIN_CONTROLLER_INFOW info = nullptr;
   EXPECT_EQ(DsGetDcNameW(nullptr, u"CONTOSO", nullptr, nullptr, DS_RETURN_FLAT_NAME, &info),
             static_cast<DWORD>(ERROR_NO_SUCH_DOMAIN));
   EXPECT_EQ(info, nullptr);
   AccountSpec alice;
   alice.domain = u"CONTOSO";
   alice.name = u"alice";
   win32_standin::SeedAccount(alice);
   ASSERT_EQ(DsGetDcNameW(nullptr, u"contoso", nullptr, nullptr, DS_RETURN_FLAT_NAME, &info),
             static_cast<DWORD>(ERROR_SUCCESS));
   // The name is copied because the block that holds it is freed before the name is used as a
   // server.
   const WideText controller = info->DomainControllerName;
   EXPECT_EQ(controller, u"\\\\CONTOSO-DC");
   EXPECT_EQ(NetApiBufferFree(info), NERR_Success);
   DWORD flags = 0;
   // Given the controller as server, the query reaches the domain's accounts; a null server asks
   // the local machine, where alice does not exist.
   EXPECT_EQ(Flags(controller.c_str(), u"alice", flags), NERR_Success);
   EXPECT_EQ(Flags(nullptr, u"alice", flags), NERR_UserNotFound) << "not a local account";
}

TEST_F(StandinAccountsTest, ComputerNameAsTheBufferFits) {
   win32_standin::SetComputerName(u"DESKTOP-7", u"desktop-7");
   DWORD size = 0;
   EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, nullptr, &size));
   EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
   // The size asked for includes the terminator, 9 + 1 = 10, while a successful call reports 9
   // without it.
   EXPECT_EQ(size, 10u);
   std::vector<WCHAR> name(size);
   ASSERT_TRUE(GetComputerNameExW(ComputerNameNetBIOS, name.data(), &size));
   EXPECT_EQ(size, 9u);
   EXPECT_EQ(WideText(name.data()), u"DESKTOP-7");
   // The success above lowered size to 9, one too few for this name and its terminator, so the
   // full capacity is set again.
   size = static_cast<DWORD>(name.size());
   ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size));
   EXPECT_EQ(WideText(name.data()), u"desktop-7");
}

}  // namespace
