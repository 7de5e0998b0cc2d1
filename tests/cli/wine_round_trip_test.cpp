// The round trip the Linux host's state file exists for, with Wine's own
// reg.exe as the real machine: export the Winlogon key, change the export with
// the Linux autologon-host, import it again, and Wine's registry then holds
// what `show` showed. Values the command deleted must be gone there too, which
// only deletion lines in the file achieve: reg import never removes a value
// on its own. So must a key that a [-key] line in the file deleted.
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"

namespace {

using nlohmann::json;

const char kWinlogon[] = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// A key that a [-key] line added to the export deletes. Wine's reg import
// deletes a key below HKLM in the 32-bit view whatever /reg:64 says, so it is
// one of HKCU, which has a single view.
const std::string kDeletedKey = "HKCU\\Software\\Autologon Round Trip";

// A program run under Wine in this build tree's prefix.
ProcessResult Wine(std::vector<std::string> arguments) {
   arguments.insert(arguments.begin(), {AUTOLOGON_WINE_RUN, AUTOLOGON_WINE_PREFIX});
   return RunProcess(arguments);
}

ProcessResult Reg(std::vector<std::string> arguments) {
   arguments.insert(arguments.begin(), "reg.exe");
   arguments.push_back("/reg:64");
   return Wine(arguments);
}

// Wine maps the Linux file system to drive Z:.
std::string WindowsPath(const std::string &path) {
   std::string windows = "Z:" + path;
   for (char &c : windows) {
      c = c == '/' ? '\\' : c;
   }
   return windows;
}

struct RegValue {
   std::string type;
   std::string data;  // as reg query prints it; lines of a multi-line string joined by \n
};

// The Winlogon values as `reg query KEY /reg:64` lists them: "    NAME    TYPE    DATA",
// where a line break in the data continues on the next line.
std::map<std::string, RegValue> RegQueryWinlogon() {
   const ProcessResult result = Reg({"query", kWinlogon});
   EXPECT_EQ(result.status, 0) << result.out << result.err;
   std::map<std::string, RegValue> values;
   RegValue *last = nullptr;
   std::istringstream lines(result.out);
   for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') {
         line.pop_back();
      }
      const size_t type = line.find("    REG_");
      if (line.compare(0, 4, "    ") == 0 && type != std::string::npos && type > 4) {
         const std::string name = line.substr(4, type - 4);
         const size_t typeEnd = line.find("    ", type + 4);
         RegValue value;
         value.type = line.substr(
             type + 4, typeEnd == std::string::npos ? std::string::npos : typeEnd - type - 4);
         value.data = typeEnd == std::string::npos ? "" : line.substr(typeEnd + 4);
         last = &(values[name] = value);
      } else if (last != nullptr && !line.empty() && line.compare(0, 5, "HKEY_") != 0) {
         last->data += "\n" + line;
      } else {
         last = nullptr;
      }
   }
   return values;
}

void RegAdd(const std::string &name, const std::string &type, const std::string &data) {
   const ProcessResult result = Reg({"add", kWinlogon, "/v", name, "/t", type, "/d", data, "/f"});
   ASSERT_EQ(result.status, 0) << result.out << result.err;
}

class WineRoundTripTest : public ::testing::Test {
 protected:
   void TearDown() override {
      for (const char *name :
           {"AutoAdminLogon", "DefaultDomainName", "DefaultUserName", "AutoLogonCount",
            "DefaultPassword", "LegalNoticeText", "LegalNoticeCaption"}) {
         Reg({"delete", kWinlogon, "/v", name, "/f"});
      }
      Reg({"delete", kDeletedKey, "/f"});
   }

   ProcessResult Host(std::vector<std::string> arguments, const std::string &input = "") {
      arguments.insert(arguments.begin(), {AUTOLOGON_HOST_PATH, "--state", state_});
      return RunProcess(arguments, input);
   }

   ScratchFolder scratch_;
   const std::string state_ = scratch_.File("winlogon.reg");
};

TEST_F(WineRoundTripTest, ImportMakesTheMachineMatchShow) {
   // What set removes, and strings in every form Wine's reg export escapes.
   RegAdd("DefaultPassword", "REG_SZ", "plain text");
   RegAdd("AutoLogonCount", "REG_DWORD", "3");
   RegAdd("LegalNoticeText", "REG_SZ", "first line\nsecond line");
   RegAdd("LegalNoticeCaption", "REG_SZ", "Say \"hi\" to C:\\Users");
   ProcessResult added = Reg({"add", kDeletedKey, "/v", "Stale", "/d", "1", "/f"});
   ASSERT_EQ(added.status, 0) << added.out << added.err;
   ProcessResult exported = Reg({"export", kWinlogon, WindowsPath(state_), "/y"});
   ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
   // The export is UTF-16LE: the deletion of the key goes on in that form.
   std::string deletion;
   for (const char c : "\r\n[-HKEY_CURRENT_USER" + kDeletedKey.substr(4) + "]\r\n") {
      deletion += c;
      deletion += '\0';
   }
   WriteFile(state_, ReadFile(state_) + deletion);

   const ProcessResult set = Host({"set", "CORP\\alice", "--password-stdin"}, "pw\n");
   ASSERT_EQ(set.status, 0) << set.out << set.err;
   const ProcessResult imported = Reg({"import", WindowsPath(state_)});
   ASSERT_EQ(imported.status, 0) << imported.out << imported.err;

   const ProcessResult show = Host({"--json", "show"});
   ASSERT_EQ(show.status, 0) << show.err;
   const json shown = json::parse(show.out);
   std::map<std::string, RegValue> machine = RegQueryWinlogon();
   EXPECT_EQ(machine.count("DefaultPassword"), 0u)
       << "the plain-text password stayed on the machine";
   EXPECT_EQ(machine.count("AutoLogonCount"), 0u) << "the logon count stayed on the machine";
   EXPECT_NE(Reg({"query", kDeletedKey}).status, 0)
       << "the key that the file deleted stayed on the machine";
   for (const json &value : shown["values"]) {
      const std::string name = value["name"];
      SCOPED_TRACE(name);
      auto found = machine.find(name);
      ASSERT_NE(found, machine.end()) << "shown but not on the machine";
      EXPECT_EQ(found->second.type, value["type"]);
      if (value.contains("text")) {
         EXPECT_EQ(found->second.data, value["text"]);
      } else if (value.contains("number")) {
         std::ostringstream number;
         number << "0x" << std::hex << value["number"].get<unsigned long>();
         EXPECT_EQ(found->second.data, number.str());
      }
      machine.erase(found);
   }
   for (const auto &left : machine) {
      ADD_FAILURE() << left.first << " is on the machine but not shown";
   }
}

}  // namespace
