// autologon-host.exe under Wine: the Windows build of the host loads the real
// autoLogon.dll and works on Wine's registry, and Wine's own reg.exe reads
// back what it wrote, in the 64-bit view that Winlogon reads. Wine's LSA
// private data is a stub that refuses every store, so set ends with its
// failure after every registry change, as Windows would if LSA refused.
#include <windows.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"

namespace {

using nlohmann::json;

const char kWinlogon[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// A file of the build's bin folder, where this test program is.
std::string BesideTest(const std::string &file) {
   wchar_t path[MAX_PATH];
   const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
   std::wstring folder(path, length);
   folder.resize(folder.find_last_of(L"\\/") + 1);
   char narrow[MAX_PATH * 3];
   WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
   return narrow + file;
}

std::string HostPath() {
   return BesideTest("autologon-host.exe");
}

struct RegValue {
   std::string type;
   std::string data;
};

// One Winlogon value as `reg query ... /reg:64` prints it; nullopt when reg
// finds no such value.
std::optional<RegValue> RegQuery(const std::string &name) {
   const ProcessResult result = RunProcess({"reg.exe", "query", kWinlogon, "/v", name, "/reg:64"});
   if (result.status != 0) {
      return std::nullopt;
   }
   std::istringstream lines(result.out);
   for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string first;
      RegValue value;
      if (words >> first >> value.type && first == name) {
         std::getline(words >> std::ws, value.data);
         while (!value.data.empty() && (value.data.back() == '\r' || value.data.back() == ' ')) {
            value.data.pop_back();
         }
         return value;
      }
   }
   ADD_FAILURE() << "reg query printed no line for " << name << ":\n" << result.out;
   return std::nullopt;
}

// `view` is "/reg:64", the view Winlogon reads, or "/reg:32".
void RegAdd(const std::string &name, const std::string &type, const std::string &data,
            const std::string &view = "/reg:64") {
   const ProcessResult result =
       RunProcess({"reg.exe", "add", kWinlogon, "/v", name, "/t", type, "/d", data, "/f", view});
   ASSERT_EQ(result.status, 0) << result.out << result.err;
}

void RegDelete(const std::string &name, const std::string &view = "/reg:64") {
   RunProcess({"reg.exe", "delete", kWinlogon, "/v", name, "/f", view});
}

class WineHostTest : public ::testing::Test {
 protected:
   // Other tests of the prefix leave values in the 32-bit view.
   void SetUp() override { TearDown(); }

   void TearDown() override {
      // Winlogon as a fresh prefix has it, for the tests that share the prefix.
      for (const char *name : {"AutoAdminLogon", "DefaultDomainName", "DefaultUserName",
                               "AutoLogonCount", "DefaultPassword"}) {
         RegDelete(name);
      }
      for (const char *name : {"AutoAdminLogon", "DefaultUserName", "DefaultPassword"}) {
         RegDelete(name, "/reg:32");
      }
   }

   ProcessResult Host(std::vector<std::string> arguments, const std::string &input = "") {
      arguments.insert(arguments.begin(), HostPath());
      return RunProcess(arguments, input);
   }

