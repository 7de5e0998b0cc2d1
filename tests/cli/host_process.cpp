// Process running and scratch files for the end-to-end tests. Standard input
// comes from a file and the outputs go to files, so no pipe can fill up and
// stall the program or the test. What the host printed with --json is kept
// for the schema check where the tests are asked to (KeepJsonOutput).
#include "host_process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ftw.h>
#include <cerrno>
#include <cstring>

// POSIX leaves the declaration of environ to the program. RunProcess reads it to build the
// environment of the child.
extern char **environ;
#endif

// Binary mode keeps line ends as they are, which the byte comparisons in the tests need. A file
// that cannot be opened gives an empty string, so a caller cannot tell it from an empty file.
std::string ReadFile(const std::string &path) {
   std::ifstream file(path, std::ios::binary);
   return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Replaces the whole content. A failed open leaves the stream in a failed state, so the one check
// after the write covers the open as well.
void WriteFile(const std::string &path, const std::string &bytes) {
   std::ofstream file(path, std::ios::binary | std::ios::trunc);
   file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
   if (!file) {
      throw std::runtime_error("cannot write " + path);
   }
}

// Tells whether the path can be opened for reading, and creates nothing, since an input stream
// does not make a file.
bool FileExists(const std::string &path) {
   return std::ifstream(path).good();
}

namespace {

// Where the host's arguments begin: after the program, or after a shell
// and its script, whichever names autologon-host.
std::size_t HostArgument(const std::vector<std::string> &arguments) {
   for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string &argument = arguments[i];
      const std::size_t slash = argument.find_last_of("/\\");
      const std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
      if (name.compare(0, 14, "autologon-host") == 0) {
         return i;
      }
   }
   return arguments.size();
}

}  // namespace

void KeepJsonOutput(const std::vector<std::string> &arguments, int status, const std::string &out) {
   const char *folder = std::getenv("AUTOLOGON_TEST_JSON_OBJECTS");
   if (folder == nullptr || folder[0] == 0 || status < 0) {
      return;
   }
   bool json = false;
   for (std::size_t i = HostArgument(arguments) + 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--") {
         break;
      }
      json = json || arguments[i] == "--json";
   }
   if (!json) {
      return;
   }
   // Tests run the host from several threads at once.
   static std::atomic<unsigned> kept{0};
#ifdef _WIN32
   const std::string process = std::to_string(GetCurrentProcessId());
   const char separator = '\\';
#else
   const std::string process = std::to_string(getpid());
   const char separator = '/';
#endif
   // The time the first one was kept tells apart two test processes that
   // had the same id one after the other.
   static const auto started = std::chrono::system_clock::now().time_since_epoch().count();
   const std::string stem = std::string(folder) + separator + std::to_string(started) + "-" +
                            process + "-" + std::to_string(++kept);
   const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
   std::string arguments0;
   for (const std::string &argument : arguments) {
      arguments0 += argument + '\0';
   }
   WriteFile(stem + ".args", arguments0);
   WriteFile(stem + ".status",
             std::to_string(status) + "\n" +
                 (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                  : std::string()) +
                 "\n");
   WriteFile(stem + ".out", out);
}

// Only joins the names. Nothing is created, so the result can also stand for a file that must not
// exist.
std::string ScratchFolder::File(const std::string &name) const {
#ifdef _WIN32
   return path_ + "\\" + name;
#else
   return path_ + "/" + name;
#endif
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string &text) {
   // One UTF-8 byte never needs more than one UTF-16 unit, so this buffer is large enough for the
   // text and its terminator.
   std::wstring wide(text.size() * 2 + 1, L'\0');
   const int length =
       MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
   // The length of -1 makes the call count the terminator, which is cut off here: "alice" gives 6
   // and is resized to 5. A failed conversion gives 0 and so an empty string.
   wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
   return wide;
}

// One argument quoted as the C runtime splits a command line.
std::wstring Quoted(const std::wstring &argument) {
   std::wstring out = L"\"";
   size_t backslashes = 0;
   for (wchar_t c : argument) {
      if (c == L'\\') {
         ++backslashes;
         continue;
      }
      // Backslashes are special only in front of a double quote. There they are doubled and one
      // more escapes the quote; before another character they stay as they are, so CONTOSO\alice
      // keeps its single backslash.
      out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      out += c;
   }
   out.append(backslashes * 2, L'\\');
   return out + L"\"";
}

// TRUE in the attributes makes the handle inheritable. Without it the child could not use the
// handle as a standard stream.
HANDLE Inheritable(const std::wstring &path, bool write) {
   SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
   return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                      write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ScratchFolder::ScratchFolder() {
   wchar_t base[MAX_PATH];
   GetTempPathW(MAX_PATH, base);
   // CreateDirectoryW fails when the name exists, so the loop counts on until it has made a new
   // folder that no other run shares.
   for (unsigned attempt = GetTickCount();; ++attempt) {
      const std::wstring candidate = std::wstring(base) + L"autologon-cli-" +
                                     std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
         // A UTF-16 unit takes at most three bytes in UTF-8. The path is kept as UTF-8, and Wide
         // turns it back for the system calls.
         char narrow[MAX_PATH * 3];
         WideCharToMultiByte(CP_UTF8, 0, candidate.c_str(), -1, narrow, sizeof narrow, nullptr,
                             nullptr);
         path_ = narrow;
         return;
      }
   }
}

