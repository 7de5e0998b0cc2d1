// RegistryKey against the registry stand-in: what each operation reads,
// writes and deletes, the code it returns, the Log line it writes on
// failure, and which registry calls it makes to open and close its handle.
#include "winstore/registry_key.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "failing_new.h"
#include "standin_fixture.h"
#include "table_row.h"
#include "utf16le_bytes.h"
#include "winstore/winlogon_constants.h"

namespace {

using table_row::operator<<;

using win32_standin::Bytes;
using win32_standin::Function;

// Takes the bytes by value, so the caller's own array stays as it was. One byte added to whole
// code units makes an odd count: "abc" is 6 bytes, with 'd' 7.
Bytes Plus(Bytes bytes, std::initializer_list<BYTE> more) {
   bytes.insert(bytes.end(), more);
   return bytes;
}

const std::u16string kWinlogon = winlogon::kKeyPath;

// Both helpers go around RegistryKey, so a test's starting state and its checks do not rest on the
// code under test. They are static because the lambdas that change a value between two queries
// capture the table row only, not the test.
class RegistryKeyTest : public StandInMachineTest {
 protected:
   // Disarms first, so that a failure still armed at the end of a test cannot hit an allocation of
   // the base class's teardown or of the next test.
   void TearDown() override {
      failing_new::Disarm();
      StandInMachineTest::TearDown();
   }

   static void Seed(const std::u16string &name, DWORD type, const Bytes &data) {
      win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kWinlogon, name, type, data);
   }
   // Gives nullopt for a value that is not there, which keeps it apart from one that is there with
   // no bytes.
   static std::optional<win32_standin::RawValue> Read(const std::u16string &name) {
      return win32_standin::ReadValue(HKEY_LOCAL_MACHINE, kWinlogon, name);
   }
};

// --- GetString -----------------------------------------------------------

enum class Between {
   // What happens during the read. The two kValueGrows entries act between the query for the size
   // and the query for the data, so the size already reported is out of date.
   kNothing,
   kValueGrows,
   kValueGrowsByOneUnit,
   // The buffer for the raw bytes cannot be had, so the second query is never made.
   kBufferAllocationFails,
   // The buffer was had and both queries succeeded; only the copy of the text into the caller's
   // string fails.
   kTextAllocationFails
};

struct GetStringCase {
   const char *label;
   std::u16string name;
   std::optional<win32_standin::RawValue> seeded;  // nullopt: no such value
   Between between;
   OperationResult result;
   LONG code;           // the Windows code GetString gives beside the result
   // The test fills the string with "unchanged" before the read, so a failed read that cleared or
   // half wrote it would show.
   std::u16string out;  // "unchanged" where the read fails
   std::vector<std::string> log;
   // A full read takes two, one for type and size and one for the data. It is 1 where the read
   // ends after the first: no such value, wrong type or no buffer.
   unsigned queries;  // RegQueryValueExW calls: there is never a retry
};

// A value big enough that no other allocation during the read has its size.
constexpr DWORD kLargeValueBytes = 4097;

// The bytes of a literal's code units, explicit zeros included, the implicit
// terminator not.
template <std::size_t N>
Bytes Units(const char16_t (&text)[N]) {
   // N counts the implicit terminator too. For u"ab\0cd\0" N is 7, so 6 units or 12 bytes are
   // kept; passing the length also stops the view from ending at the first zero.
   return utf16le::Bytes<Bytes>(std::u16string_view(text, N - 1));
}

win32_standin::RawValue Sz(Bytes data) {
   return {REG_SZ, std::move(data)};
}

constexpr OperationResult kDone = OperationResult::kDone;
constexpr OperationResult kFailed = OperationResult::kFailed;
constexpr OperationResult kOutOfMemory = OperationResult::kOutOfMemory;

