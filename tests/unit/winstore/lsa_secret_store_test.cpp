// The LSA secret store against the LSA stand-in: what is stored and deleted,
// the Debug lines of each failure, the calls made on the policy handle, and
// the counted strings handed to LSA, which are wiped and freed before the
// policy closes.
#include "winstore/lsa_secret_store.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "failing_new.h"
#include "standin_fixture.h"
#include "table_row.h"

namespace {

using table_row::operator<<;

using win32_standin::Function;

// What the module handed to LSA, seen by the spies below.
struct LsaSpy {
   // Empty until LsaOpenPolicy is called, so comparing it with a value also proves the call.
   std::optional<ACCESS_MASK> openAccess;
   bool openedLocalSystem = false;
   bool attributesZero = false;
   // A copy of the header, because the module's own is freed before the checks run. Its Buffer
   // pointer is then good only as a key for looking up the watch.
   std::optional<LSA_UNICODE_STRING> keyName;
   // Copied out during the call, while the module's buffer still exists.
   std::u16string keyText;
   bool privateDataNull = true;
   std::optional<LSA_UNICODE_STRING> privateData;
   std::vector<const void *> blocks;  // headers and buffers handed to LsaStorePrivateData
   // Empty until LsaClose runs, so an expectation of true also requires that the policy was
   // closed.
   std::optional<bool> blocksFreedAtClose;
};
// Global because the replaced functions have fixed C signatures and no other way to reach a test's
// state.
LsaSpy spy;

// The template parameter hides win32_standin::Function inside this helper; here it is the pointer
// type of the function looked up.
template <typename Function>
Function Next(const char *name) {
   // RTLD_NEXT skips the test binary's own definition, which a plain lookup by name could return
   // and so recurse.
   void *symbol = dlsym(RTLD_NEXT, name);
   if (symbol == nullptr) {
      std::abort();
   }
   Function function;
   // Copying the bytes turns the object pointer from dlsym into a function pointer without a cast
   // between the two kinds.
   std::memcpy(&function, &symbol, sizeof function);
   return function;
}

void WatchBlock(const void *block, std::size_t bytes) {
   // An empty password has a header with a null Buffer, and there is then no block to follow.
   if (block != nullptr) {
      failing_new::Watch(block, bytes);
      spy.blocks.push_back(block);
   }
}

}  // namespace

// The test binary's own definitions of three LSA functions, which the module
// linked into it calls instead of the stand-in's: they record what they were
// given and pass the call on to the stand-in.
extern "C" NTSTATUS NTAPI LsaOpenPolicy(PLSA_UNICODE_STRING systemName,
                                        PLSA_OBJECT_ATTRIBUTES attributes, ACCESS_MASK access,
                                        PLSA_HANDLE policy) {
   static const auto next = Next<decltype(&LsaOpenPolicy)>("LsaOpenPolicy");
   spy.openAccess = access;
   // A null system name is how LSA is told to open the policy of the local machine.
   spy.openedLocalSystem = systemName == nullptr;
   static const LSA_OBJECT_ATTRIBUTES kZero{};
   // The attributes are compared field by field, which leaves any padding between the fields out
   // of it. kZero supplies a null RootDirectory of the right type.
   spy.attributesZero = attributes != nullptr && attributes->Length == 0 &&
                        attributes->RootDirectory == kZero.RootDirectory &&
                        attributes->ObjectName == nullptr && attributes->Attributes == 0 &&
                        attributes->SecurityDescriptor == nullptr &&
                        attributes->SecurityQualityOfService == nullptr;
   return next(systemName, attributes, access, policy);
}

