// The registry cases that hold on Windows and on the stand-in alike: the size
// and data protocol of RegQueryValueExW, raw storage by RegSetValueExW, names
// compared case-insensitively, the default value, access rights, missing keys
// and values, and handle validation.
#include "registry_behaviour_cases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "table_row.h"
#include "utf16le_bytes.h"
#include "wide_literal.h"

namespace registry_cases {
namespace {

using table_row::operator<<;

// Runs the registry calls against a scratch key below HKEY_CURRENT_USER and compares status codes,
// sizes, types and raw bytes. The fixture rebuilds that key through kScratchSetup before each
// test, removes it afterwards and, where handles can be counted, checks that the number open is
// back to where it began. Tests open the key with the rights they need, mostly through OpenedKey,
// which closes the handle on every way out. Three tables drive the query, set and access-right
// cases, while single tests cover names, opening keys and handle validity. A test that prepares
// the key again must do so before it opens a handle, because preparing replaces the key.
const WCHAR kScratch[] = WL("Software\\autoLogon tests\\Registry behaviour");
// Fills a buffer before a query, so that a byte written behind the data shows. It is not zero, or
// a stray terminator would go unnoticed.
const BYTE kUnwritten = 0xA5;

// The raw bytes of a literal's first `byteCount` bytes (all of it, terminator
// included, by default). Cutting a string short keeps the units after the cut
// in the caller's buffer, which is what a case writing an unterminated string
// needs (see ScratchSetup::prepare).
template <size_t N>
std::vector<BYTE> LiteralBytes(const WCHAR (&text)[N], size_t byteCount = N * sizeof(WCHAR)) {
   // N counts the terminator too, so "abc" gives four units and 8 bytes. "abcd" cut to 6 bytes
   // leaves "abc" without a terminator, and cut to 7 it leaves half of the d as well.
   auto bytes = utf16le::Bytes<std::vector<BYTE>>(std::basic_string_view<WCHAR>(text, N));
   bytes.resize(byteCount);
   return bytes;
}

// Keeps the machine's own byte order: 0x01020304 becomes 04 03 02 01 on a little-endian one.
std::vector<BYTE> DwordBytes(DWORD value) {
   std::vector<BYTE> data(sizeof(value));
   std::memcpy(data.data(), &value, sizeof(value));
   return data;
}

// The types for which a query may add a terminator behind the stored data, which is why the check
// for untouched bytes treats them apart.
bool IsStringType(DWORD type) {
   return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A handle that closes itself, so that a failed assertion leaks nothing.
class OpenedKey {
 public:
   OpenedKey() = default;
   // A copy would hold the same handle, and both destructors would close it.
   OpenedKey(const OpenedKey &) = delete;
   OpenedKey &operator=(const OpenedKey &) = delete;
   ~OpenedKey() {
      if (handle_ != nullptr) {
         RegCloseKey(handle_);
      }
   }
   // Meant for one open per object, since a second would overwrite the first handle without
   // closing it.
   HKEY *Out() { return &handle_; }
   HKEY Get() const { return handle_; }
   // Gives the handle up to a test that closes it itself.
   HKEY Release() {
      HKEY handle = handle_;
      // With the member null the destructor closes nothing, so a handle the test has closed is not
      // closed a second time.
      handle_ = nullptr;
      return handle;
   }

 private:
   HKEY handle_ = nullptr;
};

class RegistryBehaviourTest : public ::testing::Test {
 protected:
   void SetUp() override {
      // Counted before the key is prepared, so a handle that prepare itself leaves open is caught
      // as well.
      if (kScratchSetup.openHandleCount != nullptr) {
         handlesBefore_ = kScratchSetup.openHandleCount();
      }
      // Gives each test the basic content. A test that needs more values calls Prepare again,
      // which replaces the whole key.
      Prepare({});
   }

   void TearDown() override {
      // Runs after the test body has returned, so its OpenedKey objects have closed their handles
      // by now. Removing the key before counting also covers handles that the removal leaves open.
      kScratchSetup.remove(kScratch);
      if (kScratchSetup.openHandleCount != nullptr) {
         EXPECT_EQ(kScratchSetup.openHandleCount(), handlesBefore_) << "a key handle was left open";
      }
   }

   // The scratch key holds "Text" = "abc" (terminated), the subkey "Child"
   // holds "Inner" = "in", and the given values are added to the scratch key.
   void Prepare(const std::vector<ScratchValue> &extra) {
      // The empty path stands for the scratch key itself, and this entry goes ahead of "Child"
      // because prepare expects parents first.
      ScratchKey top{WString(), {{WL("Text"), REG_SZ, LiteralBytes(WL("abc"))}}};
      top.values.insert(top.values.end(), extra.begin(), extra.end());
      kScratchSetup.prepare(kScratch,
                            {top, {WL("Child"), {{WL("Inner"), REG_SZ, LiteralBytes(WL("in"))}}}});
   }

   // Returns the status instead of checking it, so that the caller can stop its own test with
   // ASSERT_EQ when the key does not open.
   LSTATUS OpenScratch(REGSAM access, OpenedKey &key) {
      return RegOpenKeyExW(HKEY_CURRENT_USER, kScratch, 0, access, key.Out());
   }

   // The data of a value, read through a buffer that fits it exactly.
   std::vector<BYTE> Read(HKEY key, const WCHAR *name, DWORD *type = nullptr) {
      // The first call has no buffer and yields only the size, the second copies the data. For an
      // empty value the vector has no storage and data() may be null, in which case the second
      // call is one more size query and still succeeds.
      DWORD size = 0;
      EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
      std::vector<BYTE> data(size);
      EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
      // The second call writes the size again, and the result follows that one.
      data.resize(size);
      return data;
   }

   // With type, data and size all null, the status is the whole answer. The handle still needs the
   // right to query, or the answer is a refusal instead of "not found".
   LSTATUS Exists(HKEY key, const WCHAR *name) {
      return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
   }

 private:
   std::size_t handlesBefore_ = 0;
};

// ---- RegQueryValueExW: size query, buffer sizes, raw bytes ----

struct QueryCase {
   const char *name;
   DWORD type;
   std::vector<BYTE> stored;
   bool withBuffer;  // false: lpData is null, only the size is asked
   // The size passed in, not the memory behind it: the test allocates 16 bytes more.
   DWORD bufferSize;
   LSTATUS result;
   // What the size holds after the call, also when the buffer is too small: 7 bytes offered for
   // the 8 of "abc" must come back as 8.
   DWORD reportedSize;
};

class RegistryQueryProtocolTest : public RegistryBehaviourTest,
                                  public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RegistryQueryProtocolTest, ReportsSizeAndTypeAndCopiesRawBytes) {
   const QueryCase &c = GetParam();
   Prepare({{WL("Probe"), c.type, c.stored}});
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_READ, key), ERROR_SUCCESS);

