// autologon-host end to end on the native tier: the built program, loading
// the built module by path, run against state files in a scratch folder, its
// output read as a user or a script would read it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "state_file.h"
#include "table_row.h"
#include "utf16le_bytes.h"
#include "utf_codec.h"
#include "win32_standin_hooks.h"

namespace {

using table_row::operator<<;

using nlohmann::json;

const std::string kHost = AUTOLOGON_HOST_PATH;

// A file as Windows' registry editor exports it: UTF-16LE with a byte-order
// mark, CRLF line ends, hex lines wrapped at 80 columns.
std::string RegeditFile(const std::string &utf8) {
   std::string crlf;
   for (char c : utf8) {
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
   }
   return "\xFF\xFE" + utf16le::FromUtf8<std::string>(crlf);
}

std::string Utf16Bytes(const std::string &utf8) {
   return utf16le::FromUtf8<std::string>(utf8);
}

// The names in a folder.
std::set<std::string> Listing(const std::string &folder) {
   std::set<std::string> names;
   if (DIR *directory = opendir(folder.c_str())) {
      while (const dirent *entry = readdir(directory)) {
         names.insert(entry->d_name);
      }
      closedir(directory);
   }
   return names;
}

// The control characters in text, line ends aside: C0, DEL and, in UTF-8,
// C1 and the bidirectional controls (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), which turn the text around them on a terminal; and
// each byte that is not UTF-8, such as 9B, the 8-bit CSI.
std::ptrdiff_t ControlCharacters(const std::string &text) {
   std::ptrdiff_t count = 0;
   const auto *const begin = reinterpret_cast<const unsigned char *>(text.data());
   for (const unsigned char *p = begin; p < begin + text.size();) {
      count += utf::DecodeUtf8(p, begin + text.size()) == utf::kInvalid ? 1 : 0;
   }
   for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                      (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
      const unsigned second = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      const unsigned third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
      const bool bidi = c == 0xE2 && ((second == 0x80 && (third == 0x8E || third == 0x8F ||
                                                          (third >= 0xAA && third <= 0xAE))) ||
                                      (second == 0x81 && third >= 0xA6 && third <= 0xA9));
      count += (c < 0x20 && c != '\n') || c == 0x7F || c1 || bidi ? 1 : 0;
   }
   return count;
}

class HostTest : public ::testing::Test {
 protected:
   // The host on this test's state file, made on first use, unless the
   // arguments name another.
   ProcessResult Host(std::vector<std::string> arguments, const std::string &input = "",
                      const std::vector<std::pair<std::string, std::string>> &environment = {}) {
      if (std::find(arguments.begin(), arguments.end(), "--state") == arguments.end()) {
         arguments.insert(arguments.begin(), {"--state", state_, "--create"});
      }
      arguments.insert(arguments.begin(), kHost);
      return RunProcess(arguments, input, environment);
   }

   // One command with --json: its one line of output, parsed.
   json Json(std::vector<std::string> arguments, const std::string &input = "", int status = 0) {
      arguments.insert(arguments.begin(), "--json");
      const ProcessResult result = Host(arguments, input);
      EXPECT_EQ(result.status, status) << result.err;
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
      return json::parse(result.out, nullptr, false);
   }

   // The values of the Winlogon key as `show --json` lists them, by name.
   json ShownValues() {
      const json shown = Json({"show"});
      json values = json::object();
      for (const json &value : shown["values"]) {
         values[value["name"].get<std::string>()] = value;
      }
      return values;
   }

   // Loads the state file the host wrote into this process's stand-in.
   void LoadState() {
      const state_file::Result<void> result = state_file::Load(state_);
      ASSERT_TRUE(result) << result.error().message;
   }

   ScratchFolder folder_;
   const std::string state_ = folder_.File("machine.reg");
};

TEST_F(HostTest, SetQueryShowAndClearOneSession) {
   const std::string password = "S3cret pass";

   json reply = Json({"query"});
   EXPECT_EQ(reply["command"], "query");
   EXPECT_EQ(reply["rpc"], "ghi.guest.autologon.query");
   EXPECT_EQ(reply["result"], true);
   EXPECT_EQ(reply["enabled"], false);
   EXPECT_EQ(reply["user_name"], "");
   EXPECT_EQ(reply["reply_hex"], "00000001000000010000000000000000");

   const ProcessResult set =
       Host({"--json", "set", "CONTOSO\\alice", "--password-stdin"}, password + "\n");
   ASSERT_EQ(set.status, 0) << set.err;
   reply = json::parse(set.out);
   EXPECT_EQ(reply["result"], true);
   EXPECT_EQ(reply["reply_hex"], "");
   EXPECT_EQ(reply["exit_status"], 0);
   EXPECT_NE(reply["note"].get<std::string>().find("run autologon-host.exe set \"CONTOSO\\alice\""),
             std::string::npos)
       << reply.dump();
   EXPECT_EQ(set.out.find(password), std::string::npos);
   EXPECT_EQ(set.err.find(password), std::string::npos);

   const json shown = Json({"show"});
   EXPECT_EQ(shown["lsa_private_data"]["stored"], true);
   EXPECT_EQ(shown["lsa_private_data"]["length"], password.size());
   const json values = ShownValues();
   EXPECT_EQ(values["AutoAdminLogon"]["text"], "1");
   EXPECT_EQ(values["DefaultDomainName"]["text"], "CONTOSO");
   EXPECT_EQ(values["DefaultUserName"]["text"], "alice");
   EXPECT_FALSE(values.contains("DefaultPassword"));
   const std::string file = ReadFile(state_);
   EXPECT_EQ(file.find(password), std::string::npos) << "the password reached the state file";
   EXPECT_EQ(file.find(Utf16Bytes(password)), std::string::npos)
       << "the password reached the state file";

   reply = Json({"query"});
   EXPECT_EQ(reply["enabled"], true);
   EXPECT_EQ(reply["user_name"], "alice");
   EXPECT_EQ(reply["reply_hex"], "00000001000000010000000100000005616c696365000000");

   reply = Json({"clear"});
   EXPECT_EQ(reply["command"], "clear");
   EXPECT_EQ(reply["result"], true);
   EXPECT_FALSE(reply.contains("note")) << "automatic logon is off: no password is needed";

   reply = Json({"query"});
   EXPECT_EQ(reply["enabled"], false);
   EXPECT_EQ(reply["user_name"], "alice") << "clear keeps the user name";
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["stored"], false);
}

TEST_F(HostTest, TextOutputIsOneStepAtATime) {
   ProcessResult result = Host({"set", "bob@corp.example", "--password-stdin"}, "pw\n");
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_EQ(result.out,
             "set bob@corp.example: ghi.guest.autologon.set returned TRUE\n"
             "  reply: empty\n"
             "  note: " +
                 state_ +
                 " turns automatic logon on but holds no password: LSA private "
                 "data never goes into a file. After reg import of it on the real "
                 "machine, run autologon-host.exe set \"bob@corp.example\" there, as "
                 "an administrator, to store the password.\n");

   result = Host({"query"});
   EXPECT_EQ(result.out,
             "query: ghi.guest.autologon.query returned TRUE\n"
             "  automatic logon: on\n"
             "  user name: bob\n"
             "  reply: 20 bytes, 00000001 00000001 00000001 00000003 626f6200\n");

   result = Host({"show"});
   EXPECT_NE(result.out.find("\n  DefaultDomainName       REG_SZ     \"corp.example\"\n"),
             std::string::npos)
       << result.out;
   EXPECT_NE(result.out.find("\n  not present: AutoLogonCount, DefaultPassword\n"),
             std::string::npos);
   EXPECT_NE(result.out.find("\nLSA private data \"DefaultPassword\": stored, 2 code units ("),
             std::string::npos);
}

TEST_F(HostTest, PasswordLineEndsAndLimits) {
   EXPECT_EQ(Json({"set", "u", "--password-stdin"}, "abc\r\nmore\n")["result"], true);
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 3) << "CRLF and later lines are not "
                                                                 "part of the password";
   EXPECT_EQ(Json({"set", "u", "--password-stdin"}, "no line end")["result"], true);
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 11);
   EXPECT_EQ(Json({"set", "u", "--password-stdin"}, std::string(256, 'p') + "\n")["result"], true);
   // As some Windows shells pipe it: a byte-order mark first, CRLF last.
   EXPECT_EQ(Json({"set", "u", "--password-stdin"},
                  "\xEF\xBB\xBF"
                  "abc\r\n")["result"],
             true);
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 3) << "the byte-order mark was kept";
   EXPECT_EQ(Json({"set", "u", "--password-stdin"},
                  "\xEF\xBB\xBF" + std::string(256, 'p') + "\r\n")["result"],
             true);

   const ProcessResult tooLong =
       Host({"set", "u", "--password-stdin"}, std::string(257, 'p') + "\n");
   EXPECT_EQ(tooLong.status, 2);
   EXPECT_NE(tooLong.err.find("longer than 256 bytes"), std::string::npos) << tooLong.err;
   const ProcessResult empty = Host({"set", "u", "--password-stdin"}, "");
   EXPECT_EQ(empty.status, 2);
   EXPECT_NE(empty.err.find("no password on standard input"), std::string::npos) << empty.err;
   const ProcessResult notPiped = Host({"set", "u"}, "pw\n");
   EXPECT_EQ(notPiped.status, 2);
   EXPECT_NE(notPiped.err.find("--password-stdin"), std::string::npos) << notPiped.err;
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 256) << "refused sets changed nothing";

   // Only when asked for: an empty line is then an empty password.
   EXPECT_EQ(Json({"set", "u", "--password-stdin", "--allow-empty-password"}, "\n")["result"],
             true);
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 0);
}

// A password that is refused, empty most often, is refused before the machine
// is opened: no state file is made, neither the one named with --create nor
// the default one.
TEST_F(HostTest, RefusedPasswordMakesNoStateFile) {
   const ProcessResult named = Host({"set", "alice", "--password-stdin"}, "\n");
   EXPECT_EQ(named.status, 2) << named.err;
   EXPECT_FALSE(FileExists(state_));
   EXPECT_FALSE(FileExists(state_ + ".lock"));

   const std::string xdg = folder_.File("xdg");
   const ProcessResult byDefault =
       RunProcess({kHost, "set", "alice", "--password-stdin"}, "\r\n", {{"XDG_STATE_HOME", xdg}});
   EXPECT_EQ(byDefault.status, 2) << byDefault.err;
   EXPECT_NE(byDefault.err.find("the password is empty"), std::string::npos) << byDefault.err;
   EXPECT_FALSE(FileExists(xdg + "/autologon-host/machine.reg"));
   EXPECT_FALSE(FileExists(xdg + "/autologon-host/machine.reg.lock"));
}

TEST_F(HostTest, PasswordOnTheCommandLineIsRefused) {
   for (const std::vector<std::string> &arguments :
        {std::vector<std::string>{"set", "alice", "hunter2"},
         std::vector<std::string>{"set", "alice", "--password", "hunter2"},
         std::vector<std::string>{"set", "--password=hunter2", "alice", "--password-stdin"},
         std::vector<std::string>{"set", "--password-stdin=hunter2", "alice"},
         std::vector<std::string>{"query", "--password=hunter2"},
         std::vector<std::string>{"query", "--Pass", "hunter2"}}) {
      const ProcessResult result = Host(arguments, "pw\n");
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.err.find("process list"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << "the password is echoed";
      EXPECT_EQ(result.out, "");
      std::vector<std::string> withJson = arguments;
      withJson.insert(withJson.begin(), "--json");
      const ProcessResult reply = Host(withJson, "pw\n");
      EXPECT_EQ(reply.status, 2);
      EXPECT_NE(reply.out.find("process list"), std::string::npos) << reply.out;
      EXPECT_EQ(reply.out.find("hunter2"), std::string::npos) << "the password is echoed";
      EXPECT_EQ(reply.err.find("hunter2"), std::string::npos) << "the password is echoed";
   }
   EXPECT_FALSE(FileExists(state_)) << "nothing ran";
}

// Waits for a child for up to ten seconds, then kills it; its exit status,
// or -1 when it had to be killed.
int WaitOrKill(pid_t pid) {
   int status = 0;
   for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
         return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
   }
   kill(pid, SIGKILL);
   waitpid(pid, &status, 0);
   return -1;
}

// The host started at a terminal: `set` with `options` for `user`.
pid_t StartAtTerminal(const std::string &state, const std::vector<std::string> &options,
                      int &terminal, const std::string &user = "CONTOSO\\alice") {
   std::vector<std::string> arguments = {kHost, "--state", state, "--create", "set"};
   arguments.insert(arguments.end(), options.begin(), options.end());
   arguments.push_back(user);
   std::vector<char *> argv;
   for (std::string &argument : arguments) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);
   const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
   if (pid == 0) {
      execv(kHost.c_str(), argv.data());
      _exit(127);
   }
   return pid;
}

