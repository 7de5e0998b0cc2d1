// The host's state file: every value type the writer produces
// reads back to the same type and bytes, the lines look as regedit writes
// them, files from elsewhere (UTF-8, LF, deletions, Wine's escapes, continued
// hex) read, deleted values travel as deletion lines, a file that does not
// parse is refused with its line and leaves the machine alone, secrets are
// recorded by length only, a password value's data is left in no freed
// block, and saving is atomic and keeps what the file is:
// a link stays a link, owner, group and mode stay, what may not be written
// or is no regular file is refused.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repeated.h"
#include "sanitizer_free_hooks.h"
#include "state_file.h"
#include "state_lock.h"
#include "table_row.h"
#include "utf_codec.h"
#include "win32_standin_hooks.h"

namespace {

using table_row::operator<<;

using win32_standin::Bytes;

const std::u16string kTestKey = u"SOFTWARE\\Autologon Tests";

Bytes Utf16(const std::u16string &text, bool terminator = true) {
   Bytes bytes;
   for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
   }
   if (terminator) {
      bytes.push_back(0);
      bytes.push_back(0);
   }
   return bytes;
}

// The state file as UTF-8 text (CRLF kept), after checking its byte-order mark.
std::string FileText(const Bytes &file) {
   EXPECT_GE(file.size(), 2u);
   EXPECT_EQ(file[0], 0xFF);
   EXPECT_EQ(file[1], 0xFE);
   std::u16string units;
   for (size_t i = 2; i + 1 < file.size(); i += 2) {
      units += static_cast<char16_t>(file[i] | (file[i + 1] << 8));
   }
   return utf::Utf16ToUtf8Replacing(units.data(), units.size());
}

std::u16string Wide(const std::string &ascii) {
   return std::u16string(ascii.begin(), ascii.end());
}

Bytes Ascii(const std::string &text) {
   return Bytes(text.begin(), text.end());
}

class StateFileTest : public ::testing::Test {
 protected:
   void SetUp() override { win32_standin::ResetToEmpty(); }
   void TearDown() override { win32_standin::ResetToFreshInstall(); }

   // Saves the machine to bytes, empties it, and loads the bytes again.
   Bytes RoundTrip() {
      const Bytes file = state_file::Contents();
      win32_standin::ResetToFreshInstall();
      const state_file::Result<void> result = state_file::Apply(file, "t.reg");
      EXPECT_TRUE(result) << result.error().message;
      return file;
   }
};

struct ValueCase {
   const char *label;
   std::u16string name;
   DWORD type;
   Bytes data;
   std::string line;  // as the file holds it, without its CRLF
};

class ValueRoundTripTest : public StateFileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTripTest, ReadsBackTheSameTypeAndBytes) {
   const ValueCase &value = GetParam();
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, value.name, value.type, value.data);
   const std::string text = FileText(RoundTrip());

   EXPECT_NE(text.find("\r\n" + value.line + "\r\n"), std::string::npos) << text;
   const auto read = win32_standin::ReadValue(HKEY_LOCAL_MACHINE, kTestKey, value.name);
   ASSERT_TRUE(read);
   EXPECT_EQ(read->type, value.type);
   EXPECT_EQ(read->data, value.data);
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, ValueRoundTripTest,
    ::testing::Values(
        ValueCase{"String", u"Shell", REG_SZ, Utf16(u"explorer.exe"), "\"Shell\"=\"explorer.exe\""},
        ValueCase{"StringWithEscapes", u"Path", REG_SZ, Utf16(u"C:\\dir \"x\""),
                  "\"Path\"=\"C:\\\\dir \\\"x\\\"\""},
        ValueCase{"EmptyString", u"LegalNoticeText", REG_SZ, Utf16(u""),
                  "\"LegalNoticeText\"=\"\""},
        ValueCase{"NonAsciiString", u"DefaultUserName", REG_SZ, Utf16(u"Zoë 日本 \U0001F600"),
                  "\"DefaultUserName\"=\"Zoë 日本 \U0001F600\""},
        ValueCase{"StringWithoutTerminator", u"Raw", REG_SZ, Utf16(u"ab", false),
                  "\"Raw\"=hex(1):61,00,62,00"},
        ValueCase{"StringOfOddLength", u"Odd", REG_SZ, Bytes{0x61}, "\"Odd\"=hex(1):61"},
        ValueCase{"StringWithLineBreak", u"Text", REG_SZ, Utf16(u"a\nb"),
                  "\"Text\"=hex(1):61,00,0a,00,62,00,00,00"},
        ValueCase{"ExpandString", u"Userinit", REG_EXPAND_SZ, Utf16(u"%W%"),
                  "\"Userinit\"=hex(2):25,00,57,00,25,00,00,00"},
        ValueCase{"MultiString", u"List", REG_MULTI_SZ, Utf16(std::u16string(u"a\0b\0", 4)),
                  "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        ValueCase{"Dword", u"DisableCAD", REG_DWORD, Bytes{0x2A, 0, 0, 0},
                  "\"DisableCAD\"=dword:0000002a"},
        ValueCase{"LargestDword", u"Max", REG_DWORD, Bytes{0xFF, 0xFF, 0xFF, 0xFF},
                  "\"Max\"=dword:ffffffff"},
        ValueCase{"ShortDword", u"Short", REG_DWORD, Bytes{1, 2}, "\"Short\"=hex(4):01,02"},
        ValueCase{"Qword", u"Big", REG_QWORD, Bytes{1, 0, 0, 0, 0, 0, 0, 0x80},
                  "\"Big\"=hex(b):01,00,00,00,00,00,00,80"},
        ValueCase{"Binary", u"Blob", REG_BINARY, Bytes{0xDE, 0xAD}, "\"Blob\"=hex:de,ad"},
        ValueCase{"EmptyBinary", u"Nothing", REG_BINARY, Bytes{}, "\"Nothing\"=hex:"},
        ValueCase{"None", u"Marker", REG_NONE, Bytes{}, "\"Marker\"=hex(0):"},
        ValueCase{"UnknownType", u"Odd type", 0x12345, Bytes{7}, "\"Odd type\"=hex(12345):07"},
        ValueCase{"DefaultValue", u"", REG_SZ, Utf16(u"x"), "@=\"x\""},
        ValueCase{"NameWithEscapes", u"a\\b\"c", REG_DWORD, Bytes{0, 0, 0, 0},
                  "\"a\\\\b\\\"c\"=dword:00000000"},
        // A name has no hex form: its line breaks are escaped as Wine does.
        ValueCase{"NameWithLineBreaks", u"a\r\nb", REG_DWORD, Bytes{1, 0, 0, 0},
                  "\"a\\r\\nb\"=dword:00000001"}),
    table_row::Name());

