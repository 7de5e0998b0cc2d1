// Every copy of the password that a set makes is wiped before its memory goes
// back, whoever allocated it and wherever the set stops: the decoded UTF-8
// text (allocated by the XDR primitives), its UTF-16 conversion (allocated by
// the host library) and the LSA string's copy (the module's own). The sanitizer allocator's free
// hook looks at every block freed while the handler runs, so this holds only in a build with
// AddressSanitizer (the dev preset); elsewhere the tests skip.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "command_fixture.h"
#include "sanitizer_free_hooks.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

using command_test::Outcome;

// Characters of one, two, three and four UTF-8 bytes, so that the UTF-8 and
// the UTF-16 forms both look like nothing else the set handles. The last one
// has no zero byte in either form, so that a wipe one byte short shows.
const char kSecret[] = "Kq7!vZ\xc3\xa9\xf0\x9f\x94\x91w\xe4\xb8\xad";
const char16_t kSecretWide[] = u"Kq7!vZ\u00e9\U0001F511w\u4e2d";

// A freed block still holds the password when, from its start, its bytes
// are the password's or zero with at least one of the password's among them
// (a wipe left out or cut short), or when a run of this many of the
// password's bytes stands anywhere in it (a copy inside a larger block).
constexpr std::size_t kRun = 4;

struct Form {
   const unsigned char *bytes = nullptr;
   std::size_t size = 0;
   const char *name = "";
};

// What the free hook sees. It runs inside free, so it allocates nothing.
struct FreeWatch {
   bool armed = false;
   Form forms[2];
   std::size_t formCount = 0;
   std::size_t freedBlocks = 0;
   bool found = false;
   char finding[160] = "";
};
FreeWatch gWatch;

bool HoldsRemains(const unsigned char *block, std::size_t size, const Form &form) {
   const std::size_t span = size < form.size ? size : form.size;
   bool any = false;
   for (std::size_t i = 0; i < span; ++i) {
      if (block[i] == 0) {
         continue;
      }
      if (block[i] != form.bytes[i]) {
         return false;
      }
      any = true;
   }
   return any;
}

bool HoldsRun(const unsigned char *block, std::size_t size, const Form &form) {
   for (std::size_t start = 0; start + kRun <= form.size; ++start) {
      const unsigned char *run = form.bytes + start;
      bool zeroOnly = true;
      for (std::size_t i = 0; i < kRun; ++i) {
         zeroOnly = zeroOnly && run[i] == 0;
      }
      if (zeroOnly) {
         continue;
      }
      for (std::size_t at = 0; at + kRun <= size; ++at) {
         if (std::memcmp(block + at, run, kRun) == 0) {
            return true;
         }
      }
   }
   return false;
}

// Called from the free hook, which only a sanitizer build installs.
void Inspect(const unsigned char *block, std::size_t size) {
   if (!gWatch.armed) {
      return;
   }
   ++gWatch.freedBlocks;
   if (gWatch.found) {
      return;
   }
   for (std::size_t f = 0; f < gWatch.formCount; ++f) {
      const Form &form = gWatch.forms[f];
      const bool remains = HoldsRemains(block, size, form);
      if (remains || HoldsRun(block, size, form)) {
         gWatch.found = true;
         std::snprintf(gWatch.finding, sizeof gWatch.finding,
                       "a freed block of %zu bytes holds the password's %s %s", size, form.name,
                       remains ? "where a wipe should have zeroed it" : "at some offset");
         return;
      }
   }
}

// Watches the frees of one stretch of code for the given password forms.
class Watching {
 public:
   Watching(const std::string &utf8, const std::u16string &utf16) {
      gWatch = FreeWatch();
      utf8_ = utf8;
      utf16_ = utf16;
      gWatch.forms[0] = {reinterpret_cast<const unsigned char *>(utf8_.data()), utf8_.size(),
                         "UTF-8 bytes"};
      gWatch.forms[1] = {reinterpret_cast<const unsigned char *>(utf16_.data()),
                         utf16_.size() * sizeof(char16_t), "UTF-16 code units"};
      gWatch.formCount = utf16_.empty() ? 1 : 2;
   }
   ~Watching() { gWatch.armed = false; }
   Watching(const Watching &) = delete;
   Watching &operator=(const Watching &) = delete;

 private:
   std::string utf8_;
   std::u16string utf16_;
};

Bool WatchedSet(RpcCommandData *data) {
   gWatch.armed = true;
   const Bool result = AutologonSet(data);
   gWatch.armed = false;
   return result;
}

