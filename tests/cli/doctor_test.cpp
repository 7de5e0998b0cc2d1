// autologon-host doctor on the simulated machine: one state file per
// condition of the Winlogon key and the LSA private data, what doctor finds
// there, that it changes nothing and shows no password, and that the mend it
// names does mend the finding.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "table_row.h"

namespace {

using table_row::operator<<;

using nlohmann::json;

// The path comes from a macro that the build has to define. The tests run this program as a child
// process, so they see only its exit status, its two output streams and the files it leaves.
const std::string kHost = AUTOLOGON_HOST_PATH;
// Both registry forms of the password below are built from this one string, and the tests search
// doctor's output for it. It has to stay a text that doctor has no other reason to print, or those
// searches fail for the wrong cause.
const std::string kRegistryPassword = "Plain-Text-Pw1";

// A registry file as regedit writes it, given the lines after its header.
std::string StateFile(const std::string &body) {
   return "Windows Registry Editor Version 5.00\n\n" + body;
}

// This is a comment line to regedit, yet the simulated machine keeps its record of the LSA private
// data in it. It gives a length and not the password. The cases put it ahead of the first key, as
// the first thing in the body.
const std::string kStored =
    "; autologon-host: LSA private data \"DefaultPassword\" stored, 9 code units\n\n";
// The text ends inside the key's section, so value lines appended after it belong to the Winlogon
// key. Cases are built by such appending, which makes the order of the pieces part of their
// meaning.
const std::string kWinlogon =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
    "\"Shell\"=\"explorer.exe\"\n";
// Opening this section ends the one before it. In kWinlogon + kView32 + kOn the value lands in the
// 32-bit view and Winlogon's own key stays without it, while kWinlogon + kOn + kView32 does the
// reverse.
const std::string kView32 =
    "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\"
    "Winlogon]\n"
    "\"Shell\"=\"explorer.exe\"\n";
const std::string kOn = "\"AutoAdminLogon\"=\"1\"\n";
const std::string kUser = "\"DefaultDomainName\"=\"CONTOSO\"\n\"DefaultUserName\"=\"alice\"\n";
// Built from kRegistryPassword at startup, so it has to be defined after that constant: within one
// source file such objects are initialized from top to bottom.
const std::string kPlainPassword = "\"DefaultPassword\"=\"" + kRegistryPassword + "\"\n";
// kRegistryPassword's bytes, as a REG_BINARY's data in a registry file.
const std::string kBinaryPassword = [] {
   // Registry files write binary data as two-digit hex bytes with commas between them. The string
   // is built here rather than typed in, so it follows kRegistryPassword when that changes.
   std::string hex;
   for (const char byte : kRegistryPassword) {
      // Without the cast, a byte of 0x80 or more would be negative where char is signed, and the
      // shift below would give an index outside the digit table.
      const auto c = static_cast<unsigned char>(byte);
      static const char kDigits[] = "0123456789abcdef";
      // The comma goes before a byte, and the first byte gets none, so no comma trails at the end.
      // For "Pl", 'P' is 0x50 and gives "50", then 'l' is 0x6c and gives ",6c": together "50,6c".
      hex += std::string(hex.empty() ? "" : ",") + kDigits[c >> 4] + kDigits[c & 0x0F];
   }
   return hex;
}();

// One row of the condition table. Rows fill the members by position, so a new member belongs at
// the end with a default, as failCall is; anywhere else it would shift the values of the existing
// rows.
struct DoctorCase {
   const char *label;
   // Only the body: the test puts the header in front with StateFile.
   std::string state;
   // "severity id" of each finding, in the order doctor lists them.
   std::vector<std::string> findings;
   // The finding this state file is about, and part of what it says it saw.
   std::string id;
   // Looked for as a part of the finding's "seen" text after the JSON has been decoded. Escapes
   // that remain in it, such as a doubled backslash in a user name, are doctor's own way of
   // showing a value.
   std::string seen;
   // A command run after doctor, and the findings left after it. When the
   // finding above is gone, its mend must have named the command.
   std::vector<std::string> then;
   // Compared in full and in order, and it also sets the exit status expected of the second doctor
   // run. It is not read when the row has no command, so an empty list there says nothing about
   // the machine.
   std::vector<std::string> after;
   // A stand-in function whose next call in doctor's reading fails as
   // access denied (AUTOLOGON_HOST_FAIL_CALL), when not empty.
   std::string failCall = std::string();
};

// The password comes on standard input, so a test that runs this has to supply a line there.
const std::vector<std::string> kSet = {"set", "CONTOSO\\alice", "--password-stdin"};
const std::vector<std::string> kClear = {"clear"};
// A row with no command ends after the read-only checks; nothing is mended and doctor is not run a
// second time.
const std::vector<std::string> kNone = {};

// The shared base of the tests here: it owns a scratch folder, the paths in it and the ways to run
// the host. GoogleTest builds a new fixture for each test, so no state file carries over from one
// to the next. The state file itself is not written by SetUp; a test that needs one writes it
// first, and one test relies on its absence.
class DoctorTest : public ::testing::Test {
 protected:
   // doctor runs with the accounts file that describes CONTOSO\alice, an
   // account in order whose password is the one the machine stores.
   ProcessResult Host(std::vector<std::string> arguments, const std::string &input = "",
                      const std::string &failCall = "") {
      // Only doctor gets the accounts option. The set and clear commands go through this same
      // function and are run without it.
      if (std::find(arguments.begin(), arguments.end(), "doctor") != arguments.end()) {
         arguments.insert(arguments.end(), {"--accounts", accounts_});
      }
      // The program has to be first and its state option ahead of the command. So {"--json",
      // "doctor"} becomes the program, "--state", the state path, "--json", "doctor", "--accounts"
      // and the accounts path.
      arguments.insert(arguments.begin(), {kHost, "--state", state_});
      // The variable is passed on every run, empty when no call is to fail, so a value left in the
      // tester's own environment does not decide the result.
      return RunProcess(arguments, input, {{"AUTOLOGON_HOST_FAIL_CALL", failCall}});
   }

   // Runs doctor once for its JSON reply and checks the exit status on the way. The checks are
   // EXPECTs, so a wrong status is reported with the output and the caller still gets the reply to
   // compare.
   json Doctor(int status, const std::string &failCall = "") {
      const ProcessResult result = Host({"--json", "doctor"}, "", failCall);
      EXPECT_EQ(result.status, status) << result.out << result.err;
      // The whole reply has to be one line with its newline, so a script can read it as a single
      // record.
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
      // With exceptions turned off, text that is not JSON comes back as a discarded value and not
      // as a throw.
      return json::parse(result.out, nullptr, false);
   }

   // The note that --verify-password could check a stored password is left
   // out: NoteOffersToVerifyAStoredPassword is about it.
   static std::vector<std::string> Findings(const json &reply) {
      // Flattens the reply to strings such as "blocks no-password", the form the tables use and
      // StatusFor reads. The order is kept, so comparing two lists also checks doctor's ordering.
      // The reply has to be an object with a "findings" array, as it is read through a const
      // reference that cannot add a missing key.
      std::vector<std::string> findings;
      for (const json &finding : reply["findings"]) {
         // Left in, this note would have to be listed by the rows that store a usable password and
         // do not verify it, beginning with the healthy one, whose list is empty.
         if (finding["id"] == "password-not-verified") {
            continue;
         }
         findings.push_back(finding["severity"].get<std::string>() + " " +
                            finding["id"].get<std::string>());
      }
      return findings;
   }