TEST_F(StateFileTest, LongHexValuesWrapLikeRegeditAndReadBack) {
   Bytes data;
   for (int i = 0; i < 300; ++i) {
      data.push_back(static_cast<BYTE>(i));
   }
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, u"Blob", REG_BINARY, data);
   const std::string text = FileText(RoundTrip());

   size_t start = text.find("\"Blob\"=hex:00,01,");
   ASSERT_NE(start, std::string::npos);
   size_t continued = 0;
   for (size_t end = text.find("\r\n", start); text.compare(end - 1, 1, "\\") == 0;
        end = text.find("\r\n", start)) {
      EXPECT_LE(end - start, 80u);
      start = end + 2;
      EXPECT_EQ(text.compare(start, 2, "  "), 0) << "a continued line is indented";
      ++continued;
   }
   EXPECT_GT(continued, 5u);
   EXPECT_EQ(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, kTestKey, u"Blob")->data, data);
}

TEST_F(StateFileTest, KeysKeepTheirTreeOrderAndEmptyLeaves) {
   win32_standin::SeedKey(HKEY_LOCAL_MACHINE, kTestKey + u"\\Empty");
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey + u"\\b", u"v", 1);
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey + u"\\A", u"v", 2);
   win32_standin::SeedString(HKEY_CURRENT_USER, u"Control Panel\\Desktop", u"Wallpaper", u"");
   const std::string text = FileText(RoundTrip());

   EXPECT_EQ(text.find("Windows Registry Editor Version 5.00\r\n\r\n"), 0u);
   const size_t user = text.find("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n");
   const size_t a = text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Autologon Tests\\A]\r\n");
   const size_t b = text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Autologon Tests\\b]\r\n");
   const size_t empty = text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Autologon Tests\\Empty]\r\n");
   ASSERT_NE(user, std::string::npos);
   ASSERT_NE(empty, std::string::npos);
   EXPECT_LT(user, a);
   EXPECT_LT(a, b);
   EXPECT_LT(b, empty);
   EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE]"), std::string::npos)
       << "keys on the way to others are implied";
   EXPECT_TRUE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, kTestKey + u"\\Empty"));
   EXPECT_EQ(win32_standin::SubkeyNames(HKEY_LOCAL_MACHINE, kTestKey),
             (std::vector<std::u16string>{u"A", u"b", u"Empty"}));
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath()))
       << "the load replaced the fresh machine";
}

TEST_F(StateFileTest, SecretsAreRecordedByLengthOnly) {
   win32_standin::SeedSecret(u"DefaultPassword", u"hunter2");
   const Bytes file = RoundTrip();
   const std::string text = FileText(file);

   EXPECT_NE(text.find("\r\n; autologon-host: LSA private data \"DefaultPassword\" stored, 7 "
                       "code units\r\n"),
             std::string::npos)
       << text;
   EXPECT_EQ(text.find("hunter2"), std::string::npos);
   const std::string raw(file.begin(), file.end());
   EXPECT_EQ(raw.find("hunter2"), std::string::npos);
   const std::optional<std::u16string> secret = win32_standin::ReadSecret(u"DefaultPassword");
   ASSERT_TRUE(secret);
   EXPECT_EQ(secret->size(), 7u);
   EXPECT_NE(*secret, u"hunter2");
}

TEST_F(StateFileTest, ReadsUtf8WithLineFeedsDeletionsAndContinuedHex) {
   const std::string file =
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
       "\n"
       "; a comment\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
       "\"x\"=\"1\"\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Below]\n"
       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\gone]\n"
       "[hkey_local_machine\\SOFTWARE\\Kept]\n"
       "\"First\"=\"Zoë\"\n"
       "\"Dropped\"=dword:1\n"
       "\"Hex\"=hex(2):25,00,\\\n"
       "    41,00,\\\n"
       "  00,00\n"
       "\"dropped\"=-\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KEPT]\n"
       "\"first\"=\"again\"\n";
   ASSERT_TRUE(state_file::Apply(Ascii(file), "t.reg"));

   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone"));
   EXPECT_EQ(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept"),
             (std::vector<std::u16string>{u"First", u"Hex"}));
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", u"First"),
             std::u16string(u"again"));
   const auto hex = win32_standin::ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kept", u"Hex");
   ASSERT_TRUE(hex);
   EXPECT_EQ(hex->type, static_cast<DWORD>(REG_EXPAND_SZ));
   EXPECT_EQ(hex->data, Utf16(u"%A"));
}