const char kFirstPrompt[] = "Password for CONTOSO\\alice: ";
const char kSecondPrompt[] = "Type it again: ";

struct TerminalCase {
   const char *label;
   std::vector<std::string> options;  // of set
   std::vector<std::string> typed;    // a line at each prompt
   int status;
   const char *said;  // on the terminal
   int length;        // of the password stored; -1: none, and no state file made
};

class TerminalTest : public HostTest, public ::testing::WithParamInterface<TerminalCase> {};

// At a terminal the password is typed twice without echo, whether or not
// --password-stdin names standard input as its source, and echo comes back.
TEST_P(TerminalTest, PasswordTypedAtATerminalIsNotEchoed) {
   const TerminalCase &given = GetParam();
   int terminal = -1;
   const pid_t pid = StartAtTerminal(state_, given.options, terminal);
   ASSERT_GE(pid, 0);
   std::string seen;
   const char *const prompts[] = {kFirstPrompt, kSecondPrompt};
   for (std::size_t i = 0; i < given.typed.size(); ++i) {
      seen += ReadTerminal(terminal, prompts[i]);
      const std::string line = given.typed[i] + "\n";
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
   }
   seen += ReadTerminal(terminal, given.said);
   termios after;
   ASSERT_EQ(tcgetattr(terminal, &after), 0);
   seen += ReadTerminal(terminal);
   const int status = WaitOrKill(pid);
   close(terminal);

   EXPECT_EQ(status, given.status) << seen;
   EXPECT_NE(seen.find(given.said), std::string::npos) << seen;
   if (given.typed.size() == 1) {
      EXPECT_EQ(seen.find(kSecondPrompt), std::string::npos) << "asked again for an empty password";
   }
   EXPECT_EQ(seen.find("typed secre"), std::string::npos) << "the password was echoed";
   EXPECT_NE(after.c_lflag & ECHO, 0u) << "the terminal was left without echo";
   if (given.length < 0) {
      EXPECT_FALSE(FileExists(state_)) << "a refused password made the state file";
   } else {
      EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], given.length);
   }
}

// The prompt names the user as every other line does, escaped: U+202E in
// it would turn the prompt around on the terminal.
TEST_F(HostTest, PromptShowsTheUserNameEscaped) {
   int terminal = -1;
   const pid_t pid = StartAtTerminal(state_, {}, terminal, "CONTOSO\\\xE2\x80\xAEnimda");
   ASSERT_GE(pid, 0);
   const char kPrompt[] = "Password for CONTOSO\\\\u202enimda: ";
   const std::string seen = ReadTerminal(terminal, kPrompt);
   kill(pid, SIGTERM);
   WaitOrKill(pid);
   close(terminal);
   EXPECT_NE(seen.find(kPrompt), std::string::npos) << seen;
   EXPECT_EQ(ControlCharacters(seen), 0) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTest,
    ::testing::Values(
        TerminalCase{"Typed", {}, {"typed secret", "typed secret"}, 0, "returned TRUE", 12},
        TerminalCase{"TypedWithPasswordStdin",
                     {"--password-stdin"},
                     {"typed secret", "typed secret"},
                     0,
                     "returned TRUE",
                     12},
        TerminalCase{"TypedTwiceDifferently",
                     {},
                     {"typed secret", "typed secreT"},
                     2,
                     "the two passwords typed differ",
                     -1},
        TerminalCase{"EnterAlone", {}, {""}, 2, "the password is empty", -1},
        TerminalCase{"EnterAloneAllowed", {"--allow-empty-password"}, {""}, 0, "returned TRUE", 0}),
    table_row::Name());

// A set that waits at its prompt holds no lock: another command on the same
// state file goes ahead at once.
TEST_F(HostTest, SetAtItsPromptHoldsNoLock) {
   ASSERT_EQ(Host({"query"}).status, 0);
   int terminal = -1;
   const pid_t pid = StartAtTerminal(state_, {}, terminal);
   ASSERT_GE(pid, 0);
   const std::string seen = ReadTerminal(terminal, kFirstPrompt);
   ASSERT_NE(seen.find(kFirstPrompt), std::string::npos) << seen;

   std::future<ProcessResult> query =
       std::async(std::launch::async, [this] { return Host({"clear"}); });
   const bool finished = query.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
   ASSERT_EQ(write(terminal, "pw\n", 3), 3);
   ReadTerminal(terminal, kSecondPrompt);
   ASSERT_EQ(write(terminal, "pw\n", 3), 3);
   const ProcessResult result = query.get();
   EXPECT_TRUE(finished) << "clear waited for the set at its prompt";
   EXPECT_EQ(result.err.find("waiting for the state file"), std::string::npos) << result.err;
   ReadTerminal(terminal);
   EXPECT_EQ(WaitOrKill(pid), 0);
   close(terminal);
}

// A machine with values of its own, as a person writes a file by hand
// (UTF-8, LF): names of more than one column per byte, a value long enough
// that its save passes the file size limit that StatusCase can set, and a
// password in plain text that no run may show.
const std::string kSeededPassword = "Seeded-Pw-\xC3\xA9\xF0\x9F\x94\x91";
const std::string kSeededState =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
    "\"AutoAdminLogon\"=\"0\"\n"
    "\"DefaultUserName\"=\"before\"\n"
    "\"zo\xC3\xAB\"=\"x\"\n"
    "\"\xE5\x90\x8D\xE5\x89\x8D\"=\"y\"\n"
    "\"Padding\"=\"" +
    std::string(2100, '.') + "\"\n" + "\"DefaultPassword\"=\"" + kSeededPassword + "\"\n";

// The host on the seeded state file, with "@scratch" at the start of an
// argument standing for the scratch folder.
class SeededHostTest : public HostTest {
 protected:
   void SetUp() override {
      WriteFile(state_, kSeededState);
      WriteFile(state_ + ".lock", "");  // so that a run leaves the folder as it was
      // A link to a file that does not exist yet.
      ASSERT_EQ(symlink("target.reg", folder_.File("dangling.reg").c_str()), 0);
      listing_ = Listing(folder_.path());
   }

   ProcessResult Run(std::vector<std::string> arguments, const std::string &input, bool asJson,
                     bool fileSizeLimit = false, const std::string &failCall = "",
                     const std::string &failStatus = "") {
      for (std::string &argument : arguments) {
         if (argument.compare(0, 8, "@scratch") == 0) {
            argument = folder_.path() + argument.substr(8);
         }
      }
      if (asJson) {
         arguments.insert(arguments.begin(), "--json");
      }
      if (!failCall.empty() || !failStatus.empty()) {
         return Host(
             arguments, input,
             {{"AUTOLOGON_HOST_FAIL_CALL", failCall}, {"AUTOLOGON_HOST_FAIL_STATUS", failStatus}});
      }
      if (!fileSizeLimit) {
         return Host(arguments, input);
      }
      // No file of more than 4 KiB can be written: a save fails with EFBIG.
      arguments.insert(arguments.begin(),
                       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", kHost,
                        "--state", state_});
      return RunProcess(arguments, input);
   }

   std::set<std::string> listing_;
};

struct StatusCase {
   const char *label;
   std::vector<std::string> arguments;
   int status;
   const char *message;  // part of standard error, or of standard output for status 0
   std::string input = "pw\n";
   bool fileSizeLimit = false;
   std::string failCall = std::string();    // a stand-in function that fails once, as access denied
   std::string failStatus = std::string();  // the code it fails with instead
};

class ExitStatusTest : public SeededHostTest, public ::testing::WithParamInterface<StatusCase> {};