   json Json(std::vector<std::string> arguments, int status, const std::string &input = "") {
      arguments.insert(arguments.begin(), "--json");
      const ProcessResult result = Host(arguments, input);
      EXPECT_EQ(result.status, status) << result.out << result.err;
      return json::parse(result.out, nullptr, false);
   }
};

TEST_F(WineHostTest, SetQueryAndClearOnWinesRegistry) {
   RegAdd("AutoLogonCount", "REG_DWORD", "3");
   RegAdd("DefaultPassword", "REG_SZ", "plain text");

   json reply = Json({"set", "WINEDOM\\tester", "--password-stdin"}, 1, "pw\n");
   EXPECT_EQ(reply["result"], false);
   EXPECT_EQ(reply["reply_text"], "Failed to set autologon password.");
   const std::optional<RegValue> enabled = RegQuery("AutoAdminLogon");
   ASSERT_TRUE(enabled);
   EXPECT_EQ(enabled->type, "REG_SZ");
   EXPECT_EQ(enabled->data, "1");
   EXPECT_EQ(RegQuery("DefaultDomainName")->data, "WINEDOM");
   EXPECT_EQ(RegQuery("DefaultUserName")->data, "tester");
   EXPECT_FALSE(RegQuery("AutoLogonCount"));
   EXPECT_FALSE(RegQuery("DefaultPassword")) << "no plain-text password stays in the registry";

   reply = Json({"query"}, 0);
   EXPECT_EQ(reply["enabled"], true);
   EXPECT_EQ(reply["user_name"], "tester");

   reply = Json({"show"}, 0);
   bool listed = false;
   for (const json &value : reply["values"]) {
      listed = listed || (value["name"] == "DefaultUserName" && value["text"] == "tester");
   }
   EXPECT_TRUE(listed) << reply.dump();
   EXPECT_EQ(reply["lsa_private_data"]["stored"], false) << "Wine stores no private data";

   reply = Json({"clear"}, 0);
   EXPECT_EQ(reply["result"], true);
   EXPECT_EQ(RegQuery("AutoAdminLogon")->data, "0");
   EXPECT_EQ(Json({"query"}, 0)["enabled"], false);
}

TEST_F(WineHostTest, LoadsTheDllBesideItAndRefusesAStateFile) {
   EXPECT_EQ(Json({"requirements"}, 0)["reply_hex"], "000000010000000100000001");
   const ProcessResult result = Host({"--state", "machine.reg", "query"});
   EXPECT_EQ(result.status, 2);
   EXPECT_NE(result.err.find("only the Linux build has"), std::string::npos) << result.err;
}

// doctor on Wine's registry, where the two views are two keys as on 64-bit
// Windows, and LSA answers that nothing is stored. It reads only: reg.exe
// finds every value as it was.
TEST_F(WineHostTest, DoctorReadsBothViewsAndChangesNothing) {
   const std::string password = "wine-plain-password";
   struct Row {
      const char *label;
      std::vector<std::vector<std::string>> values;  // name, type, data, view
      std::vector<std::string> findings;             // "severity id", in order
      int status;
   };
   const std::vector<Row> rows = {
       {"fresh prefix", {}, {"blocks auto-admin-logon-off"}, 1},
       {"a 32-bit program's work",
        {{"AutoAdminLogon", "REG_SZ", "1", "/reg:32"},
         {"DefaultUserName", "REG_SZ", "tester", "/reg:32"}},
        {"blocks auto-admin-logon-off", "note 32-bit-view"},
        1},
       // "tester" is no account of Wine's.
       {"plain-text password",
        {{"AutoAdminLogon", "REG_SZ", "1", "/reg:64"},
         {"DefaultUserName", "REG_SZ", "tester", "/reg:64"},
         {"DefaultPassword", "REG_SZ", password, "/reg:64"}},
        {"blocks account-missing", "unsafe plain-text-password"},
        1},
       {"no password anywhere",
        {{"AutoAdminLogon", "REG_SZ", "1", "/reg:64"},
         {"DefaultUserName", "REG_SZ", "tester", "/reg:64"}},
        {"blocks no-password", "blocks account-missing"},
        1},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.label);
      TearDown();
      for (const std::vector<std::string> &value : row.values) {
         RegAdd(value[0], value[1], value[2], value[3]);
      }
      const ProcessResult result = Host({"--json", "doctor"});
      EXPECT_EQ(result.status, row.status) << result.out << result.err;
      const json reply = json::parse(result.out, nullptr, false);
      std::vector<std::string> findings;
      for (const json &finding : reply["findings"]) {
         findings.push_back(finding["severity"].get<std::string>() + " " +
                            finding["id"].get<std::string>());
      }
      EXPECT_EQ(findings, row.findings) << reply.dump(1);
      EXPECT_EQ(reply["exit_status"], row.status);
      EXPECT_EQ(result.out.find(password), std::string::npos) << "the password was shown";
      EXPECT_EQ(result.err.find(password), std::string::npos) << "the password was shown";
      for (const std::vector<std::string> &value : row.values) {
         const ProcessResult query =
             RunProcess({"reg.exe", "query", kWinlogon, "/v", value[0], value[3]});
         EXPECT_EQ(query.status, 0) << value[0] << " " << value[3] << " is gone";
         EXPECT_NE(query.out.find(value[2]), std::string::npos) << query.out;
      }
   }
}