// A command deletes through the Win32 API; reg import deletes only what the
// file lists as deleted, so each deletion stays in the file until the value
// is written again.
TEST_F(StateFileTest, DeletedValuesTravelAsDeletionLinesUntilWrittenAgain) {
   win32_standin::SeedString(HKEY_LOCAL_MACHINE, kTestKey, u"DefaultPassword", u"plain");
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"Kept", 1);
   HKEY key = nullptr;
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, KEY_SET_VALUE, &key), 0);
   EXPECT_EQ(RegDeleteValueW(key, u"defaultpassword"), ERROR_SUCCESS);
   EXPECT_EQ(RegDeleteValueW(key, u"AutoLogonCount"), ERROR_FILE_NOT_FOUND)
       << "a value that was not there is recorded as deleted all the same";
   std::string text = FileText(RoundTrip());
   const std::string section =
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Autologon Tests]\r\n"
       "\"Kept\"=dword:00000001\r\n"
       "\"DefaultPassword\"=-\r\n"
       "\"AutoLogonCount\"=-\r\n\r\n";
   EXPECT_NE(text.find(section), std::string::npos) << text;
   EXPECT_EQ(FileText(RoundTrip()), text) << "a loaded deletion is written again";
   EXPECT_FALSE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, kTestKey, u"DefaultPassword"));

   ASSERT_EQ(RegCloseKey(key), 0);
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, KEY_SET_VALUE, &key), 0);
   const Bytes one = Utf16(u"1");
   ASSERT_EQ(RegSetValueExW(key, u"AUTOLOGONCOUNT", 0, REG_SZ, one.data(), 4), 0);
   ASSERT_EQ(RegCloseKey(key), 0);
   text = FileText(RoundTrip());
   EXPECT_EQ(text.find("\"AutoLogonCount\"=-"), std::string::npos) << text;
   EXPECT_NE(text.find("\"AUTOLOGONCOUNT\"=\"1\"\r\n\"DefaultPassword\"=-\r\n"), std::string::npos)
       << text;
   EXPECT_EQ(win32_standin::OpenKeyHandleCount(), 0u);
}

// Deletions come out in the order they were made, whether a loaded file's
// lines or Win32 calls made them: both go through the one registry.
struct DeletionOrderCase {
   const char *label;
   std::vector<std::string> steps;  // "A" sets the value A, "-A" deletes it
   std::string deletions;           // the deletion lines, as the file holds them
};

class DeletionOrderTest : public StateFileTest,
                          public ::testing::WithParamInterface<DeletionOrderCase> {};

TEST_P(DeletionOrderTest, IsTheSameFromAFileAndFromWin32Calls) {
   std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                      std::string(kTestKey.begin(), kTestKey.end()) + "]\r\n";
   for (const std::string &step : GetParam().steps) {
      file += step[0] == '-' ? "\"" + step.substr(1) + "\"=-\r\n" : "\"" + step + "\"=dword:1\r\n";
   }
   ASSERT_TRUE(state_file::Apply(Ascii(file), "t.reg"));
   const std::string fromFile = FileText(state_file::Contents());

   win32_standin::ResetToEmpty();
   win32_standin::SeedKey(HKEY_LOCAL_MACHINE, kTestKey);
   HKEY key = nullptr;
   ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, KEY_SET_VALUE, &key), 0);
   const Bytes one = {1, 0, 0, 0};
   for (const std::string &step : GetParam().steps) {
      if (step[0] == '-') {
         RegDeleteValueW(key, Wide(step.substr(1)).c_str());
      } else {
         ASSERT_EQ(RegSetValueExW(key, Wide(step).c_str(), 0, REG_DWORD, one.data(), 4), 0);
      }
   }
   ASSERT_EQ(RegCloseKey(key), 0);
   const std::string fromCalls = FileText(state_file::Contents());

   EXPECT_EQ(fromFile, fromCalls);
   EXPECT_NE(fromCalls.find("]\r\n" + GetParam().deletions + "\r\n"), std::string::npos)
       << fromCalls;
}

// Thousands of deletions, half of them taken out by a set under another case
// (a value takes the name it is made with, and keeps it when deleted) and
// made again in the opposite order: the record's table grows, fills with the
// marks of those taken out and is made again, and the order holds
// throughout.
DeletionOrderCase ManyTakenOutAndMadeAgain() {
   constexpr unsigned kValues = 3000;
   DeletionOrderCase made{"ManyTakenOutAndMadeAgain", {}, ""};
   for (unsigned i = 0; i < kValues; ++i) {
      made.steps.push_back("-v" + std::to_string(i));
   }
   for (unsigned i = 0; i < kValues; i += 2) {
      made.steps.push_back("V" + std::to_string(i));
   }
   for (unsigned i = kValues; i > 0; i -= 2) {
      made.steps.push_back("-v" + std::to_string(i - 2));
   }
   for (unsigned i = 1; i < kValues; i += 2) {
      made.deletions += "\"v" + std::to_string(i) + "\"=-\r\n";
   }
   for (unsigned i = kValues; i > 0; i -= 2) {
      made.deletions += "\"V" + std::to_string(i - 2) + "\"=-\r\n";
   }
   return made;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DeletionOrderTest,
    ::testing::Values(
        DeletionOrderCase{
            "InTheOrderOfDeletionNotOfCreation", {"A", "B", "-B", "-A"}, "\"B\"=-\r\n\"A\"=-\r\n"},
        DeletionOrderCase{
            "InCreationOrderWhenDeletedSo", {"A", "B", "-A", "-B"}, "\"A\"=-\r\n\"B\"=-\r\n"},
        // Written again, a value is no longer deleted; deleted once more, it
        // comes after the deletions made meanwhile.
        DeletionOrderCase{"SetAgainThenDeletedAgainComesLast",
                          {"A", "-A", "-Never", "A", "-A"},
                          "\"Never\"=-\r\n\"A\"=-\r\n"},
        // A value deleted twice keeps the place of its first deletion.
        DeletionOrderCase{
            "DeletedTwiceKeepsItsFirstPlace", {"-A", "-B", "-a"}, "\"A\"=-\r\n\"B\"=-\r\n"},
        ManyTakenOutAndMadeAgain()),
    table_row::Name());