extern "C" NTSTATUS NTAPI LsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING keyName,
                                              PLSA_UNICODE_STRING privateData) {
   static const auto next = Next<decltype(&LsaStorePrivateData)>("LsaStorePrivateData");
   if (keyName != nullptr) {
      spy.keyName = *keyName;
      // Length counts bytes, not code units: 30 bytes for the key name give 15 characters. The
      // count is needed because the buffer need not end in a zero.
      spy.keyText.assign(keyName->Buffer, keyName->Length / sizeof(WCHAR));
      // Header and buffer are watched apart, since they are separate allocations and both have to
      // be gone by the time the policy closes.
      WatchBlock(keyName, sizeof *keyName);
      WatchBlock(keyName->Buffer, keyName->Length);
   }
   // A null header asks LSA to delete the secret, whereas a header with Length 0 stores an empty
   // one. The spy keeps the two apart.
   spy.privateDataNull = privateData == nullptr;
   if (privateData != nullptr) {
      spy.privateData = *privateData;
      WatchBlock(privateData, sizeof *privateData);
      WatchBlock(privateData->Buffer, privateData->Length);
   }
   return next(policy, keyName, privateData);
}

extern "C" NTSTATUS NTAPI LsaClose(LSA_HANDLE handle) {
   static const auto next = Next<decltype(&LsaClose)>("LsaClose");
   // Starts true, so with no blocks recorded, as when the store call was not reached, the answer
   // is true as well.
   bool freed = true;
   for (const void *block : spy.blocks) {
      freed = freed && failing_new::Watched(block).freed;
   }
   // Taken before the call goes on, so it describes the moment the module asked for the close.
   // Blocks freed later would not count.
   spy.blocksFreedAtClose = freed;
   return next(handle);
}

namespace {

constexpr char16_t kPassword[] = u"Pa55word!";
// Leaves out the terminator that the array itself carries.
constexpr std::size_t kPasswordLength = 9;

class LsaSecretStoreTest : public StandInMachineTest {
 protected:
   void SetUp() override {
      StandInMachineTest::SetUp();
      // A fresh LsaSpy empties the optionals and the block list, so nothing recorded by an earlier
      // test can satisfy a check.
      spy = LsaSpy{};
   }
   void TearDown() override {
      // An armed failure or a watch left behind would carry over into the next test, because both
      // outlive the fixture.
      failing_new::Disarm();
      failing_new::ForgetWatches();
      StandInMachineTest::TearDown();
   }

   // Neither the password nor the secret stored before may show in a line.
   static void ExpectNoSecretInLines() {
      // Debug and log lines are searched together, so a leak through either one is caught.
      std::vector<std::string> lines = host_record::DebugLines();
      const std::vector<std::string> logLines = host_record::LogLines();
      lines.insert(lines.end(), logLines.begin(), logLines.end());
      for (const std::string &line : lines) {
         EXPECT_EQ(line.find("Pa55word!"), std::string::npos) << line;
         EXPECT_EQ(line.find("OldSecret"), std::string::npos) << line;
      }
   }
};

// Every operation that opened the policy makes these calls, in this order.
const std::vector<std::string> kAllCalls = {"LsaOpenPolicy", "LsaStorePrivateData", "LsaClose"};

// --- Storing and removing ----------------------------------------------------

struct StoreCase {
   const char *label;
   std::u16string password;
   std::size_t length;  // code units passed; may stop short of the text
   // The secret expected afterwards. With "secretXYZ" and a length of 6 it is "secret", which
   // fails if the module reads up to the terminator.
   std::u16string stored;
};

const StoreCase kStoreCases[] = {
    {"Password", kPassword, kPasswordLength, kPassword},
    {"CountedNotTerminated", u"secretXYZ", 6, u"secret"},
    {"EmptyIsStoredNotDeleted", u"", 0, u""},
    {"LongestMessagePassword", std::u16string(256, u'p'), 256, std::u16string(256, u'p')},
};

class StoreTest : public LsaSecretStoreTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTest, StoresCountedPasswordAsDefaultPassword) {
   const StoreCase &c = GetParam();
   win32_standin::SeedSecret(u"DefaultPassword", u"OldSecret");

   EXPECT_EQ(AutologonUpdateDefaultPassword(c.password.data(), c.length), OperationResult::kDone);

   EXPECT_EQ(win32_standin::ReadSecret(u"DefaultPassword"),
             std::optional<std::u16string>(c.stored));
   EXPECT_TRUE(host_record::DebugLines().empty());
   EXPECT_EQ(win32_standin::CallLog(), kAllCalls);
   EXPECT_EQ(spy.openAccess, std::optional<ACCESS_MASK>(POLICY_CREATE_SECRET));
   EXPECT_TRUE(spy.openedLocalSystem);
   EXPECT_TRUE(spy.attributesZero);