// The account of Wine's own user: NetUserGetInfo answers level 1 and
// NERR_InternalError above it, and the rights database names no right for
// any SID, so doctor says what it could not read, never that it found
// nothing. --verify-password runs; Wine's LogonUserW would accept any
// password, but its NetUserModalsGet does not give the lockout threshold,
// so doctor does not try and says why (the answers' mapping is tested on the
// stand-in).
TEST_F(WineHostTest, DoctorReadsWinesOwnUserAndVerifyPasswordRuns) {
   wchar_t name[256];
   DWORD size = 256;
   ASSERT_TRUE(GetUserNameW(name, &size));
   char user[768];
   ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, name, -1, user, sizeof user, nullptr, nullptr), 0);
   const std::string password = "wine-own-user-password";
   RegAdd("AutoAdminLogon", "REG_SZ", "1");
   RegAdd("DefaultUserName", "REG_SZ", user);
   RegAdd("DefaultPassword", "REG_SZ", password);
   for (const bool verify : {false, true}) {
      SCOPED_TRACE(verify ? "--verify-password" : "without --verify-password");
      std::vector<std::string> arguments = {"--json", "doctor"};
      if (verify) {
         arguments.push_back("--verify-password");
      }
      const ProcessResult result = Host(arguments);
      const json reply = json::parse(result.out, nullptr, false);
      ASSERT_FALSE(reply.is_discarded()) << result.out << result.err;
      std::vector<std::string> findings;
      std::string unread;
      for (const json &finding : reply["findings"]) {
         findings.push_back(finding["severity"].get<std::string>() + " " +
                            finding["id"].get<std::string>());
         if (finding["id"] == "account-unknown") {
            unread = finding["seen"];
         }
      }
      std::vector<std::string> expected = {"unsafe plain-text-password", "unknown account-unknown"};
      expected.push_back(verify ? "unknown password-not-tried" : "note password-not-verified");
      EXPECT_EQ(findings, expected) << reply.dump(1);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(unread.find("NetUserGetInfo answered level 1 only"), std::string::npos) << unread;
      EXPECT_EQ(result.out.find(password), std::string::npos) << "the password was shown";
      EXPECT_EQ(result.err.find(password), std::string::npos) << "the password was shown";
   }
}

// Copies `files` (name in the build's bin folder, name in `folder`) there.
void CopyBuilt(const ScratchFolder &folder,
               const std::vector<std::pair<std::string, std::string>> &files) {
   for (const auto &file : files) {
      const std::string bytes = ReadFile(BesideTest(file.first));
      ASSERT_FALSE(bytes.empty()) << file.first << " is not built";
      WriteFile(folder.File(file.second), bytes);
   }
}

// The service's libraries, the stand-ins in their place: the test's service
// ostrel.dll (below) forwards to the stand-in, which Wine finds only beside
// the module, and these tests put the libraries apart from it.
const std::vector<std::pair<std::string, std::string>> kServiceLibraries = {
    {"libglib-2.0-0.dll", "libglib-2.0-0.dll"}, {"ostrel.dll", "ostrel.dll"}};

// autologon-host.exe copied out of the zip's folder alone, or with the
// module, as an administrator may run it before finding the service: it
// starts, --version and --help work, and a command that loads the module
// names the libraries it needs, where it looked and how to point it at the
// service's folder. Run beside those libraries, or with --module naming a
// module that has them beside it, it works.
TEST(WineHostAlone, StartsAndSaysWhichLibrariesItNeedsAndWhere) {
   ScratchFolder alone;
   CopyBuilt(alone, {{"autologon-host.exe", "autologon-host.exe"}});
   const std::string host = alone.File("autologon-host.exe");

   ProcessResult result = RunProcess({host, "--version"});
   EXPECT_EQ(result.status, 0) << "exit " << result.status << result.err;
   EXPECT_EQ(result.out.rfind("autologon-host ", 0), 0u) << result.out;
   result = RunProcess({host, "--help"});
   EXPECT_EQ(result.status, 0) << "exit " << result.status << result.err;
   EXPECT_NE(result.out.find("Usage: autologon-host"), std::string::npos) << result.out;

   // With the module beside it, as in the zip's x64 folder.
   CopyBuilt(alone, {{"autoLogon.dll", "autoLogon.dll"}});
   result = RunProcess({host, "--json", "query"});
   EXPECT_EQ(result.status, 3) << result.out << result.err;
   const std::string error = json::parse(result.out, nullptr, false).value("error", "");
   for (const std::string &said :
        {std::string("needs libglib-2.0-0.dll and ostrel.dll, libraries of the guest service"),
         "not found in the module's folder (" + alone.path() + "\\)",
         std::string("this program's folder, the system folders, the current folder or PATH"),
         std::string("Run autologon-host.exe from the service's folder"),
         std::string("--module PATH"), std::string("add the service's folder to PATH")}) {
      EXPECT_NE(error.find(said), std::string::npos) << said << "\n" << result.out;
   }

   // Pointed at a module whose folder holds the service's libraries.
   ScratchFolder plugins;
   CopyBuilt(plugins, kServiceLibraries);
   CopyBuilt(plugins, {{"autoLogon.dll", "autoLogon.dll"}});
   result = RunProcess({host, "--json", "--module", plugins.File("autoLogon.dll"), "requirements"});
   EXPECT_EQ(result.status, 0) << result.out << result.err;
   EXPECT_EQ(json::parse(result.out, nullptr, false).value("reply_hex", ""),
             "000000010000000100000001")
       << result.out;

   // Run from the service's folder, the module installed elsewhere.
   ScratchFolder service;
   CopyBuilt(service, kServiceLibraries);
   CopyBuilt(service, {{"autologon-host.exe", "autologon-host.exe"}});
   result = RunProcess({service.File("autologon-host.exe"), "--json", "--module",
                        alone.File("autoLogon.dll"), "capabilities"});
   EXPECT_EQ(result.status, 0) << result.out << result.err;
   EXPECT_EQ(json::parse(result.out, nullptr, false).value("capabilities", json::array()).size(),
             1u)
       << result.out;
}