// reg import deletes a key only where the file has a [-key] line for it, so
// each such line is written back where its key is listed (before the key's
// own lines when the file made it again) and the key stays deleted here.
TEST_F(StateFileTest, DeletedKeysTravelAsDeletionLinesInPlace) {
   const std::string file =
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\C]\r\n\"z\"=\"3\"\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Again\\Old]\r\n\"old\"=\"0\"\r\n"
       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\B\\Gone]\r\n"
       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Again]\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\again]\r\n\"y\"=\"2\"\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=\"1\"\r\n"
       "[-HKEY_CURRENT_USER\\Zed]\r\n";
   ASSERT_TRUE(state_file::Apply(Ascii(file), "t.reg"));
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Again\\Old"));
   EXPECT_EQ(win32_standin::ValueNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Again"),
             std::vector<std::u16string>{u"y"});

   const std::string text = FileText(RoundTrip());
   EXPECT_NE(text.find("\r\n[-HKEY_CURRENT_USER\\Zed]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
                       "\"x\"=\"1\"\r\n\r\n"
                       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Again]\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\again]\r\n\"y\"=\"2\"\r\n\r\n"
                       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\B\\Gone]\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\C]\r\n\"z\"=\"3\"\r\n"),
             std::string::npos)
       << text;
   EXPECT_EQ(FileText(RoundTrip()), text) << "a loaded key deletion is written again";
   EXPECT_FALSE(win32_standin::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Again\\Old"));
}

// What Wine's reg export writes: line breaks in strings and names escaped as
// \n and \r. Wine's reg import also skips comment and blank lines inside a
// continued hex value. Deletions of values the file never had are kept.
TEST_F(StateFileTest, ReadsWhatWineWrites) {
   const std::string file =
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n"
       "\"Text\"=\"first\\nsecond\\r\\n\\\\n\"\r\n"
       "\"a\\nb\"=dword:00000001\r\n"
       "\"Hex\"=hex:01,\\\r\n"
       "; between the lines\r\n"
       "\r\n"
       "  02\r\n"
       "\"Never\"=-\r\n";
   ASSERT_TRUE(state_file::Apply(Ascii(file), "t.reg"));

   EXPECT_EQ(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"Text")->data,
             Utf16(u"first\nsecond\r\n\\n"));
   EXPECT_TRUE(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"a\nb"));
   EXPECT_EQ(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"Hex")->data,
             (Bytes{1, 2}));
   const std::string text = FileText(RoundTrip());
   EXPECT_NE(text.find("\"Text\"=hex(1):66,00,"), std::string::npos)
       << "a line break in data is written in the form Windows reads too";
   EXPECT_NE(text.find("\r\n\"Never\"=-\r\n"), std::string::npos) << text;
}

TEST_F(StateFileTest, KeysAsDeepAsWindowsAllowsReadAndWriteBack) {
   const std::string path = "HKEY_LOCAL_MACHINE" + Repeated("\\k", 512);
   const std::string file =
       "Windows Registry Editor Version 5.00\r\n\r\n[" + path + "]\r\n\"v\"=dword:00000007\r\n";
   ASSERT_TRUE(state_file::Apply(Ascii(file), "t.reg"));
   EXPECT_NE(FileText(RoundTrip()).find("[" + path + "]\r\n\"v\"=dword:00000007\r\n"),
             std::string::npos);
}

TEST_F(StateFileTest, NamesAsLongAsWindowsAllowsReadAndWriteBack) {
   // Counted in UTF-16 code units, as Windows counts them: a non-BMP
   // character is two.
   const std::string key = std::string(252, 'k') + "\U0001F600\xC3\xA9";
   const std::string value = std::string(16383, 'v');
   const std::string lines =
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + key + "]\r\n\"" + value + "\"=dword:00000007\r\n";
   ASSERT_TRUE(
       state_file::Apply(Ascii("Windows Registry Editor Version 5.00\r\n\r\n" + lines), "t.reg"));
   EXPECT_NE(FileText(RoundTrip()).find(lines), std::string::npos);
}

struct ErrorCase {
   const char *label;
   std::string content;  // UTF-8
   unsigned line;
   const char *reason;  // part of the reason
};

class RefusedFileTest : public StateFileTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RefusedFileTest, NamesTheLineAndLeavesTheMachineAlone) {
   win32_standin::ResetToFreshInstall();
   win32_standin::SeedSecret(u"DefaultPassword", u"pw");
   const Bytes before = state_file::Contents();