// Each case runs as text and as JSON; a refused one leaves the state file
// and the folder as they were.
TEST_P(ExitStatusTest, SaysWhatWentWrongAndWhatToDo) {
   const StatusCase &given = GetParam();
   const ProcessResult text = Run(given.arguments, given.input, false, given.fileSizeLimit,
                                  given.failCall, given.failStatus);
   EXPECT_EQ(text.status, given.status) << text.out << text.err;
   const std::string &said = given.status == 0 ? text.out : text.err;
   EXPECT_NE(said.find(given.message), std::string::npos) << said;
   if (given.status == 0) {
      return;  // --help and --version: text for a person
   }

   const ProcessResult result = Run(given.arguments, given.input, true, given.fileSizeLimit,
                                    given.failCall, given.failStatus);
   EXPECT_EQ(result.status, given.status);
   ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
   const json reply = json::parse(result.out, nullptr, false);
   ASSERT_TRUE(reply.is_object()) << result.out;
   EXPECT_EQ(reply["exit_status"], given.status);
   EXPECT_NE(reply.value("error", "").find(given.message), std::string::npos) << reply.dump();
   if (given.status == 4) {
      EXPECT_NE(reply.value("result", false), true) << "a change that was not saved succeeded";
   }

   EXPECT_EQ(ReadFile(state_), kSeededState);
   EXPECT_EQ(Listing(folder_.path()), listing_);
   for (const std::string &output : {text.out, text.err, result.out, result.err}) {
      EXPECT_EQ(output.find(kSeededPassword), std::string::npos) << "the password was shown";
   }
   EXPECT_EQ(ControlCharacters(text.err), 0) << "a control character reached the terminal";
   // A command line that does not parse is said in the host's words, never
   // the parser's.
   for (const char *parserWords :
        {"is required", "A subcommand", "Could not convert", "At Most", "required but received",
         " missing.", "not expected", "excludes", "requires", "(or autologon-host COMMAND"}) {
      EXPECT_EQ(text.err.find(parserWords), std::string::npos) << text.err;
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatusTest,
    ::testing::Values(
        StatusCase{"Help", {"--help"}, 0, "Exit status: 0"},
        StatusCase{"Version", {"--version"}, 0, "autologon-host " AUTOLOGON_VERSION "\n"},
        StatusCase{"HandlerFalse",
                   {"call", "ghi.guest.autologon.set", "--arg-hex", "20"},
                   1,
                   "Failed to decode XDR data. Run again with -v"},
        // Refused before the password is read (there is none to read) and
        // before the module is called, as the strict decoder the module's
        // conversion agrees with says: the name is never shown.
        StatusCase{"UserNameNotUtf8",
                   {"set", "\xFF\xFE", "--password-stdin"},
                   2,
                   "the user name is not UTF-8 text (its byte 1, 0xFF, is not part of a UTF-8 "
                   "character), the only form the service takes",
                   ""},
        StatusCase{"UserPartNotUtf8",
                   {"set", "A\\b\xFF", "--password-stdin"},
                   2,
                   "the user name is not UTF-8 text (its byte 4, 0xFF,"},
        StatusCase{"UserNameWithAnEncodedSurrogate",
                   {"set", "CORP\\\xED\xA0\x80", "--password-stdin"},
                   2,
                   "the user name is not UTF-8 text (its byte 6, 0xED,"},
        StatusCase{"NoCommand",
                   {},
                   2,
                   "no command given. The commands are requirements, set, query, clear, call, "
                   "capabilities, show and doctor, as in autologon-host --state "},
        StatusCase{"NoCommandAfterOptions",
                   {"--state", "@scratch/machine.reg", "-v"},
                   2,
                   "no command given. The commands are requirements, set,"},
        // As "--state=$STATE query" runs where STATE is not set.
        StatusCase{"CommandTakenAsAValue",
                   {"--state=", "query"},
                   2,
                   "no command given: --state took query as its value. Give it one, as in --state "
                   "FILE query; run autologon-host --help for usage."},
        StatusCase{"UnknownOptionBeforeCommand",
                   {"--frob"},
                   2,
                   "unknown option --frob. Run autologon-host --help for usage."},
        // What an unknown option was given may be a password.
        StatusCase{"UnknownPasswordOptionBeforeCommand",
                   {"--password=" + kSeededPassword},
                   2,
                   "unknown option --password=(not shown) (what an unknown option was given is "
                   "not shown). Run"},
        StatusCase{"UnknownShortOptionBeforeCommand",
                   {"-p" + kSeededPassword},
                   2,
                   "unknown option -p(not shown)"},
        StatusCase{"UnknownCommand",
                   {"frob"},
                   2,
                   "unknown command frob. The commands are requirements, set, query, clear, "
                   "call, capabilities, show and doctor;"},
        StatusCase{"UnknownOption",
                   {"query", "--frob"},
                   2,
                   "unexpected arguments: --frob. Run autologon-host query --help for usage."},
        StatusCase{"SetWithoutUser",
                   {"set", "--password-stdin"},
                   2,
                   "set needs USER, the user name to sign in: DOMAIN\\user, "
                   "user@domain or user. Run autologon-host set --help for usage."},
        StatusCase{"CallWithoutName",
                   {"call", "--arg-hex", "20"},
                   2,
                   "call needs NAME, the registered name of the module's command to call. Run "
                   "autologon-host call --help"},
        StatusCase{"OptionWithoutValue",
                   {"--module"},
                   2,
                   "--module was given no value: it takes the path of the plug-in module to load, "
                   "as in --module PATH. Run autologon-host --help for usage."},
        StatusCase{"CommandOptionWithoutValue",
                   {"call", "ghi.guest.autologon.query", "--arg-hex"},
                   2,
                   "--arg-hex was given no value: it takes the argument bytes as pairs of hex "
                   "digits, as in --arg-hex HEX. Run autologon-host call --help"},
        StatusCase{"AccountsWithoutValue",
                   {"doctor", "--accounts="},
                   2,
                   "--accounts was given no value: it takes the path of the simulated machine's "
                   "accounts file, as in --accounts FILE"},
        StatusCase{"OptionGivenTwice",
                   {"--state", "@scratch/machine.reg", "query", "--state", "@scratch/other.reg"},
                   2,
                   "--state is given 2 times, and takes one value: give it once. Run "
                   "autologon-host query --help"},
        StatusCase{"NotANumber",
                   {"capabilities", "--flag", "1.5"},
                   2,
                   "--flag takes a whole number from -2147483648 to 2147483647, which \"1.5\" is "
                   "not. Run autologon-host capabilities --help"},
        StatusCase{"NumberOutOfRange",
                   {"capabilities", "--flag=2147483648"},
                   2,
                   "--flag takes a whole number from -2147483648 to 2147483647, which "
                   "\"2147483648\" is not"},
        StatusCase{"FlagGivenAValue",
                   {"--verbose=loud", "query"},
                   2,
                   "--verbose is a flag and takes no value: give --verbose alone. Run "
                   "autologon-host query --help"},
        StatusCase{"PasswordFlagGivenAValue",
                   {"set", "alice", "--password-stdin=" + kSeededPassword},
                   2,
                   "--password-stdin was given a value, which is not shown"},
        StatusCase{"UserBeginsWithDash",
                   {"set", "-alice", "--password-stdin"},
                   2,
                   "a user name that begins with - goes after --"},
        StatusCase{"EmptyUserName", {"set", "", "--password-stdin"}, 2, "the user name is empty"},
        StatusCase{"DomainOnly",
                   {"set", "CORP\\", "--password-stdin"},
                   2,
                   "the user name \"CORP\\\" has an empty user part"},
        StatusCase{
            "OnlySpaces",
            {"set", "   ", "--password-stdin"},
            2,
            "the user name \"   \" is only spaces or invisible characters: give DOMAIN\\user"},
        // U+00A0 and U+3000; U+200B and U+FEFF: they look like no name.
        StatusCase{"OnlyUnicodeSpaces",
                   {"set", "\xC2\xA0\xE3\x80\x80", "--password-stdin"},
                   2,
                   "is only spaces or invisible characters: give DOMAIN\\user"},
        StatusCase{"OnlyInvisibleCharacters",
                   {"set", "\xE2\x80\x8B\xEF\xBB\xBF", "--password-stdin"},
                   2,
                   "is only spaces or invisible characters: give DOMAIN\\user"},
        // Tag characters and U+2800 BRAILLE PATTERN BLANK show nothing either.
        StatusCase{
            "UserPartOnlyTagsAndBrailleBlank",
            {"set", "CORP\\\xF3\xA0\x80\x81\xF3\xA0\x81\xBF\xE2\xA0\x80", "--password-stdin"},
            2,
            "has a user part of only spaces or invisible characters"},
        StatusCase{"UserPartOnlyUnicodeSpaces",
                   {"set", "CORP\\\xE2\x80\x83", "--password-stdin"},
                   2,
                   "has a user part of only spaces or invisible characters"},
        StatusCase{"UserPartOnlySpaces",
                   {"set", "CORP\\ ", "--password-stdin"},
                   2,
                   "the user name \"CORP\\ \" has a user part of only spaces or invisible "
                   "characters"},
        // Refused, and shown escaped on standard error: U+009B, the C1
        // control sequence introducer (doctor's table has the C0 ones).
        StatusCase{"UserNameWithAControlCharacter",
                   {"set",
                    "a\xc2\x9b"
                    "2Jb",
                    "--password-stdin"},
                   2,
                   "holds a control character: give DOMAIN\\user"},
        StatusCase{"AtDomainOnly",
                   {"set", "@corp", "--password-stdin"},
                   2,
                   "the user name \"@corp\" has an empty user part"},
        StatusCase{"PasswordWithZeroByte",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "the password holds a zero byte",
                   std::string("pass\0word\n", 10)},
        StatusCase{"PasswordEmpty",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "the password is empty",
                   "\n"},
        StatusCase{"PasswordOnlyCarriageReturn",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "the password is empty",
                   "\r\n"},
        StatusCase{"PasswordOnlyByteOrderMark",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "add --allow-empty-password if one logon without a password",
                   "\xEF\xBB\xBF\n"},
        StatusCase{"JsonAfterSeparatorIsAnOperand",
                   {"query", "--", "--json"},
                   2,
                   "unexpected arguments: --json. Run"},
        StatusCase{"CommandAfterSeparator", {"--", "query"}, 2, "the command goes before --"},
        StatusCase{"LsaPolicyRefused",
                   {"set", "alice", "--password-stdin"},
                   4,
                   "LsaOpenPolicy with POLICY_CREATE_SECRET failed with status 0xC0000022). "
                   "Storing it needs an administrator",
                   "pw\n",
                   false,
                   "LsaOpenPolicy"},
        StatusCase{"LsaPolicyOutOfMemory",
                   {"set", "alice", "--password-stdin"},
                   4,
                   "LsaOpenPolicy with POLICY_CREATE_SECRET failed with status 0xC0000017, out "
                   "of memory). Nothing was changed; run set again when more memory is free.",
                   "pw\n",
                   false,
                   "LsaOpenPolicy",
                   "0xC0000017"},
        // A test fault that would meet nothing is refused before the
        // command runs, with the names it takes.
        StatusCase{"FailCallUnknown",
                   {"query"},
                   2,
                   "AUTOLOGON_HOST_FAIL_CALL names no function the host can make fail "
                   "(\"Bogus\"): it takes FUNCTION or FUNCTION:NAME, where FUNCTION is one of "
                   "RegOpenKeyExW, RegSetValueExW, RegDeleteValueW, LsaOpenPolicy, "
                   "LsaStorePrivateData",
                   "",
                   false,
                   "Bogus"},
        StatusCase{"FailCallWithoutItsW",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "names no function the host can make fail (\"RegSetValueEx\")",
                   "pw\n",
                   false,
                   "RegSetValueEx:DefaultUserName"},
        StatusCase{"FailStatusWithoutCall",
                   {"query"},
                   2,
                   "AUTOLOGON_HOST_FAIL_STATUS is set but AUTOLOGON_HOST_FAIL_CALL names no "
                   "function to fail with it",
                   "",
                   false,
                   "",
                   "8"},
        StatusCase{"FailStatusNotACode",
                   {"query"},
                   2,
                   "AUTOLOGON_HOST_FAIL_STATUS takes the code the call fails with",
                   "",
                   false,
                   "RegOpenKeyExW",
                   "0xC000001G"},
        // A command that never opens the machine would create no file.
        StatusCase{"CreateWithRequirements",
                   {"--state", "@scratch/new.reg", "--create", "requirements"},
                   2,
                   "requirements calls the module only and never opens the machine, so --create "
                   "would create no state file: leave --create out, or create the machine with "
                   "autologon-host --state "},
        StatusCase{"CreateWithCapabilities",
                   {"capabilities"},
                   2,
                   "capabilities calls the module only and never opens the machine, so --create "
                   "would create no state file"},
        StatusCase{"PasswordNotUtf8",
                   {"set", "alice", "--password-stdin"},
                   2,
                   "the password is not UTF-8 text",
                   "caf\xE9\n"},
        StatusCase{"UnregisteredCommand",
                   {"call", "no.such"},
                   2,
                   "registers no command no.such; it registers: ghi.guest.autologon.requirements"},
        StatusCase{"BadHex",
                   {"call", "ghi.guest.autologon.query", "--arg-hex", "2"},
                   2,
                   "--arg-hex takes pairs of hex digits"},
        StatusCase{
            "LongUserName", {"set", std::string(257, 'u'), "--password-stdin"}, 2, "at most 256"},
        StatusCase{"MissingModule",
                   {"--module", "/nonexistent/libautoLogon.so", "query"},
                   3,
                   "cannot load the module /nonexistent/libautoLogon.so"},
        StatusCase{"NotAPlugin",
                   {"--module", AUTOLOGON_OSTREL_PATH, "query"},
                   3,
                   "has no export TalvoOnLoad"},
        // The machine cannot even be named: a usage error, not a machine's.
        StatusCase{"EmptyStateFileName", {"--state", "", "query"}, 2, "--state needs a file name"},
        StatusCase{"MistypedStateFile",
                   {"--state", "@scratch/machine.rge", "set", "alice", "--password-stdin"},
                   4,
                   "machine.rge does not exist. Check its name, or add --create"},
        StatusCase{"DanglingLink",
                   {"--state", "@scratch/dangling.reg", "query"},
                   4,
                   "dangling.reg does not exist. Check its name, or add --create"},
        StatusCase{"DanglingLinkToRead",
                   {"--state", "@scratch/dangling.reg", "doctor"},
                   4,
                   "there is no state file "},
        StatusCase{"StateFileNameNotUtf8",
                   {"--state", "@scratch/m\xFF.reg", "show"},
                   4,
                   ".reg does not exist"},
        StatusCase{"CreateInMissingFolder",
                   {"--state", "@scratch/no/m.reg", "--create", "query"},
                   4,
                   "cannot create the state file"},
        StatusCase{"StateIsAFolder", {"--state", "@scratch", "query"}, 4, "refused"},
        // A read that failed is no success; the hook meets show's own
        // reading, as show calls no module.
        StatusCase{"ShowKeyUnreadable",
                   {"show"},
                   4,
                   "cannot read the Winlogon key: RegOpenKeyExW: error 5",
                   "",
                   false,
                   "RegOpenKeyExW"},
        StatusCase{"SaveFails",
                   {"set", "alice", "--password-stdin"},
                   4,
                   "the command's changes could not be saved",
                   "pw\n",
                   true}),
    table_row::Name());

struct HelpCase {
   const char *label;
   std::vector<std::string> arguments;
   std::string statuses;              // the exit statuses the help lists
   std::vector<std::string> said;     // what it says
   std::vector<std::string> notSaid;  // what is not true of the command
};

class HelpTest : public HostTest, public ::testing::WithParamInterface<HelpCase> {};

// The exit statuses that the "Exit status:" paragraph of a help lists, in
// its order: each is a digit that begins an item of the list.
std::string ListedStatuses(const std::string &help) {
   const std::size_t start = help.find("Exit status:");
   std::string listed;
   if (start == std::string::npos) {
      return listed;
   }
   for (std::size_t i = start + 12; i + 1 < help.size(); ++i) {
      const char before = help[i - 1];
      if (std::isdigit(static_cast<unsigned char>(help[i])) != 0 && help[i + 1] == ' ' &&
          (before == ' ' || before == '\n') &&
          (help.compare(i - 2, 2, ", ") == 0 || help.compare(i - 2, 2, ": ") == 0 ||
           help.compare(i - 2, 2, ",\n") == 0 || before == '\n')) {
         listed += help[i];
      }
   }
   return listed;
}

// Each command's --help says what holds for that command, and the exit
// statuses it can give; the program's says what holds for them all.
TEST_P(HelpTest, SaysWhatHoldsForTheCommand) {
   const HelpCase &given = GetParam();
   const ProcessResult result = Host(given.arguments);
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_EQ(ListedStatuses(result.out), given.statuses) << result.out;
   for (const std::string &said : given.said) {
      EXPECT_NE(result.out.find(said), std::string::npos) << said << "\n" << result.out;
   }
   for (const std::string &notSaid : given.notSaid) {
      EXPECT_EQ(result.out.find(notSaid), std::string::npos) << notSaid << "\n" << result.out;
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTest,
    ::testing::Values(
        HelpCase{"Program",
                 {"--help"},
                 "01234567",
                 {"Usage: autologon-host [OPTIONS] COMMAND\n", "\nCommands:\n",
                  "autologon-host COMMAND --help", "autologon-host set --help",
                  "Commands on a state file (all but requirements and capabilities) hold a lock",
                  "With --json, text that is not valid UTF-8"},
                 {"SUBCOMMAND", "Subcommands"}},
        HelpCase{"Requirements",
                 {"requirements", "--help"},
                 "012356",
                 {"Usage: autologon-host requirements"},
                 {"password", "lock", "With --json"}},
        HelpCase{"Set",
                 {"set", "--help"},
                 "0123456",
                 {"it is read from standard input", "typed twice without\necho",
                  "--allow-empty-password is given", "set --password-stdin -- -name",
                  "set holds a lock on the state file", "or set may not store\na password",
                  "(a change set made stays made)"},
                 {"With --json", "doctor", "Commands on a state file"}},
        HelpCase{"Query",
                 {"query", "--help"},
                 "0123456",
                 {"query holds a lock on the state file"},
                 {"password", "With --json", "stays made"}},
        HelpCase{"Clear",
                 {"clear", "--help"},
                 "0123456",
                 {"clear holds a lock on the state file", "(a change clear made stays made)"},
                 {"password", "With --json"}},
        HelpCase{"Call",
                 {"call", "--help"},
                 "0123456",
                 {"call holds a lock on the state file"},
                 {"typed twice", "With --json"}},
        HelpCase{"Capabilities",
                 {"capabilities", "--help"},
                 "012356",
                 {"no kvr_capabilities signal"},
                 {"password", "lock", "With --json"}},
        HelpCase{"Show",
                 {"show", "--help"},
                 "02456",
                 {"show holds a lock on the state file", "the Winlogon key exists but could not"},
                 {"password", "TalvoOnLoad", "With --json"}},
        HelpCase{"Doctor",
                 {"doctor", "--help"},
                 "0124567",
                 {"doctor holds a lock on the state file", "could not be ruled out"},
                 {"typed twice", "TalvoOnLoad", "With --json"}}),
    table_row::Name());

// The handler's TRUE stands above the save's error, which the text says.
TEST_F(SeededHostTest, SaveThatFailsSaysTheChangeWasNotSaved) {
   const ProcessResult result = Run({"set", "alice", "--password-stdin"}, "pw\n", false, true);
   EXPECT_EQ(result.status, 4) << result.err;
   EXPECT_EQ(result.out,
             "set alice: ghi.guest.autologon.set returned TRUE, but the change was not saved\n"
             "  reply: empty\n");
}

struct OutputCase {
   const char *label;
   std::vector<std::string> arguments;
   const char *redirect;  // of standard output, as sh writes it
   bool changes;          // the command changes the machine
};

class OutputFailureTest : public SeededHostTest,
                          public ::testing::WithParamInterface<OutputCase> {};

// Output that cannot be written fails the run, and the message says whether
// the machine was changed all the same. A closed standard output is not
// taken by a file the host opens.
TEST_P(OutputFailureTest, FailsTheRunAndSaysWhatStays) {
   const OutputCase &given = GetParam();
   std::vector<std::string> arguments = {
       "/bin/sh", "-c",      std::string("exec \"$0\" \"$@\" ") + given.redirect,
       kHost,     "--state", state_};
   arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
   const ProcessResult result = RunProcess(arguments, "pw\n");
   EXPECT_EQ(result.status, 5) << result.err;
   EXPECT_NE(result.err.find("autologon-host: standard output could not be written"),
             std::string::npos)
       << result.err;
   EXPECT_NE(result.err.find(given.changes
                                 ? "but the change it made to the machine was made and stays made."
                                 : "and it changed nothing on the machine."),
             std::string::npos)
       << result.err;
   if (std::string(given.redirect) == ">&-") {
      EXPECT_NE(result.err.find("standard output could not be written (it is closed)"),
                std::string::npos)
          << result.err;
   }
   EXPECT_EQ(ReadFile(state_ + ".lock"), "") << "the output went into the lock file";
   if (given.changes) {
      EXPECT_EQ(ShownValues()["DefaultUserName"]["text"], "alice");
   } else {
      EXPECT_EQ(ReadFile(state_), kSeededState);
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFailureTest,
    ::testing::Values(
        OutputCase{"ShowToAFullDevice", {"show"}, ">/dev/full", false},
        OutputCase{"JsonDoctorToAFullDevice", {"--json", "doctor"}, ">/dev/full", false},
        OutputCase{"HelpToAFullDevice", {"--help"}, ">/dev/full", false},
        OutputCase{"ShowToAClosedOutput", {"show"}, ">&-", false},
        OutputCase{"SetToAClosedOutput", {"set", "alice", "--password-stdin"}, ">&-", true},
        OutputCase{"JsonSetToAFullDevice",
                   {"--json", "set", "alice", "--password-stdin"},
                   ">/dev/full",
                   true}),
    table_row::Name());

struct LeftCase {
   const char *label;
   std::vector<std::string> before;  // a set that succeeds first, when not empty
   const char *failCall;             // a stand-in function that fails once, as access denied
   std::vector<std::string> arguments;
   // What the failure left and what to run next; "@host" stands for the
   // host on this machine, "autologon-host --state FILE".
   std::string said;
   std::string left;  // in the text output's "left" line
   bool changed;
   std::string state = std::string();  // the machine's Winlogon key, when not a fresh one
};

class LeftTest : public HostTest, public ::testing::WithParamInterface<LeftCase> {};

// A set or clear that fails says what the machine was left with and what to
// run next, in the text and in the JSON object, on a machine of its own
// each; whether automatic logon is on, it says as query and doctor do.
TEST_P(LeftTest, FailedSetSaysWhatItLeft) {
   const LeftCase &given = GetParam();
   for (const bool asJson : {false, true}) {
      const std::string state = folder_.File(asJson ? "json.reg" : "text.reg");
      std::string said = given.said;
      for (std::size_t at = said.find("@host"); at != std::string::npos; at = said.find("@host")) {
         said.replace(at, 5, "autologon-host --state " + state);
      }
      if (!given.state.empty()) {
         WriteFile(state, "Windows Registry Editor Version 5.00\n\n" + given.state);
      }
      if (!given.before.empty()) {
         std::vector<std::string> before = given.before;
         before.insert(before.begin(), {"--state", state, "--create"});
         ASSERT_EQ(Host(before, "old\n").status, 0);
      }
      std::vector<std::string> arguments = given.arguments;
      arguments.insert(arguments.begin(), {"--state", state, "--create"});
      if (asJson) {
         arguments.insert(arguments.begin(), "--json");
      }
      const ProcessResult result =
          Host(arguments, "pw\n", {{"AUTOLOGON_HOST_FAIL_CALL", given.failCall}});
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
      if (!asJson) {
         EXPECT_NE(result.out.find("returned FALSE\n"), std::string::npos) << result.out;
         EXPECT_NE(result.out.find("\n  left: " + given.left), std::string::npos) << result.out;
         continue;
      }
      const json reply = json::parse(result.out, nullptr, false);
      ASSERT_TRUE(reply.contains("left")) << result.out;
      const json &left = reply["left"];
      EXPECT_EQ(left["changed"], given.changed);
      EXPECT_EQ(left["summary"].get<std::string>() + " " + left["next"].get<std::string>(), said);
      EXPECT_NE(reply["error"].get<std::string>().find(said), std::string::npos);
      // The one rule for "on": the module's query and doctor read the
      // machine as the report does.
      EXPECT_EQ(Json({"--state", state, "query"})["enabled"], left["automatic_logon"]);
      const ProcessResult doctor = Host({"--json", "--state", state, "doctor"});
      const json diagnosis = json::parse(doctor.out, nullptr, false);
      bool doctorSaysOff = false;
      for (const json &finding : diagnosis["findings"]) {
         const std::string id = finding["id"];
         doctorSaysOff =
             doctorSaysOff || id.rfind("auto-admin-logon-", 0) == 0 || id == "no-winlogon-key";
      }
      EXPECT_EQ(doctorSaysOff, !left["automatic_logon"].get<bool>()) << doctor.out;
      json shown = Json({"--state", state, "show"});
      EXPECT_EQ(left["lsa_private_data"], shown["lsa_private_data"]);
      for (const json &value : left["values"]) {
         EXPECT_NE(std::find(shown["values"].begin(), shown["values"].end(), value),
                   shown["values"].end())
             << value.dump() << " is not as show lists it";
      }
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftTest,
    ::testing::Values(
        LeftCase{"PasswordNotStored",
                 {},
                 "LsaStorePrivateData",
                 {"set", "CONTOSO\\alice", "--password-stdin"},
                 "The failure left automatic logon on without a password, so Winlogon cannot "
                 "sign anyone in. Run @host clear to turn it off, or @host set USER "
                 "--password-stdin again as an administrator.",
                 "AutoAdminLogon \"1\", DefaultDomainName \"CONTOSO\", DefaultUserName \"alice\", "
                 "AutoLogonCount absent, DefaultPassword absent; LSA private data "
                 "\"DefaultPassword\" not stored\n",
                 true},
        LeftCase{"UserNameNotWritten",
                 {"set", "CONTOSO\\alice", "--password-stdin"},
                 "RegSetValueExW:DefaultUserName",
                 {"set", "bob", "--password-stdin"},
                 "The failure left automatic logon on, with a password stored before this "
                 "command. Run @host set USER --password-stdin again as an administrator.",
                 "AutoAdminLogon \"1\", DefaultDomainName \"\", DefaultUserName \"alice\", "
                 "AutoLogonCount absent, DefaultPassword absent; LSA private data "
                 "\"DefaultPassword\" stored, 3 code units\n",
                 true},
        LeftCase{"NothingDecoded",
                 {},
                 "",
                 {"call", "ghi.guest.autologon.set", "--arg-hex", "20"},
                 "Nothing was changed: automatic logon is off. Run @host set USER "
                 "--password-stdin again as an administrator.",
                 "AutoAdminLogon absent, DefaultDomainName absent",
                 false},
        // The hook meets the module's first opening of the key, not the
        // host's reading before the command.
        LeftCase{"KeyNotOpenedBySet",
                 {},
                 "RegOpenKeyExW",
                 {"set", "CONTOSO\\alice", "--password-stdin"},
                 "Nothing was changed: automatic logon is off. Run @host set USER "
                 "--password-stdin again as an administrator.",
                 "AutoAdminLogon absent, DefaultDomainName absent",
                 false},
        // Without the key there is nothing to do as an administrator.
        LeftCase{"SetWithoutWinlogonKey",
                 {},
                 "",
                 {"set", "CONTOSO\\alice", "--password-stdin"},
                 "Nothing was changed: the Winlogon key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\"
                 "Windows NT\\CurrentVersion\\Winlogon does not exist, so automatic logon is off. "
                 "Restore the key (every Windows installation has it; a state file has it when "
                 "made by reg export of a Windows machine): set writes the values into it but "
                 "does not create it.",
                 "AutoAdminLogon absent, DefaultDomainName absent",
                 false,
                 "[HKEY_CURRENT_USER\\Software\\Example]\n\"Name\"=\"kept\"\n"},
        // The clear turned automatic logon off, but the password stays in
        // LSA: clear again, with the rights to remove it.
        LeftCase{"PasswordKeptByClear",
                 {"set", "CONTOSO\\alice", "--password-stdin"},
                 "LsaStorePrivateData",
                 {"clear"},
                 "The failure left automatic logon off, with a password still stored. Run @host "
                 "clear again as an administrator.",
                 "AutoAdminLogon \"0\", DefaultDomainName \"CONTOSO\", DefaultUserName "
                 "\"alice\", AutoLogonCount absent, DefaultPassword absent; LSA private data "
                 "\"DefaultPassword\" stored, 3 code units\n",
                 true},
        // Winlogon and the module's query read only the REG_SZ "1" as on;
        // the clear whose first write fails leaves it off.
        LeftCase{
            "ClearOfAnExpandStringOne",
            {},
            "RegSetValueExW",
            {"clear"},
            "Nothing was changed: automatic logon is off. Nothing more is needed.",
            "AutoAdminLogon \"1\", DefaultDomainName absent",
            false,
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
            "Winlogon]\n\"AutoAdminLogon\"=hex(2):31,00,00,00\n\"DefaultUserName\"=\"alice\"\n"}),
    table_row::Name());

struct AcceptedCase {
   const char *label;
   std::vector<std::string> arguments;
   const char *input;
   std::string output;       // in the text output, once
   const char *jsonPointer;  // a member of the JSON output whose dump holds `jsonText`
   std::string jsonText;
};

class AcceptedInputTest : public SeededHostTest,
                          public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedInputTest, IsShownAsGiven) {
   const AcceptedCase &given = GetParam();
   const ProcessResult text = Run(given.arguments, given.input, false);
   EXPECT_EQ(text.status, 0) << text.err;
   size_t count = 0;
   for (size_t at = text.out.find(given.output); at != std::string::npos;
        at = text.out.find(given.output, at + 1)) {
      ++count;
   }
   EXPECT_EQ(count, 1u) << text.out;

   const ProcessResult result = Run(given.arguments, given.input, true);
   EXPECT_EQ(result.status, 0) << result.err;
   ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
   const json reply = json::parse(result.out, nullptr, false);
   ASSERT_TRUE(reply.is_object()) << result.out;
   EXPECT_EQ(reply["exit_status"], 0);
   EXPECT_FALSE(reply.contains("error"));
   EXPECT_NE(reply.value(json::json_pointer(given.jsonPointer), json()).dump().find(given.jsonText),
             std::string::npos)
       << reply.dump();
   for (const std::string &output : {text.out, text.err, result.out, result.err}) {
      EXPECT_EQ(output.find(kSeededPassword), std::string::npos) << "the password was shown";
   }
   for (const std::string &output : {text.out, text.err, result.err}) {
      EXPECT_EQ(ControlCharacters(output), 0) << "a control character reached the terminal";
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedInputTest,
    ::testing::Values(
        AcceptedCase{"UserBeginsWithDashAfterSeparator",
                     {"set", "--password-stdin", "--", "-alice"},
                     "pw\n",
                     "set -alice: ghi.guest.autologon.set returned TRUE\n",
                     "/user_name",
                     "-alice"},
        // Columns line up on the screen: "zoë" takes 3 columns in 4 bytes,
        // "名前" 4 columns in 6 bytes; the longest name is 15 columns.
        AcceptedCase{"ShowAlignsByDisplayWidth",
                     {"show"},
                     "",
                     "\n  zo\xC3\xAB" + std::string(14, ' ') +
                         "REG_SZ  \"x\"\n  \xE5\x90\x8D\xE5\x89\x8D" + std::string(13, ' ') +
                         "REG_SZ  \"y\"\n",
                     "/machine",
                     "machine.reg"},
        // A value that holds a password in plain text shows that it is
        // there, never what it holds: 12 characters in 13 code units.
        AcceptedCase{"ShowHidesAPlainTextPassword",
                     {"show"},
                     "",
                     "\n  DefaultPassword  REG_SZ  (plain text password, 12 "
                     "characters, not shown)\n",
                     "/values/5",
                     "\"characters\":12,\"hidden\":true,\"name\":\"DefaultPassword\",\"size\":28"},
        // The link stays a link: its target is made.
        AcceptedCase{"DanglingLinkWithCreate",
                     {"--state", "@scratch/dangling.reg", "--create", "show"},
                     "",
                     "/dangling.reg\n",
                     "/machine",
                     "/dangling.reg"},
        // A name that cmd.exe would not take literally in quotes is not
        // pasted into the command to copy, but shown on its own.
        AcceptedCase{"NoteKeepsACraftedNameOutOfTheCommand",
                     {"set", "x\" & calc & \"", "--password-stdin"},
                     "pw\n",
                     "run autologon-host.exe set \"USER\" there, as an administrator, to store the "
                     "password. In place of USER, type the user name as given to set: cmd.exe "
                     "would not take it literally in quotes.\n  user name: x\" & calc & \"\n",
                     "/note",
                     "set \\\"USER\\\" there"},
        AcceptedCase{"NoteKeepsAVariableOutOfTheCommand",
                     {"set", "a%PATH%b", "--password-stdin"},
                     "pw\n",
                     "set \"USER\" there, as an administrator, to store the password. In place of "
                     "USER, type the user name as given to set: cmd.exe would not take it "
                     "literally in quotes.\n  user name: a%PATH%b\n",
                     "/note",
                     "set \\\"USER\\\" there"},
        AcceptedCase{"StateFileNameNotUtf8",
                     {"--state", "@scratch/m\xFF.reg", "--create", "show"},
                     "",
                     "/m\\xff.reg\n",
                     "/machine",
                     "/m\xEF\xBF\xBD.reg"},
        // The byte 9B alone is CSI on a terminal that takes 8-bit controls.
        AcceptedCase{"StateFileNameWithARaw8BitControl",
                     {"--state",
                      "@scratch/x\x9b"
                      "2J.reg",
                      "--create", "show"},
                     "",
                     "/x\\x9b2J.reg\n",
                     "/machine",
                     "/x\xEF\xBF\xBD"
                     "2J.reg"},
        // Escaped on both streams: in show's machine line and in the line
        // that says the file was created.
        AcceptedCase{"StateFileNameWithControlCharacters",
                     {"--state", "@scratch/evil\x1b[2J.reg", "--create", "show"},
                     "",
                     "/evil\\u001b[2J.reg\n",
                     "/machine",
                     "/evil\\u001b[2J.reg"},
        // U+202E would show "CONTOSO\nimda" as "CONTOSO\admin": escaped in
        // the text, and kept out of the command to copy; JSON has it as given.
        AcceptedCase{"BidiControlInUserName",
                     {"set", "CONTOSO\\\xE2\x80\xAEnimda", "--password-stdin"},
                     "pw\n",
                     "set \"USER\" there, as an administrator, to store the password. In place of "
                     "USER, type the user name as given to set: cmd.exe would not take it "
                     "literally in quotes.\n  user name: CONTOSO\\\\u202enimda\n",
                     "/user_name",
                     "CONTOSO\\\\\xE2\x80\xAEnimda"}),
    table_row::Name());

// What the machine holds reaches the terminal escaped, in columns counted
// as the terminal shows them; JSON carries it as it is.
struct ShownCase {
   const char *label;
   std::string values;  // lines of the Winlogon key in a registry file
   std::vector<std::string> arguments;
   std::string output;       // in the text output, once
   const char *jsonPointer;  // a member of the JSON output whose dump is `jsonText`
   std::string jsonText;
};

class ShownTextTest : public HostTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTextTest, ReachesTheTerminalEscaped) {
   const ShownCase &given = GetParam();
   WriteFile(state_,
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n" +
                 given.values);
   const ProcessResult text = Host(given.arguments);
   EXPECT_EQ(text.status, 0) << text.err;
   EXPECT_EQ(ControlCharacters(text.out), 0) << "a control character reached the terminal";
   size_t count = 0;
   for (size_t at = text.out.find(given.output); at != std::string::npos;
        at = text.out.find(given.output, at + 1)) {
      ++count;
   }
   EXPECT_EQ(count, 1u) << text.out;
   const json reply = Json(given.arguments);
   EXPECT_EQ(reply.value(json::json_pointer(given.jsonPointer), json()).dump(), given.jsonText)
       << reply.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTextTest,
    ::testing::Values(
        // Raw, it would clear the screen and set the window title.
        ShownCase{"QueryUserName",
                  "\"AutoAdminLogon\"=\"1\"\n\"DefaultUserName\"=\"\x1b[2J\x1b]0;x\x07"
                  "bob\"\n",
                  {"query"},
                  "\n  user name: \\u001b[2J\\u001b]0;x\\u0007bob\n",
                  "/user_name",
                  "\"\\u001b[2J\\u001b]0;x\\u0007bob\""},
        // A tab, CR, line break and ESC in a name, DEL and a C1 control in
        // data; the escaped name is 16 columns wide.
        ShownCase{"ShowValueNamesAndData",
                  "\"a\tb\\r\\nc\x1b"
                  "d\"=\"x\x7fy\xc2\x9bz\"\n\"Shell\"=\"explorer.exe\"\n",
                  {"show"},
                  "\n  a\\tb\\r\\nc\\u001bd  REG_SZ  \"x\\u007fy\\u009bz\"\n"
                  "  Shell" +
                      std::string(13, ' ') + "REG_SZ  \"explorer.exe\"\n",
                  "/values/0/name",
                  "\"a\\tb\\r\\nc\\u001bd\""},
        // Bidirectional controls in a user name and in a value name, data
        // and the columns counted on their escapes.
        ShownCase{
            "QueryUserNameWithBidiControls",
            "\"AutoAdminLogon\"=\"1\"\n\"DefaultUserName\"=\"\xE2\x81\xA6nimda\xE2\x80\x8F\"\n",
            {"query"},
            "\n  user name: \\u2066nimda\\u200f\n",
            "/user_name",
            "\"\xE2\x81\xA6nimda\xE2\x80\x8F\""},
        ShownCase{"ShowBidiControls",
                  "\"a\xE2\x80\xAA\"=\"b\xE2\x80\xAE\"\n\"Shell\"=\"explorer.exe\"\n",
                  {"show"},
                  "\n  a\\u202a  REG_SZ  \"b\\u202e\"\n  Shell" + std::string(4, ' ') +
                      "REG_SZ  \"explorer.exe\"\n",
                  "/values/0/name",
                  "\"a\xE2\x80\xAA\""},
        // The module's query reads only a REG_SZ "1" as on.
        ShownCase{"QueryExpandStringOneIsOff",
                  "\"AutoAdminLogon\"=hex(2):31,00,00,00\n\"DefaultUserName\"=\"alice\"\n",
                  {"query"},
                  "\n  automatic logon: off\n",
                  "/enabled",
                  "false"},
        // U+2705 and U+1F510 take two columns each, the CJK name four.
        ShownCase{"ShowColumnsOfWideCharacters",
                  "\"\xE2\x9C\x85\"=\"a\"\n\"\xF0\x9F\x94\x90\"="
                  "\"b\"\n\"\xE5\x90\x8D\xE5\x89\x8D\"=\"c\"\n",
                  {"show"},
                  "\n  \xE2\x9C\x85    REG_SZ  \"a\"\n  \xF0\x9F\x94\x90    REG_SZ  \"b\"\n"
                  "  \xE5\x90\x8D\xE5\x89\x8D  REG_SZ  \"c\"\n",
                  "/values/0/name",
                  "\"\xE2\x9C\x85\""}),
    table_row::Name());

// A value named "DefaultPassword", in any case and of any type, may hold a
// password: show says it is there, never what it holds, as text or as hex.
const std::string kHiddenPassword = "Hidden-Pw-9";

std::string RegHex(const std::string &bytes) {
   static const char kDigits[] = "0123456789abcdef";
   std::string hex;
   for (const char byte : bytes) {
      const auto c = static_cast<unsigned char>(byte);
      hex += std::string(hex.empty() ? "" : ",") + kDigits[c >> 4] + kDigits[c & 0x0F];
   }
   return hex;
}

std::string Hex(const std::string &bytes) {
   std::string hex = RegHex(bytes);
   hex.erase(std::remove(hex.begin(), hex.end(), ','), hex.end());
   return hex;
}

struct HiddenCase {
   const char *label;
   std::string value;   // the value's line in a registry file
   std::string output;  // what the text output says of it
};

class ShowHidesPasswordTest : public HostTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(ShowHidesPasswordTest, InTextAndJson) {
   const HiddenCase &given = GetParam();
   WriteFile(state_,
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n" +
                 given.value);
   const ProcessResult text = Host({"show"});
   EXPECT_EQ(text.status, 0) << text.err;
   EXPECT_NE(text.out.find(given.output), std::string::npos) << text.out;
   const ProcessResult result = Host({"--json", "show"});
   EXPECT_EQ(result.status, 0) << result.err;
   const json reply = json::parse(result.out, nullptr, false);
   EXPECT_EQ(reply["values"][0]["hidden"], true) << result.out;
   const std::string utf16 = Utf16Bytes(kHiddenPassword);
   for (const std::string &output : {text.out, result.out}) {
      for (const std::string &form : {kHiddenPassword, kHiddenPassword.substr(0, 6),
                                      Hex(kHiddenPassword).substr(0, 8), Hex(utf16).substr(0, 8)}) {
         EXPECT_EQ(output.find(form), std::string::npos) << "the password was shown: " << output;
      }
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowHidesPasswordTest,
    ::testing::Values(
        HiddenCase{"LowerCaseName", "\"defaultpassword\"=\"" + kHiddenPassword + "\"\n",
                   "  defaultpassword  REG_SZ  (plain text password, 11 characters, not shown)\n"},
        HiddenCase{"MultiString",
                   "\"DefaultPassword\"=hex(7):" +
                       RegHex(Utf16Bytes(kHiddenPassword + '\0' + '\0')) + "\n",
                   "  DefaultPassword  REG_MULTI_SZ  (password, 26 bytes, not shown)\n"},
        HiddenCase{"Binary", "\"DEFAULTPASSWORD\"=hex:" + RegHex(kHiddenPassword) + "\n",
                   "  DEFAULTPASSWORD  REG_BINARY  (password, 11 bytes, not shown)\n"},
        HiddenCase{
            "ExpandString",
            "\"DefaultPassword\"=hex(2):" + RegHex(Utf16Bytes(kHiddenPassword + '\0')) + "\n",
            "  DefaultPassword  REG_EXPAND_SZ  (plain text password, 11 characters, not "
            "shown)\n"}),
    table_row::Name());

TEST_F(HostTest, RequirementsAndCapabilities) {
   json reply = Json({"--state", state_, "requirements"});
   EXPECT_EQ(reply["result"], true);
   EXPECT_EQ(reply["reply_hex"], "000000010000000100000001");
   EXPECT_EQ(reply["requirement_flag"], true);

   for (const auto &[flag, value] : {std::pair<const char *, int>{"0", 0}, {"7", 1}}) {
      reply = Json({"--state", state_, "capabilities", "--flag", flag});
      EXPECT_EQ(reply["result"], true);
      EXPECT_EQ(reply["capabilities"],
                json::parse("[{\"kind\":2,\"name\":null,\"index\":25,\"value\":" +
                            std::to_string(value) + "}]"));
   }
}

struct NullRegistrationCase {
   const char *label;
   const char *module;
   const char *says;  // of the module's lines, after the message's first sentence
   bool logLine;      // the module wrote a Log line before it failed
};

class NullRegistrationTest : public HostTest,
                             public ::testing::WithParamInterface<NullRegistrationCase> {};

// A module whose TalvoOnLoad returns null: the message says where its lines
// went beside the host library that is there, the stand-in, which shows
// them, never the service's own log.
TEST_P(NullRegistrationTest, SaysWhereTheModulesLinesWent) {
   const NullRegistrationCase &given = GetParam();
   const ProcessResult result = RunProcess({kHost, "--module", given.module, "requirements"});
   EXPECT_EQ(result.status, 3) << result.err;
   const std::string message = std::string("autologon-host: TalvoOnLoad of ") + given.module +
                               " returned null: the module could not register its commands." +
                               given.says + "\n";
   const std::size_t said = result.err.find(message);
   EXPECT_NE(said, std::string::npos) << result.err;
   EXPECT_EQ(result.err.find("service's own log"), std::string::npos) << result.err;
   const std::size_t line = result.err.find("[Log] TalvoOnLoad: nothing to register\n");
   EXPECT_EQ(line != std::string::npos, given.logLine) << result.err;
   if (given.logLine) {
      EXPECT_LT(line, said) << "the line is not above the message";
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullRegistrationTest,
    ::testing::Values(NullRegistrationCase{"WithTheHostLibrary", AUTOLOGON_NULL_REGISTRATION_MODULE,
                                           " Its Log lines are shown above, and its Debug lines "
                                           "with -v.",
                                           true},
                      NullRegistrationCase{"WithoutAHostLibrary", AUTOLOGON_NULL_REGISTRATION_ALONE,
                                           " It loads no host library (libostrel.so), so it "
                                           "wrote no lines.",
                                           false}),
    table_row::Name());

struct LsaStatusCase {
   const char *label;
   const char *status;      // what LsaOpenPolicy fails with
   const char *setSays;     // part of set's message
   const char *doctorSees;  // part of what doctor's lsa-unknown finding saw
   bool administrator;      // the advice is to run again as an administrator
};

class LsaStatusTest : public HostTest, public ::testing::WithParamInterface<LsaStatusCase> {};

// Only access denied is told as a want of rights; any other status is said
// for what it is, by set's check and by doctor's reading of LSA alike.
TEST_P(LsaStatusTest, AdviceFitsTheStatus) {
   const LsaStatusCase &given = GetParam();
   ASSERT_EQ(Host({"query"}).status, 0);  // a machine for doctor, which makes none
   const std::vector<std::pair<std::string, std::string>> fault = {
       {"AUTOLOGON_HOST_FAIL_CALL", "LsaOpenPolicy"}, {"AUTOLOGON_HOST_FAIL_STATUS", given.status}};
   const ProcessResult set = Host({"set", "alice", "--password-stdin"}, "pw\n", fault);
   EXPECT_EQ(set.status, 4) << set.err;
   EXPECT_NE(set.err.find(given.setSays), std::string::npos) << set.err;
   EXPECT_EQ(set.err.find("administrator") != std::string::npos, given.administrator) << set.err;

   const ProcessResult doctor = Host({"--json", "--state", state_, "doctor"}, "", fault);
   EXPECT_EQ(doctor.status, 1) << doctor.out << doctor.err;  // automatic logon is off
   const json diagnosis = json::parse(doctor.out, nullptr, false);
   ASSERT_TRUE(diagnosis.is_object()) << doctor.out;
   const auto finding = std::find_if(diagnosis["findings"].begin(), diagnosis["findings"].end(),
                                     [](const json &each) { return each["id"] == "lsa-unknown"; });
   ASSERT_NE(finding, diagnosis["findings"].end()) << doctor.out;
   EXPECT_NE((*finding)["seen"].get<std::string>().find(given.doctorSees), std::string::npos)
       << finding->dump();
   EXPECT_EQ((*finding)["mend"], "autologon-host --state " + state_ + " doctor again" +
                                     (given.administrator ? " as an administrator" : ""));
   EXPECT_EQ(finding->dump().find("administrator") != std::string::npos, given.administrator)
       << finding->dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LsaStatusTest,
    ::testing::Values(
        LsaStatusCase{"AccessDenied", "0xC0000022",
                      "failed with status 0xC0000022). Storing it needs an administrator: run set "
                      "again from an elevated prompt. Nothing was changed.",
                      "LsaOpenPolicy failed with status 0xC0000022 (reading it needs an "
                      "administrator), so",
                      true},
        LsaStatusCase{"OutOfMemory", "0xC0000017",
                      "failed with status 0xC0000017, out of memory). Nothing was changed; run "
                      "set again when more memory is free.",
                      "LsaOpenPolicy failed with status 0xC0000017 (out of memory), so", false},
        LsaStatusCase{"UnknownStatus", "0xC0000999",
                      "failed with status 0xC0000999). Nothing was changed.",
                      "LsaOpenPolicy failed with status 0xC0000999, so", false}),
    table_row::Name());

// Every command the host suggests names the state file it worked on,
// quoted for sh: run as shown, it acts on that file and no other.
TEST_F(HostTest, SuggestedCommandsNameTheStateFileQuotedForSh) {
   const std::string folder = folder_.File("it's here");
   ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
   const std::string state = folder + "/machine.reg";
   const std::string host =
       "autologon-host --state '" + folder_.path() + "/it'\\''s here/machine.reg'";
   const auto said = [&](std::vector<std::string> arguments, const std::string &input) {
      arguments.insert(arguments.begin(), {kHost, "--state", state});
      return RunProcess(arguments, input).err;
   };
   // Run as shown by sh, with the host under test as autologon-host.
   const std::string bin = folder_.File("bin");
   ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
   ASSERT_EQ(symlink(kHost.c_str(), (bin + "/autologon-host").c_str()), 0);
   const char *path = std::getenv("PATH");
   const auto runAsShown = [&](const std::string &command) {
      return RunProcess(
          {"/bin/sh", "-c", command}, "",
          {{"PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")}, {"PASSWORD", "pw"}});
   };

   std::string err = said({"--create", "requirements"}, "");
   const std::string create = host + " --create query";
   ASSERT_NE(err.find("create the machine with " + create + "\n"), std::string::npos) << err;
   ASSERT_EQ(runAsShown(create).status, 0);
   EXPECT_TRUE(FileExists(state));

   err = said({"set", "alice", "--password-stdin"}, "");
   const std::string pipe = "printf '%s\\n' \"$PASSWORD\" | " + host + " set USER --password-stdin";
   ASSERT_NE(err.find("for example " + pipe + "\n"), std::string::npos) << err;
   EXPECT_EQ(runAsShown(pipe).status, 0);
   EXPECT_EQ(Json({"--state", state, "query"})["user_name"], "USER");

   err = said({"--", "query"}, "");
   EXPECT_NE(err.find("as in " + host + " set --password-stdin -- -name"), std::string::npos)
       << err;
}

TEST_F(HostTest, LogLinesAlwaysDebugLinesWithVerbose) {
   ProcessResult result = Host({"query"});
   EXPECT_NE(result.err.find("[Log] RegistryKey::"), std::string::npos) << result.err;
   EXPECT_EQ(result.err.find("[Debug]"), std::string::npos) << result.err;
   result = Host({"-v", "query"});
   EXPECT_NE(result.err.find("[Debug] AutologonQuery: Enter.\n"), std::string::npos) << result.err;
}

// A Winlogon key exported from a real machine, changed by set and written back
// with everything else as it was, in the form regedit writes.
TEST_F(HostTest, ExportedKeyIsChangedAndWrittenBackIntact) {
   const std::string winlogon =
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n";
   const std::string before =
       "\"AutoRestartShell\"=dword:00000001\n"
       "\"Background\"=\"0 0 0\"\n";
   const std::string removed =
       "\"AutoLogonCount\"=dword:00000003\n"
       "\"DefaultPassword\"=\"plain text\"\n";
   const std::string after =
       "\"Shell\"=\"explorer.exe\"\n"
       "\"Userinit\"=\"C:\\\\Windows\\\\system32\\\\userinit.exe,\"\n"
       "\"VMApplet\"=hex(2):53,00,79,00,73,00,74,00,65,00,6d,00,50,00,72,00,6f,00,70,00,\\\n"
       "  65,00,72,00,74,00,69,00,65,00,73,00,50,00,65,00,72,00,66,00,6f,00,72,00,6d,\\\n"
       "  00,61,00,6e,00,63,00,65,00,2e,00,65,00,78,00,65,00,20,00,2f,00,70,00,61,00,\\\n"
       "  67,00,65,00,66,00,69,00,6c,00,65,00,00,00\n"
       "\"PasswordExpiryWarning\"=dword:00000005\n"
       "\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\"
       "AlternateShells\\AvailableShells]\n"
       "\"30000\"=\"explorer.exe\"\n"
       "\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\"
       "GPExtensions]\n"
       "\n";
   const std::string user = "[HKEY_CURRENT_USER\\Software\\Example]\n\"Name\"=\"kept\"\n\n";
   const std::string header = "Windows Registry Editor Version 5.00\n\n";
   WriteFile(state_, RegeditFile(header + user + winlogon + before + removed + after));

   const ProcessResult set = Host({"set", "CONTOSO\\alice", "--password-stdin"}, "pw\n");
   ASSERT_EQ(set.status, 0) << set.err;

   const std::string added =
       "\"AutoAdminLogon\"=\"1\"\n"
       "\"DefaultDomainName\"=\"CONTOSO\"\n"
       "\"DefaultUserName\"=\"alice\"\n"
       "\"AutoLogonCount\"=-\n"
       "\"DefaultPassword\"=-\n";
   const std::string secret =
       "; autologon-host: LSA private data \"DefaultPassword\" stored, 2 code units\n\n";
   // The values set writes come after the others, in the order it writes
   // them, as they would in a real export, and then the values it deleted,
   // so that reg import deletes them on the machine too; the rest keeps its
   // place.
   std::string expected = header + secret + user + winlogon + before + after;
   expected.insert(expected.find("\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows "
                                 "NT\\CurrentVersion\\Winlogon\\AlternateShells") +
                       1,
                   added);
   EXPECT_EQ(ReadFile(state_), RegeditFile(expected));

   LoadState();
   const auto vmApplet =
       win32_standin::ReadValue(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), u"VMApplet");
   ASSERT_TRUE(vmApplet);
   EXPECT_EQ(vmApplet->type, static_cast<DWORD>(REG_EXPAND_SZ));
   EXPECT_EQ(win32_standin::ReadValue(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(),
                                      u"AutoLogonCount"),
             std::nullopt);
}

TEST_F(HostTest, CorruptStateFileIsRefusedAndLeftUnchanged) {
   const std::string corrupt = RegeditFile(
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
       "\"Shell\"=\"explorer.exe\"\n"
       "\"AutoAdminLogon\"=\"1\n");
   WriteFile(state_, corrupt);

   for (const std::vector<std::string> &arguments :
        {std::vector<std::string>{"query"}, std::vector<std::string>{"show"},
         std::vector<std::string>{"set", "alice", "--password-stdin"},
         std::vector<std::string>{"clear"}}) {
      const ProcessResult result = Host(arguments, "pw\n");
      EXPECT_EQ(result.status, 4) << arguments[0];
      EXPECT_NE(result.err.find(state_ + ":5: a string is not closed with a double quote"),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("left unchanged"), std::string::npos);
      EXPECT_NE(result.err.find("--state FILE"), std::string::npos);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(ReadFile(state_), corrupt);
   }
}

TEST_F(HostTest, MissingStateFileStartsAsAFreshMachine) {
   const ProcessResult result = Host({"query"});
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_NE(result.err.find("created " + state_ + " for a freshly installed machine"),
             std::string::npos);
   LoadState();
   EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, win32_standin::WinlogonPath(), u"Shell"),
             std::u16string(u"explorer.exe"));
   EXPECT_TRUE(win32_standin::SecretNames().empty());
}

TEST_F(HostTest, DefaultStateFileIsUnderTheUsersStateFolder) {
   const std::string xdg = folder_.File("xdg");
   ProcessResult result = RunProcess({kHost, "query"}, "", {{"XDG_STATE_HOME", xdg}});
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_TRUE(FileExists(xdg + "/autologon-host/machine.reg"));

   const std::string home = folder_.File("home");
   result = RunProcess({kHost, "set", "x", "--password-stdin"}, "pw\n",
                       {{"XDG_STATE_HOME", ""}, {"HOME", home}});
   ASSERT_EQ(result.status, 0) << result.err;
   result = RunProcess({kHost, "--json", "query"}, "", {{"XDG_STATE_HOME", ""}, {"HOME", home}});
   EXPECT_EQ(json::parse(result.out)["user_name"], "x") << "the state persists between runs";
}

// A relative XDG_STATE_HOME is not a base folder (the XDG base directory
// rules say to ignore it): the default state file is under
// $HOME/.local/state, never under a folder named by the value and the
// working folder.
TEST_F(HostTest, RelativeStateHomeIsIgnoredForTheHomesStateFolder) {
   const std::string work = folder_.File("work");
   const std::string home = folder_.File("home");
   ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
   const auto inWork = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(),
                       {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work, kHost});
      return arguments;
   };
   ProcessResult result = RunProcess(inWork({"set", "x", "--password-stdin"}), "pw\n",
                                     {{"XDG_STATE_HOME", "relative/state"}, {"HOME", home}});
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_TRUE(FileExists(home + "/.local/state/autologon-host/machine.reg"));
   EXPECT_EQ(Listing(work), (std::set<std::string>{".", ".."})) << "the relative value was used";

   result = RunProcess(inWork({"--json", "query"}), "",
                       {{"XDG_STATE_HOME", "relative/state"}, {"HOME", home}});
   EXPECT_EQ(json::parse(result.out, nullptr, false)["user_name"], "x") << result.out;
}