   std::vector<BYTE> buffer(c.bufferSize + 16, kUnwritten);
   DWORD type = 0xFFFF;
   DWORD size = c.bufferSize;
   const LSTATUS result = RegQueryValueExW(key.Get(), WL("Probe"), nullptr, &type,
                                           c.withBuffer ? buffer.data() : nullptr, &size);

   EXPECT_EQ(result, c.result);
   EXPECT_EQ(size, c.reportedSize);
   EXPECT_EQ(type, c.type);
   if (c.withBuffer && c.result == ERROR_SUCCESS) {
      EXPECT_EQ(std::vector<BYTE>(buffer.data(), buffer.data() + size), c.stored);
      // Windows writes a terminator behind a string whose data lacks one when
      // the buffer has room; behind anything else the buffer stays untouched.
      const bool terminated = c.stored.size() % 2 == 0 && c.stored.size() >= 2 &&
                              c.stored[c.stored.size() - 1] == 0 &&
                              c.stored[c.stored.size() - 2] == 0;
      if (!IsStringType(c.type) || terminated) {
         for (size_t i = size; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], kUnwritten) << "byte " << i << " behind the data was written";
         }
      }
   }
}

// "%SystemRoot%" has 12 characters, 26 bytes with its terminator, and must come back unexpanded.
// "EmbeddedZeros" stores 12 bytes, six units with a zero in the middle and one at the end, so a
// copy that stopped at the first zero would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryQueryProtocolTest,
    ::testing::Values(
        QueryCase{"SizeQuery", REG_SZ, LiteralBytes(WL("abc")), false, 0, ERROR_SUCCESS, 8},
        QueryCase{"BufferOneByteShort", REG_SZ, LiteralBytes(WL("abc")), true, 7, ERROR_MORE_DATA,
                  8},
        QueryCase{"EmptyBuffer", REG_SZ, LiteralBytes(WL("abc")), true, 0, ERROR_MORE_DATA, 8},
        QueryCase{"ExactBuffer", REG_SZ, LiteralBytes(WL("abc")), true, 8, ERROR_SUCCESS, 8},
        QueryCase{"LargerBuffer", REG_SZ, LiteralBytes(WL("abc")), true, 64, ERROR_SUCCESS, 8},
        QueryCase{"OddByteCountSize", REG_SZ, LiteralBytes(WL("abcd"), 7), false, 0, ERROR_SUCCESS,
                  7},
        QueryCase{"OddByteCountData", REG_SZ, LiteralBytes(WL("abcd"), 7), true, 7, ERROR_SUCCESS,
                  7},
        QueryCase{"MissingTerminator", REG_SZ, LiteralBytes(WL("abcd"), 6), true, 6, ERROR_SUCCESS,
                  6},
        QueryCase{"MissingTerminatorLargerBuffer", REG_SZ, LiteralBytes(WL("abcd"), 6), true, 32,
                  ERROR_SUCCESS, 6},
        QueryCase{"EmbeddedZeros", REG_SZ, LiteralBytes(WL("ab\0cd\0ef"), 12), true, 12,
                  ERROR_SUCCESS, 12},
        QueryCase{"EmptyStringSize", REG_SZ, {}, false, 0, ERROR_SUCCESS, 0},
        QueryCase{"EmptyStringData", REG_SZ, {}, true, 8, ERROR_SUCCESS, 0},
        QueryCase{"ExpandString", REG_EXPAND_SZ, LiteralBytes(WL("%SystemRoot%")), true, 26,
                  ERROR_SUCCESS, 26},
        QueryCase{"Dword", REG_DWORD, DwordBytes(1), true, 4, ERROR_SUCCESS, 4},
        QueryCase{"DwordShortBuffer", REG_DWORD, DwordBytes(1), true, 2, ERROR_MORE_DATA, 4},
        QueryCase{"BinaryOddLength", REG_BINARY, {1, 2, 3}, true, 8, ERROR_SUCCESS, 3}),
    table_row::Name());

