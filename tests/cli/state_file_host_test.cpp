// The state file as the built autologon-host keeps it, end to end: a save
// leaves the user's files beside it alone, the file locked is the file
// loaded and replaced, the lock holds when its file is removed, a new lock
// file is shared like the state file, a file size limit and memory that
// runs out are said, and the memory a command takes stays within five times
// the file's size, whatever the file is made of.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "reg_export.h"
#include "table_row.h"

namespace {

using table_row::operator<<;

const std::string kHost = AUTOLOGON_HOST_PATH;

using reg_export::NumberedValue;
using reg_export::WinlogonFile;

// A state file as reg export writes one, `keys` keys of three values each
// beside the Winlogon key that set changes, holding `marker` too: the
// benchmark's file. And `emptyKeys` keys with nothing in them.
std::string ExportedFile(unsigned keys, const std::string &marker = "", unsigned emptyKeys = 0) {
   return reg_export::KeysFile(keys, marker, emptyKeys);
}

// The Winlogon key and one key with `count` values of the form `value`
// makes of their number: a file mostly of one key's values.
template <typename Value>
std::string OneKeyFile(unsigned count, Value value) {
   return reg_export::OneKeyFile("SOFTWARE\\Values", count, value);
}

// Whether this test runs under valgrind (the memcheck entries): its
// preloaded library is on LD_PRELOAD.
bool UnderValgrind() {
   const char *preload = std::getenv("LD_PRELOAD");
   return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

std::vector<std::string> Names(const std::string &folder) {
   std::vector<std::string> names;
   if (DIR *directory = opendir(folder.c_str())) {
      while (const dirent *entry = readdir(directory)) {
         const std::string name = entry->d_name;
         if (name != "." && name != "..") {
            names.push_back(name);
         }
      }
      closedir(directory);
   }
   std::sort(names.begin(), names.end());
   return names;
}

// How a run ended, and the most memory it held at once.
struct MeasuredRun {
   int status = -1;  // -1: not ended by exit
   int signal = 0;
   std::string out;
   long peakKilobytes = 0;
};

// Runs the host with `command` (a set of its own by default, with a
// password on standard input) on `state`, under an address-space limit when
// one is given, and measures its peak resident memory.
MeasuredRun RunHost(const std::string &state, rlim_t addressSpace = RLIM_INFINITY,
                    const std::vector<std::string> &command = {"set", "alice", "--password-stdin"},
                    bool json = true) {
   std::vector<std::string> arguments = {kHost, "--state", state};
   if (json) {
      arguments.insert(arguments.begin() + 1, "--json");
   }
   arguments.insert(arguments.end(), command.begin(), command.end());
   std::vector<char *> argv;
   for (std::string &argument : arguments) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);
   int input[2];
   int output[2];
   MeasuredRun run;
   if (pipe(input) != 0 || pipe(output) != 0) {
      return run;
   }
   const pid_t child = fork();
   if (child == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(input[1]);
      close(output[0]);
      // The peak counts what this process held when it forked, until the
      // host starts: freed memory goes back, and the mark starts again.
      malloc_trim(0);
      if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
         (void)std::fputs("5", refs);
         (void)std::fclose(refs);
      }
      const struct rlimit limit = {addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
         _exit(120);
      }
      execv(kHost.c_str(), argv.data());
      _exit(121);
   }
   close(input[0]);
   close(output[1]);
   (void)!write(input[1], "pw\n", 3);
   close(input[1]);
   char buffer[4096];
   for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
      run.out.append(buffer, static_cast<size_t>(count));
   }
   close(output[0]);
   int status = 0;
   struct rusage usage = {};
   if (wait4(child, &status, 0, &usage) == child) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      run.peakKilobytes = usage.ru_maxrss;
   }
   KeepJsonOutput(arguments, run.status, run.out);
   return run;
}