TEST_F(HostTest, UnchangedStateKeepsItsFormAndAChangeRewritesIt) {
   // Hand-written, as UTF-8 with LF line ends.
   const std::string handWritten =
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
       "\"AutoAdminLogon\"=\"1\"\n"
       "\"DefaultUserName\"=\"zoë\"\n";
   WriteFile(state_, handWritten);
   json reply = Json({"query"});
   EXPECT_EQ(reply["enabled"], true);
   EXPECT_EQ(reply["user_name"], "zoë");
   EXPECT_EQ(ReadFile(state_), handWritten);

   EXPECT_EQ(Json({"clear"})["result"], true);
   const std::string rewritten = ReadFile(state_);
   EXPECT_EQ(rewritten.compare(0, 2, "\xFF\xFE"), 0) << "written as UTF-16LE, as regedit does";
   EXPECT_NE(rewritten.find(Utf16Bytes("\"AutoAdminLogon\"=\"0\"\r\n")), std::string::npos);
}

// A command that calls the registry to change it, but leaves every value as
// it was, does not rewrite a file in a form of its own.
TEST_F(HostTest, SetThatChangesNothingKeepsTheFilesForm) {
   ASSERT_EQ(Host({"set", "alice", "--password-stdin"}, "pw\n").status, 0);
   // The same machine as UTF-8 with LF line ends (the file is ASCII).
   const std::string saved = ReadFile(state_);
   ASSERT_EQ(saved.compare(0, 2, "\xFF\xFE"), 0);
   std::string handWritten;
   for (size_t i = 2; i + 1 < saved.size(); i += 2) {
      ASSERT_EQ(saved[i + 1], '\0');
      if (saved[i] != '\r') {
         handWritten += saved[i];
      }
   }
   WriteFile(state_, handWritten);

   ASSERT_EQ(Host({"set", "alice", "--password-stdin"}, "pw\n").status, 0);
   EXPECT_EQ(ReadFile(state_), handWritten) << "rewritten although nothing changed";
   ASSERT_EQ(Host({"set", "alice", "--password-stdin"}, "other\n").status, 0);
   EXPECT_EQ(ReadFile(state_).compare(0, 2, "\xFF\xFE"), 0) << "a change was not saved";
   EXPECT_EQ(Json({"show"})["lsa_private_data"]["length"], 5);
}

