// The host's reports where a reading stops part-way or memory runs out while
// one is written: a value written piece by piece is the same JSON as the
// value's document, a JSON object begun on the output is still ended as one
// object, and what a reading of the Winlogon key did not reach is never
// taken as absent (the note after a set, the report of what a failed set
// left).
#include <windows.h>

#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "machine/machine.h"
#include "report/left_report.h"
#include "report/registry_value_text.h"
#include "report/report.h"
#include "report/show_report.h"
#include "table_row.h"
#include "win32_standin_hooks.h"

namespace {

using table_row::operator<<;

// Standard output, captured while the object lives.
class CapturedOutput {
 public:
   CapturedOutput() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
   ~CapturedOutput() { std::cout.rdbuf(saved_); }
   CapturedOutput(const CapturedOutput &) = delete;
   CapturedOutput &operator=(const CapturedOutput &) = delete;
   std::string text() const { return captured_.str(); }

 private:
   std::ostringstream captured_;
   std::streambuf *saved_;
};

cli::ByteString Utf16le(const std::u16string &units) {
   cli::ByteString bytes;
   for (const char16_t unit : units) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
   }
   return bytes;
}

struct ValueCase {
   const char *label;
   cli::RegistryValueView value;
};

class PreparedValueJsonTest : public testing::TestWithParam<ValueCase> {};