// clang-format off
const GetStringCase kGetStringCases[] = {
    {"EmptyString", u"Value", Sz({}), Between::kNothing, kDone, 0, u"", {}, 2},
    {"TerminatedText", u"Value", Sz(Units(u"explorer.exe\0")), Between::kNothing, kDone, 0,
     u"explorer.exe", {}, 2},
    {"NoTerminator", u"Value", Sz(Units(u"abc")), Between::kNothing, kDone, 0, u"abc", {}, 2},
    {"OddByteCountDropsLastByte", u"Value", Sz(Plus(Units(u"abc"), {'d'})), Between::kNothing,
     kDone, 0, u"abc", {}, 2},
    {"ZeroInTheMiddleEndsText", u"Value", Sz(Units(u"ab\0cd\0")), Between::kNothing, kDone, 0,
     u"ab", {}, 2},
    {"DefaultValue", u"", Sz(Units(u"unnamed\0")), Between::kNothing, kDone, 0, u"unnamed", {},
     2},
    {"MissingValue", u"Value", std::nullopt, Between::kNothing, kFailed, ERROR_FILE_NOT_FOUND,
     u"unchanged",
     {"RegistryKey::GetString: Failed to get value \"Value\", last error 0x2.\n"}, 1},
    {"MissingDefaultValue", u"", std::nullopt, Between::kNothing, kFailed, ERROR_FILE_NOT_FOUND,
     u"unchanged",
     {"RegistryKey::GetString: Failed to get value \"(default)\", last error 0x2.\n"}, 1},
    {"ExpandString", u"Value", win32_standin::RawValue{REG_EXPAND_SZ, Units(u"%SystemRoot%\0")},
     Between::kNothing, kFailed, ERROR_INVALID_DATA, u"unchanged",
     {"RegistryKey::GetString: Registry value \"Value\" has unexpected type 2.\n"}, 1},
    {"Dword", u"Value", win32_standin::RawValue{REG_DWORD, {1, 0, 0, 0}},
     Between::kNothing, kFailed, ERROR_INVALID_DATA, u"unchanged",
     {"RegistryKey::GetString: Registry value \"Value\" has unexpected type 4.\n"}, 1},
    {"ValueGrowsBetweenQueries", u"Value", Sz(Units(u"short\0")),
     Between::kValueGrows, kFailed, ERROR_MORE_DATA, u"unchanged",
     {"RegistryKey::GetString: Failed to get value \"Value\", last error 0xea.\n"}, 2},
    // The two zero bytes behind the buffer are not offered to the registry:
    // one more code unit does not fit.
    {"ValueGrowsByOneCodeUnit", u"Value", Sz(Units(u"short\0")),
     Between::kValueGrowsByOneUnit, kFailed, ERROR_MORE_DATA, u"unchanged",
     {"RegistryKey::GetString: Failed to get value \"Value\", last error 0xea.\n"}, 2},
    // The read buffer is the registry read's own failure: logged, code 8.
    {"BufferAllocationFails", u"Value", Sz(Bytes(kLargeValueBytes, 'x')),
     Between::kBufferAllocationFails, kFailed, ERROR_NOT_ENOUGH_MEMORY, u"unchanged",
     {"RegistryKey::GetString: Failed to allocate 4097 bytes.\n"}, 1},
    // The text read cannot be kept: not logged, the caller answers for it.
    {"TextAllocationFails", u"Value", Sz(Bytes(kLargeValueBytes, 'x')),
     Between::kTextAllocationFails, kOutOfMemory, 0, u"unchanged", {}, 2},
};
// clang-format on

class GetStringTest : public RegistryKeyTest,
                      public ::testing::WithParamInterface<GetStringCase> {};

TEST_P(GetStringTest, ReadsTextOrReportsWhyNot) {
   const GetStringCase &c = GetParam();
   if (c.seeded) {
      Seed(c.name, c.seeded->type, c.seeded->data);
   }
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess), 0);
   switch (c.between) {
      case Between::kNothing:
         break;
      case Between::kValueGrows:
         win32_standin::AfterCall(Function::RegQueryValueExW, 1,
                                  [&c] { Seed(c.name, REG_SZ, Units(u"a much longer text\0")); });
         break;
      case Between::kValueGrowsByOneUnit:
         win32_standin::AfterCall(Function::RegQueryValueExW, 1,
                                  [&c] { Seed(c.name, REG_SZ, Units(u"shorts\0")); });
         break;
      case Between::kBufferAllocationFails:
         // The buffer is the value's size and two zero bytes behind it.
         failing_new::ArmSize(kLargeValueBytes + 2);
         break;
      case Between::kTextAllocationFails:
         // 2048 code units and a terminator.
         failing_new::ArmSize((kLargeValueBytes / 2 + 1) * 2);
         break;
   }

   WideString out;
   ASSERT_TRUE(out.Assign(u"unchanged", 9));
   LONG code = -1;
   EXPECT_EQ(key.GetString(c.name.c_str(), out, &code), c.result);
   EXPECT_EQ(code, c.code);
   EXPECT_EQ(std::u16string(out.c_str(), out.size()), c.out);
   EXPECT_EQ(host_record::LogLines(), c.log);
   EXPECT_EQ(win32_standin::CallCount(Function::RegQueryValueExW), c.queries);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetStringTest, ::testing::ValuesIn(kGetStringCases),
                         table_row::Name());

// --- SetString and DeleteValue --------------------------------------------