   const state_file::Result<void> result =
       state_file::Apply(Ascii(GetParam().content), "machine.reg");
   ASSERT_FALSE(result);
   const std::string &message = result.error().message;
   const std::string where =
       "machine.reg" + (GetParam().line != 0 ? ":" + std::to_string(GetParam().line) : "") + ": ";
   EXPECT_EQ(message.compare(0, where.size(), where), 0) << message;
   EXPECT_NE(message.find(GetParam().reason, where.size()), std::string::npos) << message;
   EXPECT_EQ(result.error().exitStatus, outcome::kMachineError);
   EXPECT_EQ(state_file::Contents(), before);
}

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFileTest,
    ::testing::Values(
        ErrorCase{"Empty", "", 1, "Windows Registry Editor Version 5.00"},
        ErrorCase{"NoHeader", kKey, 1, "Windows Registry Editor Version 5.00"},
        ErrorCase{"Regedit4", "REGEDIT4\r\n", 1, "REGEDIT4"},
        ErrorCase{"ValueBeforeKey", kHead + "\"a\"=\"b\"\r\n", 3, "before the first [key]"},
        ErrorCase{"UnknownRoot", kHead + "[HKLM\\SOFTWARE]\r\n", 3, "unknown root key \"HKLM\""},
        ErrorCase{"UnclosedKey", kHead + "[HKEY_LOCAL_MACHINE\\SOFTWARE\r\n", 3, "end with ]"},
        ErrorCase{"UnclosedString", kHead + kKey + "\"a\"=\"b\r\n", 4, "not closed"},
        ErrorCase{"BadEscape", kHead + kKey + "\"a\"=\"C:\\dir\"\r\n", 4, "\\\\"},
        ErrorCase{"TextAfterString", kHead + kKey + "\"a\"=\"b\" c\r\n", 4, "after the closing"},
        ErrorCase{"NoEquals", kHead + kKey + "\"a\" \"b\"\r\n", 4, "followed by ="},
        ErrorCase{"UnknownData", kHead + kKey + "\"a\"=qword:1\r\n", 4, "unknown value data"},
        ErrorCase{"LongDword", kHead + kKey + "\"a\"=dword:123456789\r\n", 4, "eight hex"},
        ErrorCase{"BadHex", kHead + kKey + "\"a\"=hex:01,zz\r\n", 4, "two hex digits"},
        ErrorCase{"HexWithoutCommas", kHead + kKey + "\"a\"=hex:01 02\r\n", 4, "separated"},
        ErrorCase{"BadHexType", kHead + kKey + "\"a\"=hex(x):01\r\n", 4, "hex(N):"},
        ErrorCase{"ContinuedPastTheEnd", kHead + kKey + "\"a\"=hex:01,\\", 4, "ends inside"},
        ErrorCase{"ErrorOnAContinuationLine", kHead + kKey + "\"a\"=hex:01,\\\r\n  0g\r\n", 5,
                  "two hex digits"},
        ErrorCase{"ValueUnderDeletedKey",
                  kHead + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n\"a\"=-\r\n", 4, "[-key]"},
        ErrorCase{"StrayLine", kHead + kKey + "a=b\r\n", 4, "expected a [key] line"},
        ErrorCase{"BadSecretRecord",
                  kHead + "; autologon-host: LSA private data \"DefaultPassword\" stored\r\n", 3,
                  "LSA private data record"},
        ErrorCase{"HugeSecret",
                  kHead + "; autologon-host: LSA private data \"X\" stored, 99999 code units\r\n",
                  3, "32767"},
        ErrorCase{"InvalidUtf8", kHead + kKey + "\"a\"=\"\xC3\x28\"\r\n", 4, "UTF-8"},
        ErrorCase{"BigEndian", "\xFE\xFF", 0, "big-endian"},
        ErrorCase{"EscapedZero", kHead + kKey + "\"a\"=\"x\\0\"\r\n", 4, "\\n and \\r"},
        // reg import of a file with such a name fails and imports nothing.
        ErrorCase{"ZeroInValueName", kHead + kKey + std::string("\"a\0b\"=\"x\"\r\n", 11), 4,
                  "a value name holds a zero code unit"},
        ErrorCase{"ZeroInKeyName",
                  kHead + kKey + std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\0U]\r\n", 35), 4,
                  "a key name holds a zero code unit"},
        ErrorCase{"ZeroInDeletedKeyName",
                  kHead + std::string("[-HKEY_LOCAL_MACHINE\\SOFTWARE\0]\r\n", 33), 3,
                  "a key name holds a zero code unit"},
        ErrorCase{"DeeperThanWindowsAllows",
                  kHead + "[HKEY_LOCAL_MACHINE" + Repeated("\\k", 513) + "]\r\n", 3,
                  "513 levels deep; Windows allows at most 512"},
        ErrorCase{"KeyNameLongerThanWindowsAllows",
                  kHead + kKey + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'k') +
                      "\\Below]\r\n",
                  4, "a key name is 256 characters long; Windows allows at most 255"},
        ErrorCase{"DeletedKeyNameLongerThanWindowsAllows",
                  kHead + "[-HKEY_LOCAL_MACHINE\\" + std::string(300, 'k') + "]\r\n", 3,
                  "a key name is 300 characters long; Windows allows at most 255"},
        ErrorCase{"ValueNameLongerThanWindowsAllows",
                  kHead + kKey + "\"" + std::string(16384, 'v') + "\"=dword:1\r\n", 4,
                  "a value name is 16384 characters long; Windows allows at most 16383"},
        ErrorCase{"DeletedValueNameLongerThanWindowsAllows",
                  kHead + kKey + "\"" + std::string(16384, 'v') + "\"=-\r\n", 4,
                  "a value name is 16384 characters long; Windows allows at most 16383"}),
    table_row::Name());

TEST_F(StateFileTest, OddUtf16FileIsRefused) {
   Bytes file = Utf16(u"Windows Registry Editor Version 5.00\r\n", false);
   file.insert(file.begin(), {0xFF, 0xFE});
   file.push_back(0x41);
   const auto result = state_file::Apply(file, "t.reg");
   ASSERT_FALSE(result);
   EXPECT_NE(result.error().message.find("middle of a code unit"), std::string::npos);
}

const uid_t kNobody = 65534;

// Runs `body` in a child process, which with `asAnotherUser` has become the
// user nobody when this one is root, and returns what it returned. Root may
// write any file, so permission checks need another user.
template <typename Body>
std::string InAChildProcess(Body body, bool asAnotherUser) {
   int channel[2];
   if (pipe(channel) != 0) {
      return "no pipe";
   }
   const pid_t child = fork();
   if (child == 0) {
      close(channel[0]);
      if (asAnotherUser && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
         _exit(1);
      }
      const std::string result = body();
      const ssize_t written = write(channel[1], result.data(), result.size());
      _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
   }
   close(channel[1]);
   std::string result;
   char buffer[512];
   for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;) {
      result.append(buffer, static_cast<size_t>(count));
   }
   close(channel[0]);
   int status = 0;
   waitpid(child, &status, 0);
   return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child failed";
}

template <typename Body>
std::string AsAnotherUser(Body body) {
   return InAChildProcess(body, true);
}

class SavedStateTest : public StateFileTest {
 protected:
   void SetUp() override {
      StateFileTest::SetUp();
      char pattern[] = "/tmp/machine-state-test-XXXXXX";
      ASSERT_NE(mkdtemp(pattern), nullptr);
      directory_ = pattern;
      path_ = directory_ + "/machine.reg";
      // Another user may write here (the permission test runs as one).
      ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
   }
   void TearDown() override {
      std::remove(path_.c_str());
      rmdir(directory_.c_str());
      StateFileTest::TearDown();
   }

   std::vector<std::string> Entries() const {
      std::vector<std::string> names;
      if (DIR *dir = opendir(directory_.c_str())) {
         while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
               names.push_back(name);
            }
         }
         closedir(dir);
      }
      return names;
   }

   Bytes FileBytes() const { return FileBytes(path_); }
   static Bytes FileBytes(const std::string &path) {
      std::ifstream file(path, std::ios::binary);
      return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
   }

   std::string directory_;
   std::string path_;
};