TEST_F(RegistryBehaviourTest, QueryWithoutSizeOrDataTellsWhetherTheValueExists) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_READ, key), ERROR_SUCCESS);
   DWORD type = 0;
   // Leaving out both data and size is allowed, and the type is still filled in.
   EXPECT_EQ(RegQueryValueExW(key.Get(), WL("Text"), nullptr, &type, nullptr, nullptr),
             ERROR_SUCCESS);
   EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
   EXPECT_EQ(Exists(key.Get(), WL("NoSuchValue")), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryBehaviourTest, QueryRefusesReservedPointerAndDataWithoutSize) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_READ, key), ERROR_SUCCESS);
   DWORD reserved = 0;
   DWORD size = 64;
   BYTE buffer[64];
   // The value exists and the buffer is large enough, so the reserved pointer is the only reason
   // to refuse.
   EXPECT_EQ(RegQueryValueExW(key.Get(), WL("Text"), &reserved, nullptr, buffer, &size),
             ERROR_INVALID_PARAMETER);
   // Without a size the call cannot know how much room the buffer has.
   EXPECT_EQ(RegQueryValueExW(key.Get(), WL("Text"), nullptr, nullptr, buffer, nullptr),
             ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryBehaviourTest, MissingValueIsNotFound) {
   OpenedKey key;
   // Opened with full access so that the delete fails for the missing value and not for a missing
   // right.
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   DWORD size = 0;
   EXPECT_EQ(RegQueryValueExW(key.Get(), WL("NoSuchValue"), nullptr, nullptr, nullptr, &size),
             ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(RegDeleteValueW(key.Get(), WL("NoSuchValue")), ERROR_FILE_NOT_FOUND);
}

// ---- RegSetValueExW stores exactly the bytes given ----

struct SetCase {
   const char *name;
   DWORD type;
   std::vector<BYTE> buffer;  // what the caller's memory holds
   // Must not exceed the buffer's size, because the expected bytes are the first count bytes of
   // that buffer.
   DWORD count;               // the byte count it passes
};

class RegistrySetTest : public RegistryBehaviourTest,
                        public ::testing::WithParamInterface<SetCase> {};

TEST_P(RegistrySetTest, StoresExactlyTheBytesGiven) {
   const SetCase &c = GetParam();
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   ASSERT_EQ(RegSetValueExW(key.Get(), WL("Written"), 0, c.type, c.buffer.data(), c.count),
             ERROR_SUCCESS);
   DWORD type = 0;
   EXPECT_EQ(Read(key.Get(), WL("Written"), &type),
             std::vector<BYTE>(c.buffer.data(), c.buffer.data() + c.count));
   EXPECT_EQ(type, c.type);
}

// Every string written short of its end is followed by a non-zero unit in the
// caller's buffer, so Windows has no uncounted terminator to pick up.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrySetTest,
    ::testing::Values(SetCase{"Terminated", REG_SZ, LiteralBytes(WL("abc")), 8},
                      SetCase{"Unterminated", REG_SZ, LiteralBytes(WL("abcZ")), 6},
                      SetCase{"OddByteCount", REG_SZ, LiteralBytes(WL("abcZ")), 5},
                      SetCase{"EmbeddedZero", REG_SZ, LiteralBytes(WL("a\0bZ")), 6},
                      SetCase{"TerminatorOnly", REG_SZ, LiteralBytes(WL("")), 2},
                      SetCase{"Binary", REG_BINARY, {0, 1, 2}, 3},
                      SetCase{"Dword", REG_DWORD, DwordBytes(0x01020304), 4}),
    table_row::Name());

