// What the command tests share: calling a handler the way the host does
// (optionally with one allocation made to fail inside the call), reading the
// Winlogon key back, and, after every test, the proof that the password of
// the requests reached no line, reply or registry value.
#ifndef AUTOLOGON_TESTS_COMMANDS_COMMAND_FIXTURE_H
#define AUTOLOGON_TESTS_COMMANDS_COMMAND_FIXTURE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "failing_new.h"
#include "standin_fixture.h"
#include "utf16le_bytes.h"
#include "wide_literal.h"

namespace command_test {

using win32_standin::Bytes;
using win32_standin::WideText;

// The password of every request unless a test needs another: distinctive
// enough that finding it anywhere but in the LSA store is a leak.
inline const char kPassword[] = "Zebra-7311-p\xc3\xa4ss";
inline const WideText kPasswordWide = WL("Zebra-7311-p\u00e4ss");
// The part the sweep looks for, so that a cut-off copy is found too.
inline const char kPasswordCore[] = "Zebra-7311";
inline const WideText kPasswordCoreWide = WL("Zebra-7311");

// What the host finds in the record after a handler returned.
struct Outcome {
   Bool returned = FALSE;
   bool replySet = false;  // reply not null
   std::string reply;      // the replyLength bytes at reply
   uint32_t replyLength = 0;
   Bool freeReply = FALSE;
   bool allocationFailed = false;  // the armed allocation was reached
};

// A REG_SZ value's bytes as the registry holds them: UTF-16LE with one
// terminator.
inline Bytes SzBytes(const WideText &text) {
   return utf16le::Bytes<Bytes>(text, utf16le::Terminator::kOne);
}

// Every value of a key: name to (type, data).
using KeyValues = std::map<WideText, std::pair<DWORD, Bytes>>;

inline KeyValues ValuesOf(HKEY root, const WideText &path) {
   KeyValues values;
   for (const WideText &name : win32_standin::ValueNames(root, path)) {
      const std::optional<win32_standin::RawValue> value =
          win32_standin::ReadValue(root, path, name);
      if (value) {
         values[name] = {value->type, value->data};
      }
   }
   return values;
}

inline KeyValues WinlogonValues() {
   return ValuesOf(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath());
}

inline std::optional<WideText> WinlogonString(const WideText &name) {
   return win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), name);
}

inline bool WinlogonHas(const WideText &name) {
   return win32_standin::ReadValue(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), name)
       .has_value();
}

inline void SeedWinlogonString(const WideText &name, const WideText &text) {
   win32_standin::SeedString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), name, text);
}

inline bool Contains(const std::string &haystack, const std::string &needle) {
   return haystack.find(needle) != std::string::npos;
}

inline bool Contains(const Bytes &haystack, const void *needle, std::size_t size) {
   if (size == 0 || haystack.size() < size) {
      return false;
   }
   for (std::size_t i = 0; i + size <= haystack.size(); ++i) {
      if (std::memcmp(haystack.data() + i, needle, size) == 0) {
         return true;
      }
   }
   return false;
}

class CommandTest : public StandInMachineTest {
 protected:
   static void SetUpTestSuite() {
      static const bool exempted = [] {
         // Memory of the host library and of Windows is not the module's to
         // run out of; only the module's own allocations are made to fail.
         failing_new::ExemptLibraryOf(reinterpret_cast<void (*)()>(&Debug));
         failing_new::ExemptLibraryOf(reinterpret_cast<void (*)()>(&RegOpenKeyExW));
         return true;
      }();
      (void)exempted;
   }

   void TearDown() override {
      ExpectPasswordNowhere();
      StandInMachineTest::TearDown();
   }