TEST_F(SavedStateTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
   {
      std::ofstream old(path_);
      old << "old content";
   }
   ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
   // Enough keys that the file is written in many pieces.
   for (int i = 0; i < 3000; ++i) {
      win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey + u"\\k" + Wide(std::to_string(i)),
                               u"v", static_cast<DWORD>(i));
   }

   ASSERT_TRUE(state_file::Save(path_));
   EXPECT_EQ(FileBytes(), state_file::Contents());
   EXPECT_EQ(Entries(), std::vector<std::string>{"machine.reg"}) << "no temporary file is left";
   struct stat status;
   ASSERT_EQ(stat(path_.c_str(), &status), 0);
   EXPECT_EQ(status.st_mode & 0777, 0640u);

   const Bytes saved = FileBytes();
   win32_standin::ResetToEmpty();
   ASSERT_TRUE(state_file::Load(path_));
   EXPECT_EQ(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, kTestKey + u"\\k2999", u"v")->data,
             (Bytes{0xB7, 0x0B, 0, 0}));
   EXPECT_EQ(state_file::Contents(), saved);
}

TEST_F(SavedStateTest, FailedSaveAndLoadSayWhy) {
   const std::string missing = directory_ + "/no such folder/machine.reg";
   const auto saved = state_file::Save(missing);
   ASSERT_FALSE(saved);
   EXPECT_EQ(saved.error().message.rfind(missing + ": ", 0), 0u) << saved.error().message;
   EXPECT_NE(saved.error().message.find("temporary file"), std::string::npos);

   const auto loaded = state_file::Load(missing);
   ASSERT_FALSE(loaded);
   EXPECT_NE(loaded.error().message.find("cannot open the state file"), std::string::npos);
}

TEST_F(SavedStateTest, SymbolicLinksAreWrittenThroughToTheirTarget) {
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"v", 1);
   ASSERT_EQ(symlink("machine.reg", (directory_ + "/link.reg").c_str()), 0);
   ASSERT_EQ(symlink("created.reg", (directory_ + "/dangling.reg").c_str()), 0);
   {
      std::ofstream old(path_);
      old << "old content";
   }

   ASSERT_TRUE(state_file::Save(directory_ + "/link.reg"));
   ASSERT_TRUE(state_file::Save(directory_ + "/dangling.reg"));
   struct stat status;
   for (const char *link : {"/link.reg", "/dangling.reg"}) {
      ASSERT_EQ(lstat((directory_ + link).c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode)) << link << " is still a link";
   }
   EXPECT_EQ(FileBytes(), state_file::Contents());
   EXPECT_EQ(FileBytes(directory_ + "/created.reg"), state_file::Contents());
   std::remove((directory_ + "/created.reg").c_str());
   std::remove((directory_ + "/link.reg").c_str());
   std::remove((directory_ + "/dangling.reg").c_str());
}

// Root saving a user's file must not take it from the user.
TEST_F(SavedStateTest, OwnerGroupAndModeAreKept) {
   if (geteuid() != 0) {
      GTEST_SKIP() << "only root can give a file to another user";
   }
   {
      std::ofstream old(path_);
      old << "old content";
   }
   ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
   ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"v", 1);

   ASSERT_TRUE(state_file::Save(path_));
   struct stat status;
   ASSERT_EQ(stat(path_.c_str(), &status), 0);
   EXPECT_EQ(status.st_uid, kNobody);
   EXPECT_EQ(status.st_gid, kNobody);
   EXPECT_EQ(status.st_mode & 07777, 0604u);
   EXPECT_EQ(FileBytes(), state_file::Contents());
}

// The folder may be written, so a rename could replace the file; its mode
// says it must not change.
TEST_F(SavedStateTest, FileWithoutWritePermissionIsRefusedAndLeftAlone) {
   {
      std::ofstream old(path_);
      old << "old content";
   }
   ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"v", 1);

   const std::string reason = AsAnotherUser([this] {
      const state_file::Result<void> result = state_file::Save(path_);
      return result ? std::string("saved") : result.error().message;
   });
   EXPECT_NE(reason.find(": the state file may not be written: Permission denied"),
             std::string::npos)
       << reason;
   EXPECT_EQ(FileBytes(), Ascii("old content"));
   EXPECT_EQ(Entries(), std::vector<std::string>{"machine.reg"});
}

// A save that a signal ends leaves no partial temporary file behind,
// whichever signal a process may catch it is, and the process still ends by
// that signal.
struct InterruptCase {
   const char *label;
   int signal;
};

class InterruptedSaveTest : public SavedStateTest,
                            public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedSaveTest, RemovesItsTemporaryFile) {
   {
      std::ofstream old(path_);
      old << "old content";
   }
   // A machine whose file takes a while to write: tens of megabytes.
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, u"Big", REG_BINARY, Bytes(8 << 20, 0x5A));
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action dumps one
      (void)state_file::Save(path_);
      _exit(0);
   }
   // The signal comes while the temporary file is being written.
   std::string temporary;
   for (int wait = 0; wait < 20000 && temporary.empty(); ++wait) {
      for (const std::string &name : Entries()) {
         struct stat status;
         if (name.compare(0, 13, ".machine.reg.") == 0 &&
             stat((directory_ + "/" + name).c_str(), &status) == 0 && status.st_size > 0) {
            temporary = directory_ + "/" + name;
         }
      }
      if (temporary.empty()) {
         usleep(1000);
      }
   }
   // Locked while it is written, so that no later save takes it for abandoned.
   const int probe = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
   const bool lockFree = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) == 0;
   kill(child, GetParam().signal);
   if (probe >= 0) {
      close(probe);
   }
   const bool writing = !temporary.empty();
   EXPECT_FALSE(lockFree) << "the save does not hold its temporary file's lock";
   int status = 0;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   EXPECT_TRUE(writing) << "no temporary file was seen";
   EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal)
       << "the save was not ended by the signal (it finished first?)";
   std::vector<std::string> left = Entries();
   EXPECT_EQ(left, std::vector<std::string>{"machine.reg"}) << "the partial file is left";
   EXPECT_EQ(FileBytes(), Ascii("old content"));
   for (const std::string &name : left) {
      std::remove((directory_ + "/" + name).c_str());
   }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedSaveTest,
    ::testing::Values(InterruptCase{"Sigint", SIGINT}, InterruptCase{"Sigterm", SIGTERM},
                      InterruptCase{"Sighup", SIGHUP}, InterruptCase{"Sigquit", SIGQUIT},
                      InterruptCase{"Sigpipe", SIGPIPE}, InterruptCase{"Sigusr1", SIGUSR1},
                      InterruptCase{"Sigalrm", SIGALRM}, InterruptCase{"Sigxcpu", SIGXCPU},
                      InterruptCase{"FirstRealTimeSignal", SIGRTMIN}),
    table_row::Name());