ScratchFolder::~ScratchFolder() {
   const std::wstring folder = Wide(path_);
   WIN32_FIND_DATAW entry;
   HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
   if (find != INVALID_HANDLE_VALUE) {
      do {
         const std::wstring name = entry.cFileName;
         if (name != L"." && name != L"..") {
            DeleteFileW((folder + L"\\" + name).c_str());
         }
      } while (FindNextFileW(find, &entry));
      // The search handle has to be closed first, as an open one keeps the folder in use and
      // RemoveDirectoryW could not remove it.
      FindClose(find);
   }
   RemoveDirectoryW(folder.c_str());
}

ProcessResult RunProcess(const std::vector<std::string> &arguments, const std::string &input,
                         const std::vector<std::pair<std::string, std::string>> &environment) {
   ScratchFolder io;
   WriteFile(io.File("in"), input);
   ProcessResult result;
   HANDLE in = Inheritable(Wide(io.File("in")), false);
   HANDLE out = Inheritable(Wide(io.File("out")), true);
   HANDLE err = Inheritable(Wide(io.File("err")), true);

   std::wstring commandLine;
   for (const std::string &argument : arguments) {
      commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
   }
   for (const auto &variable : environment) {
      SetEnvironmentVariableW(Wide(variable.first).c_str(), Wide(variable.second).c_str());
   }
   STARTUPINFOW startup = {};
   startup.cb = sizeof startup;
   startup.dwFlags = STARTF_USESTDHANDLES;
   startup.hStdInput = in;
   startup.hStdOutput = out;
   startup.hStdError = err;
   PROCESS_INFORMATION process = {};
   if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.status = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
   }
   CloseHandle(in);
   CloseHandle(out);
   CloseHandle(err);
   result.out = ReadFile(io.File("out"));
   result.err = ReadFile(io.File("err"));
   KeepJsonOutput(arguments, result.status, result.out);
   return result;
}

#else

ScratchFolder::ScratchFolder() {
   const char *base = std::getenv("TMPDIR");
   std::string pattern =
       std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/autologon-cli-XXXXXX";
   // mkdtemp replaces the X characters in place, so after the call pattern holds the name of the
   // folder it made.
   if (mkdtemp(&pattern[0]) == nullptr) {
      throw std::runtime_error("cannot make a scratch folder");
   }
   path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
   // FTW_DEPTH visits the contents before the folder that holds them, as remove deletes only an
   // empty folder. FTW_PHYS does not follow symbolic links, so a link is removed and its target
   // left alone.
   nftw(
       path_.c_str(),
       [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

ProcessResult RunProcess(const std::vector<std::string> &arguments, const std::string &input,
                         const std::vector<std::pair<std::string, std::string>> &environment) {
   ScratchFolder io;
   WriteFile(io.File("in"), input);

   std::vector<std::string> variables;
   for (char **variable = environ; *variable != nullptr; ++variable) {
      const std::string entry = *variable;
      bool replaced = false;
      for (const auto &change : environment) {
         replaced = replaced || entry.compare(0, change.first.size() + 1, change.first + "=") == 0;
      }
      if (!replaced) {
         variables.push_back(entry);
      }
   }
   for (const auto &change : environment) {
      variables.push_back(change.first + "=" + change.second);
   }
   std::vector<char *> envp;
   for (std::string &variable : variables) {
      envp.push_back(&variable[0]);
   }
   envp.push_back(nullptr);
   std::vector<std::string> argumentCopies(arguments);
   std::vector<char *> argv;
   for (std::string &argument : argumentCopies) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, io.File("in").c_str(), O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, io.File("out").c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC, 0600);
   posix_spawn_file_actions_addopen(&actions, 2, io.File("err").c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC, 0600);
   ProcessResult result;
   pid_t pid = 0;
   const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   if (spawned != 0) {
      result.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
      return result;
   }
   int status = 0;
   pid_t waited;
   do {
      waited = waitpid(pid, &status, 0);
   } while (waited < 0 && errno == EINTR);
   if (waited == pid && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
   }
   result.out = ReadFile(io.File("out"));
   result.err = ReadFile(io.File("err"));
   KeepJsonOutput(arguments, result.status, result.out);
   return result;
}

std::string ReadTerminal(int terminal, const std::string &until) {
   std::string seen;
   while (until.empty() || seen.find(until) == std::string::npos) {
      pollfd ready = {terminal, POLLIN, 0};
      char buffer[256];
      if (poll(&ready, 1, 10000) <= 0) {
         break;
      }
      const ssize_t count = read(terminal, buffer, sizeof buffer);
      if (count <= 0) {
         break;
      }
      seen.append(buffer, static_cast<size_t>(count));
   }
   return seen;
}

#endif