   ASSERT_TRUE(spy.keyName.has_value());
   EXPECT_EQ(spy.keyText, u"DefaultPassword");
   EXPECT_EQ(spy.keyName->Length, 30);
   EXPECT_EQ(spy.keyName->MaximumLength, 30);

   // Never a null header, also for the empty password: that would delete.
   ASSERT_TRUE(spy.privateData.has_value());
   const auto bytes = static_cast<USHORT>(c.length * sizeof(WCHAR));
   EXPECT_EQ(spy.privateData->Length, bytes);
   EXPECT_EQ(spy.privateData->MaximumLength, bytes);
   EXPECT_EQ(spy.privateData->Buffer == nullptr, c.length == 0);
   if (spy.privateData->Buffer != nullptr) {
      EXPECT_TRUE(failing_new::Watched(spy.privateData->Buffer).zeroed)
          << "the password's code units were freed without being wiped";
   }
   EXPECT_EQ(spy.blocksFreedAtClose, std::optional<bool>(true));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreTest, ::testing::ValuesIn(kStoreCases), table_row::Name());

TEST_F(LsaSecretStoreTest, RemoveDeletesTheSecret) {
   win32_standin::SeedSecret(u"DefaultPassword", u"OldSecret");

   EXPECT_EQ(AutologonRemoveDefaultPassword(), OperationResult::kDone);

   EXPECT_FALSE(win32_standin::ReadSecret(u"DefaultPassword").has_value());
   EXPECT_TRUE(host_record::DebugLines().empty());
   EXPECT_EQ(win32_standin::CallLog(), kAllCalls);
   EXPECT_EQ(spy.openAccess, std::optional<ACCESS_MASK>(POLICY_CREATE_SECRET));
   EXPECT_EQ(spy.keyText, u"DefaultPassword");
   EXPECT_TRUE(spy.privateDataNull);
   EXPECT_EQ(spy.blocksFreedAtClose, std::optional<bool>(true));
}

TEST_F(LsaSecretStoreTest, RemoveWithNothingStoredSucceedsSilently) {
   EXPECT_EQ(AutologonRemoveDefaultPassword(), OperationResult::kDone);
   EXPECT_TRUE(host_record::DebugLines().empty());
   EXPECT_EQ(win32_standin::CallLog(), kAllCalls);
}

// --- Failures -----------------------------------------------------------------

enum class Operation { kUpdate, kRemove };

struct FailureCase {
   const char *label;
   Operation operation;
   Function failing;
   long status;
   // True stands for kDone and false for kFailed. Among the rows only the removal that gets
   // 0xc0000034 expects true.
   bool result;
   std::vector<std::string> debug;
   std::vector<std::string> calls;
};

const std::vector<std::string> kOpenFailureLines = {
    "AutologonOpenLsaPolicy: Failed to open policy handle.\n",
    "AutologonOpenLsaPolicy: LsaOpenPolicy error 0xc0000022.\n"};

// The status is given as it is printed: lower-case hex without padding, so 0x00000106 appears as
// 0x106.
std::vector<std::string> StoreFailureLines(const std::string &status) {
   return {"AutologonUpdateDefaultPassword: Failed to store password data.\n",
           "AutologonUpdateDefaultPassword: LsaStorePrivateData error " + status + ".\n"};
}

std::vector<std::string> DeleteFailureLines(const std::string &status) {
   return {"AutologonRemoveDefaultPassword: Failed to delete password data.\n",
           "AutologonRemoveDefaultPassword: LsaStorePrivateData error " + status + ".\n"};
}

// A failed open is neither used nor closed.
const std::vector<std::string> kOpenOnly = {"LsaOpenPolicy"};