class PasswordWipeTest : public command_test::CommandTest {
 protected:
   void SetUp() override {
      CommandTest::SetUp();
      if (!free_hooks::WatchFrees(Inspect)) {
         GTEST_SKIP() << "needs the sanitizer allocator's free hook (the dev preset)";
      }
   }
};

// The watch itself: it finds a copy left whole, one wiped but for its last
// byte, and a copy inside a larger block, and passes a wiped one.
TEST_F(PasswordWipeTest, WatchFindsEveryKindOfLeftover) {
   const std::string secret = kSecret;
   const Watching watching(secret, kSecretWide);
   struct Plant {
      const char *label;
      std::size_t offset;
      std::size_t wiped;
      bool found;
   } plants[] = {
       {"Whole", 0, 0, true},
       {"AllButLastByte", 0, secret.size() - 1, true},
       {"InsideALargerBlock", 24, 0, true},
       {"Wiped", 0, secret.size(), false},
   };
   for (const Plant &plant : plants) {
      SCOPED_TRACE(plant.label);
      auto *block = static_cast<char *>(std::calloc(plant.offset + secret.size() + 8, 1));
      ASSERT_NE(block, nullptr);
      std::memcpy(block + plant.offset, secret.data(), secret.size());
      std::memset(block + plant.offset, 0, plant.wiped);
      gWatch.found = false;
      gWatch.armed = true;
      std::free(block);
      gWatch.armed = false;
      EXPECT_EQ(gWatch.found, plant.found) << gWatch.finding;
   }
}

// One set and the password copies it makes on its way.
struct WipeCase {
   const char *label;
   std::string password;  // as sent
   std::u16string converted;
   std::optional<win32_standin::Fault> fault;
   Bool returned;
   std::size_t cutShort = 0;  // bytes dropped from the end of the argument
};

class PasswordWipeCaseTest : public PasswordWipeTest,
                             public ::testing::WithParamInterface<WipeCase> {};

TEST_P(PasswordWipeCaseTest, NoFreedBlockStillHoldsThePassword) {
   const WipeCase &c = GetParam();
   if (c.fault) {
      win32_standin::InjectFault(*c.fault);
   }
   const Watching watching(c.password, c.converted);

   std::string argument = wire::SetArgument("CORP\\alice", c.password);
   argument.resize(argument.size() - c.cutShort);
   const Outcome outcome = Call(WatchedSet, argument);

   EXPECT_EQ(outcome.returned, c.returned);
   EXPECT_FALSE(gWatch.found) << gWatch.finding;
   EXPECT_GT(gWatch.freedBlocks, 0u) << "the free hook saw nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PasswordWipeCaseTest,
    ::testing::Values(
        // The UTF-8 text, its UTF-16 conversion and the LSA string's copy.
        WipeCase{"Stored", kSecret, kSecretWide, std::nullopt, TRUE},
        WipeCase{"StoreRefused", kSecret, kSecretWide,
                 win32_standin::Fault{win32_standin::Function::LsaStorePrivateData, 1, std::nullopt,
                                      0xC000009A},
                 FALSE},
        // Converted before the key is opened, so the conversion exists.
        WipeCase{"KeyNotOpened", kSecret, kSecretWide,
                 win32_standin::Fault{win32_standin::Function::RegOpenKeyExW, 1, std::nullopt, 5},
                 FALSE},
        // Refused before conversion; the decoded block holds the bytes after
        // the zero too.
        WipeCase{"ZeroByteRefused", std::string(kSecret, 4) + '\0' + (kSecret + 4), u"",
                 std::nullopt, FALSE},
        // Cut off inside the padding after the password: every password byte
        // arrived, the argument is still incomplete.
        WipeCase{"CutInsidePadding", std::string(kSecret) + "!", u"", std::nullopt, FALSE, 1}),
    table_row::Name());

// Each allocation of the module fails in turn, the LSA string's header after
// its copy of the password among them: the copies made by then are wiped
// before they go back, also where the reply is only "Out of memory.".
TEST_F(PasswordWipeTest, NoFreedBlockHoldsThePasswordWhereverMemoryRunsOut) {
   const Watching watching(kSecret, kSecretWide);
   const std::string argument = wire::SetArgument("CORP\\alice", kSecret);
   CallFailingEachAllocation(
       WatchedSet, argument, [] { gWatch.found = false; },
       [](const Outcome &) { EXPECT_FALSE(gWatch.found) << gWatch.finding; });
}

}  // namespace