TEST_P(PreparedValueJsonTest, WritesWhatTheValuesDocumentDumps) {
   const cli::RegistryValueView &value = GetParam().value;
   std::ostringstream written;
   cli::PreparedValueJson(value).WriteTo(written);
   EXPECT_EQ(written.str(), cli::RegistryValueJson(value).dump(
                                -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::vector<ValueCase> ValueCases() {
   std::u16string longText;
   for (unsigned i = 0; i < 6000; ++i) {
      longText += i % 7 == 0 ? u"\u00e9\"" : i % 11 == 0 ? u"\U0001F600" : u"x\n";
   }
   return {
       {"Text", {"Shell", REG_SZ, Utf16le(u"explorer.exe" + std::u16string(1, 0))}},
       {"TextOfEveryEscape",
        {"a\"b\\c", REG_SZ, Utf16le(u"\"\\\b\f\n\r\t\x01\x1f\x7f\u0085\u202e/")}},
       {"TextWithUnpairedSurrogates",
        {"s", REG_EXPAND_SZ,
         Utf16le(u"a\xD800"
                 u"b\xDC00"
                 u"\xD83D")}},
       {"TextUpToItsFirstZero", {"z", REG_SZ, Utf16le(std::u16string(u"ab\0cd", 5))}},
       {"TextWithAnOddByte", {"o", REG_LINK, cli::ByteString{0x41, 0x00, 0x42}}},
       {"TextLongerThanAPiece", {"long", REG_SZ, Utf16le(longText)}},
       {"EmptyText", {"", REG_SZ, {}}},
       {"Strings", {"m", REG_MULTI_SZ, Utf16le(std::u16string(u"a\0b\"\0\0", 6))}},
       {"StringsWithoutTheirEnd", {"m", REG_MULTI_SZ, Utf16le(std::u16string(u"a\0bc", 4))}},
       {"StringsStoppedByAnEmptyOne", {"m", REG_MULTI_SZ, Utf16le(std::u16string(u"a\0\0b\0", 5))}},
       {"NoStrings", {"m", REG_MULTI_SZ, {}}},
       {"Number", {"n", REG_DWORD, cli::ByteString{1, 2, 3, 4}}},
       {"NumberOfTheWrongSize", {"n", REG_DWORD, cli::ByteString{1, 2, 3}}},
       {"LargeNumber", {"q", REG_QWORD, cli::ByteString(8, 0xFF)}},
       {"Bytes", {"b", REG_BINARY, cli::ByteString{0x00, 0xAB, 0xFF}}},
       {"NoBytes", {"b", REG_NONE, {}}},
       {"TypeWithoutAName", {"t", 99, cli::ByteString{7}}},
       {"NameNotUtf8", {"bad\xff\xfe name", REG_SZ, Utf16le(u"x")}},
       {"PasswordInPlainText", {"DEFAULTPASSWORD", REG_SZ, Utf16le(u"secret")}},
       {"PasswordOfAnotherType", {"DefaultPassword", REG_BINARY, cli::ByteString{1, 2}}},
   };
}

INSTANTIATE_TEST_SUITE_P(Values, PreparedValueJsonTest, testing::ValuesIn(ValueCases()),
                         table_row::Name());

// An array begun on the output and cut short by memory that ran out is
// ended by the Reporter that reports the failure, as one object.
TEST(StreamedObjectTest, FailureInTheArrayStillEndsOneObject) {
   CapturedOutput output;
   {
      cli::Reporter reporter(true);
      reporter.Begin("show");
      EXPECT_THROW(reporter.StreamArray("values",
                                        [](cli::Reporter::ArrayWriter &writer) {
                                           writer.Next() << "1";
                                           writer.Next() << "2";
                                           throw std::bad_alloc();
                                        }),
                   std::bad_alloc);
   }
   cli::Reporter failure(true);
   EXPECT_EQ(failure.Finish(failure.Fail(cli::kInternalError, "out of memory")),
             cli::kInternalError);
   const nlohmann::json reply = nlohmann::json::parse(output.text(), nullptr, false);
   ASSERT_TRUE(reply.is_object()) << output.text();
   EXPECT_EQ(reply["command"], "show");
   EXPECT_EQ(reply["values"], nlohmann::json::array({1, 2}));
   EXPECT_EQ(reply["exit_status"], cli::kInternalError);
   EXPECT_EQ(reply["error"], "out of memory");
   EXPECT_FALSE(cli::CloseStreamedObject(cli::kInternalError)) << "ended twice";
}

// Fields given after the array follow it; a failure past it is ended
// without allocating.
TEST(StreamedObjectTest, FieldsAfterTheArrayFollowIt) {
   CapturedOutput output;
   cli::Reporter reporter(true);
   reporter.Begin("show");
   reporter.StreamArray("values", [](cli::Reporter::ArrayWriter &) {});
   reporter.Result([](cli::Reporter::Json &fields) { fields["key_exists"] = true; }, [] {});
   EXPECT_EQ(reporter.Finish(0), 0);
   const nlohmann::json reply = nlohmann::json::parse(output.text(), nullptr, false);
   ASSERT_TRUE(reply.is_object()) << output.text();
   EXPECT_EQ(reply["values"], nlohmann::json::array());
   EXPECT_EQ(reply["key_exists"], true);
   EXPECT_EQ(reply["exit_status"], 0);
}

// The simulated machine of a small state file, its Winlogon key holding
// `values` beside "Shell".
class StoppedReadingTest : public testing::Test {
 protected:
   std::unique_ptr<cli::Machine> Open(const std::string &values) {
      WriteFile(state_,
                "Windows Registry Editor Version 5.00\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
                "\"Shell\"=\"explorer.exe\"\n" +
                    values);
      outcome::Result<std::unique_ptr<cli::Machine>> made = cli::MakeMachine(state_, false);
      EXPECT_TRUE(made) << made.error().message;
      if (!made) {
         return nullptr;
      }
      const outcome::Result<void> opened = (*made)->Open(true);
      EXPECT_TRUE(opened) << opened.error().message;
      return std::move(made).value();
   }

   // The next reading of the Winlogon key stops at its `nth` value, as
   // RegEnumValueW does when memory runs out.
   static void StopReadingAt(unsigned nth) {
      win32_standin::InjectFault(
          {win32_standin::Function::RegEnumValueW, nth, std::nullopt, ERROR_NOT_ENOUGH_MEMORY});
   }

   void TearDown() override { win32_standin::ClearFaults(); }

   ScratchFolder folder_;
   const std::string state_ = folder_.File("m.reg");
};

TEST_F(StoppedReadingTest, NoteAfterASetSaysWhatItCouldNotRead) {
   const std::unique_ptr<cli::Machine> machine = Open("\"AutoAdminLogon\"=\"1\"\n");
   const std::string whole = machine->AfterSetNote("alice");
   EXPECT_NE(whole.find("turns automatic logon on but holds no password"), std::string::npos)
       << whole;

   StopReadingAt(2);  // before "AutoAdminLogon"
   const std::string stopped = machine->AfterSetNote("alice");
   EXPECT_NE(stopped.find("holds no password"), std::string::npos) << stopped;
   EXPECT_NE(stopped.find("could not be read (the Winlogon key: RegEnumValueW: error 8)"),
             std::string::npos)
       << stopped;
   EXPECT_NE(stopped.find("set \"alice\""), std::string::npos) << stopped;
}

TEST_F(StoppedReadingTest, NoNoteWhenTheKeyReadWholeHasAutomaticLogonOff) {
   const std::unique_ptr<cli::Machine> machine = Open("\"AutoAdminLogon\"=\"0\"\n");
   EXPECT_EQ(machine->AfterSetNote("alice"), "");
}

// What a failed set left, read part-way: the values it did not reach are
// not absent, and automatic logon is not known to be off.
TEST_F(StoppedReadingTest, WhatAFailedSetLeftIsNotTakenAsAbsent) {
   const std::unique_ptr<cli::Machine> machine =
       Open("\"DefaultUserName\"=\"bob\"\n\"AutoAdminLogon\"=\"0\"\n");
   StopReadingAt(3);  // after "DefaultUserName", before "AutoAdminLogon"
   const cli::WinlogonView view = machine->Winlogon();
   ASSERT_EQ(view.keyError, "RegEnumValueW: error 8");
   ASSERT_EQ(view.values.size(), 1u);

   CapturedOutput output;
   cli::Reporter json(true);
   const std::string words =
       cli::ReportLeft(json, true, view, std::nullopt, "autologon-host --state m");
   (void)json.Finish(cli::kHandlerFalse);
   const nlohmann::json left = nlohmann::json::parse(output.text(), nullptr, false)["left"];
   EXPECT_TRUE(left["automatic_logon"].is_null()) << left;
   EXPECT_TRUE(left["changed"].is_null()) << left;
   EXPECT_EQ(left["key_error"], "RegEnumValueW: error 8");
   EXPECT_EQ(left["values"].size(), 1u);
   EXPECT_EQ(words.find("Nothing was changed"), std::string::npos) << words;
   EXPECT_NE(words.find("could not be read whole"), std::string::npos) << words;
   EXPECT_NE(words.find("autologon-host --state m show"), std::string::npos) << words;

   cli::Reporter text(false);
   (void)cli::ReportLeft(text, true, view, std::nullopt, "autologon-host");
   EXPECT_NE(output.text().find("AutoAdminLogon not read, DefaultDomainName not read, "
                                "DefaultUserName \"bob\""),
             std::string::npos)
       << output.text();
}

}  // namespace