TEST_F(RegistryBehaviourTest, SetWithNoDataStoresAnEmptyValue) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   ASSERT_EQ(RegSetValueExW(key.Get(), WL("Empty"), 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
   DWORD type = 0;
   // Starts away from zero to show that the call really reports a size of 0.
   DWORD size = 99;
   EXPECT_EQ(RegQueryValueExW(key.Get(), WL("Empty"), nullptr, &type, nullptr, &size),
             ERROR_SUCCESS);
   EXPECT_EQ(size, 0u);
   EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(RegistryBehaviourTest, SetWithNoDataButACountIsRefusedAndStoresNothing) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   // A null pointer is accepted only together with a count of 0, as in the test before; with 4
   // bytes announced there is nothing to read them from.
   EXPECT_EQ(RegSetValueExW(key.Get(), WL("Broken"), 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
   EXPECT_EQ(Exists(key.Get(), WL("Broken")), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryBehaviourTest, SetReplacesDataAndType) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   const std::vector<BYTE> dword = DwordBytes(7);
   // "Text" begins as 8 bytes of REG_SZ, so both the type and the length have to change; leftover
   // string bytes would make the read longer than 4.
   ASSERT_EQ(RegSetValueExW(key.Get(), WL("Text"), 0, REG_DWORD, dword.data(), 4), ERROR_SUCCESS);
   DWORD type = 0;
   EXPECT_EQ(Read(key.Get(), WL("Text"), &type), dword);
   EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(RegistryBehaviourTest, DeletedValueIsGone) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   ASSERT_EQ(RegDeleteValueW(key.Get(), WL("Text")), ERROR_SUCCESS);
   EXPECT_EQ(Exists(key.Get(), WL("Text")), ERROR_FILE_NOT_FOUND);
   // The second delete has to report the value as missing, not succeed again.
   EXPECT_EQ(RegDeleteValueW(key.Get(), WL("Text")), ERROR_FILE_NOT_FOUND);
}

// ---- Names: case-insensitive, and the default value ----

TEST_F(RegistryBehaviourTest, KeyPathsAndValueNamesIgnoreCase) {
   OpenedKey key;
   ASSERT_EQ(
       RegOpenKeyExW(HKEY_CURRENT_USER, WL("SOFTWARE\\AUTOLOGON TESTS\\registry BEHAVIOUR\\child"),
                     0, KEY_ALL_ACCESS, key.Out()),
       ERROR_SUCCESS);
   EXPECT_EQ(Read(key.Get(), WL("INNER")), LiteralBytes(WL("in")));

   const std::vector<BYTE> replaced = LiteralBytes(WL("new"));
   // Has to overwrite "Inner" and not add a second value that differs only in case, which the read
   // through the original spelling shows.
   ASSERT_EQ(RegSetValueExW(key.Get(), WL("inner"), 0, REG_SZ, replaced.data(),
                            static_cast<DWORD>(replaced.size())),
             ERROR_SUCCESS);
   EXPECT_EQ(Read(key.Get(), WL("Inner")), replaced);
   EXPECT_EQ(RegDeleteValueW(key.Get(), WL("iNNER")), ERROR_SUCCESS);
   EXPECT_EQ(Exists(key.Get(), WL("Inner")), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryBehaviourTest, NullAndEmptyNamesAreBothTheDefaultValue) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   EXPECT_EQ(Exists(key.Get(), nullptr), ERROR_FILE_NOT_FOUND) << "a new key has no default value";

   // Written through the null name and read through the empty one; the second round goes the other
   // way, so neither spelling can have storage of its own.
   const std::vector<BYTE> first = LiteralBytes(WL("first"));
   ASSERT_EQ(RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, first.data(),
                            static_cast<DWORD>(first.size())),
             ERROR_SUCCESS);
   EXPECT_EQ(Read(key.Get(), WL("")), first);

   const std::vector<BYTE> second = LiteralBytes(WL("second"));
   ASSERT_EQ(RegSetValueExW(key.Get(), WL(""), 0, REG_SZ, second.data(),
                            static_cast<DWORD>(second.size())),
             ERROR_SUCCESS);
   EXPECT_EQ(Read(key.Get(), nullptr), second);

   EXPECT_EQ(RegDeleteValueW(key.Get(), nullptr), ERROR_SUCCESS);
   EXPECT_EQ(Exists(key.Get(), WL("")), ERROR_FILE_NOT_FOUND);
   EXPECT_EQ(Read(key.Get(), WL("Text")), LiteralBytes(WL("abc"))) << "named values stay";
}

// ---- RegOpenKeyExW ----

TEST_F(RegistryBehaviourTest, MissingKeyIsNotFoundAndGivesNoHandle) {
   // The second path lacks its parent key as well and must give the same error as a missing last
   // part.
   for (const WCHAR *path :
        {WL("Software\\autoLogon tests\\Registry behaviour\\NoSuchKey"),
         WL("Software\\autoLogon tests\\Registry behaviour\\NoSuchKey\\Child")}) {
      // Starts non-null so that the check below proves the failed call cleared it. A plain HKEY is
      // used because OpenedKey starts out null and would not show this.
      HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFFF0));
      EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(key, nullptr);
   }
}