   // This is the default only. Tests about accounts write their own text over it before they run
   // doctor.
   void SetUp() override { WriteFile(accounts_, "[account CONTOSO\\alice]\npassword = stored\n"); }

   // Has to stay the first member: the three paths below are initialized from it, and members are
   // initialized in the order they are declared.
   ScratchFolder folder_;
   const std::string accounts_ = folder_.File("accounts");
   // A name a shell must be given in quotes: the mends name this machine.
   const std::string state_ = folder_.File("it's a machine.reg");
   // The host on it, as the mends write it for a shell.
   const std::string host_ =
       "autologon-host --state '" + folder_.path() + "/it'\\''s a machine.reg'";
};

// doctor's exit status for these findings: 1 when one blocks or is unsafe,
// else 7 when one could not be ruled out, else 0.
int StatusFor(const std::vector<std::string> &findings) {
   // Matches the severity word at the very start of a finding. The callers pass it with its
   // trailing space, so the match covers the whole word and cannot hit text inside an id.
   const auto any = [&findings](const char *severity) {
      return std::any_of(findings.begin(), findings.end(), [severity](const std::string &finding) {
         return finding.rfind(severity, 0) == 0;
      });
   };
   // The order of the tests is the precedence. "blocks" beside "unknown" gives 1, "unsafe" beside
   // a note gives 1, "unknown" alone gives 7, and a list of notes only, or an empty one, gives 0.
   return any("blocks ") || any("unsafe ") ? 1 : any("unknown ") ? 7 : 0;
}

// The base already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test.
class DoctorCaseTest : public DoctorTest, public ::testing::WithParamInterface<DoctorCase> {};

// Takes one row through doctor twice, as JSON and as text, against the same file, then checks that
// the file and the secret were left alone. Only after that does it run the row's command and look
// again, because the command is meant to change the file.
TEST_P(DoctorCaseTest, FindsTheConditionAndChangesNothing) {
   const DoctorCase &param = GetParam();
   // Kept so that the file can be compared byte for byte after both runs.
   const std::string file = StateFile(param.state);
   WriteFile(state_, file);
   // The status is worked out from the row's findings, so a row cannot list one thing and expect
   // the exit status of another.
   const int status = StatusFor(param.findings);

   const json reply = Doctor(status, param.failCall);
   EXPECT_EQ(Findings(reply), param.findings) << reply.dump(1);
   EXPECT_EQ(reply["ok"], status == 0);
   EXPECT_EQ(reply["exit_status"], status);
   // Goes over the raw reply and not the filtered list, so the note that Findings leaves out has
   // to carry its three texts as well.
   for (const json &finding : reply["findings"]) {
      for (const char *field : {"seen", "why", "mend"}) {
         EXPECT_FALSE(finding[field].get<std::string>().empty()) << field << finding.dump();
      }
   }
   // Points into the reply, which therefore has to outlive it; the mend text is read through it
   // near the end of the test.
   const json *about = nullptr;
   for (const json &finding : reply["findings"]) {
      about = finding["id"] == param.id ? &finding : about;
   }
   // A row without an id, such as the healthy one, has no finding to look at. For the others the
   // ASSERT ends the test when the finding is absent, so the null pointer is not followed.
   if (!param.id.empty()) {
      ASSERT_NE(about, nullptr) << reply.dump(1);
      EXPECT_NE((*about)["seen"].get<std::string>().find(param.seen), std::string::npos)
          << (*about)["seen"];
   }

   // The text output: a line per finding in the same order, between the
   // machine's line and the summary.
   const ProcessResult text = Host({"doctor"}, "", param.failCall);
   EXPECT_EQ(text.status, status);
   std::vector<std::string> lines;
   std::istringstream stream(text.out);
   for (std::string line; std::getline(stream, line);) {
      // The same note that Findings drops is dropped here, or the count of lines below would not
      // agree with the row.
      if (line.rfind("[note] password-not-verified: ", 0) != 0) {
         lines.push_back(line);
      }
   }
   // Two more than the findings: the machine's line and the summary. A row with two findings needs
   // four lines. It is an ASSERT because the loop below indexes the lines by the row's findings.
   ASSERT_EQ(lines.size(), param.findings.size() + 2) << text.out;
   EXPECT_EQ(lines.front(), "doctor: simulated machine, state file " + state_);
   for (std::size_t i = 0; i < param.findings.size(); ++i) {
      const std::string &finding = param.findings[i];
      // Turns the table's form into the printed one: "blocks no-password" is cut at its first
      // space and becomes "[blocks] no-password: ".
      const std::string prefix = "[" + finding.substr(0, finding.find(' ')) + "] " +
                                 finding.substr(finding.find(' ') + 1) + ": ";
      EXPECT_EQ(lines[i + 1].rfind(prefix, 0), 0u) << lines[i + 1];
   }
   // Only a machine with nothing wrong and nothing left open passes.
   EXPECT_EQ(lines.back().find("found nothing") != std::string::npos, status == 0) << lines.back();

   // Counts control characters other than the newline. The c >= 0 test is for platforms where char
   // is signed: a UTF-8 byte such as 0xC2 is negative there and would otherwise count as less than
   // 0x20.
   EXPECT_EQ(std::count_if(text.out.begin(), text.out.end(),
                           [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }),
             0)
       << "a control character reached the terminal: " << text.out;

   // Has to come before the row's command is run, since set and clear rewrite this file.
   EXPECT_EQ(ReadFile(state_), file) << "doctor changed the state file";
   // Covers both output forms and the error stream of the text run. It bites only in rows that put
   // kRegistryPassword in the registry, as text or as bytes.
   for (const std::string &output : {reply.dump(), text.out, text.err}) {
      EXPECT_EQ(output.find(kRegistryPassword), std::string::npos) << "the password was shown";
   }

   // Checks that the advice and its effect agree: the command is run, doctor looks again, and if
   // the finding has gone, its mend must have named that command for this machine.
   if (!param.then.empty()) {
      const std::string mend = about != nullptr ? (*about)["mend"].get<std::string>() : "";
      // The line on standard input is the new password for set. The same input is given to clear,
      // which takes no password option.
      const ProcessResult ran = Host(param.then, "Mended-pw\n");
      ASSERT_EQ(ran.status, 0) << ran.err;
      // No call is made to fail this time, whatever the row asked for in the first reading.
      const std::vector<std::string> after = Findings(Doctor(StatusFor(param.after)));
      EXPECT_EQ(after, param.after);
      // Compares the id after the space and ignores the severity, so a finding that merely became
      // milder does not count as mended.
      const bool mended = std::none_of(after.begin(), after.end(), [&](const std::string &f) {
         return f.substr(f.find(' ') + 1) == param.id;
      });
      // When the finding stays, the command was no mend for it and the text is not held to name
      // it. The 32-bit view is such a case: set leaves it in place, and the row lists it again
      // afterwards.
      if (mended) {
         // The text looked for is the host with its quoted state path and then the command's first
         // word. A finding with two ways out has to name both, which the two plain-text rows check
         // with set and with clear.
         EXPECT_NE(mend.find(host_ + " " + param.then.front()), std::string::npos) << mend;
      }
   }
}

// Each row appends pieces to a key section, so what a row leaves out matters as much as what it
// holds. With "AutoAdminLogon" at "0" and no kStored, the row expects only auto-admin-logon-off;
// adding kStored brings password-kept-while-off. The rows that make LsaOpenPolicy fail show one
// unread secret ending three ways: status 7 when nothing else is wrong, and status 1 beside a
// blocking or an unsafe finding.
INSTANTIATE_TEST_SUITE_P(
    Conditions, DoctorCaseTest,
    ::testing::Values(
        DoctorCase{"Healthy", kStored + kWinlogon + kOn + kUser, {}, "", "", kNone, {}},
        DoctorCase{"AutoAdminLogonMissing",
                   kWinlogon + kUser,
                   {"blocks auto-admin-logon-off"},
                   "auto-admin-logon-off",
                   "\"AutoAdminLogon\" is missing",
                   kSet,
                   {}},
        DoctorCase{"AutoAdminLogonZero",
                   kWinlogon + "\"AutoAdminLogon\"=\"0\"\n" + kUser,
                   {"blocks auto-admin-logon-off"},
                   "auto-admin-logon-off",
                   "\"AutoAdminLogon\" is \"0\"",
                   kSet,
                   {}},
        DoctorCase{"NoWinlogonKey",
                   "[HKEY_CURRENT_USER\\Software\\Example]\n\"Name\"=\"kept\"\n",
                   {"blocks no-winlogon-key"},
                   "no-winlogon-key",
                   "the Winlogon key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows "
                   "NT\\CurrentVersion\\Winlogon does not exist",
                   kNone,
                   {}},
        // What the module's query reports as off, as a REG_DWORD is.
        DoctorCase{"AutoAdminLogonIsAnExpandString",
                   kStored + kWinlogon + "\"AutoAdminLogon\"=hex(2):31,00,00,00\n" + kUser,
                   {"blocks auto-admin-logon-type"},
                   "auto-admin-logon-type",
                   "\"AutoAdminLogon\" is a REG_EXPAND_SZ, \"1\"",
                   kSet,
                   {}},
        DoctorCase{"AutoAdminLogonIsADword",
                   kStored + kWinlogon + "\"AutoAdminLogon\"=dword:00000001\n" + kUser,
                   {"blocks auto-admin-logon-type"},
                   "auto-admin-logon-type",
                   "\"AutoAdminLogon\" is a REG_DWORD, 0x00000001 (1)",
                   kSet,
                   {}},
        DoctorCase{"UserNameMissing",
                   kStored + kWinlogon + kOn,
                   {"blocks no-user-name"},
                   "no-user-name",
                   "\"DefaultUserName\" is missing",
                   kSet,
                   {}},
        DoctorCase{"UserNameEmpty",
                   kStored + kWinlogon + kOn + "\"DefaultUserName\"=\"\"\n",
                   {"blocks no-user-name"},
                   "no-user-name",
                   "\"DefaultUserName\" is empty",
                   kSet,
                   {}},
        DoctorCase{"UserNameIsADword",
                   kStored + kWinlogon + kOn + "\"DefaultUserName\"=dword:00000001\n",
                   {"blocks no-user-name"},
                   "no-user-name",
                   "\"DefaultUserName\" is a REG_DWORD, and doctor reads only a REG_SZ as text",
                   kSet,
                   {}},
        DoctorCase{"UserNameOnlySpaces",
                   kStored + kWinlogon + kOn + "\"DefaultUserName\"=\"   \"\n",
                   {"blocks no-user-name"},
                   "no-user-name",
                   "\"DefaultUserName\" is \"   \", only spaces",
                   kSet,
                   {}},
        // U+00A0, U+200B, U+3000 and U+FEFF: no name a person can see.
        DoctorCase{"UserNameOnlyUnicodeSpaces",
                   kStored + kWinlogon + kOn +
                       "\"DefaultUserName\"=\"\xC2\xA0\xE2\x80\x8B\xE3\x80\x80\xEF\xBB\xBF\"\n",
                   {"blocks no-user-name"},
                   "no-user-name",
                   ", only spaces or invisible characters",
                   kSet,
                   {}},
        // U+E0001 LANGUAGE TAG, U+E0100 VARIATION SELECTOR-17 and U+2800
        // BRAILLE PATTERN BLANK show nothing either.
        DoctorCase{
            "UserPartOnlyTagSelectorAndBrailleBlank",
            kStored + kWinlogon + kOn +
                "\"DefaultUserName\"=\"CORP\\\\\xF3\xA0\x80\x81\xF3\xA0\x84\x80\xE2\xA0\x80\"\n",
            {"blocks no-user-name"},
            "no-user-name",
            ", whose user part is only spaces or invisible characters",
            kSet,
            {}},
        DoctorCase{"UserPartOnlySpaces",
                   kStored + kWinlogon + kOn + "\"DefaultUserName\"=\"CORP\\\\ \"\n",
                   {"blocks no-user-name"},
                   "no-user-name",
                   "\"DefaultUserName\" is \"CORP\\\\ \", whose user part is only spaces",
                   kSet,
                   {}},
        // Shown escaped: the raw name would clear the terminal and set its
        // title.
        DoctorCase{
            "UserNameWithControlCharacters",
            kStored + kWinlogon + kOn + "\"DefaultUserName\"=\"\x1b[2J\x1b]0;x\x07\x7f\xc2\x9b" +
                "bob\"\n",
            {"blocks no-user-name"},
            "no-user-name",
            "\"DefaultUserName\" is \"\\u001b[2J\\u001b]0;x\\u0007\\u007f\\u009bbob\", which "
            "holds a control character",
            kSet,
            {}},
        DoctorCase{"AutoLogonCount",
                   kStored + kWinlogon + kOn + kUser + "\"AutoLogonCount\"=dword:00000003\n",
                   {"note auto-logon-count"},
                   "auto-logon-count",
                   "\"AutoLogonCount\" is a REG_DWORD, 0x00000003 (3): 3 automatic logons are left",
                   kSet,
                   {}},
        // Windows performs no automatic logon at 0.
        DoctorCase{"AutoLogonCountZero",
                   kStored + kWinlogon + kOn + kUser + "\"AutoLogonCount\"=dword:00000000\n",
                   {"blocks auto-logon-count"},
                   "auto-logon-count",
                   "\"AutoLogonCount\" is a REG_DWORD, 0x00000000 (0)",
                   kSet,
                   {}},
        // Only "1" is documented as on: another text is neither on nor off,
        // its mend is set, and a stored password is not kept while off.
        DoctorCase{"AutoAdminLogonOneAndASpace",
                   kStored + kWinlogon + "\"AutoAdminLogon\"=\"1 \"\n" + kUser,
                   {"blocks auto-admin-logon-value"},
                   "auto-admin-logon-value",
                   "\"AutoAdminLogon\" is \"1 \"",
                   kSet,
                   {}},
        DoctorCase{"AutoAdminLogonTen",
                   kStored + kWinlogon + "\"AutoAdminLogon\"=\"10\"\n" + kUser,
                   {"blocks auto-admin-logon-value"},
                   "auto-admin-logon-value",
                   "\"AutoAdminLogon\" is \"10\"",
                   kSet,
                   {}},
        DoctorCase{"PlainTextPassword",
                   kWinlogon + kOn + kUser + kPlainPassword,
                   {"unsafe plain-text-password"},
                   "plain-text-password",
                   "a REG_SZ \"DefaultPassword\", a password in plain text",
                   kSet,
                   {}},
        DoctorCase{"NoPassword",
                   kWinlogon + kOn + kUser,
                   {"blocks no-password"},
                   "no-password",
                   "the LSA private data \"DefaultPassword\" is not stored and the Winlogon key "
                   "has no \"DefaultPassword\" value",
                   kSet,
                   {}},
        // Bytes are no password Winlogon reads, though they are kept
        // where anyone who reads the key reads them.
        DoctorCase{"PasswordValueNotText",
                   kWinlogon + kOn + kUser + "\"DefaultPassword\"=hex:" + kBinaryPassword + "\n",
                   {"blocks no-password", "unsafe password-value-not-text"},
                   "no-password",
                   "the \"DefaultPassword\" value is a REG_BINARY, and doctor reads only a REG_SZ "
                   "as text",
                   kSet,
                   {}},
        DoctorCase{"EmptyPasswords",
                   "; autologon-host: LSA private data \"DefaultPassword\" stored, 0 code units\n" +
                       kWinlogon + kOn + kUser + "\"DefaultPassword\"=\"\"\n",
                   {"blocks no-password"},
                   "no-password",
                   "the LSA private data \"DefaultPassword\" is empty and the \"DefaultPassword\" "
                   "value is empty",
                   kSet,
                   {}},
        // A 32-bit tool's work: Winlogon's own view has nothing, and set
        // leaves the 32-bit view alone.
        DoctorCase{"ThirtyTwoBitViewWithPassword",
                   kWinlogon + kView32 + kOn + kUser + kPlainPassword,
                   {"blocks auto-admin-logon-off", "unsafe 32-bit-view"},
                   "32-bit-view",
                   "Winlogon holds \"AutoAdminLogon\", \"DefaultUserName\" and \"DefaultPassword\" "
                   "(a password in plain text, not shown here)",
                   kSet,
                   {"unsafe 32-bit-view"}},
        DoctorCase{"ThirtyTwoBitViewBesideAWorkingSetup",
                   kStored + kWinlogon + kOn + kUser + kView32 + kOn,
                   {"note 32-bit-view"},
                   "32-bit-view",
                   "the 32-bit view HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows "
                   "NT\\CurrentVersion\\Winlogon holds \"AutoAdminLogon\"",
                   kNone,
                   {}},
        DoctorCase{"ThirtyTwoBitViewEmptyPassword",
                   kStored + kWinlogon + kOn + kUser + kView32 + "\"DefaultPassword\"=\"\"\n",
                   {"note 32-bit-view"},
                   "32-bit-view",
                   "CurrentVersion\\Winlogon holds \"DefaultPassword\"",
                   kNone,
                   {}},
        DoctorCase{"LsaPasswordKeptWhileOff",
                   kStored + kWinlogon + "\"AutoAdminLogon\"=\"0\"\n" + kUser,
                   {"blocks auto-admin-logon-off", "unsafe password-kept-while-off"},
                   "password-kept-while-off",
                   "automatic logon is off, but the LSA private data \"DefaultPassword\" is "
                   "stored",
                   kClear,
                   {"blocks auto-admin-logon-off"}},
        // clear deletes a plain-text registry value as well as the LSA
        // private data.
        DoctorCase{"RegistryPasswordKeptWhileOff",
                   kWinlogon + "\"AutoAdminLogon\"=\"0\"\n" + kUser + kPlainPassword,
                   {"blocks auto-admin-logon-off", "unsafe plain-text-password",
                    "unsafe password-kept-while-off"},
                   "password-kept-while-off",
                   "automatic logon is off, but the Winlogon key holds \"DefaultPassword\"",
                   kClear,
                   {"blocks auto-admin-logon-off"}},
        // Without LSA (a user who is not an administrator), what only the
        // LSA private data could rule out is not passed as found nothing.
        DoctorCase{"LsaUnreadableWhileOn",
                   kWinlogon + kOn + kUser,
                   {"unknown lsa-unknown"},
                   "lsa-unknown",
                   "LsaOpenPolicy failed with status 0xC0000022 (reading it needs an "
                   "administrator), so no-password could not be ruled out",
                   kNone,
                   {},
                   "LsaOpenPolicy"},
        DoctorCase{"LsaUnreadableWhileOff",
                   kWinlogon + "\"AutoAdminLogon\"=\"0\"\n" + kUser,
                   {"blocks auto-admin-logon-off", "unknown lsa-unknown"},
                   "lsa-unknown",
                   "so password-kept-while-off could not be ruled out",
                   kNone,
                   {},
                   "LsaOpenPolicy"},
        // The registry settles it: a password is kept in plain text.
        DoctorCase{"LsaUnreadableBesideAPlainTextPassword",
                   kWinlogon + kOn + kUser + kPlainPassword,
                   {"unsafe plain-text-password", "note lsa-unknown"},
                   "lsa-unknown",
                   "could not tell whether the LSA private data \"DefaultPassword\" is stored",
                   kNone,
                   {},
                   "LsaOpenPolicy"},
        DoctorCase{"PlainTextPasswordClearedInstead",
                   kWinlogon + kOn + kUser + kPlainPassword,
                   {"unsafe plain-text-password"},
                   "plain-text-password",
                   "a REG_SZ \"DefaultPassword\", a password in plain text",
                   kClear,
                   {"blocks auto-admin-logon-off"}}),
    table_row::Name());

TEST_F(DoctorTest, OneLinePerFindingMostSeriousFirst) {
   // Four conditions at once: off, a count of zero, a plain-text password, and that password kept
   // while off. The user name is missing as well, and the expected output has no finding for it
   // while automatic logon is off.
   WriteFile(state_, StateFile(kWinlogon + "\"AutoAdminLogon\"=\"0\"\n" +
                               "\"AutoLogonCount\"=dword:00000000\n" + kPlainPassword));
   const ProcessResult result = Host({"doctor"});
   EXPECT_EQ(result.status, 1);
   // The one place where the output is compared whole, so a change in wording, spacing or order
   // shows up here. The two blocking findings come before the two unsafe ones, and the summary
   // counts each kind by itself.
   EXPECT_EQ(
       result.out,
       "doctor: simulated machine, state file " + state_ +
           "\n"
           "[blocks] auto-admin-logon-off: \"AutoAdminLogon\" is \"0\". Automatic logon is off: "
           "Winlogon signs a user in by itself only when \"AutoAdminLogon\" is the REG_SZ \"1\" "
           "(Microsoft's Winlogon registry reference). Mend: " +
           host_ +
           " set USER --password-stdin\n"
           "[blocks] auto-logon-count: \"AutoLogonCount\" is a REG_DWORD, 0x00000000 (0). At 0 "
           "Windows performs no automatic logon, and setting the count to 0 is how Microsoft stops "
           "further automatic logons (Microsoft's unattend reference for AutoLogon and its "
           "LogonCount). Mend: " +
           host_ +
           " set USER --password-stdin (set deletes the count)\n"
           "[unsafe] plain-text-password: the Winlogon key holds a REG_SZ \"DefaultPassword\", a "
           "password in plain text (not shown here). Anyone who can read the key can read the "
           "password, and Authenticated Users can read the key remotely (Microsoft KB 324737). "
           "Mend: " +
           host_ +
           " set USER --password-stdin (set deletes the value and keeps the "
           "password as LSA private data); to turn automatic logon off instead: " +
           host_ +
           " clear (clear deletes the value too)\n"
           "[unsafe] password-kept-while-off: automatic logon is off, but the Winlogon key holds "
           "\"DefaultPassword\". A password that no automatic logon uses is still kept on the "
           "machine, for whoever gains the rights to read it. Mend: " +
           host_ +
           " clear\n"
           "doctor: 2 findings block automatic logon, 2 are unsafe\n");
}

// Goes through four machines that cannot be read: a missing state file, the same with --create, a
// missing default file, and a file that does not parse. In each, doctor has to fail with a message
// and leave the disk as it was.
TEST_F(DoctorTest, MachineThatCannotBeReadIsNotMadeOrChanged) {
   ProcessResult result = Host({"--json", "doctor"});
   EXPECT_EQ(result.status, 4);
   EXPECT_NE(result.err.find("there is no state file " + state_), std::string::npos) << result.err;
   // SetUp writes only the accounts file, so a state file found here could only have come from
   // doctor.
   EXPECT_FALSE(FileExists(state_)) << "doctor made a machine";
   const json reply = json::parse(result.out, nullptr, false);
   // In JSON mode a failure still gives a reply on standard output, with the status repeated in
   // it, besides the message on the error stream.
   EXPECT_EQ(reply["exit_status"], 4);
   EXPECT_EQ(reply["ok"], false);
   EXPECT_NE(reply.value("error", "").find("there is no state file"), std::string::npos) << reply;

   // --create makes nothing here either: doctor refuses it.
   result = Host({"--json", "--create", "doctor"});
   // A refused option has its own status, 2, apart from the 4 of a machine that cannot be read.
   EXPECT_EQ(result.status, 2);
   EXPECT_EQ(json::parse(result.out, nullptr, false).value("error", ""),
             "doctor only reads a machine and makes none: leave --create out, or make the "
             "machine first with --create query");
   EXPECT_FALSE(FileExists(state_)) << "doctor made a machine";

   // Nor is the default state file made, nor its folder.
   const std::string xdg = folder_.File("xdg");
   // Started directly, because Host would add --state and the default path would not be used.
   // XDG_STATE_HOME points into the scratch folder, which keeps the tester's own state file out of
   // the test.
   result = RunProcess({kHost, "doctor"}, "", {{"XDG_STATE_HOME", xdg}});
   EXPECT_EQ(result.status, 4);
   EXPECT_NE(result.err.find("there is no state file " + xdg +
                             "/autologon-host/machine.reg: this command reads a machine and "
                             "makes none. Run autologon-host query first"),
             std::string::npos)
       << result.err;
   // The test names this folder and does not make it, so its absence shows that not even the
   // parent of the default file was created.
   EXPECT_FALSE(FileExists(xdg)) << "doctor made the state folder";

   const std::string corrupt = StateFile(kWinlogon + "\"AutoAdminLogon\"=\"1\n");
   WriteFile(state_, corrupt);
   result = Host({"doctor"});
   EXPECT_EQ(result.status, 4);
   EXPECT_NE(result.err.find(state_ + ":5: a string is not closed with a double quote"),
             std::string::npos)
       << result.err;
   // In text mode nothing goes to standard output on failure, not even the machine's line, so a
   // partial report cannot be taken for a result.
   EXPECT_EQ(result.out, "");
   EXPECT_EQ(ReadFile(state_), corrupt);
}

// A mend, run by a shell as doctor shows it, acts on the machine doctor ran
// on, whatever its file is named, and not on the default one.
TEST_F(DoctorTest, MendRunAsShownMendsThisMachine) {
   // On, with a user name, but with no password in either place, so no-password is the single
   // finding and its mend is the one to run.
   WriteFile(state_, StateFile(kWinlogon + kOn + kUser));
   const json reply = Doctor(1);
   // An ASSERT, because the next line takes the first finding of the list.
   ASSERT_EQ(Findings(reply), std::vector<std::string>{"blocks no-password"}) << reply.dump(1);
   const std::string mend = reply["findings"][0]["mend"];
   const std::string command = "set USER --password-stdin";
   ASSERT_NE(mend.find(command), std::string::npos) << mend;
   // Keeps the text from the start of the mend through the end of the command. Mends may go on
   // with an explanation in words, which a shell could not run.
   std::string line = mend.substr(0, mend.find(command) + command.size());
   // Puts a real account where the mend has its placeholder; 4 is the length of "USER". The single
   // quotes stop the shell from taking the backslash as an escape.
   line.replace(line.find("USER"), 4, "'CONTOSO\\alice'");

   // "autologon-host" on the shell's path is this build's host.
   const std::string bin = folder_.File("bin");
   ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
   // "$@" in double quotes hands the arguments on unchanged, so the state path with its spaces and
   // its quote mark stays one argument. exec puts the host in the script's place, and its status
   // becomes the shell's.
   WriteFile(bin + "/autologon-host", "#!/bin/sh\nexec '" + kHost + "' \"$@\"\n");
   // The shell finds a command through PATH only if the file is executable.
   ASSERT_EQ(chmod((bin + "/autologon-host").c_str(), 0700), 0);
   const std::string xdg = folder_.File("xdg");
   // The scratch bin folder is first in PATH, so the name in the mend resolves to the script above
   // and not to an installed copy. XDG_STATE_HOME gives a default machine that the test can watch.
   const ProcessResult ran =
       RunProcess({"/bin/sh", "-c", line}, "Mended-pw\n",
                  {{"PATH", bin + ":/usr/bin:/bin"}, {"XDG_STATE_HOME", xdg}});
   ASSERT_EQ(ran.status, 0) << line << "\n" << ran.err;
   // The password is now stored on the machine doctor read before. The note about an unverified
   // password may be there, but Findings leaves it out.
   EXPECT_EQ(Findings(Doctor(0)), std::vector<std::string>{});
   EXPECT_FALSE(FileExists(xdg)) << "the mend changed the default machine";
}

// Doctor reads the file under the lock that the commands which change it
// hold: it waits for a taken lock, says so, and reads what was saved
// meanwhile.
TEST_F(DoctorTest, WaitsForTheLockAndThenReadsTheFile) {
   // Automatic logon is off in this first version and in order in the one written later. The exit
   // status therefore tells which of the two doctor read: 1 for this one, 0 for the other.
   WriteFile(state_, StateFile(kWinlogon + "\"AutoAdminLogon\"=\"0\"\n"));
   // The lock is on a file beside the state file. O_CLOEXEC matters: a flock belongs to the open
   // file description, so a host that inherited this descriptor would share the lock, and closing
   // it here would not release it.
   const int lock = open((state_ + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, LOCK_EX), 0);

   ProcessResult result;
   // Host returns only when the program has ended, which it cannot do while the lock is held, so
   // it runs on a second thread. Nothing between here and the join may leave the test early:
   // destroying a thread that is still joinable ends the whole process.
   std::thread waiting([this, &result] { result = Host({"--json", "doctor"}); });
   // Gives doctor time to start and reach the lock before the file is replaced. Were it to start
   // later, it would read the new file without having shown that it waits.
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   WriteFile(state_, StateFile(kStored + kWinlogon + kOn + kUser));
   // Keeps the lock held a while after the save, so there is a wait to be reported. Together with
   // the first pause it is held for about two and a half seconds.
   std::this_thread::sleep_for(std::chrono::milliseconds(2000));
   // Closing the only descriptor of the lock releases it.
   close(lock);
   // The thread writes the result, so it may be read only after the join.
   waiting.join();

   EXPECT_NE(result.err.find("autologon-host: waiting for the state file " + state_),
             std::string::npos)
       << result.err;
   EXPECT_EQ(result.status, 0) << "it read the file before the lock was free: " << result.out;
}

}  // namespace