// Sets and clears run at once on one file end as some order of them, one
// after another, would leave it: the last set's user, domain and password,
// with automatic logon on, or after a clear, off with no password and the
// user of a set before it. Each round has user names of its own, so a clear
// that worked on a state from before the round shows.
TEST_F(HostTest, ParallelSetsAndClearsEndAsSomeSerialOrder) {
   // A long value makes each load and save take a while, as a real export
   // does, so that runs overlap; with more clears than sets, the last run
   // to save is most often a clear.
   WriteFile(state_,
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
             "\"Padding\"=\"" +
                 std::string(30000, '.') + "\"\n");
   constexpr std::size_t kSets = 3;
   constexpr std::size_t kClears = 12;
   for (std::size_t round = 0; round < 2; ++round) {
      std::vector<ProcessResult> results(kSets + kClears);
      std::vector<std::thread> runs;
      std::promise<void> start;
      std::shared_future<void> started = start.get_future().share();
      for (std::size_t i = 0; i < kSets; ++i) {
         const std::string number = std::to_string(round * kSets + i);
         runs.emplace_back([this, &results, started, i, number] {
            started.wait();
            results[i] = Host({"set", "D" + number + "\\u" + number, "--password-stdin"},
                              std::string(i + 1, 'p') + "\n");
         });
      }
      for (std::size_t i = 0; i < kClears; ++i) {
         runs.emplace_back([this, &results, started, i] {
            started.wait();
            results[kSets + i] = Host({"clear"});
         });
      }
      start.set_value();
      for (std::thread &run : runs) {
         run.join();
      }
      for (const ProcessResult &result : results) {
         EXPECT_EQ(result.status, 0) << result.err;
      }

      LoadState();
      const std::u16string &key = win32_standin::WinlogonPath();
      const auto user = win32_standin::ReadString(HKEY_LOCAL_MACHINE, key, u"DefaultUserName");
      ASSERT_TRUE(user) << "every set's user name was lost";
      const std::size_t number = std::stoul(std::string(user->begin() + 1, user->end()));
      EXPECT_EQ(number / kSets, round) << "every set of this round was lost";
      EXPECT_EQ(win32_standin::ReadString(HKEY_LOCAL_MACHINE, key, u"DefaultDomainName"),
                u"D" + user->substr(1))
          << "the domain of one set beside the user of another";
      const auto on = win32_standin::ReadString(HKEY_LOCAL_MACHINE, key, u"AutoAdminLogon");
      const auto secret = win32_standin::ReadSecret(u"DefaultPassword");
      if (on == std::u16string(u"1")) {
         ASSERT_TRUE(secret) << "automatic logon on without the last set's password";
         EXPECT_EQ(secret->size(), number % kSets + 1)
             << "the password of one set beside the user of another";
      } else {
         EXPECT_EQ(on, std::u16string(u"0"));
         EXPECT_FALSE(secret) << "a password stored after the last clear";
      }
   }
}