TEST_F(RegistryBehaviourTest, LeadingBackslashIsABadPath) {
   OpenedKey key;
   // Apart from the leading backslash this is the path of the scratch key, which exists, so the
   // error can only come from the backslash.
   EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WL("\\Software\\autoLogon tests\\Registry behaviour"),
                           0, KEY_READ, key.Out()),
             ERROR_BAD_PATHNAME);
   EXPECT_EQ(key.Get(), nullptr);
}

TEST_F(RegistryBehaviourTest, SubkeyOpensRelativeToAnOpenKey) {
   OpenedKey parent;
   ASSERT_EQ(OpenScratch(KEY_READ, parent), ERROR_SUCCESS);
   OpenedKey child;
   // The path is relative to the parent handle, so "Child" alone is enough.
   ASSERT_EQ(RegOpenKeyExW(parent.Get(), WL("Child"), 0, KEY_READ, child.Out()), ERROR_SUCCESS);
   EXPECT_EQ(Read(child.Get(), WL("Inner")), LiteralBytes(WL("in")));
}

TEST_F(RegistryBehaviourTest, NullOrEmptySubkeyOpensANewHandleToTheSameKey) {
   OpenedKey parent;
   ASSERT_EQ(OpenScratch(KEY_READ, parent), ERROR_SUCCESS);
   // The cast gives both list elements the same pointer type; a bare nullptr would keep the list's
   // type from being deduced.
   for (const WCHAR *subKey : {static_cast<const WCHAR *>(nullptr), WL("")}) {
      HKEY again = nullptr;
      ASSERT_EQ(RegOpenKeyExW(parent.Get(), subKey, 0, KEY_ALL_ACCESS, &again), ERROR_SUCCESS);
      // A handle of its own is what lets the loop close it in each pass while the parent stays
      // usable.
      EXPECT_NE(again, parent.Get());
      EXPECT_EQ(Read(again, WL("Text")), LiteralBytes(WL("abc")));
      // The new handle carries the rights it asked for, not the parent's.
      const std::vector<BYTE> data = LiteralBytes(WL("x"));
      EXPECT_EQ(RegSetValueExW(again, WL("ViaNewHandle"), 0, REG_SZ, data.data(),
                               static_cast<DWORD>(data.size())),
                ERROR_SUCCESS);
      EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
   }
   EXPECT_EQ(Exists(parent.Get(), WL("Text")), ERROR_SUCCESS) << "the first handle stays open";
}