namespace {

// The account Winlogon signs in, as the accounts file describes it, and what
// LogonUserW answers for the stored password with --verify-password.
struct AccountCase {
   const char *label;
   // Written over the file from SetUp, so a row starts from nothing. An empty text describes no
   // account at all.
   std::string accounts;  // the accounts file
   std::vector<std::string> findings;
   std::string seen;  // part of what the first finding says it saw
   // Also filled by position: a row that sets the user or the password has to write this flag
   // first, even when it is false.
   bool verify = false;
   // "DefaultDomainName" and "DefaultUserName", and the password values.
   std::string user = kUser;
   // An empty string does not mean that there is no password: the test then puts kPlainPassword in
   // the Winlogon key instead.
   std::string password = kStored;
};

// Ends inside alice's section, so settings appended to it are hers until the next bracketed
// heading. Rows about the whole machine add "[machine]" after it for that reason.
const std::string kAlice = "[account CONTOSO\\alice]\n";
// The domain is the simulated computer's own name, which makes carol a local account. Rows that
// use it describe her as "[account carol]", without a domain.
const std::string kLocalCarol =
    "\"DefaultDomainName\"=\"SIMULATED-PC\"\n\"DefaultUserName\"=\"carol\"\n";

// Adds its own row type to the same fixture, so the two tables stay apart and share only the ways
// to run the host.
class AccountCaseTest : public DoctorTest, public ::testing::WithParamInterface<AccountCase> {};

// The machine is set up the same way in the rows, with automatic logon on, so what differs comes
// from the accounts file, the user, the place of the password and the verify flag.
TEST_P(AccountCaseTest, SaysWhatTheAccountAllows) {
   const AccountCase &param = GetParam();
   // The stored record goes ahead of the key, while the plain-text value goes at the end, inside
   // the Winlogon section. Exactly one of the two is present in a row.
   const std::string file = StateFile(param.password + kWinlogon + kOn + param.user +
                                      (param.password.empty() ? kPlainPassword : ""));
   WriteFile(state_, file);
   WriteFile(accounts_, param.accounts);
   std::vector<std::string> arguments = {"--json", "doctor"};
   if (param.verify) {
      arguments.push_back("--verify-password");
   }
   const int status = StatusFor(param.findings);
   // Calls Host and not Doctor, because Doctor has a fixed command line with no place for
   // --verify-password.
   const ProcessResult result = Host(arguments);
   EXPECT_EQ(result.status, status) << result.out << result.err;
   const json reply = json::parse(result.out, nullptr, false);
   // Stops here if the output is not JSON, since the lines after it read members of the reply.
   ASSERT_FALSE(reply.is_discarded()) << result.out;
   EXPECT_EQ(Findings(reply), param.findings) << reply.dump(1);
   EXPECT_EQ(reply["ok"], status == 0);
   // Only the first finding is looked at, so a row whose text is in a later finding leaves this
   // empty.
   if (!param.seen.empty() && !reply["findings"].empty()) {
      const std::string seen = reply["findings"][0]["seen"];
      EXPECT_NE(seen.find(param.seen), std::string::npos) << seen;
   }
   for (const json &finding : reply["findings"]) {
      for (const char *field : {"seen", "why", "mend"}) {
         EXPECT_FALSE(finding[field].get<std::string>().empty()) << field << finding.dump();
      }
   }
   // With --verify-password doctor has to use the password, so this checks that using it does not
   // print it. The row that stores the registry password is the one where a slip could show.
   EXPECT_EQ(result.out.find(kRegistryPassword), std::string::npos) << "the password was shown";
   EXPECT_EQ(result.err.find(kRegistryPassword), std::string::npos) << "the password was shown";
   EXPECT_EQ(ReadFile(state_), file) << "doctor changed the state file";
}

// Leaves alice's account otherwise in order and fixes only the answer to a logon. A finding in
// such a row then comes from LogonUserW's error: 1331 gives "logon-error = 1331" and is expected
// as account-disabled.
std::string LogonError(int code) {
   return kAlice + "logon-error = " + std::to_string(code) + "\n";
}

// Several ids occur twice, once from the account's data without a logon and once from the error of
// a tried one: account-disabled comes from UF_ACCOUNTDISABLE and from 1331. The lockout rows mark
// the edge. With a threshold of 3 and a count of 1, a failure makes 2 and the logon is tried; with
// a count of 2 it would make 3, so it is not. With no threshold set, a count of 9 does not hold it
// back.
INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountCaseTest,
    ::testing::Values(
        AccountCase{"DomainInOrder", kAlice, {}, ""},
        // No domain controller of CONTOSO answers: doctor is blind, and says so.
        AccountCase{"DomainUnreachable",
                    "",
                    {"unknown account-unknown"},
                    "DsGetDcNameW failed with ERROR_NO_SUCH_DOMAIN (1355)"},
        AccountCase{"Missing",
                    "[account CONTOSO\\bob]\n",
                    {"blocks account-missing"},
                    "there is no account \"CONTOSO\\\\alice\" on the domain controller "
                    "\\\\CONTOSO-DC (NetUserGetInfo answered NERR_UserNotFound)"},
        AccountCase{"Disabled",
                    kAlice + "disabled = yes\n",
                    {"blocks account-disabled"},
                    "UF_ACCOUNTDISABLE"},
        AccountCase{"LockedOut",
                    kAlice + "locked-out = yes\n",
                    {"blocks account-locked-out"},
                    "UF_LOCKOUT"},
        AccountCase{"Expired",
                    kAlice + "expires = past\n",
                    {"blocks account-expired"},
                    "usri4_acct_expires"},
        AccountCase{"PasswordExpired",
                    kAlice + "password-expired = yes\n",
                    {"blocks password-expired"},
                    "has expired or must be changed"},
        AccountCase{"DeniedItself",
                    kAlice + "rights = SeDenyInteractiveLogonRight\n",
                    {"blocks logon-denied"},
                    "\"CONTOSO\\\\alice\" holds SeDenyInteractiveLogonRight"},
        AccountCase{
            "DeniedThroughAGroup",
            kAlice + "groups = Users, Kiosk\n[group Kiosk]\nrights = SeDenyInteractiveLogonRight\n",
            {"blocks logon-denied"},
            "\"Kiosk\" holds SeDenyInteractiveLogonRight"},
        AccountCase{"LocalInOrder", "[account carol]\n", {}, "", false, kLocalCarol},
        AccountCase{"LocalNotGranted",
                    "[account carol]\ngroups =\nrights = SeNetworkLogonRight\n",
                    {"blocks logon-not-granted"},
                    "neither \"SIMULATED-PC\\\\carol\" nor any of its groups",
                    false,
                    kLocalCarol},
        // Users grants the right only through a domain group:
        // NetUserGetLocalGroups lists it with LG_INCLUDE_INDIRECT.
        AccountCase{"LocalGrantedThroughADomainGroup",
                    "[account carol]\ngroups =\nindirect-groups = Users\n",
                    {},
                    "",
                    false,
                    kLocalCarol},
        AccountCase{"LocalMissing",
                    "",
                    {"blocks account-missing"},
                    "there is no account \"SIMULATED-PC\\\\carol\" on this computer (SIMULATED-PC)",
                    false,
                    kLocalCarol},
        // As Wine answers: level 1, and NERR_InternalError above it.
        AccountCase{"LevelOneOnly",
                    kAlice + "[machine]\nuser-info-levels = 1\n",
                    {"unknown account-unknown"},
                    "NetUserGetInfo answered level 1 only; level 4: NERR_InternalError (2140), 3: "
                    "NERR_InternalError (2140), 2: NERR_InternalError (2140)"},
        AccountCase{"LevelOneOnlyStillSeesTheFlags",
                    kAlice + "disabled = yes\n[machine]\nuser-info-levels = 1\n",
                    {"blocks account-disabled", "unknown account-unknown"},
                    "UF_ACCOUNTDISABLE"},
        AccountCase{"MicrosoftAccount",
                    "",
                    {"unknown account-unknown"},
                    "(a Microsoft account): its state, which no call on this machine reads",
                    false,
                    "\"DefaultDomainName\"=\"MicrosoftAccount\"\n\"DefaultUserName\"=\"dave@"
                    "example.com\"\n"},
        AccountCase{"MicrosoftAccountSignsIn",
                    "[account MicrosoftAccount\\dave@example.com]\n",
                    {"note password-signs-in"},
                    "",
                    true,
                    "\"DefaultDomainName\"=\"MicrosoftAccount\"\n\"DefaultUserName\"=\"dave@"
                    "example.com\"\n"},
        // --verify-password, every answer of LogonUserW.
        AccountCase{"PasswordSignsIn",
                    kAlice,
                    {"note password-signs-in"},
                    "the stored password (the LSA private data \"DefaultPassword\") signs",
                    true},
        AccountCase{"RegistryPasswordSignsIn",
                    kAlice,
                    {"unsafe plain-text-password", "note password-signs-in"},
                    "",
                    true,
                    kUser,
                    ""},
        AccountCase{"PasswordWrong",
                    kAlice + "password = other\n",
                    {"blocks password-wrong"},
                    "answered ERROR_LOGON_FAILURE (1326)",
                    true},
        AccountCase{"LogonDisabled",
                    LogonError(1331),
                    {"blocks account-disabled"},
                    "ERROR_ACCOUNT_DISABLED (1331)",
                    true},
        AccountCase{"LogonLockedOut",
                    LogonError(1909),
                    {"blocks account-locked-out"},
                    "ERROR_ACCOUNT_LOCKED_OUT (1909)",
                    true},
        AccountCase{"LogonExpired",
                    LogonError(1793),
                    {"blocks account-expired"},
                    "ERROR_ACCOUNT_EXPIRED (1793)",
                    true},
        AccountCase{"LogonPasswordExpired",
                    LogonError(1330),
                    {"blocks password-expired"},
                    "ERROR_PASSWORD_EXPIRED (1330)",
                    true},
        AccountCase{"LogonMustChange",
                    LogonError(1907),
                    {"blocks password-expired"},
                    "ERROR_PASSWORD_MUST_CHANGE (1907)",
                    true},
        AccountCase{"LogonTypeNotGranted",
                    LogonError(1385),
                    {"blocks logon-not-granted"},
                    "ERROR_LOGON_TYPE_NOT_GRANTED (1385)",
                    true},
        AccountCase{"LogonHours",
                    LogonError(1328),
                    {"blocks logon-hours"},
                    "ERROR_INVALID_LOGON_HOURS (1328)",
                    true},
        AccountCase{"LogonWorkstation",
                    LogonError(1329),
                    {"blocks logon-workstation"},
                    "ERROR_INVALID_WORKSTATION (1329)",
                    true},
        AccountCase{"LogonRestriction",
                    LogonError(1327),
                    {"blocks account-restriction"},
                    "ERROR_ACCOUNT_RESTRICTION (1327)",
                    true},
        AccountCase{"LogonOtherAnswer",
                    LogonError(1311),
                    {"unknown account-unknown"},
                    "ERROR_NO_LOGON_SERVERS (1311)",
                    true},
        // The lockout guard: one failure short of the threshold is not tried.
        AccountCase{
            "TwoShortOfTheThresholdIsTried",
            kAlice + "password = other\nbad-password-count = 1\n[machine]\nlockout-threshold = 3\n",
            {"blocks password-wrong"},
            "",
            true},
        AccountCase{
            "OneShortOfTheThresholdIsNotTried",
            kAlice + "password = other\nbad-password-count = 2\n[machine]\nlockout-threshold = 3\n",
            {"unknown password-not-tried"},
            "the lockout threshold is 3 and the account's bad-password count is 2: one more "
            "failed logon would lock it out",
            true},
        AccountCase{"NoThresholdIsTried",
                    kAlice + "password = other\nbad-password-count = 9\n",
                    {"blocks password-wrong"},
                    "",
                    true},
        AccountCase{"CountUnreadWhileAThresholdIsSet",
                    kAlice + "[machine]\nlockout-threshold = 3\nuser-info-levels = 1\n",
                    {"unknown account-unknown", "unknown password-not-tried"},
                    "",
                    true},
        AccountCase{"AccountThatCannotSignInIsNotTried",
                    kAlice + "disabled = yes\n",
                    {"blocks account-disabled", "note password-not-tried"},
                    "",
                    true}),
    table_row::Name());