// clang-format off
const FailureCase kFailureCases[] = {
    {"UpdateOpenFails", Operation::kUpdate, Function::LsaOpenPolicy, 0xC0000022L, false,
     kOpenFailureLines, kOpenOnly},
    {"RemoveOpenFails", Operation::kRemove, Function::LsaOpenPolicy, 0xC0000022L, false,
     kOpenFailureLines, kOpenOnly},
    {"UpdateStoreFails", Operation::kUpdate, Function::LsaStorePrivateData, 0xC0000017L, false,
     StoreFailureLines("0xc0000017"), kAllCalls},
    // Only a removal may take "nothing stored" for success.
    {"UpdateStoreNameNotFound", Operation::kUpdate, Function::LsaStorePrivateData, 0xC0000034L,
     false, StoreFailureLines("0xc0000034"), kAllCalls},
    // A success code other than 0 (STATUS_NOT_ALL_ASSIGNED) is no success here.
    {"UpdateStoreInformational", Operation::kUpdate, Function::LsaStorePrivateData, 0x00000106L,
     false, StoreFailureLines("0x106"), kAllCalls},
    {"RemoveStoreFails", Operation::kRemove, Function::LsaStorePrivateData, 0xC0000022L, false,
     DeleteFailureLines("0xc0000022"), kAllCalls},
    {"RemoveNameNotFound", Operation::kRemove, Function::LsaStorePrivateData, 0xC0000034L, true,
     {}, kAllCalls},
};
// clang-format on

class FailureTest : public LsaSecretStoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, LogsTwoLinesAndClosesPolicyOnce) {
   const FailureCase &c = GetParam();
   win32_standin::SeedSecret(u"DefaultPassword", u"OldSecret");
   win32_standin::InjectFault({c.failing, 1, std::nullopt, c.status});

   const OperationResult result = c.operation == Operation::kUpdate
                                      ? AutologonUpdateDefaultPassword(kPassword, kPasswordLength)
                                      : AutologonRemoveDefaultPassword();

   EXPECT_EQ(result, c.result ? OperationResult::kDone : OperationResult::kFailed);
   EXPECT_EQ(host_record::DebugLines(), c.debug);
   EXPECT_TRUE(host_record::LogLines().empty());
   EXPECT_EQ(win32_standin::CallLog(), c.calls);
   // The failed call changed nothing and was not tried again.
   EXPECT_EQ(win32_standin::ReadSecret(u"DefaultPassword"),
             std::optional<std::u16string>(u"OldSecret"));
   if (c.failing == Function::LsaStorePrivateData) {
      EXPECT_EQ(spy.blocksFreedAtClose, std::optional<bool>(true));
   }
   ExpectNoSecretInLines();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(kFailureCases), table_row::Name());

TEST_F(LsaSecretStoreTest, OutOfMemoryLeavesUpdateWithPolicyClosed) {
   // A password whose buffer size no other allocation on the way has.
   const std::u16string password(1234, u'p');
   failing_new::ArmSize(password.size() * sizeof(WCHAR));

   EXPECT_EQ(AutologonUpdateDefaultPassword(password.data(), password.size()),
             OperationResult::kOutOfMemory);

   EXPECT_EQ(win32_standin::CallLog(), (std::vector<std::string>{"LsaOpenPolicy", "LsaClose"}));
   EXPECT_FALSE(win32_standin::ReadSecret(u"DefaultPassword").has_value());
}

TEST_F(LsaSecretStoreTest, PasswordTooLongForAnLsaStringIsRefusedBeforeLsa) {
   win32_standin::SeedSecret(u"DefaultPassword", u"earlier");
   const std::u16string password(LsaStringHolder::kMaxCodeUnits + 1, u'p');

   EXPECT_EQ(AutologonUpdateDefaultPassword(password.data(), password.size()),
             OperationResult::kFailed);

   EXPECT_TRUE(win32_standin::CallLog().empty());
   EXPECT_EQ(win32_standin::ReadSecret(u"DefaultPassword"),
             std::optional<std::u16string>(u"earlier"));
}

// --- LsaStringHolder ------------------------------------------------------------