TEST_F(RegistryBehaviourTest, NullOrEmptySubkeyOnAPredefinedRootGivesTheRootItself) {
   for (const WCHAR *subKey : {static_cast<const WCHAR *>(nullptr), WL("")}) {
      HKEY root = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &root), ERROR_SUCCESS);
      // No new handle is created here, unlike with an opened key, and closing the root afterwards
      // still succeeds.
      EXPECT_EQ(root, HKEY_CURRENT_USER);
      EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
   }
}

// ---- Access rights ----

enum class Operation { Query, Set, Delete };

struct AccessCase {
   const char *name;
   // The rights the key is opened with. The open succeeds in every case, and the result belongs to
   // the operation that follows.
   REGSAM access;
   Operation operation;
   LSTATUS result;
};

class RegistryAccessTest : public RegistryBehaviourTest,
                           public ::testing::WithParamInterface<AccessCase> {};

TEST_P(RegistryAccessTest, OperationNeedsItsRight) {
   const AccessCase &c = GetParam();
   OpenedKey key;
   ASSERT_EQ(OpenScratch(c.access, key), ERROR_SUCCESS);
   const std::vector<BYTE> data = LiteralBytes(WL("changed"));
   DWORD size = 0;
   switch (c.operation) {
      case Operation::Query:
         // Asks only for the size, which needs the query right just as reading the data does.
         EXPECT_EQ(RegQueryValueExW(key.Get(), WL("Text"), nullptr, nullptr, nullptr, &size),
                   c.result);
         break;
      case Operation::Set:
         EXPECT_EQ(RegSetValueExW(key.Get(), WL("Text"), 0, REG_SZ, data.data(),
                                  static_cast<DWORD>(data.size())),
                   c.result);
         break;
      case Operation::Delete:
         EXPECT_EQ(RegDeleteValueW(key.Get(), WL("Text")), c.result);
         break;
   }
   // Looks through a second handle because the one under test may lack the query right, as with
   // KEY_SET_VALUE. The value must still be the prepared "abc" after a refusal.
   if (c.result != ERROR_SUCCESS) {
      OpenedKey reader;
      ASSERT_EQ(OpenScratch(KEY_READ, reader), ERROR_SUCCESS);
      EXPECT_EQ(Read(reader.Get(), WL("Text")), LiteralBytes(WL("abc")))
          << "a refused operation changed the value";
   }
}

