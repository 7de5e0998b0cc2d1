// Reading the password byte by byte straight from the standard input handle:
// no stdio buffer keeps a copy, and nothing past the line is consumed.
#include "password_input.h"

#include <cstdio>

#include "password_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace cli {
namespace {

#ifdef _WIN32

// 0 at the end of input, -1 on an error.
int ReadByte(HANDLE input, char &byte) {
   DWORD read = 0;
   if (!ReadFile(input, &byte, 1, &read, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
   }
   return static_cast<int>(read);
}

HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_consoleMode = 0;

BOOL WINAPI RestoreConsoleOnBreak(DWORD) {
   SetConsoleMode(g_console, g_consoleMode);
   return FALSE;  // the default handler ends the process
}

// The UTF-16 units typed at the prompt, wiped when the prompt is done.
class TypedUnits {
 public:
   explicit TypedUnits(std::size_t capacity)
       : units_(new char16_t[capacity]()), capacity_(capacity) {}
   ~TypedUnits() { WipeMemory(units_.get(), capacity_ * sizeof(char16_t)); }
   TypedUnits(const TypedUnits &) = delete;
   TypedUnits &operator=(const TypedUnits &) = delete;

   // False, keeping nothing, when the buffer is full.
   bool Append(char16_t unit) {
      if (count_ == capacity_) {
         return false;
      }
      units_[count_++] = unit;
      return true;
   }
   const char16_t *data() const { return units_.get(); }
   std::size_t size() const { return count_; }

 private:
   std::unique_ptr<char16_t[]> units_;
   std::size_t capacity_;
   std::size_t count_ = 0;
};

#else

int ReadByte(int fd, char &byte) {
   for (;;) {
      const ssize_t read = ::read(fd, &byte, 1);
      if (read < 0 && errno == EINTR) {
         continue;
      }
      return static_cast<int>(read);
   }
}

// The terminal as it was before echo went off, for the signal handler.
struct termios g_savedTerminal;

void RestoreTerminalAndDie(int signal) {
   tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
   (void)::signal(signal, SIG_DFL);
   (void)raise(signal);
}

#endif

// Bytes up to the line end into `out`; false with `error` on failure.
template <typename Source>
bool ReadLine(Source source, SecretBuffer &out, std::string &error) {
   bool any = false;
   for (;;) {
      char byte = 0;
      const int read = ReadByte(source, byte);
      if (read < 0) {
         error = "cannot read the password from standard input";
         return false;
      }
      if (read == 0) {
         if (!any) {
            error =
                "no password on standard input: pipe it in as one line, for example "
                "printf '%s\\n' \"$PASSWORD\" | autologon-host set USER --password-stdin";
            return false;
         }
         break;
      }
      any = true;
      if (byte == '\n') {
         break;
      }
      const bool fits = out.Append(&byte, 1);
      byte = 0;
      if (!fits) {
         error = kPasswordTooLong;
         return false;
      }
   }
   if (out.size() > 0 && out.data()[out.size() - 1] == '\r') {
      out.RemoveLast();
   }
   return true;
}

}  // namespace

#ifdef _WIN32

bool StandardInputIsTerminal() {
   DWORD mode;
   return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::unique_ptr<SecretBuffer> PromptForPassword(const std::string &prompt, std::size_t maxBytes,
                                                std::string &error) {
   static_assert(sizeof(wchar_t) == sizeof(char16_t), "the console's units are UTF-16");
   // Every character takes at least one UTF-8 byte per UTF-16 unit, so more
   // units than bytes allowed is too long already.
   TypedUnits units(maxBytes);
   g_console = GetStdHandle(STD_INPUT_HANDLE);
   if (!GetConsoleMode(g_console, &g_consoleMode)) {
      error = "standard input is not a console; pipe the password in with --password-stdin";
      return nullptr;
   }
   SetConsoleCtrlHandler(RestoreConsoleOnBreak, TRUE);
   SetConsoleMode(g_console, (g_consoleMode | ENABLE_LINE_INPUT) & ~DWORD{ENABLE_ECHO_INPUT});
   (void)std::fprintf(stderr, "%s", prompt.c_str());
   (void)std::fflush(stderr);
   bool ok = true;
   for (;;) {
      wchar_t unit = 0;
      DWORD read = 0;
      if (!ReadConsoleW(g_console, &unit, 1, &read, nullptr) || read == 0) {
         ok = false;
         error = "no password entered";
         break;
      }
      if (unit == L'\r') {
         continue;
      }
      if (unit == L'\n') {
         break;
      }
      const bool fits = units.Append(static_cast<char16_t>(unit));
      WipeMemory(&unit, sizeof unit);
      if (!fits) {
         ok = false;
         error = kPasswordTooLong;
         break;
      }
   }
   SetConsoleMode(g_console, g_consoleMode);
   SetConsoleCtrlHandler(RestoreConsoleOnBreak, FALSE);
   (void)std::fprintf(stderr, "\n");
   return ok ? TypedPasswordToUtf8(units.data(), units.size(), maxBytes, error) : nullptr;
}

#else

bool StandardInputIsTerminal() {
   return isatty(STDIN_FILENO) != 0;
}

std::unique_ptr<SecretBuffer> PromptForPassword(const std::string &prompt, std::size_t maxBytes,
                                                std::string &error) {
   // One byte more than allowed, for the carriage return a terminal may send.
   auto password = std::make_unique<SecretBuffer>(maxBytes + 1);
   if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
      error = "cannot switch the terminal's echo off; pipe the password in with --password-stdin";
      return nullptr;
   }
   // A signal while echo is off must not leave the terminal without echo.
   struct sigaction restore = {};
   restore.sa_handler = RestoreTerminalAndDie;
   sigemptyset(&restore.sa_mask);
   const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
   struct sigaction previous[4];
   for (int i = 0; i < 4; ++i) {
      sigaction(signals[i], &restore, &previous[i]);
   }
   struct termios silent = g_savedTerminal;
   silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
   silent.c_lflag |= ICANON;
   // Echo goes off before the prompt shows, so nothing typed after it is
   // ever echoed; what was typed before it is discarded.
   bool ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
   if (!ok) {
      error = "cannot switch the terminal's echo off; pipe the password in with --password-stdin";
   } else {
      (void)std::fprintf(stderr, "%s", prompt.c_str());
      (void)std::fflush(stderr);
      ok = ReadLine(STDIN_FILENO, *password, error);
      if (!ok && error != kPasswordTooLong) {
         error = "no password entered";
      }
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
   }
   for (int i = 0; i < 4; ++i) {
      sigaction(signals[i], &previous[i], nullptr);
   }
   (void)std::fprintf(stderr, "\n");
   if (ok && password->size() > maxBytes) {
      ok = false;
      error = kPasswordTooLong;
   }
   return ok ? std::move(password) : nullptr;
}

#endif

std::unique_ptr<SecretBuffer> ReadPasswordLine(std::size_t maxBytes, std::string &error) {
   // Room for a byte-order mark before the password and the carriage return
   // of a CRLF line end after it, which are dropped.
   auto password = std::make_unique<SecretBuffer>(maxBytes + 4);
#ifdef _WIN32
   const bool read = ReadLine(GetStdHandle(STD_INPUT_HANDLE), *password, error);
#else
   const bool read = ReadLine(STDIN_FILENO, *password, error);
#endif
   if (!read) {
      return nullptr;
   }
   DropByteOrderMark(*password);
   if (password->size() > maxBytes) {
      error = kPasswordTooLong;
      return nullptr;
   }
   return password;
}

}  // namespace cli