// What a link points at, as written; empty for what is not a link.
std::string LinkTarget(const std::string &path) {
   char target[PATH_MAX];
   const ssize_t length = readlink(path.c_str(), target, sizeof target);
   return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

class StateFileHostTest : public ::testing::Test {
 protected:
   ProcessResult Host(const std::vector<std::string> &arguments, const std::string &input = "") {
      std::vector<std::string> command = {kHost};
      command.insert(command.end(), arguments.begin(), arguments.end());
      return RunProcess(command, input);
   }

   ProcessResult Set(const std::string &state) {
      return Host({"--state", state, "set", "alice", "--password-stdin"}, "pw\n");
   }

   ScratchFolder folder_;
   const std::string state_ = folder_.File("m.reg");
};

// A person's copies beside the file, under names like those of a save's
// temporary files, are theirs: a save removes none of them.
TEST_F(StateFileHostTest, SaveKeepsTheUsersFilesBesideTheStateFile) {
   const std::string original = ExportedFile(3);
   WriteFile(state_, original);
   const std::vector<std::string> copies = {".m.reg.backup", ".m.reg.abc123",
                                            ".m.reg.autologon-save-abcdefghijkl.tmp"};
   for (const std::string &copy : copies) {
      WriteFile(folder_.File(copy), original);
   }

   const ProcessResult result = Set(state_);
   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_NE(ReadFile(state_), original) << "the set was not saved";
   for (const std::string &copy : copies) {
      EXPECT_EQ(ReadFile(folder_.File(copy)), original) << copy;
   }
   std::vector<std::string> expected = copies;
   expected.insert(expected.end(), {"m.reg", "m.reg.lock"});
   std::sort(expected.begin(), expected.end());
   EXPECT_EQ(Names(folder_.path()), expected);
}

// A run on a link resolves it once: pointed elsewhere while the run waits
// for the lock, the link's old target is the file the run locked, and so
// the file it loads and replaces; the new target is left alone.
TEST_F(StateFileHostTest, LinkPointedElsewhereDuringARunChangesOnlyTheFileItLocked) {
   const std::string a = folder_.File("A.reg");
   const std::string b = folder_.File("B.reg");
   const std::string link = folder_.File("L.reg");
   WriteFile(a, ExportedFile(1, "\"Which\"=\"A\"\r\n"));
   const std::string bContent = ExportedFile(1, "\"Which\"=\"B\"\r\n");
   WriteFile(b, bContent);
   ASSERT_EQ(symlink("A.reg", link.c_str()), 0);
   const int lock = open((a + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(lock, 0);
   ASSERT_EQ(flock(lock, LOCK_EX), 0);

   ProcessResult result;
   std::thread run([&] { result = Set(link); });
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   ASSERT_EQ(unlink(link.c_str()), 0);
   ASSERT_EQ(symlink("B.reg", link.c_str()), 0);
   close(lock);
   run.join();

   ASSERT_EQ(result.status, 0) << result.err;
   EXPECT_EQ(ReadFile(b), bContent) << "A's keys went to B under A's lock";
   const ProcessResult shown = Host({"--json", "--state", a, "show"});
   const nlohmann::json values = nlohmann::json::parse(shown.out, nullptr, false)["values"];
   bool sawUser = false;
   for (const nlohmann::json &value : values) {
      sawUser = sawUser || (value["name"] == "DefaultUserName" && value["text"] == "alice");
   }
   EXPECT_TRUE(sawUser) << shown.out;
}

// A chain of relative links across two folders, named by a relative path:
// each link's target is read from the link's own folder, so the run on
// A/l1.reg -> ../B/l2.reg -> real.reg changes B/real.reg, locks it there,
// and leaves both links as they were.
TEST_F(StateFileHostTest, RelativeLinksAcrossFoldersResolveEachFromItsOwnFolder) {
   ASSERT_EQ(mkdir(folder_.File("A").c_str(), 0755), 0);
   ASSERT_EQ(mkdir(folder_.File("B").c_str(), 0755), 0);
   const std::string real = folder_.File("B/real.reg");
   WriteFile(real, ExportedFile(1, "\"Which\"=\"real\"\r\n"));
   ASSERT_EQ(symlink("../B/l2.reg", folder_.File("A/l1.reg").c_str()), 0);
   ASSERT_EQ(symlink("real.reg", folder_.File("B/l2.reg").c_str()), 0);

   const ProcessResult result =
       RunProcess({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder_.path(), kHost, "--state",
                   "A/l1.reg", "set", "alice", "--password-stdin"},
                  "pw\n");
   ASSERT_EQ(result.status, 0) << result.err;

   EXPECT_EQ(Names(folder_.File("A")), std::vector<std::string>{"l1.reg"});
   EXPECT_EQ(Names(folder_.File("B")),
             (std::vector<std::string>{"l2.reg", "real.reg", "real.reg.lock"}));
   EXPECT_EQ(LinkTarget(folder_.File("A/l1.reg")), "../B/l2.reg");
   EXPECT_EQ(LinkTarget(folder_.File("B/l2.reg")), "real.reg");
   const ProcessResult shown = Host({"--json", "--state", real, "show"});
   const nlohmann::json values = nlohmann::json::parse(shown.out, nullptr, false)["values"];
   bool sawUser = false;
   bool sawMarker = false;
   for (const nlohmann::json &value : values) {
      sawUser = sawUser || (value["name"] == "DefaultUserName" && value["text"] == "alice");
      sawMarker = sawMarker || (value["name"] == "Which" && value["text"] == "real");
   }
   EXPECT_TRUE(sawUser) << "the set did not reach B/real.reg: " << shown.out;
   EXPECT_TRUE(sawMarker) << "B/real.reg lost its own values: " << shown.out;
}

// A lock file removed while a run waits on it (and made again by the next
// run, which locks that) excludes nobody: the waiting run locks the file of
// that name again, and waits for its holder.
TEST_F(StateFileHostTest, LockFileRemovedWhileARunWaitsIsLockedAgain) {
   WriteFile(state_, ExportedFile(1));
   const std::string lockFile = state_ + ".lock";
   const int removed = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
   ASSERT_GE(removed, 0);
   ASSERT_EQ(flock(removed, LOCK_EX), 0);

   std::atomic<bool> ended{false};
   ProcessResult result;
   std::thread run([&] {
      result = Set(state_);
      ended = true;
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   ASSERT_EQ(unlink(lockFile.c_str()), 0);
   const int made = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
   ASSERT_GE(made, 0);
   ASSERT_EQ(flock(made, LOCK_EX), 0);
   close(removed);
   std::this_thread::sleep_for(std::chrono::milliseconds(1500));
   const bool endedWhileHeld = ended;
   close(made);
   run.join();

   EXPECT_FALSE(endedWhileHeld) << "it ran on the removed lock file while the new one was held";
   EXPECT_EQ(result.status, 0) << result.err;
}

// A lock file made beside a state file takes the state file's group and its
// read and write bits whatever the umask, also when the group needs no
// change.
struct LockModeCase {
   const char *label;
   bool otherGroup;  // the state file's group is not this process's
};

class LockModeTest : public StateFileHostTest,
                     public ::testing::WithParamInterface<LockModeCase> {};

TEST_P(LockModeTest, NewLockFileIsSharedLikeTheStateFile) {
   gid_t group = getegid();
   if (GetParam().otherGroup) {
      if (geteuid() != 0) {
         GTEST_SKIP() << "gives the state file to another group, which needs root";
      }
      const struct group *nogroup = getgrnam("nogroup");
      group = nogroup != nullptr ? nogroup->gr_gid : 65534;
   }
   WriteFile(state_, ExportedFile(1));
   ASSERT_EQ(chown(state_.c_str(), static_cast<uid_t>(-1), group), 0);
   ASSERT_EQ(chmod(state_.c_str(), 0660), 0);

   const mode_t mask = umask(077);
   const ProcessResult result = Host({"--state", state_, "show"});
   umask(mask);
   ASSERT_EQ(result.status, 0) << result.err;
   struct stat lock;
   ASSERT_EQ(stat((state_ + ".lock").c_str(), &lock), 0);
   EXPECT_EQ(lock.st_gid, group);
   EXPECT_EQ(lock.st_mode & 07777, 0660u);
}

INSTANTIATE_TEST_SUITE_P(Groups, LockModeTest,
                         ::testing::Values(LockModeCase{"GroupAlreadyTheStateFiles", false},
                                           LockModeCase{"GroupOfAnotherUser", true}),
                         table_row::Name());

// A file size limit (ulimit -f) is a save that failed, named with its file,
// not a process ended by SIGXFSZ; the file stays as it was.
TEST_F(StateFileHostTest, FileSizeLimitIsAFailedSaveThatNamesTheFile) {
   const std::string original = ExportedFile(20);
   WriteFile(state_, original);
   const ProcessResult result =
       RunProcess({"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", kHost, "--state", state_,
                   "set", "alice", "--password-stdin"},
                  "pw\n");
   EXPECT_EQ(result.status, 4) << result.err;
   EXPECT_NE(result.err.find(state_ + ": cannot write the state file, which is larger than this "
                                      "process may write a file (its file size limit, ulimit -f)"),
             std::string::npos)
       << result.err;
   EXPECT_EQ(ReadFile(state_), original);
   EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"m.reg", "m.reg.lock"}));
}

// Memory that runs out anywhere in a set, the save included, ends the run
// with exit status 6 and its one JSON object, the state file as it was and
// no temporary file left. Address-space limits in steps up to the least a
// set needs are tried. A sanitizer reserves more address
// space than any limit would allow: optimised build only.
TEST_F(StateFileHostTest, MemoryRunningOutIsExitSixWithItsJsonObject) {
   if (AUTOLOGON_SANITIZED) {
      GTEST_SKIP() << "a sanitizer reserves more address space than the limits allow";
   }
   // The limit is set in the forked child before it starts the host, where
   // valgrind still runs, which then runs out of memory itself; the plain
   // entry of the same binary runs this test.
   if (UnderValgrind()) {
      GTEST_SKIP() << "under valgrind, the address-space limit is valgrind's";
   }
   // Many keys: what a wipe of them would allocate while the failure
   // unwinds is large enough to fail too.
   const std::string original = ExportedFile(0, std::string(), 60000);
   auto fresh = [&] {
      WriteFile(state_, original);
      std::remove((state_ + ".lock").c_str());
   };
   // The least address space a set succeeds in, to a megabyte.
   rlim_t enough = rlim_t{4} << 30;
   rlim_t notEnough = rlim_t{1} << 20;
   while (enough - notEnough > (rlim_t{1} << 20)) {
      const rlim_t middle = notEnough + (enough - notEnough) / 2;
      fresh();
      (RunHost(state_, middle).status == 0 ? enough : notEnough) = middle;
   }
   unsigned outOfMemory = 0;
   // The last quarter below it: the run starts, and runs out in the load,
   // the command or the save.
   const rlim_t step = std::max<rlim_t>(enough / 4 / 48, 4096);
   for (rlim_t limit = enough - enough / 4; limit < enough; limit += step) {
      fresh();
      const MeasuredRun run = RunHost(state_, limit);
      SCOPED_TRACE("address space limited to " + std::to_string(limit >> 10) + " KiB");
      ASSERT_EQ(run.signal, 0) << "ended by signal " << run.signal;
      if (run.status == 0) {
         continue;
      }
      ++outOfMemory;
      EXPECT_EQ(run.status, 6) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
      const nlohmann::json reply = nlohmann::json::parse(run.out, nullptr, false);
      EXPECT_EQ(reply["exit_status"], 6) << run.out;
      // The advice names the machine: run as shown, it shows this one.
      EXPECT_NE(reply.value("error", "").find("Run autologon-host --state " + state_ + " show"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(ReadFile(state_), original);
      EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"m.reg", "m.reg.lock"}));
   }
   EXPECT_GT(outOfMemory, 0u) << "memory never ran out";
}

// Memory that runs out while a report is read or written never passes for
// a success, nor ends the process: on a Winlogon key of many values, at
// each address-space limit of the last quarter below the least a command
// succeeds in, a set that exits 0 gives its note (the file turns automatic
// logon on and holds no password), and a show that exits 0 lists every
// value; any other end is one JSON object that says its status. Optimised
// build only, as above.
TEST_F(StateFileHostTest, MemoryRunningOutInAReportIsSaidNeverHidden) {
   if (AUTOLOGON_SANITIZED) {
      GTEST_SKIP() << "a sanitizer reserves more address space than the limits allow";
   }
   // The limit is set in the forked child before it starts the host, where
   // valgrind still runs, which then runs out of memory itself; the plain
   // entry of the same binary runs this test.
   if (UnderValgrind()) {
      GTEST_SKIP() << "under valgrind, the address-space limit is valgrind's";
   }
   constexpr unsigned kValues = 200000;
   const std::string original =
       WinlogonFile(kValues, [](unsigned i) { return NumberedValue(i, "\"\""); });
   struct Case {
      std::vector<std::string> command;
      bool (*whole)(const nlohmann::json &reply);  // a success says all it must
   };
   const Case cases[] = {
       {{"set", "alice", "--password-stdin"},
        [](const nlohmann::json &reply) { return reply.contains("note"); }},
       {{"show"},
        [](const nlohmann::json &reply) {
           return reply["values"].size() == kValues + 1 && !reply.contains("key_error");
        }},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.command.front());
      auto fresh = [&] {
         WriteFile(state_, original);
         std::remove((state_ + ".lock").c_str());
      };
      rlim_t enough = rlim_t{4} << 30;
      rlim_t notEnough = rlim_t{1} << 20;
      while (enough - notEnough > (rlim_t{1} << 20)) {
         const rlim_t middle = notEnough + (enough - notEnough) / 2;
         fresh();
         (RunHost(state_, middle, c.command).status == 0 ? enough : notEnough) = middle;
      }
      unsigned failed = 0;
      const rlim_t step = std::max<rlim_t>(enough / 4 / 40, 4096);
      for (rlim_t limit = enough - enough / 4; limit < enough + 4 * step; limit += step) {
         fresh();
         const MeasuredRun run = RunHost(state_, limit, c.command);
         SCOPED_TRACE("address space limited to " + std::to_string(limit >> 10) + " KiB");
         ASSERT_EQ(run.signal, 0) << "ended by signal " << run.signal;
         ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out.substr(0, 500);
         const nlohmann::json reply = nlohmann::json::parse(run.out, nullptr, false);
         ASSERT_TRUE(reply.is_object()) << run.out.substr(0, 500);
         EXPECT_EQ(reply["exit_status"], run.status);
         if (run.status == 0) {
            EXPECT_TRUE(c.whole(reply)) << run.out.substr(0, 500);
         } else {
            ++failed;
            EXPECT_TRUE(run.status == 6 || run.status == 4) << run.out.substr(0, 500);
            EXPECT_TRUE(reply.contains("error")) << run.out.substr(0, 500);
         }
      }
      EXPECT_GT(failed, 0u) << "memory never ran out";
   }
}