// KEY_READ contains the query right and KEY_WRITE the set right, which also covers deleting a
// value. The KEY_WOW64 flags choose a registry view and grant nothing: KEY_READ with the 64-bit
// flag still cannot set. MAXIMUM_ALLOWED has to yield both rights on this key.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryAccessTest,
    ::testing::Values(
        AccessCase{"QueryValueRightQueries", KEY_QUERY_VALUE, Operation::Query, ERROR_SUCCESS},
        AccessCase{"QueryValueRightCannotSet", KEY_QUERY_VALUE, Operation::Set,
                   ERROR_ACCESS_DENIED},
        AccessCase{"QueryValueRightCannotDelete", KEY_QUERY_VALUE, Operation::Delete,
                   ERROR_ACCESS_DENIED},
        AccessCase{"SetValueRightCannotQuery", KEY_SET_VALUE, Operation::Query,
                   ERROR_ACCESS_DENIED},
        AccessCase{"SetValueRightSets", KEY_SET_VALUE, Operation::Set, ERROR_SUCCESS},
        AccessCase{"SetValueRightDeletes", KEY_SET_VALUE, Operation::Delete, ERROR_SUCCESS},
        AccessCase{"ReadQueries", KEY_READ, Operation::Query, ERROR_SUCCESS},
        AccessCase{"ReadCannotSet", KEY_READ, Operation::Set, ERROR_ACCESS_DENIED},
        AccessCase{"ReadCannotDelete", KEY_READ, Operation::Delete, ERROR_ACCESS_DENIED},
        AccessCase{"WriteCannotQuery", KEY_WRITE, Operation::Query, ERROR_ACCESS_DENIED},
        AccessCase{"WriteSets", KEY_WRITE, Operation::Set, ERROR_SUCCESS},
        AccessCase{"WriteDeletes", KEY_WRITE, Operation::Delete, ERROR_SUCCESS},
        AccessCase{"ReadWriteQueries", KEY_READ | KEY_WRITE, Operation::Query, ERROR_SUCCESS},
        AccessCase{"ReadWriteSets", KEY_READ | KEY_WRITE, Operation::Set, ERROR_SUCCESS},
        AccessCase{"AllAccessQueries", KEY_ALL_ACCESS, Operation::Query, ERROR_SUCCESS},
        AccessCase{"AllAccessSets", KEY_ALL_ACCESS, Operation::Set, ERROR_SUCCESS},
        AccessCase{"MaximumAllowedQueries", MAXIMUM_ALLOWED, Operation::Query, ERROR_SUCCESS},
        AccessCase{"MaximumAllowedSets", MAXIMUM_ALLOWED, Operation::Set, ERROR_SUCCESS},
        AccessCase{"GenericReadQueries", GENERIC_READ, Operation::Query, ERROR_SUCCESS},
        AccessCase{"GenericReadCannotSet", GENERIC_READ, Operation::Set, ERROR_ACCESS_DENIED},
        AccessCase{"GenericWriteSets", GENERIC_WRITE, Operation::Set, ERROR_SUCCESS},
        AccessCase{"View64ReadQueries", KEY_READ | KEY_WOW64_64KEY, Operation::Query,
                   ERROR_SUCCESS},
        AccessCase{"View64ReadCannotSet", KEY_READ | KEY_WOW64_64KEY, Operation::Set,
                   ERROR_ACCESS_DENIED},
        AccessCase{"View32ReadQueries", KEY_READ | KEY_WOW64_32KEY, Operation::Query,
                   ERROR_SUCCESS},
        AccessCase{"View64ReadWriteSets", KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, Operation::Set,
                   ERROR_SUCCESS},
        AccessCase{"View64SetValueCannotQuery", KEY_SET_VALUE | KEY_WOW64_64KEY, Operation::Query,
                   ERROR_ACCESS_DENIED}),
    table_row::Name());

// ---- Handles ----

TEST_F(RegistryBehaviourTest, ClosedHandleIsInvalidAndClosesOnlyOnce) {
   OpenedKey key;
   ASSERT_EQ(OpenScratch(KEY_ALL_ACCESS, key), ERROR_SUCCESS);
   // Taken out of the OpenedKey because the test closes the handle itself and keeps its value for
   // the calls that must now fail.
   const HKEY closed = key.Release();
   ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
   DWORD size = 0;
   const std::vector<BYTE> data = LiteralBytes(WL("x"));
   EXPECT_EQ(RegQueryValueExW(closed, WL("Text"), nullptr, nullptr, nullptr, &size),
             ERROR_INVALID_HANDLE);
   // The arguments are otherwise valid, with 4 bytes being "x" and its terminator, so the closed
   // handle is the only thing to refuse.
   EXPECT_EQ(RegSetValueExW(closed, WL("Text"), 0, REG_SZ, data.data(), 4), ERROR_INVALID_HANDLE);
   EXPECT_EQ(RegDeleteValueW(closed, WL("Text")), ERROR_INVALID_HANDLE);
   HKEY child = nullptr;
   EXPECT_EQ(RegOpenKeyExW(closed, WL("Child"), 0, KEY_READ, &child), ERROR_INVALID_HANDLE);
   EXPECT_EQ(child, nullptr);
   EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryBehaviourTest, NullOrUnknownHandleIsInvalid) {
   // A handle value that no open call in this test returned; it must be refused just like null.
   const HKEY unknown = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFFF0));
   DWORD size = 0;
   for (HKEY key : {static_cast<HKEY>(nullptr), unknown}) {
      EXPECT_EQ(RegQueryValueExW(key, WL("Text"), nullptr, nullptr, nullptr, &size),
                ERROR_INVALID_HANDLE);
      EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
   }
}

TEST_F(RegistryBehaviourTest, ClosingAPredefinedRootSucceedsAndKeepsItUsable) {
   EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
   OpenedKey key;
   // Opens a key below the root after the close, which would fail if closing had made the root
   // unusable.
   EXPECT_EQ(OpenScratch(KEY_READ, key), ERROR_SUCCESS);
}

}  // namespace
}  // namespace registry_cases