// The guard holds across runs: the attempt it refuses is never made, so the
// account is not locked out by doctor.
TEST_F(DoctorTest, LockoutGuardLeavesTheAccountUnlocked) {
   WriteFile(state_, StateFile(kStored + kWinlogon + kOn + kUser));
   // The password is wrong on purpose: a logon that was tried would fail and bring the count from
   // 2 to the threshold of 3.
   WriteFile(
       accounts_,
       kAlice + "password = other\nbad-password-count = 2\n[machine]\nlockout-threshold = 3\n");
   // Both runs use the same files. The second would meet any lock that the first had left behind,
   // so one run alone would show less.
   for (int run = 0; run < 2; ++run) {
      const ProcessResult result = Host({"doctor", "--verify-password"});
      // Status 7 and not 1: an attempt that was held back leaves the question open and is not
      // counted as a blocking finding.
      EXPECT_EQ(result.status, 7) << result.out;
      EXPECT_NE(result.out.find("[unknown] password-not-tried: "), std::string::npos) << result.out;
      EXPECT_EQ(result.out.find("account-locked-out"), std::string::npos) << result.out;
   }
}

// Without --verify-password, a stored password is offered a check that
// costs one logon; where none is stored, nothing is offered.
TEST_F(DoctorTest, NoteOffersToVerifyAStoredPassword) {
   // Reads the text output and not Findings, which leaves this very note out.
   WriteFile(state_, StateFile(kStored + kWinlogon + kOn + kUser));
   ProcessResult result = Host({"doctor"});
   EXPECT_EQ(result.status, 0) << result.out;
   // The account is shown with its backslash doubled, as doctor escapes values, so four
   // backslashes in this source stand for two in the output.
   EXPECT_NE(result.out.find("[note] password-not-verified: a password is stored for "
                             "\"CONTOSO\\\\alice\", and doctor did not try it"),
             std::string::npos)
       << result.out;
   // The mend repeats both paths, so the check would run on the same machine with the same
   // accounts. The newline at the end of the text shows that the line stops there.
   EXPECT_NE(result.out.find("(event 4624, or 4625 for a wrong password). Mend: " + host_ +
                             " doctor --accounts " + accounts_ + " --verify-password\n"),
             std::string::npos)
       << result.out;
   // The password is taken away and the account kept, so the missing note can only be due to the
   // missing password.
   WriteFile(state_, StateFile(kWinlogon + kOn + kUser));
   result = Host({"doctor"});
   EXPECT_EQ(result.out.find("password-not-verified"), std::string::npos) << result.out;

   // Started without a state file, as help needs no machine. The failed-logon event has to be
   // named there too, so a reader can learn of it before trying a password.
   result = RunProcess({kHost, "doctor", "--help"});
   EXPECT_NE(result.out.find("4625"), std::string::npos) << result.out;
}