// A command on a large state file holds at most five times the file's size
// in memory, and a small constant for the program itself, all of the
// process counted, whatever the file is made of: many keys (an export of a
// hive), many small values in one key, a few long values, and the Winlogon
// key itself full of values (each command reads it, show lists it, a set
// compares it before and after), and many deletion lines. A sanitizer's
// shadow memory says nothing of the host's: optimised build only.
struct FileShape {
   const char *label;
   std::string (*file)();  // 4 to 21 MB
};

// What the host takes on a file of a few lines, and a margin: the program,
// its libraries and the module.
constexpr long kProgramKilobytes = 8 * 1024;

class PeakMemoryTest : public StateFileHostTest, public ::testing::WithParamInterface<FileShape> {};

TEST_P(PeakMemoryTest, EveryCommandHoldsAtMostFiveTimesTheFilesSize) {
   if (AUTOLOGON_SANITIZED) {
      GTEST_SKIP() << "a sanitizer's own memory says nothing of the host's";
   }
   // The child's peak counts the memory it shares with this process until it
   // starts the host: under valgrind, valgrind's.
   if (UnderValgrind()) {
      GTEST_SKIP() << "under valgrind, the peak is valgrind's";
   }
   const std::string original = GetParam().file();
   struct Command {
      std::vector<std::string> arguments;
      bool json;
   };
   const std::vector<Command> commands = {{{"set", "alice", "--password-stdin"}, true},
                                          {{"show"}, true},
                                          {{"show"}, false},
                                          {{"query"}, true},
                                          {{"clear"}, true},
                                          {{"doctor"}, true}};
   for (const Command &command : commands) {
      SCOPED_TRACE(command.arguments.front() + (command.json ? " --json" : ""));
      WriteFile(state_, original);
      const MeasuredRun run = RunHost(state_, RLIM_INFINITY, command.arguments, command.json);
      // doctor finds what keeps automatic logon off (1), or what it cannot
      // rule out (7); every other command succeeds.
      if (command.arguments.front() == "doctor") {
         ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 7) << run.status;
      } else {
         ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
      }
      if (command.arguments.front() == "set") {
         ASSERT_NE(ReadFile(state_), original) << "the set was not saved";
      }
      const double ratio = static_cast<double>(run.peakKilobytes - kProgramKilobytes) * 1024 /
                           static_cast<double>(original.size());
      EXPECT_LE(ratio, 5.0) << run.peakKilobytes << " KiB at the peak for a file of "
                            << original.size() << " bytes";
   }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PeakMemoryTest,
    ::testing::Values(FileShape{"ManyKeys", [] { return ExportedFile(16000); }},
                      FileShape{"ManySmallValuesInOneKey",
                                [] {
                                   return OneKeyFile(150000, [](unsigned i) {
                                      char line[40];
                                      std::snprintf(line, sizeof line,
                                                    "\"v%06u\"=dword:00000001\r\n", i);
                                      return std::string(line);
                                   });
                                }},
                      FileShape{"AFewLongValues",
                                [] {
                                   return OneKeyFile(4, [](unsigned i) {
                                      return "\"Long" + std::to_string(i) + "\"=\"" +
                                             std::string(1000000, 'x') + "\"\r\n";
                                   });
                                }},
                      FileShape{"NumbersInTheWinlogonKey",
                                [] {
                                   return WinlogonFile(400000, [](unsigned i) {
                                      return NumberedValue(i, "dword:00000001");
                                   });
                                }},
                      FileShape{"EmptyStringsInTheWinlogonKey",
                                [] {
                                   return WinlogonFile(
                                       400000, [](unsigned i) { return NumberedValue(i, "\"\""); });
                                }},
                      FileShape{"ALongStringInTheWinlogonKey",
                                [] {
                                   return WinlogonFile(1, [](unsigned) {
                                      return "\"Long\"=\"" + std::string(4000000, 'x') + "\"\r\n";
                                   });
                                }},
                      FileShape{"DeletionLinesInUtf8",
                                [] {
                                   std::string text =
                                       "Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows "
                                       "NT\\CurrentVersion\\Winlogon]\n"
                                       "\"Shell\"=\"explorer.exe\"\n\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Values]\n";
                                   for (unsigned i = 0; i < 400000; ++i) {
                                      text += "\"" + std::to_string(i) + "\"=-\n";
                                   }
                                   return text;
                                }}),
    table_row::Name());

}  // namespace