// The temporary file of a save that ended without finishing (killed by
// SIGKILL, or a power loss) is removed by a later save, once no process
// writes it and it is proven a save's: named as a save names it and
// beginning with the mark of that name. A file that only looks like one
// stays, whatever its name: a person's copy beside the file, a marked file
// that a save is writing, a file whose mark is of another name.
TEST_F(SavedStateTest, LaterSaveRemovesOnlyTemporaryFilesProvenAbandoned) {
   {
      std::ofstream old(path_);
      old << "old content";
   }
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, u"Big", REG_BINARY, Bytes(8 << 20, 0x5A));
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      (void)state_file::Save(path_);
      _exit(0);
   }
   std::string abandoned;
   for (int wait = 0; wait < 20000 && abandoned.empty(); ++wait) {
      for (const std::string &name : Entries()) {
         struct stat status;
         if (name.compare(0, 13, ".machine.reg.") == 0 &&
             stat((directory_ + "/" + name).c_str(), &status) == 0 && status.st_size > 4096) {
            abandoned = name;
         }
      }
      if (abandoned.empty()) {
         usleep(1000);
      }
   }
   kill(child, SIGKILL);
   int status = 0;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   ASSERT_FALSE(abandoned.empty()) << "no temporary file was seen";
   ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before it was killed";
   const std::string prefix = ".machine.reg.autologon-save-";
   ASSERT_EQ(abandoned.compare(0, prefix.size(), prefix), 0) << abandoned;
   const Bytes partial = FileBytes(directory_ + "/" + abandoned);

   // A person's copies under names like a save's, and a marked file in use.
   const std::string copied = prefix + "abcdefghijkl.tmp";
   const std::string otherMark = prefix + "mnopqrstuvwx.tmp";
   const std::string live = prefix + "livelivelive.tmp";
   const std::vector<std::string> kept = {".machine.reg.backup", ".machine.reg.abc123", copied,
                                          otherMark, live};
   for (const std::string &name : kept) {
      std::ofstream(directory_ + "/" + name, std::ios::binary)
          << (name == copied ? std::string("old content")
                             : std::string(partial.begin(), partial.end()));
   }
   const std::string liveMark = "autologon-host: an unfinished save, livelivelive";
   {
      std::fstream file(directory_ + "/" + live, std::ios::in | std::ios::out | std::ios::binary);
      file.write(liveMark.data(), static_cast<std::streamsize>(liveMark.size()));
   }
   const int writer = open((directory_ + "/" + live).c_str(), O_RDONLY | O_CLOEXEC);
   ASSERT_GE(writer, 0);
   ASSERT_EQ(flock(writer, LOCK_EX), 0);

   win32_standin::ResetToEmpty();
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"v", 1);
   const state_file::Result<void> result = state_file::Save(path_);
   EXPECT_TRUE(result) << result.error().message;
   close(writer);
   std::vector<std::string> left = Entries();
   std::sort(left.begin(), left.end());
   std::vector<std::string> expected = kept;
   expected.push_back("machine.reg");
   std::sort(expected.begin(), expected.end());
   EXPECT_EQ(left, expected) << "the abandoned file " << abandoned << " is left, or another went";
   EXPECT_EQ(FileBytes(directory_ + "/" + copied), Ascii("old content"));
   for (const std::string &name : left) {
      std::remove((directory_ + "/" + name).c_str());
   }
}

// A file size limit (ulimit -f) fails the save with a message that names
// the file and the limit, instead of ending the process by SIGXFSZ; the
// file and its folder stay as they were.
TEST_F(SavedStateTest, FileSizeLimitFailsTheSaveAndNamesTheFile) {
   {
      std::ofstream old(path_);
      old << "old content";
   }
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, u"Big", REG_BINARY, Bytes(1 << 16, 1));
   const std::string reason = InAChildProcess(
       [this] {
          const struct rlimit limit = {4096, 4096};
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
             return std::string("no limit");
          }
          const state_file::Result<void> result = state_file::Save(path_);
          return result ? std::string("saved") : result.error().message;
       },
       false);
   EXPECT_EQ(reason, path_ +
                         ": cannot write the state file, which is larger than this process may "
                         "write a file (its file size limit, ulimit -f): File too large");
   EXPECT_EQ(FileBytes(), Ascii("old content"));
   EXPECT_EQ(Entries(), std::vector<std::string>{"machine.reg"});
}

// The descriptors this process has open.
size_t OpenDescriptors() {
   size_t count = 0;
   if (DIR *dir = opendir("/proc/self/fd")) {
      while (readdir(dir) != nullptr) {
         ++count;
      }
      closedir(dir);
   }
   return count;
}

