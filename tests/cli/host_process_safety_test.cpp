// What the host process does to keep a password safe and say what it did,
// seen from outside it: no core file while it holds a password, no echo
// after a stop at the prompt, a closed output that is a status and a
// message, and no value of an unknown option repeated.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_process.h"
#include "table_row.h"

extern char **environ;

namespace {

using table_row::operator<<;

const std::string kHost = AUTOLOGON_HOST_PATH;
const char kFirstPrompt[] = "Password for CONTOSO\\alice: ";
const char kSecondPrompt[] = "Type it again: ";

// A line of /proc/PID/status or /proc/PID/limits that begins with `key`.
std::string ProcLine(pid_t pid, const std::string &file, const std::string &key) {
   std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
   for (std::string line; std::getline(in, line);) {
      if (line.compare(0, key.size(), key) == 0) {
         return line;
      }
   }
   return "";
}

// Whether the process is stopped (state T), waiting up to ten seconds.
bool WaitUntilStopped(pid_t pid) {
   for (int i = 0; i < 200; ++i) {
      if (ProcLine(pid, "status", "State:").find("T (stopped)") != std::string::npos) {
         return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   return false;
}

bool EchoIsOn(int terminal) {
   termios now = {};
   return tcgetattr(terminal, &now) == 0 && (now.c_lflag & ECHO) != 0;
}

// This process without CAP_SYS_PTRACE in effect, and also not in its
// permitted set when `permitted`. Only async-signal-safe calls.
void DropPtraceCapability(bool permitted) {
   __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
   __user_cap_data_struct data[2] = {};
   if (syscall(SYS_capget, &header, data) == 0) {
      const unsigned bit = 1u << (CAP_SYS_PTRACE % 32);
      data[CAP_SYS_PTRACE / 32].effective &= ~bit;
      if (permitted) {
         data[CAP_SYS_PTRACE / 32].permitted &= ~bit;
         data[CAP_SYS_PTRACE / 32].inheritable &= ~bit;
      }
      (void)syscall(SYS_capset, &header, data);
   }
}

// `set CONTOSO\alice` on a fresh state file, at a terminal whose session a
// small stand-in for a shell leads: the host runs in a process group of its
// own in the foreground, as a job of an interactive shell does, so that
// Ctrl-Z stops it. The host may dump core (RLIMIT_CORE unlimited, as after
// `ulimit -c unlimited`) unless it keeps itself from it. The host starts
// with `ignored` ignored, if it is a signal, as `trap '' HUP` or nohup leave
// SIGHUP.
class TerminalJob {
 public:
   TerminalJob(const std::string &folder, const std::string &state, int ignored = 0) {
      std::vector<std::string> arguments = {kHost,      "--state", state,
                                            "--create", "set",     "CONTOSO\\alice"};
      std::vector<std::string> environment;
      std::string sanitizer = "disable_coredump=0";
      for (char **entry = environ; *entry != nullptr; ++entry) {
         const std::string text = *entry;
         if (text.compare(0, 13, "ASAN_OPTIONS=") == 0) {
            sanitizer = text.substr(13) + ":" + sanitizer;
         } else {
            environment.push_back(text);
         }
      }
      // AddressSanitizer sets the core limit to 0 itself unless told not to.
      environment.push_back("ASAN_OPTIONS=" + sanitizer);
      std::vector<char *> argv;
      for (std::string &argument : arguments) {
         argv.push_back(&argument[0]);
      }
      argv.push_back(nullptr);
      std::vector<char *> envp;
      for (std::string &entry : environment) {
         envp.push_back(&entry[0]);
      }
      envp.push_back(nullptr);

      int report[2];
      if (pipe(report) != 0) {
         return;
      }
      leader_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
      if (leader_ == 0) {
         close(report[0]);
         // Without CAP_SYS_PTRACE, for this leader and the host, so that
         // whether they may be dumped shows (DumpableToItsUser).
         (void)prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
         DropPtraceCapability(true);
         const pid_t host = fork();
         if (host == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            signal(SIGTTOU, SIG_DFL);
            const rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &unlimited);
            if (ignored > 0) {
               signal(ignored, SIG_IGN);
            }
            if (chdir(folder.c_str()) == 0) {
               execve(kHost.c_str(), argv.data(), envp.data());
            }
            _exit(127);
         }
         setpgid(host, host);
         int status = -1;
         (void)!write(report[1], &host, sizeof host);
         while (waitpid(host, &status, 0) < 0 && errno == EINTR) {
         }
         (void)!write(report[1], &status, sizeof status);
         _exit(0);
      }
      close(report[1]);
      report_ = report[0];
      if (leader_ > 0 && read(report_, &host_, sizeof host_) != sizeof host_) {
         host_ = -1;
      }
   }
   ~TerminalJob() {
      if (host_ > 0 && !waited_) {
         kill(host_, SIGKILL);
         Wait();
      }
      if (terminal_ >= 0) {
         close(terminal_);
      }
      if (report_ >= 0) {
         close(report_);
      }
   }
   TerminalJob(const TerminalJob &) = delete;
   TerminalJob &operator=(const TerminalJob &) = delete;

   pid_t host() const { return host_; }
   pid_t leader() const { return leader_; }
   int terminal() const { return terminal_; }

   std::string ReadUntil(const std::string &text) { return ReadTerminal(terminal_, text); }
   void Type(const std::string &text) const {
      ASSERT_EQ(write(terminal_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
   }

   // The host's wait status, as its shell sees it; -1 after ten seconds.
   int Wait() {
      pollfd ready = {report_, POLLIN, 0};
      int status = -1;
      if (poll(&ready, 1, 10000) <= 0 || read(report_, &status, sizeof status) != sizeof status) {
         kill(host_, SIGKILL);
         status = -1;
      }
      waited_ = true;
      waitpid(leader_, nullptr, 0);
      return status;
   }

 private:
   int terminal_ = -1;
   int report_ = -1;
   pid_t leader_ = -1;
   pid_t host_ = -1;
   bool waited_ = false;
};

class ProcessSafetyTest : public ::testing::Test {
 protected:
   ProcessResult Host(std::vector<std::string> arguments, const std::string &input = "") {
      arguments.insert(arguments.begin(), {kHost, "--state", state_, "--create"});
      return RunProcess(arguments, input);
   }

   ScratchFolder folder_;
   const std::string state_ = folder_.File("machine.reg");
};

// Files named like a core in the folder.
std::vector<std::string> Cores(const std::string &folder) {
   std::vector<std::string> cores;
   if (DIR *directory = opendir(folder.c_str())) {
      while (const dirent *entry = readdir(directory)) {
         if (std::strncmp(entry->d_name, "core", 4) == 0) {
            cores.emplace_back(entry->d_name);
         }
      }
      closedir(directory);
   }
   return cores;
}

// Whether a process of this user without CAP_SYS_PTRACE may open what
// /proc shows of the process's memory, as it may of any process of its user
// that may be dumped and holds no capability more, and of none that may not.
bool DumpableToItsUser(pid_t pid) {
   const std::string path = "/proc/" + std::to_string(pid) + "/mem";
   const pid_t child = fork();
   if (child == 0) {
      DropPtraceCapability(false);
      _exit(open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
   }
   int status = 0;
   waitpid(child, &status, 0);
   return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A set that holds the typed password, at its second prompt, cannot be
// dumped (a core limit is no protection where core_pattern pipes the core
// to a program) and has a core limit of 0: SIGQUIT ends it without a core.
TEST_F(ProcessSafetyTest, SetHoldingAPasswordWritesNoCore) {
   const std::string password = "core secret";
   TerminalJob job(folder_.path(), state_);
   ASSERT_GT(job.host(), 0);
   ASSERT_NE(job.ReadUntil(kFirstPrompt).find(kFirstPrompt), std::string::npos);
   job.Type(password + "\n");
   ASSERT_NE(job.ReadUntil(kSecondPrompt).find(kSecondPrompt), std::string::npos);

   std::istringstream limit(
       ProcLine(job.host(), "limits", "Max core file size").substr(sizeof "Max core file size"));
   std::string soft;
   std::string hard;
   limit >> soft >> hard;
   EXPECT_EQ(soft, "0") << "the core limit is not 0 while the password is held";
   EXPECT_EQ(hard, "0") << "the core limit may be raised again";
   ASSERT_TRUE(DumpableToItsUser(job.leader())) << "the check sees no process as dumpable";
   EXPECT_FALSE(DumpableToItsUser(job.host())) << "the host may be dumped";

   ASSERT_EQ(kill(job.host(), SIGQUIT), 0);
   const int status = job.Wait();
   ASSERT_TRUE(WIFSIGNALED(status)) << status;
   EXPECT_EQ(WTERMSIG(status), SIGQUIT);
   EXPECT_FALSE(WCOREDUMP(status)) << "the kernel dumped the host's core";
   for (const std::string &core : Cores(folder_.path())) {
      ADD_FAILURE() << "a core file " << core << " was written"
                    << (ReadFile(folder_.File(core)).find(password) != std::string::npos
                            ? ", and it holds the password"
                            : "");
   }
   EXPECT_TRUE(EchoIsOn(job.terminal())) << "SIGQUIT left the terminal without echo";
}

// Ctrl-Z at either prompt gives the terminal its echo back while the host
// is stopped; when it goes on, echo is off again and the prompt is shown
// again, so the password typed then is not shown.
TEST_F(ProcessSafetyTest, StopAndContinueAtThePromptKeepsThePasswordUnseen) {
   const std::string password = "stopped secret";
   TerminalJob job(folder_.path(), state_);
   ASSERT_GT(job.host(), 0);
   std::string seen;
   for (const char *prompt : {kFirstPrompt, kSecondPrompt}) {
      SCOPED_TRACE(prompt);
      seen += job.ReadUntil(prompt);
      ASSERT_NE(seen.find(prompt), std::string::npos) << seen;
      EXPECT_FALSE(EchoIsOn(job.terminal()));
      job.Type("\x1A");  // Ctrl-Z
      ASSERT_TRUE(WaitUntilStopped(job.host())) << "Ctrl-Z did not stop the host";
      EXPECT_TRUE(EchoIsOn(job.terminal())) << "the terminal is left without echo while stopped";
      seen.clear();
      ASSERT_EQ(kill(job.host(), SIGCONT), 0);  // as fg does, the job in the foreground
      seen += job.ReadUntil(prompt);
      ASSERT_NE(seen.find(prompt), std::string::npos) << "the prompt is not shown again: " << seen;
      EXPECT_FALSE(EchoIsOn(job.terminal())) << "echo is on after the host went on";
      job.Type(password + "\n");
      seen.clear();
   }
   seen += job.ReadUntil("returned TRUE");
   const int status = job.Wait();
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
   EXPECT_EQ(seen.find(password), std::string::npos) << "the password was echoed: " << seen;
   EXPECT_TRUE(EchoIsOn(job.terminal()));
   const ProcessResult show = Host({"--json", "show"});
   EXPECT_EQ(nlohmann::json::parse(show.out, nullptr, false)["lsa_private_data"]["length"],
             password.size())
       << show.out;
}

struct EndingSignalCase {
   const char *label;
   int signal;
};

class EndingSignalTest : public ProcessSafetyTest,
                         public ::testing::WithParamInterface<EndingSignalCase> {};

// Sends `signal` to `pid` from a shell of its own: valgrind, under which the
// memcheck entry runs this test, keeps the last real-time signal for itself
// and refuses this process a kill() of it, but not a child it does not trace.
bool SendFromShell(pid_t pid, int signal) {
   const std::string command = "kill -" + std::to_string(signal) + " " + std::to_string(pid);
   const pid_t shell = fork();
   if (shell == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
   }
   int status = 0;
   return shell > 0 && waitpid(shell, &status, 0) == shell && WIFEXITED(status) &&
          WEXITSTATUS(status) == 0;
}

// A signal whose default action ends the process ends the host at its
// prompt as it would have, but gives the terminal its echo back first: no
// shell (dash restores nothing) is left with a terminal that shows nothing
// typed.
TEST_P(EndingSignalTest, AtThePromptRestoresEchoAndEndsTheHost) {
   const int signal = GetParam().signal;
   TerminalJob job(folder_.path(), state_);
   ASSERT_GT(job.host(), 0);
   ASSERT_NE(job.ReadUntil(kFirstPrompt).find(kFirstPrompt), std::string::npos);
   ASSERT_FALSE(EchoIsOn(job.terminal()));
   ASSERT_TRUE(SendFromShell(job.host(), signal)) << strsignal(signal);
   const int status = job.Wait();
   ASSERT_TRUE(WIFSIGNALED(status)) << status;
   EXPECT_EQ(WTERMSIG(status), signal);
   EXPECT_TRUE(EchoIsOn(job.terminal())) << strsignal(signal) << " left the terminal without echo";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingSignalTest,
    ::testing::Values(EndingSignalCase{"Hup", SIGHUP}, EndingSignalCase{"Int", SIGINT},
                      EndingSignalCase{"Term", SIGTERM}, EndingSignalCase{"Usr1", SIGUSR1},
                      EndingSignalCase{"Usr2", SIGUSR2}, EndingSignalCase{"Alrm", SIGALRM},
                      EndingSignalCase{"Vtalrm", SIGVTALRM}, EndingSignalCase{"Prof", SIGPROF},
                      EndingSignalCase{"Xcpu", SIGXCPU}, EndingSignalCase{"Poll", SIGPOLL},
                      EndingSignalCase{"Sys", SIGSYS}, EndingSignalCase{"Trap", SIGTRAP},
                      EndingSignalCase{"Abrt", SIGABRT}, EndingSignalCase{"Pwr", SIGPWR},
                      EndingSignalCase{"RtMin", SIGRTMIN}, EndingSignalCase{"RtMax", SIGRTMAX}),
    table_row::Name());

class IgnoredSignalTest : public ProcessSafetyTest,
                          public ::testing::WithParamInterface<EndingSignalCase> {};

// A signal ignored when the host started (nohup, `trap '' HUP`, a shell's
// SIGINT for a job in the background) stays ignored at the prompt: the host
// goes on and stores the password typed.
TEST_P(IgnoredSignalTest, AtThePromptStaysIgnored) {
   const int signal = GetParam().signal;
   const std::string password = "ignored secret";
   TerminalJob job(folder_.path(), state_, signal);
   ASSERT_GT(job.host(), 0);
   ASSERT_NE(job.ReadUntil(kFirstPrompt).find(kFirstPrompt), std::string::npos);
   ASSERT_EQ(kill(job.host(), signal), 0);
   job.Type(password + "\n");
   ASSERT_NE(job.ReadUntil(kSecondPrompt).find(kSecondPrompt), std::string::npos);
   ASSERT_EQ(kill(job.host(), signal), 0);
   job.Type(password + "\n");
   const std::string seen = job.ReadUntil("returned TRUE");
   const int status = job.Wait();
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
   EXPECT_TRUE(EchoIsOn(job.terminal()));
}

INSTANTIATE_TEST_SUITE_P(Cases, IgnoredSignalTest,
                         ::testing::Values(EndingSignalCase{"Hup", SIGHUP},
                                           EndingSignalCase{"Int", SIGINT},
                                           EndingSignalCase{"Usr1", SIGUSR1}),
                         table_row::Name());

// The host with a standard output whose reader is gone, as `| head -1`
// leaves it: its exit status and standard error.
ProcessResult RunIntoClosedPipe(const std::vector<std::string> &arguments, const std::string &input,
                                const std::string &errorFile) {
   ProcessResult result;
   int output[2];
   int in[2];
   if (pipe(output) != 0 || pipe(in) != 0) {
      return result;
   }
   close(output[0]);
   std::vector<std::string> copy = arguments;
   std::vector<char *> argv;
   for (std::string &argument : copy) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);
   const pid_t pid = fork();
   if (pid == 0) {
      // Whatever this test process does with SIGPIPE, the host starts with
      // the default, as from a shell.
      signal(SIGPIPE, SIG_DFL);
      dup2(in[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(error, STDERR_FILENO);
      close(in[1]);
      execv(argv[0], argv.data());
      _exit(127);
   }
   close(output[1]);
   close(in[0]);
   (void)!write(in[1], input.data(), input.size());
   close(in[1]);
   int status = 0;
   waitpid(pid, &status, 0);
   result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
   result.err = ReadFile(errorFile);
   return result;
}

struct ClosedOutputCase {
   const char *label;
   std::vector<std::string> arguments;  // after --state FILE --create
   bool changes;                        // the command changes the machine
};

class ClosedOutputTest : public ProcessSafetyTest,
                         public ::testing::WithParamInterface<ClosedOutputCase> {};

// A closed output is exit status 5 and a message that says whether the
// change was made, never an end by SIGPIPE (141) without a word.
TEST_P(ClosedOutputTest, IsExitFiveWithAMessage) {
   const ClosedOutputCase &given = GetParam();
   std::vector<std::string> arguments = {kHost, "--state", state_, "--create"};
   arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
   const ProcessResult result = RunIntoClosedPipe(arguments, "pw\n", folder_.File("stderr"));
   EXPECT_EQ(result.status, 5) << result.err;
   EXPECT_NE(result.err.find("standard output could not be written"), std::string::npos)
       << result.err;
   EXPECT_NE(result.err.find(given.changes ? "was made and stays made" : "changed nothing"),
             std::string::npos)
       << result.err;
   if (given.changes) {
      EXPECT_EQ(nlohmann::json::parse(Host({"--json", "query"}).out, nullptr, false)["enabled"],
                true);
   }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedOutputTest,
    ::testing::Values(
        ClosedOutputCase{"SetText", {"set", "CONTOSO\\alice", "--password-stdin"}, true},
        ClosedOutputCase{"SetJson", {"--json", "set", "CONTOSO\\alice", "--password-stdin"}, true},
        ClosedOutputCase{"QueryText", {"query"}, false},
        ClosedOutputCase{"ShowJson", {"--json", "show"}, false}),
    table_row::Name());

struct UnknownOptionCase {
   const char *label;
   std::vector<std::string> arguments;
   const char *named;  // the part of the message that names the option
};

class UnknownOptionTest : public ProcessSafetyTest,
                          public ::testing::WithParamInterface<UnknownOptionCase> {};

// An unknown option may be named, but what it was given, which may be a
// password, is never repeated, in text or JSON.
TEST_P(UnknownOptionTest, ItsValueIsNotRepeated) {
   const UnknownOptionCase &given = GetParam();
   for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "text");
      std::vector<std::string> arguments = given.arguments;
      if (json) {
         arguments.insert(arguments.begin(), "--json");
      }
      const ProcessResult result = Host(arguments, "pw\n");
      EXPECT_EQ(result.status, 2) << result.out << result.err;
      const std::string said = json ? result.out : result.err;
      EXPECT_NE(said.find(std::string("unexpected arguments: ") + given.named), std::string::npos)
          << said;
      EXPECT_EQ((result.out + result.err).find("Xyzzy"), std::string::npos)
          << "the value was repeated: " << result.out << result.err;
   }
   EXPECT_FALSE(FileExists(state_)) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownOptionTest,
    ::testing::Values(UnknownOptionCase{"ShortSeparate", {"query", "-p", "Xyzzy"}, "-p "},
                      UnknownOptionCase{"ShortAttached", {"query", "-pXyzzy"}, "-p"},
                      UnknownOptionCase{"LongWithEquals", {"query", "--pw=Xyzzy"}, "--pw="},
                      UnknownOptionCase{"LongSeparate", {"query", "--pw", "Xyzzy"}, "--pw "},
                      UnknownOptionCase{"BeforeTheCommand", {"-k", "Xyzzy", "query"}, "-k "},
                      UnknownOptionCase{"AfterAKnownShortFlag", {"query", "-vXyzzy"}, "-X"},
                      UnknownOptionCase{"ShortWithEquals", {"call", "x", "-q=Xyzzy"}, "-q="},
                      UnknownOptionCase{"SecondOfTwo", {"clear", "-a", "-b", "Xyzzy"}, "-a -b "}),
    table_row::Name());

}  // namespace