   // Calls the handler with a record that holds `argument`. With
   // failAllocation n > 0, the module's nth allocation inside the call
   // fails; the countdown covers the handler alone.
   Outcome Call(RpcCommandHandler handler, const std::string &argument,
                unsigned failAllocation = 0) {
      // A block of exactly the argument's size, so that the sanitizer sees a
      // read past its end.
      argument_ = std::vector<char>(argument.begin(), argument.end());
      RpcCommandData data;
      std::memset(&data, 0, sizeof data);
      data.argument = argument_.empty() ? nullptr : argument_.data();
      data.argumentLength = static_cast<uint32_t>(argument_.size());
      // Values no handler writes, so that an unset field shows.
      data.replyLength = 0xdeadbeef;
      data.freeReply = 7;

      Outcome outcome;
      bool escaped = false;
      failing_new::Arm(failAllocation);
      try {
         outcome.returned = handler(&data);
      } catch (...) {
         escaped = true;
      }
      outcome.allocationFailed = failing_new::Disarm();
      EXPECT_FALSE(escaped) << "an exception left the handler";

      outcome.replySet = data.reply != nullptr;
      outcome.replyLength = data.replyLength;
      outcome.freeReply = data.freeReply;
      if (data.reply != nullptr && data.replyLength != 0xdeadbeef) {
         outcome.reply.assign(data.reply, data.replyLength);
      }
      if (data.freeReply == TRUE) {
         std::free(data.reply);  // as the host does once the reply is sent
      }
      replies_.push_back(outcome.reply);
      return outcome;
   }

   Outcome Call(RpcCommandHandler handler) { return Call(handler, std::string()); }

   // Calls the handler again and again, its module's first allocation
   // failing, then its second, and so on, until a call makes fewer
   // allocations than the one armed (the last call, which must succeed) or a
   // check fails. Each call starts with a clean host record; `prepare` sets
   // the machine up before it, `check` sees its outcome, `allocationFailed`
   // telling the two kinds apart.
   template <typename Prepare, typename Check>
   void CallFailingEachAllocation(RpcCommandHandler handler, const std::string &argument,
                                  Prepare prepare, Check check) {
      unsigned n = 1;
      for (;; ++n) {
         SCOPED_TRACE("allocation " + std::to_string(n));
         prepare();
         OstrelTest_Reset();
         const Outcome outcome = Call(handler, argument, n);
         check(outcome);
         if (!outcome.allocationFailed || HasFailure()) {
            break;
         }
      }
      EXPECT_GT(n, 1u) << "the handler made no allocation of its own";
   }

   // The password appears in no Debug or Log line, no reply and no registry
   // value or value name; only the LSA store may hold it.
   void ExpectPasswordNowhere() {
      for (const std::string &line : host_record::DebugLines()) {
         EXPECT_FALSE(Contains(line, kPasswordCore)) << "Debug line: " << line;
      }
      for (const std::string &line : host_record::LogLines()) {
         EXPECT_FALSE(Contains(line, kPasswordCore)) << "Log line: " << line;
      }
      for (const auto &retVal : host_record::RetVals()) {
         EXPECT_FALSE(Contains(retVal.first, kPasswordCore)) << "reply: " << retVal.first;
      }
      for (const std::string &reply : replies_) {
         EXPECT_FALSE(Contains(reply, kPasswordCore)) << "a reply holds the password";
      }
      for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                        HKEY_CURRENT_CONFIG}) {
         ExpectPasswordNotUnder(root, WideText());
      }
   }

 private:
   void ExpectPasswordNotUnder(HKEY root, const WideText &path) {
      const std::string utf8 = kPasswordCore;
      const std::size_t wideBytes = kPasswordCoreWide.size() * sizeof(char16_t);
      for (const WideText &name : win32_standin::ValueNames(root, path)) {
         EXPECT_EQ(name.find(kPasswordCoreWide), WideText::npos) << "a value name holds it";
         const std::optional<win32_standin::RawValue> value =
             win32_standin::ReadValue(root, path, name);
         ASSERT_TRUE(value.has_value());
         EXPECT_FALSE(Contains(value->data, kPasswordCoreWide.data(), wideBytes))
             << "a registry value holds the password as UTF-16";
         EXPECT_FALSE(Contains(value->data, utf8.data(), utf8.size()))
             << "a registry value holds the password as UTF-8";
      }
      for (const WideText &subkey : win32_standin::SubkeyNames(root, path)) {
         ExpectPasswordNotUnder(root, path.empty() ? subkey : path + WL("\\") + subkey);
      }
   }

   std::vector<char> argument_;
   std::vector<std::string> replies_;
};

}  // namespace command_test

#endif