// Beside an ostrel.dll that exports only the service's functions, as on a
// machine with the real service: the host starts and drives the module, and
// -v says where the module's lines went, since no line sink reaches them.
TEST(WineHostBesideTheServicesLibrary, StartsAndSaysWhereTheModuleLinesGo) {
   ScratchFolder folder;
   const std::vector<std::pair<std::string, std::string>> files = {
       {"autologon-host.exe", "autologon-host.exe"},
       {"autoLogon.dll", "autoLogon.dll"},
       {"libglib-2.0-0.dll", "libglib-2.0-0.dll"},
       {"ostrel.dll", "ostrel_standin.dll"},
       {"service-ostrel\\ostrel.dll", "ostrel.dll"}};
   for (const auto &file : files) {
      const std::string bytes = ReadFile(BesideTest(file.first));
      ASSERT_FALSE(bytes.empty()) << file.first << " is not built";
      WriteFile(folder.File(file.second), bytes);
   }
   const std::string note = "the module's Log and Debug lines go to the service's own log";

   const ProcessResult result =
       RunProcess({folder.File("autologon-host.exe"), "-v", "--json", "requirements"});
   ASSERT_EQ(result.status, 0) << "the host does not start beside the service's ostrel.dll:\n"
                               << result.out << result.err;
   EXPECT_EQ(json::parse(result.out, nullptr, false)["reply_hex"], "000000010000000100000001")
       << result.out;
   EXPECT_NE(result.err.find(note), std::string::npos) << result.err;

   const ProcessResult withStandIn = RunProcess({HostPath(), "-v", "requirements"});
   EXPECT_EQ(withStandIn.status, 0) << withStandIn.err;
   EXPECT_EQ(withStandIn.err.find(note), std::string::npos)
       << "the stand-in's line sink shows the lines here:\n"
       << withStandIn.err;

   // What --help says of -v, and where a failed set sends a person to look
   // (Wine's LSA refuses every store, so set fails), beside each library.
   struct Row {
      const char *label;
      bool service;  // beside the service's ostrel.dll, else the stand-in
      std::vector<std::string> arguments;
      const char *said;
      const char *notSaid;
   };
   const std::vector<Row> rows = {
       {"help beside the service's library",
        true,
        {"--help"},
        "its Log and Debug lines go to the service's own log",
        "its Log lines always are"},
       {"help beside the stand-in",
        false,
        {"--help"},
        "its Log lines always are",
        "the service's own log"},
       {"failed set beside the service's library",
        true,
        {"set", "WINEDOM\\tester", "--password-stdin"},
        "The module's Log and Debug lines go to the service's own log.",
        "Run again with -v"},
       {"failed set beside the stand-in",
        false,
        {"set", "WINEDOM\\tester", "--password-stdin"},
        "Run again with -v to see the module's Debug lines.",
        "the service's own log"},
       // A module whose TalvoOnLoad returns null after a Log line.
       {"null registration beside the service's library",
        true,
        {"--module", "@null", "requirements"},
        " returned null: the module could not register its commands. Its Log and Debug lines "
        "went to the service's own log: the host library it loaded has no line sink.",
        "shown above"},
       {"null registration beside the stand-in",
        false,
        {"--module", "@null", "requirements"},
        "[Log] TalvoOnLoad: nothing to register",
        "the service's own log"},
       {"null registration's message beside the stand-in",
        false,
        {"--module", "@null", "requirements"},
        " returned null: the module could not register its commands. Its Log lines are shown "
        "above, and its Debug lines with -v.",
        "the service's own log"},
   };
   const std::string nullModule = "null_registration_module.dll";
   WriteFile(folder.File(nullModule), ReadFile(BesideTest(nullModule)));
   for (const Row &row : rows) {
      SCOPED_TRACE(row.label);
      std::vector<std::string> arguments = row.arguments;
      for (std::string &argument : arguments) {
         if (argument == "@null") {
            argument = row.service ? folder.File(nullModule) : BesideTest(nullModule);
         }
      }
      arguments.insert(arguments.begin(),
                       row.service ? folder.File("autologon-host.exe") : HostPath());
      const ProcessResult run = RunProcess(arguments, "pw\n");
      const std::string text = run.out + run.err;
      EXPECT_NE(text.find(row.said), std::string::npos) << text;
      EXPECT_EQ(text.find(row.notSaid), std::string::npos) << text;
   }
   for (const char *name : {"AutoAdminLogon", "DefaultDomainName", "DefaultUserName"}) {
      RegDelete(name);
   }
}

}  // namespace