// Every way a load, a save or a lock fails closes what it opened: a host
// that retries (or a long-lived caller) would otherwise run out of them.
TEST_F(SavedStateTest, FailuresLeaveNoDescriptorOpen) {
   win32_standin::SeedValue(HKEY_LOCAL_MACHINE, kTestKey, u"Big", REG_BINARY, Bytes(1 << 16, 1));
   const std::string garbage = directory_ + "/garbage.reg";
   {
      std::ofstream file(garbage);
      file << "not a registry file\n";
   }
   const std::string lockIsAFolder = directory_ + "/locked.reg";
   ASSERT_EQ(mkdir(state_file::StateLock::LockFileOf(lockIsAFolder).c_str(), 0700), 0);
   const size_t before = OpenDescriptors();
   EXPECT_FALSE(state_file::Load(directory_ + "/missing.reg"));
   EXPECT_FALSE(state_file::Load(garbage)) << "opened and read, then refused";
   EXPECT_FALSE(state_file::Save(directory_ + "/no such folder/machine.reg"));
   {
      state_file::StateLock lock;
      EXPECT_FALSE(lock.Lock(state_file::StatePath{lockIsAFolder, lockIsAFolder}));
   }
   {
      state_file::StateLock lock;
      ASSERT_TRUE(lock.Lock(state_file::StatePath{path_, path_}));
      EXPECT_EQ(OpenDescriptors(), before + 1) << "the lock holds one descriptor";
   }
   EXPECT_EQ(OpenDescriptors(), before);
   // A save that fails once its temporary file, the file's lock and the
   // folder are open.
   const std::string counts = InAChildProcess(
       [this] {
          const struct rlimit limit = {4096, 4096};
          const size_t start = OpenDescriptors();
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || state_file::Save(path_)) {
             return std::string("the save did not fail");
          }
          return std::to_string(OpenDescriptors() - start);
       },
       false);
   EXPECT_EQ(counts, "0");
   std::remove(garbage.c_str());
   std::remove(state_file::StateLock::LockFileOf(path_).c_str());
   rmdir(state_file::StateLock::LockFileOf(lockIsAFolder).c_str());
   std::remove(path_.c_str());
}

struct SpecialFileCase {
   const char *label;
   const char *kind;  // as the refusal names it
   int (*make)(const char *path);
};

class SpecialFileTest : public SavedStateTest,
                        public ::testing::WithParamInterface<SpecialFileCase> {};

// Opening a FIFO would wait for a writer forever: the alarm ends a test that
// hangs.
TEST_P(SpecialFileTest, IsRefusedAtOnceByLoadAndSave) {
   ASSERT_EQ(GetParam().make(path_.c_str()), 0);
   alarm(20);
   const auto loaded = state_file::Load(path_);
   const auto saved = state_file::Save(path_);
   alarm(0);
   for (const auto &result : {loaded, saved}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message,
                path_ + ": the state file is " + GetParam().kind + ", not a regular file");
   }
   struct stat status;
   ASSERT_EQ(lstat(path_.c_str(), &status), 0);
   EXPECT_FALSE(S_ISREG(status.st_mode)) << "left as it was";
   EXPECT_EQ(Entries(), std::vector<std::string>{"machine.reg"});
   rmdir(path_.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    ::testing::Values(SpecialFileCase{"Fifo", "a FIFO (named pipe)",
                                      [](const char *path) { return mkfifo(path, 0600); }},
                      SpecialFileCase{"Directory", "a directory",
                                      [](const char *path) { return mkdir(path, 0700); }},
                      SpecialFileCase{"LinkToDevice", "a device",
                                      [](const char *path) { return symlink("/dev/null", path); }}),
    table_row::Name());

// Where a name of 255 bytes fits, its temporary file must fit too.
TEST_F(SavedStateTest, LongestNamesSave) {
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"v", 1);
   for (const std::string &name :
        {std::string(250, 'a'), std::string(255, 'b'), std::string(126, 'c') + "\xC3\xA9"}) {
      const std::string path = directory_ + "/" + name;
      const auto saved = state_file::Save(path);
      EXPECT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(FileBytes(path), state_file::Contents());
      EXPECT_EQ(Entries(), std::vector<std::string>{name});
      std::remove(path.c_str());
   }
}

}  // namespace

namespace {

// A "DefaultPassword" value may hold a password in plain text: no block the
// writer frees while it digests or saves the machine holds the value's
// data, in whatever piece of the text it fell. The sanitizer allocator's
// free hook looks at every freed block: the dev preset only.
const std::u16string kPlainPassword = u"Wq8!plain-Zt4#pass";

struct FreedPasswordWatch {
   bool armed = false;
   bool found = false;
   size_t freedBlocks = 0;
};
FreedPasswordWatch gFreed;

// Runs inside free: allocates nothing. A run of eight of the password's
// bytes anywhere in the block is a copy left.
void LookForPassword(const unsigned char *bytes, size_t size) {
   if (!gFreed.armed) {
      return;
   }
   ++gFreed.freedBlocks;
   gFreed.found = gFreed.found || free_hooks::HoldsEightBytesOf(bytes, size, kPlainPassword);
}

TEST_F(SavedStateTest, NoFreedBlockHoldsAPasswordValueAfterADigestOrASave) {
   if (!free_hooks::WatchFrees(LookForPassword)) {
      GTEST_SKIP() << "needs the sanitizer allocator's free hook (the dev preset)";
   }
   // Values before and after it, so that it falls across two pieces too.
   for (unsigned i = 0; i < 3000; ++i) {
      win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"Before" + Wide(std::to_string(i)),
                               i);
   }
   win32_standin::SeedString(HKEY_LOCAL_MACHINE, kTestKey, u"DefaultPassword", kPlainPassword);
   win32_standin::SeedDword(HKEY_LOCAL_MACHINE, kTestKey, u"After", 1);

   gFreed = FreedPasswordWatch{true, false, 0};
   (void)state_file::DigestOfContents();
   const state_file::Result<void> saved = state_file::Save(path_);
   gFreed.armed = false;
   ASSERT_TRUE(saved) << saved.error().message;
   EXPECT_GT(gFreed.freedBlocks, 0u) << "the watch saw no block freed";
   EXPECT_FALSE(gFreed.found) << "a freed block holds the password value's data";
   // The file holds it: the registry does.
   const std::string text = FileText(FileBytes());
   EXPECT_NE(text.find("\"DefaultPassword\"=\"Wq8!plain-Zt4#pass\""), std::string::npos);
}

}  // namespace