TEST(LsaStringHolderTest, CountsBytesWithoutTerminator) {
   struct Case {
      const char *label;
      std::u16string text;
      std::size_t count;
      // Chooses the constructor: true passes the pointer alone and lets the holder find the end,
      // false passes the count with it.
      bool zeroTerminated;
   };
   const Case cases[] = {
       {"Counted", u"abc", 3, false},
       {"CountedEmpty", u"", 0, false},
       {"MessageLimit", std::u16string(256, u'p'), 256, false},
       {"Largest", std::u16string(LsaStringHolder::kMaxCodeUnits, u'p'),
        LsaStringHolder::kMaxCodeUnits, false},
       {"KeyName", u"DefaultPassword", 15, true},
       {"TerminatorOnly", u"", 0, true},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      // In the zero-terminated rows count is not passed on; it serves only as the expected length,
      // 15 for the key name.
      const LsaStringHolder holder = c.zeroTerminated ? LsaStringHolder(c.text.c_str())
                                                      : LsaStringHolder(c.text.data(), c.count);
      EXPECT_TRUE(holder.built());
      const LSA_UNICODE_STRING *header = holder.header();
      ASSERT_NE(header, nullptr);
      EXPECT_EQ(static_cast<std::size_t>(header->Length), c.count * 2);
      EXPECT_EQ(static_cast<std::size_t>(header->MaximumLength), c.count * 2);
      if (c.count == 0) {
         // Both ways of giving an empty text must end in a header with a null Buffer, which
         // differs from having no header.
         EXPECT_EQ(header->Buffer, nullptr);
      } else {
         ASSERT_NE(header->Buffer, nullptr);
         // The holder must own a copy. If it pointed into the caller's text, wiping its buffer
         // would destroy that text.
         EXPECT_NE(static_cast<const void *>(header->Buffer),
                   static_cast<const void *>(c.text.data()));
         EXPECT_EQ(std::u16string(header->Buffer, c.count), c.text);
      }
   }
}

TEST(LsaStringHolderTest, NullTextGivesNoHeader) {
   const LsaStringHolder holder(static_cast<const WCHAR *>(nullptr));
   // Null text counts as built although there is no header, so a caller has to ask built() to tell
   // this from a failure.
   EXPECT_TRUE(holder.built());
   EXPECT_EQ(holder.header(), nullptr);
}

TEST(LsaStringHolderTest, TextTooLongForAnLsaStringIsRefused) {
   const std::u16string text(LsaStringHolder::kMaxCodeUnits + 1, u'p');
   // Taken after the text is allocated, so the difference at the end comes from the holder alone.
   const long live = failing_new::LiveBlocks();
   {
      const LsaStringHolder holder(text.data(), text.size());
      EXPECT_FALSE(holder.built());
      // The header is null for a refused text as well, so here built() is what tells it from null
      // text.
      EXPECT_EQ(holder.header(), nullptr);
   }
   // Compared outside the inner scope, once the holder's destructor has run.
   EXPECT_EQ(failing_new::LiveBlocks(), live);
}

// A holder that runs out of memory owns nothing, and the copy of the text it
// had made by then, a password perhaps, is wiped before it goes back.
TEST(LsaStringHolderTest, FailedAllocationFreesEverythingAndWipesTheCopy) {
   struct Case {
      const char *label;
      unsigned failing;  // the allocation that fails
      bool copyMade;
   };
   const Case cases[] = {
       {"Buffer", 1, false},  // the buffer is made first,
       {"Header", 2, true},   // then the header
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      const long live = failing_new::LiveBlocks();
      failing_new::WatchNextOfSize(kPasswordLength * sizeof(WCHAR));
      failing_new::Arm(c.failing);
      bool built = true;
      {
         const LsaStringHolder holder(kPassword, kPasswordLength);
         built = holder.built();
         EXPECT_EQ(holder.header(), nullptr);
      }
      EXPECT_TRUE(failing_new::Disarm());
      EXPECT_FALSE(built);
      EXPECT_EQ(failing_new::LiveBlocks(), live);
      const failing_new::WatchResult copy = failing_new::WatchedBySize();
      EXPECT_EQ(copy.freed, c.copyMade);
      if (c.copyMade) {
         EXPECT_TRUE(copy.zeroed) << "the copy of the text went back unwiped";
      }
      failing_new::ForgetWatches();
   }
}

}  // namespace