// The accounts file is read as a state file is: a line it does not take is
// named, and nothing is read as healthy.
TEST_F(DoctorTest, AccountsFileThatDoesNotParseIsNamed) {
   WriteFile(state_, StateFile(kStored + kWinlogon + kOn + kUser));
   WriteFile(accounts_, kAlice + "disabld = yes\n");
   const ProcessResult result = Host({"doctor"});
   // The same status as for a state file that cannot be read.
   EXPECT_EQ(result.status, 4);
   EXPECT_NE(result.err.find(accounts_ + ":2: not an account setting"), std::string::npos)
       << result.err;
}

// --verify-password keeps the process out of dumps from its start, before
// the password is read, as set does: its core limit is 0 while it waits for
// the state file's lock, where doctor without it keeps the limit it was given.
TEST_F(DoctorTest, VerifyPasswordKeepsTheProcessOutOfDumps) {
   // In order on purpose: once the lock is free, both hosts should finish with status 0.
   WriteFile(state_, StateFile(kStored + kWinlogon + kOn + kUser));
   // Holding the lock stops both hosts at a known point, where they are alive and can be looked at
   // from outside. O_CLOEXEC closes the copies that fork makes when the host starts, so the close
   // below does release the lock.
   const int lock = open((state_ + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, LOCK_EX), 0);
   std::vector<pid_t> hosts;
   // The run without the flag comes first and serves as the control. The limits are collected in
   // this order, which is the order of the two expected values at the end.
   for (const bool verify : {false, true}) {
      // Forks by hand, because the test needs the process id while the host is still running and
      // limits that hold in the child only.
      const pid_t pid = fork();
      if (pid == 0) {
         // A value that is neither 0 nor unlimited, so reading it back shows that the host left
         // its limit as it was given.
         const struct rlimit some = {4096, 4096};
         (void)setrlimit(RLIMIT_CORE, &some);
         // AddressSanitizer would set the limit to 0 itself.
         const char *sanitizer = std::getenv("ASAN_OPTIONS");
         // The option is added after those the tester has set, so these stay in force. With the
         // variable unset, the text is only the added option behind its colon.
         const std::string options =
             std::string(sanitizer != nullptr ? sanitizer : "") + ":disable_coredump=0";
         (void)setenv("ASAN_OPTIONS", options.c_str(), 1);
         // What the hosts print, including the message about waiting, is not looked at here and
         // would only clutter the test's own output.
         const int null = open("/dev/null", O_WRONLY);
         dup2(null, STDOUT_FILENO);
         dup2(null, STDERR_FILENO);
         // The control gets --json in the place of the flag, so the two command lines differ in
         // that one argument.
         const char *verifyFlag = verify ? "--verify-password" : "--json";
         execl(kHost.c_str(), kHost.c_str(), "--state", state_.c_str(), "doctor", "--accounts",
               accounts_.c_str(), verifyFlag, static_cast<char *>(nullptr));
         // Reached only if the host could not be started. _exit leaves out the exit handlers and
         // buffered output copied from the test program, and 127 then fails the status check
         // below.
         _exit(127);
      }
      ASSERT_GT(pid, 0);
      hosts.push_back(pid);
   }
   // Both hosts have to be past their start and waiting for the lock by now. Reading sooner could
   // show the limit before the host had changed it.
   std::this_thread::sleep_for(std::chrono::milliseconds(700));
   std::vector<std::string> limits;
   for (const pid_t pid : hosts) {
      // Linux shows a running process's limits in this file. It has to be read before the lock is
      // released, because the hosts end soon after; if it cannot be opened, the string stays empty
      // and the comparison fails.
      std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
      std::string soft;
      for (std::string line; std::getline(in, line);) {
         if (line.rfind("Max core file size", 0) == 0) {
            // sizeof counts the closing null, so 19 characters are skipped: the 18 of the name and
            // one space. The extraction passes over the remaining spaces and stops after the first
            // column, which is the soft limit.
            std::istringstream(line.substr(sizeof "Max core file size")) >> soft;
         }
      }
      limits.push_back(soft);
   }
   // Lets both hosts go on; until then the waits below would not return.
   close(lock);
   for (const pid_t pid : hosts) {
      int status = 0;
      // Waits for each child, so none is left as a zombie or still at work in the scratch folder
      // when the fixture removes its paths.
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
   }
   // Read as text, in the order the hosts were started: the control still has 4096 and the
   // verifying run has 0.
   EXPECT_EQ(limits, (std::vector<std::string>{"4096", "0"}))
       << "doctor --verify-password may leave a core";
}

}  // namespace