TEST_F(RegistryKeyTest, SetStringWritesTextWithOneTerminatorAsRegSz) {
   struct Case {
      std::u16string name;
      std::u16string text;
      Bytes written;
   };
   const Case cases[] = {
       {u"AutoAdminLogon", u"0", {'0', 0, 0, 0}},
       {u"DefaultDomainName", u"", {0, 0}},
       {u"", u"x", {'x', 0, 0, 0}},  // the key's default value
   };
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess), 0);
   // All rows go through one open handle. The second shows that an empty text is stored as its
   // terminator, two bytes, and not as a value without data.
   for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
      EXPECT_EQ(key.SetString(c.name.c_str(), c.text.c_str()), 0);
      const auto value = Read(c.name);
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(value->data, c.written);
   }
   EXPECT_TRUE(host_record::LogLines().empty());
}

// The key is opened for queries only, so the write is refused for its access. The empty name
// stands for the default value, which the log line shows as "(default)".
TEST_F(RegistryKeyTest, SetStringFailureIsLoggedAndWritesNothing) {
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess), 0);
   EXPECT_EQ(key.SetString(u"", u"1"), ERROR_ACCESS_DENIED);
   EXPECT_EQ(host_record::LogLines(),
             std::vector<std::string>{
                 "RegistryKey::SetString: Failed to set value \"(default)\", last error 0x5.\n"});
   EXPECT_FALSE(Read(u"").has_value());
}

TEST_F(RegistryKeyTest, DeleteValueRemovesTheValue) {
   Seed(u"AutoLogonCount", REG_DWORD, {3, 0, 0, 0});
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess), 0);
   EXPECT_EQ(key.DeleteValue(u"AutoLogonCount"), 0);
   EXPECT_FALSE(Read(u"AutoLogonCount").has_value());
   EXPECT_TRUE(host_record::LogLines().empty());
}

// RegistryKey treats a missing value as a failure like the others. A caller for whom it is
// harmless has to pick out ERROR_FILE_NOT_FOUND itself.
TEST_F(RegistryKeyTest, DeleteValueOfMissingValueReturnsTwoAndLogs) {
   RegistryKey key;
   ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess), 0);
   EXPECT_EQ(key.DeleteValue(u"AutoLogonCount"), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(key.DeleteValue(u""), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(
       host_record::LogLines(),
       (std::vector<std::string>{
           "RegistryKey::DeleteValue: Failed to delete value \"AutoLogonCount\", last error "
           "0x2.\n",
           "RegistryKey::DeleteValue: Failed to delete value \"(default)\", last error 0x2.\n"}));
}

// --- Open and closing -------------------------------------------------------

TEST_F(RegistryKeyTest, FailedOpenLogsAndLeavesKeyUnopened) {
   {
      // The inner block ends the key's life before the call log is compared, so that calls made by
      // the destructor are in it.
      RegistryKey key;
      EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", KEY_QUERY_VALUE),
                ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(key.handle(), nullptr);
   }
   EXPECT_EQ(host_record::LogLines(),
             std::vector<std::string>{
                 "RegistryKey::Open: Failed to open key \"SOFTWARE\\Missing\", last error 0x2.\n"});
   // Destroying the unopened key made no registry call.
   EXPECT_EQ(win32_standin::CallLog(), std::vector<std::string>{"RegOpenKeyExW"});
}

TEST_F(RegistryKeyTest, ReopeningClosesTheOldHandleFirst) {
   {
      RegistryKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess), 0);
      // A second Open on the same object needs no close by the caller.
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess), 0);
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 1u);
      // The new handle has the new access.
      EXPECT_EQ(key.SetString(u"AutoAdminLogon", u"1"), 0);
   }
   // The first RegCloseKey comes from the second Open, the last from the destructor.
   // RegSetValueExW between them could not succeed on the first handle, which had query access
   // only.
   EXPECT_EQ(win32_standin::CallLog(),
             (std::vector<std::string>{"RegOpenKeyExW", "RegCloseKey", "RegOpenKeyExW",
                                       "RegSetValueExW", "RegCloseKey"}));
}

// The old handle is closed before the new open is tried, so when that fails the old key is gone
// too and the object holds none.
TEST_F(RegistryKeyTest, FailedReopeningLeavesKeyUnopened) {
   {
      RegistryKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess), 0);
      EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", KEY_QUERY_VALUE),
                ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(key.handle(), nullptr);
      EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
   }
   // A single RegCloseKey: the destructor must not close the old handle a second time.
   EXPECT_EQ(win32_standin::CallLog(),
             (std::vector<std::string>{"RegOpenKeyExW", "RegCloseKey", "RegOpenKeyExW"}));
}

}  // namespace
