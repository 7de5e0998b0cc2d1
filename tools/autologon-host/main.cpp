// autologon-host's entry point: the program's arguments as UTF-8, and
// standard descriptors the host can trust, handed to the command line
// (command_line.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "report/report.h"

#ifdef _WIN32
#include <windows.h>

#include <iostream>

#include "support/console_code_page.h"
#include "support/text_convert.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#ifdef _WIN32
namespace {

// The console's output code page as this program found it, for the console
// control handler, which runs on a thread of its own.
UINT g_foundCodePage = 0;

BOOL WINAPI RestoreCodePageOnBreak(DWORD) {
   SetConsoleOutputCP(g_foundCodePage);
   return FALSE;  // the next handler, in the end the default one, ends the process
}

unsigned ConsoleOutputCodePage() {
   return GetConsoleOutputCP();
}

bool SetConsoleOutputCodePage(unsigned codePage) {
   return SetConsoleOutputCP(codePage) != FALSE;
}

// The console shows this program's UTF-8 output as UTF-8 while it runs; the
// code page it found is put back when it ends: by a return from wmain here,
// or, on Ctrl+C, Ctrl+Break or the console's closing, by the handler.
class ConsoleOutputUtf8 {
 public:
   ConsoleOutputUtf8() : guard_({ConsoleOutputCodePage, SetConsoleOutputCodePage}, CP_UTF8) {
      if (guard_.Changed()) {
         g_foundCodePage = guard_.Found();
         SetConsoleCtrlHandler(RestoreCodePageOnBreak, TRUE);
      }
   }
   ~ConsoleOutputUtf8() {
      if (!guard_.Changed()) {
         return;
      }
      // What is still buffered is shown in the code page it was written for.
      std::cout.flush();
      std::cerr.flush();
      (void)std::fflush(nullptr);
      guard_.Restore();
      SetConsoleCtrlHandler(RestoreCodePageOnBreak, FALSE);
   }
   ConsoleOutputUtf8(const ConsoleOutputUtf8 &) = delete;
   ConsoleOutputUtf8 &operator=(const ConsoleOutputUtf8 &) = delete;

 private:
   cli::OutputCodePageGuard guard_;
};

}  // namespace

// Arguments arrive as UTF-16 and go on as UTF-8, the text of the messages.
int wmain(int argc, wchar_t **argv) {
   const ConsoleOutputUtf8 console;
   std::vector<std::string> arguments;
   std::vector<char *> pointers;
   try {
      for (int i = 0; i < argc; ++i) {
         arguments.push_back(cli::WideToUtf8(argv[i]));
      }
      for (std::string &argument : arguments) {
         pointers.push_back(&argument[0]);
      }
      pointers.push_back(nullptr);
   } catch (...) {
      (void)std::fputs("autologon-host: out of memory reading the command line\n", stderr);
      return cli::kInternalError;
   }
   return cli::RunCommandLine(argc, pointers.data());
}
#else
int main(int argc, char **argv) {
   // A write to a closed pipe (set ... | head -1) fails with EPIPE, which the
   // output's check turns into exit status 5 and a message that says what
   // the command did, rather than ending the process without a word.
   (void)signal(SIGPIPE, SIG_IGN);
   // A standard descriptor that is closed gets /dev/null, so that no file the
   // host opens (a lock, a state file) takes its number and receives what is
   // meant for the output; a closed standard output still fails the run.
   for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
         // open takes the lowest free number: this one.
         if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == fd &&
             fd == STDOUT_FILENO) {
            cli::StandardOutputWasClosed();
         }
      }
   }
   return cli::RunCommandLine(argc, argv);
}
#endif
