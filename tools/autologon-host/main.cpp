// autologon-host's entry point: the program's arguments as UTF-8, and
// standard descriptors the host can trust, handed to the command line
// (command_line.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"

#ifdef _WIN32
#include <windows.h>

#include "text_convert.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#ifdef _WIN32
// Arguments arrive as UTF-16 and go on as UTF-8, the text of the messages.
int wmain(int argc, wchar_t **argv) {
   if (GetConsoleOutputCP() != CP_UTF8) {
      SetConsoleOutputCP(CP_UTF8);
   }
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