// The line that says a run waits for the lock shows the file's name
// escaped, as every line the host prints.
TEST_F(HostTest, WaitingLineEscapesTheFileName) {
   const std::string state = folder_.File("evil\x1b]0;x\x07.reg");
   WriteFile(state, "Windows Registry Editor Version 5.00\n\n");
   const int lock = open((state + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, LOCK_EX), 0);
   std::future<ProcessResult> run = std::async(std::launch::async, [this, &state] {
      return Host({"--state", state, "show"});
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(2500));
   close(lock);
   const ProcessResult result = run.get();
   EXPECT_EQ(result.status, 0) << result.err;
   EXPECT_NE(result.err.find("waiting for the state file " + folder_.path() +
                             "/evil\\u001b]0;x\\u0007.reg: another autologon-host"),
             std::string::npos)
       << result.err;
   EXPECT_EQ(ControlCharacters(result.err), 0) << "a control character reached the terminal";
}

// A host that finds the lock taken waits for it, says so, and only then
// reads the file: a change made meanwhile is kept. The lock is the one
// beside the file that a link leads to.
TEST_F(HostTest, WaitsForTheLockAndThenReadsTheFile) {
   const std::string link = folder_.File("link.reg");
   ASSERT_EQ(symlink(state_.c_str(), link.c_str()), 0);
   const std::string winlogon =
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n";
   WriteFile(state_, winlogon);
   const int lock = open((state_ + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, LOCK_EX), 0);

   ProcessResult result;
   const auto start = std::chrono::steady_clock::now();
   std::thread waiting([this, &link, &result] {
      result = Host({"--state", link, "set", "alice", "--password-stdin"}, "pw\n");
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(1000));
   WriteFile(state_, winlogon + "\"Marker\"=\"written while it waited\"\n");
   std::this_thread::sleep_for(std::chrono::milliseconds(2000));
   close(lock);
   waiting.join();
   const auto waited = std::chrono::steady_clock::now() - start;

   EXPECT_EQ(result.status, 0) << result.err;
   EXPECT_GE(waited, std::chrono::milliseconds(3000)) << "it did not wait for the lock";
   EXPECT_NE(result.err.find("autologon-host: waiting for the state file " + link +
                             ": another autologon-host is using it"),
             std::string::npos)
       << result.err;
   json values = ShownValues();  // of the link's target
   EXPECT_EQ(values["Marker"]["text"], "written while it waited")
       << "it read the file before the lock";
   EXPECT_EQ(values["DefaultUserName"]["text"], "alice");
}

// While another process holds the state file's lock, shared or exclusive, a
// run waits, says so, and reads the file only once it has the lock: a file
// written meanwhile is what it works on, also where the file was missing
// when it started (it is not replaced by a fresh machine).
struct LockCase {
   const char *label;
   int heldAs;  // LOCK_SH or LOCK_EX
   bool fileBefore;
   std::vector<std::string> arguments;  // "@state" stands for the state file
   int status = 0;
};

class HeldLockTest : public HostTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(HeldLockTest, RunWaitsAndThenReadsTheFile) {
   const LockCase &given = GetParam();
   const std::string winlogon =
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n";
   if (given.fileBefore) {
      WriteFile(state_, winlogon);
   }
   const int lock = open((state_ + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, given.heldAs), 0);

   std::vector<std::string> arguments = given.arguments;
   std::replace(arguments.begin(), arguments.end(), std::string("@state"), state_);
   std::future<ProcessResult> run =
       std::async(std::launch::async, [this, &arguments] { return Host(arguments, "pw\n"); });
   std::this_thread::sleep_for(std::chrono::milliseconds(1000));
   WriteFile(state_, winlogon + "\"Marker\"=\"written while it waited\"\n");
   // However slow the run is to start, it cannot end while the lock is held.
   const bool endedWhileHeld =
       run.wait_for(std::chrono::milliseconds(2000)) == std::future_status::ready;
   close(lock);
   const ProcessResult result = run.get();

   EXPECT_FALSE(endedWhileHeld) << "it ran while another process held the lock";
   EXPECT_EQ(result.status, given.status) << result.err;
   EXPECT_NE(result.err.find("autologon-host: waiting for the state file " + state_ +
                             ": another autologon-host is using it"),
             std::string::npos)
       << result.err;
   EXPECT_EQ(result.err.find("freshly installed"), std::string::npos)
       << "a file written while it waited was replaced: " << result.err;
   EXPECT_EQ(ShownValues()["Marker"]["text"], "written while it waited")
       << "it read the file before the lock";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldLockTest,
    ::testing::Values(
        LockCase{"SetWaitsForASharedHolder", LOCK_SH, true, {"set", "alice", "--password-stdin"}},
        LockCase{"ShowWaitsForASharedHolder", LOCK_SH, true, {"show"}},
        LockCase{"DoctorWaitsForASharedHolder", LOCK_SH, true, {"--state", "@state", "doctor"}, 1},
        LockCase{"FirstUseKeepsAFileWrittenWhileItWaited", LOCK_EX, false, {"query"}},
        LockCase{"FirstSetKeepsAFileWrittenWhileItWaited",
                 LOCK_SH,
                 false,
                 {"set", "alice", "--password-stdin"}}),
    table_row::Name());

// Root may write anywhere, so what another user may not do is seen by running
// the host as the user nobody. The state file is root's and readable to all.
struct AnotherUserCase {
   const char *label;
   mode_t folderMode;
   bool rootsPrivateLockFile;  // a lock file left by root with umask 077
   std::vector<std::string> arguments;
   int status;
   const char *message;  // part of standard error; empty for none expected
};

// The host, the module and the stand-in libraries copied into a folder of
// their own that every user may enter, for a run as another user: the build
// tree may lie in a folder only root may enter (a checkout under /root, or
// in a folder made by mktemp -d). The copy finds its libraries in its own
// folder, through LD_LIBRARY_PATH, which a run path the build wrote into
// the binaries does not override.
class HostCopyForAnotherUser {
 public:
   HostCopyForAnotherUser() {
      std::vector<std::string> files = {kHost};
      const std::string libraries = AUTOLOGON_HOST_LIBRARIES;
      for (std::size_t start = 0; start <= libraries.size();) {
         const std::size_t end = std::min(libraries.find(':', start), libraries.size());
         files.push_back(libraries.substr(start, end - start));
         start = end + 1;
      }
      for (const std::string &file : files) {
         std::filesystem::copy_file(file, folder_.File(file.substr(file.rfind('/') + 1)));
      }
      if (chmod(folder_.path().c_str(), 0755) != 0) {
         throw std::runtime_error("cannot open " + folder_.path() + " to other users");
      }
   }

   std::string Host() const { return folder_.File("autologon-host"); }
   std::pair<std::string, std::string> LibraryPath() const {
      return {"LD_LIBRARY_PATH", folder_.path()};
   }

 private:
   ScratchFolder folder_;
};

class AnotherUserTest : public HostTest, public ::testing::WithParamInterface<AnotherUserCase> {};

TEST_P(AnotherUserTest, ReadsWhereNoSaveCanBeMadeAndNeverSkipsALockItCannotOpen) {
   const AnotherUserCase &given = GetParam();
   const char kSetpriv[] = "/usr/bin/setpriv";
   if (geteuid() != 0) {
      GTEST_SKIP() << "runs the host as the user nobody, which needs root";
   }
   if (access(kSetpriv, X_OK) != 0) {
      GTEST_SKIP() << "runs the host as the user nobody with setpriv, which is not installed";
   }
   const std::string lockFile = state_ + ".lock";
   WriteFile(state_,
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
             "\"DefaultUserName\"=\"before\"\n");
   ASSERT_EQ(chmod(state_.c_str(), 0666), 0);
   if (given.rootsPrivateLockFile) {
      WriteFile(lockFile, "");
      ASSERT_EQ(chmod(lockFile.c_str(), 0600), 0);
   }
   ASSERT_EQ(chmod(folder_.path().c_str(), given.folderMode), 0);
   const std::string before = ReadFile(state_);

   const HostCopyForAnotherUser copy;
   std::vector<std::string> arguments = {
       kSetpriv,    "--reuid=65534", "--regid=65534", "--clear-groups",
       copy.Host(), "--state",       state_};
   arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
   const ProcessResult result = RunProcess(arguments, "pw\n", {copy.LibraryPath()});
   ASSERT_EQ(chmod(folder_.path().c_str(), 0700), 0);

   EXPECT_EQ(result.status, given.status) << result.out << result.err;
   if (given.message[0] != 0) {
      EXPECT_NE(result.err.find(given.message), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(lockFile), std::string::npos) << "the lock file is not named";
   }
   EXPECT_EQ(FileExists(lockFile), given.rootsPrivateLockFile);
   EXPECT_EQ(ReadFile(state_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnotherUserTest,
    ::testing::Values(
        AnotherUserCase{"ShowReadsInAFolderItCannotWrite", 0555, false, {"show"}, 0, ""},
        // Its findings on this machine: automatic logon is off.
        AnotherUserCase{"DoctorReadsInAFolderItCannotWrite", 0555, false, {"doctor"}, 1, ""},
        AnotherUserCase{"SetRefusesALockFileItCannotOpen",
                        0777,
                        true,
                        {"set", "bob", "--password-stdin"},
                        4,
                        "of the state file: Permission denied"},
        AnotherUserCase{"ShowRefusesALockFileItCannotOpen",
                        0777,
                        true,
                        {"show"},
                        4,
                        "of the state file: Permission denied"}),
    table_row::Name());

// A lock file made beside a state file gets that file's group and read and
// write bits whatever the umask, so every user who may write the state file
// may lock it.
TEST_F(HostTest, LockFileIsMadeWithTheStateFilesGroupAndMode) {
   if (geteuid() != 0) {
      GTEST_SKIP() << "gives the state file to another group, which needs root";
   }
   const struct group *nogroup = getgrnam("nogroup");
   const gid_t group = nogroup != nullptr ? nogroup->gr_gid : 65534;
   ASSERT_EQ(Json({"query"})["result"], true);
   ASSERT_EQ(unlink((state_ + ".lock").c_str()), 0);
   ASSERT_EQ(chown(state_.c_str(), static_cast<uid_t>(-1), group), 0);
   ASSERT_EQ(chmod(state_.c_str(), 0660), 0);

   const mode_t mask = umask(077);
   const ProcessResult result = Host({"query"});
   umask(mask);
   ASSERT_EQ(result.status, 0) << result.err;
   struct stat lock;
   ASSERT_EQ(stat((state_ + ".lock").c_str(), &lock), 0);
   EXPECT_EQ(lock.st_gid, group);
   EXPECT_EQ(lock.st_mode & 07777, 0660u);
}

// Runs the host's copy as the user `uid` with its own group as the primary
// one and `groups` besides, on `state`.
ProcessResult RunAsUser(const HostCopyForAnotherUser &copy, uid_t uid, const std::string &groups,
                        const std::string &state, const std::vector<std::string> &command) {
   std::vector<std::string> arguments = {"/usr/bin/setpriv",
                                         "--reuid=" + std::to_string(uid),
                                         "--regid=" + std::to_string(uid),
                                         groups.empty() ? "--clear-groups" : "--groups=" + groups,
                                         copy.Host(),
                                         "--state",
                                         state};
   arguments.insert(arguments.end(), command.begin(), command.end());
   return RunProcess(arguments, "pw\n", {copy.LibraryPath()});
}

// A state file shared by a group (the file 664), in a setgid folder of the
// group (chmod 2775), where a new file takes the folder's group, or in a
// folder anyone may write, where the save gives it the group.
struct SharedFolderCase {
   const char *label;
   mode_t folderMode;
};

class SharedStateFileTest : public HostTest,
                            public ::testing::WithParamInterface<SharedFolderCase> {};

// Each member of the group saves the file in turn. It keeps its group and
// mode, so that the others may still save it; only its owner cannot be kept
// by another user, and the host says whose it is now.
TEST_P(SharedStateFileTest, MembersOfTheFilesGroupSaveIt) {
   if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "runs the host as other users with setpriv, which needs root";
   }
   constexpr gid_t kShared = 4242;  // a group only the users given it here are in
   ASSERT_EQ(Json({"query"})["result"], true);
   ASSERT_EQ(unlink((state_ + ".lock").c_str()), 0);
   ASSERT_EQ(chown(state_.c_str(), 0, kShared), 0);
   ASSERT_EQ(chmod(state_.c_str(), 0664), 0);
   ASSERT_EQ(chown(folder_.path().c_str(), 0, kShared), 0);
   ASSERT_EQ(chmod(folder_.path().c_str(), GetParam().folderMode), 0);
   const HostCopyForAnotherUser copy;

   const struct passwd *root = getpwuid(0);
   std::string owner = root != nullptr ? root->pw_name : "user ID 0";
   for (const uid_t uid : {uid_t{65534}, uid_t{65533}}) {
      const std::string user = "member" + std::to_string(uid);
      const ProcessResult result =
          RunAsUser(copy, uid, std::to_string(kShared), state_, {"set", user, "--password-stdin"});
      ASSERT_EQ(result.status, 0) << result.out << result.err;
      const struct passwd *entry = getpwuid(uid);
      const std::string name = entry != nullptr ? entry->pw_name : "user ID " + std::to_string(uid);
      EXPECT_NE(result.err.find("autologon-host: note: the state file " + state_ +
                                " now belongs to " + name + ", no longer to " + owner +
                                ": only its owner or root can save it under its owner."),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find(") and mode (0664) were kept.\n"), std::string::npos) << result.err;
      struct stat saved;
      ASSERT_EQ(stat(state_.c_str(), &saved), 0);
      EXPECT_EQ(saved.st_uid, uid);
      EXPECT_EQ(saved.st_gid, kShared);
      EXPECT_EQ(saved.st_mode & 07777, 0664u);
      EXPECT_EQ(Json({"query"})["user_name"], user);
      owner = name;
   }
   // The lock file the first member made is the group's too.
   struct stat lock;
   ASSERT_EQ(stat((state_ + ".lock").c_str(), &lock), 0);
   EXPECT_EQ(lock.st_gid, kShared);
   EXPECT_EQ(lock.st_mode & 0666, 0664u);

   // A user outside the group may not write the file: refused, and the file
   // stays as it was.
   const std::string before = ReadFile(state_);
   const ProcessResult outsider =
       RunAsUser(copy, 65532, "", state_, {"set", "outsider", "--password-stdin"});
   EXPECT_EQ(outsider.status, 4) << outsider.err;
   EXPECT_NE(outsider.err.find("the state file may not be written: Permission denied"),
             std::string::npos)
       << outsider.err;
   EXPECT_EQ(ReadFile(state_), before);
   ASSERT_EQ(chmod(folder_.path().c_str(), 0700), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedStateFileTest,
                         ::testing::Values(SharedFolderCase{"SetgidFolder", 02775},
                                           SharedFolderCase{"FolderAnyoneMayWrite", 0777}),
                         table_row::Name());

// The group of a state file another user may write (here: anyone, 666 in a
// folder of 777) cannot be given to the new file by a user outside it: the
// save is refused rather than hand the file to another group.
TEST_F(HostTest, SaveThatCannotKeepTheGroupIsRefused) {
   if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "runs the host as another user with setpriv, which needs root";
   }
   ASSERT_EQ(Json({"query"})["result"], true);
   ASSERT_EQ(chmod(state_.c_str(), 0666), 0);
   ASSERT_EQ(chmod(folder_.path().c_str(), 0777), 0);
   const std::string before = ReadFile(state_);
   const HostCopyForAnotherUser copy;
   const ProcessResult result =
       RunAsUser(copy, 65534, "", state_, {"set", "nobody", "--password-stdin"});
   ASSERT_EQ(chmod(folder_.path().c_str(), 0700), 0);
   EXPECT_EQ(result.status, 4) << result.err;
   EXPECT_NE(result.err.find("cannot give the new state file the group of the old one: Operation "
                             "not permitted"),
             std::string::npos)
       << result.err;
   EXPECT_EQ(ReadFile(state_), before);
   struct stat status;
   ASSERT_EQ(stat(state_.c_str(), &status), 0);
   EXPECT_EQ(status.st_uid, 0u);
}

// Where the lock file cannot be made for want of inodes, the message says so;
// there is no lock file to remove.
TEST_F(HostTest, NoFreeInodesForTheLockFileIsSaid) {
   const std::string full = folder_.File("full");
   ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
   if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0) {
      GTEST_SKIP() << "needs a small tmpfs file system, and this process may not mount one";
   }
   const std::string state = full + "/machine.reg";
   const std::string lock = state + ".lock";
   EXPECT_EQ(RunProcess({kHost, "--state", state, "--create", "query"}).status, 0);
   EXPECT_EQ(unlink(lock.c_str()), 0);
   for (int i = 0; i < 16; ++i) {
      std::ofstream(full + "/f" + std::to_string(i));  // until no inode is left
   }
   for (const char *command : {"show", "doctor"}) {
      const ProcessResult result = RunProcess({kHost, "--state", state, command});
      EXPECT_EQ(result.status, 4) << result.err;
      EXPECT_NE(result.err.find("cannot create the lock file " + lock +
                                " of the state file: No space left on device. Free space"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(result.err.find("Remove it"), std::string::npos) << result.err;
   }
   EXPECT_EQ(umount2(full.c_str(), MNT_DETACH), 0);
}

}  // namespace
