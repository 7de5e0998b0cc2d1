// Reading the password byte by byte straight from the standard input handle:
// no stdio buffer keeps a copy, and nothing past the line is consumed.
#include "secret_input/password_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "secret_input/password_text.h"
#include "support/ending_signals.h"
#include "text_escape.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// What the prompt's signal handlers need: the terminal as it was, as the
// prompt sets it, and the prompt to show again after a stop.
struct termios g_savedTerminal;
struct termios g_silentTerminal;
const char *g_prompt = nullptr;
std::size_t g_promptLength = 0;

// The signals that stop the process at the prompt.
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool IsStopping(int signal) {
   return std::find(std::begin(kStoppingSignals), std::end(kStoppingSignals), signal) !=
          std::end(kStoppingSignals);
}

// Every signal that ends the process gives the terminal its echo back first.
using signals::EndsTheProcess;
using signals::IsFault;

// A fault raised while it is blocked ends the process at once: these are
// never held back.
bool IsSynchronous(int signal) {
   return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

void WritePrompt() {
   std::size_t written = 0;
   while (written < g_promptLength) {
      const ssize_t count = ::write(STDERR_FILENO, g_prompt + written, g_promptLength - written);
      if (count < 0 && errno == EINTR) {
         continue;
      }
      if (count <= 0) {
         return;
      }
      written += static_cast<std::size_t>(count);
   }
}

void Unblock(int signal) {
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, signal);
   (void)sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// What each signal the prompt catches did before, for its handler to put
// back; set before the handler is, and read only by it.
struct sigaction g_previous[NSIG];

// Only async-signal-safe calls from here: the terminal gets its echo back
// before the signal does what it did before the prompt (most often, ends
// the process).
void RestoreTerminalAndDie(int signal, siginfo_t *info, void *) {
   const int savedErrno = errno;
   (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
   (void)sigaction(signal, &g_previous[signal], nullptr);
   if (!IsFault(signal, info)) {
      Unblock(signal);
      (void)raise(signal);
   }
   errno = savedErrno;
}

void RestoreTerminalAndStop(int signal);

void CatchStopAtPrompt(int signal) {
   struct sigaction action = {};
   action.sa_handler = RestoreTerminalAndStop;
   sigemptyset(&action.sa_mask);
   // No job control signal comes between while the terminal changes.
   for (int stopping : kStoppingSignals) {
      sigaddset(&action.sa_mask, stopping);
   }
   (void)sigaction(signal, &action, nullptr);
}

// A stop at the prompt (Ctrl-Z, or a read or a terminal change from the
// background) gives the terminal its echo back while the process is stopped,
// and takes it away again when it goes on in the foreground, where the
// prompt is shown again; what was typed before the stop is discarded.
void RestoreTerminalAndStop(int signal) {
   const int savedErrno = errno;
   (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
   (void)::signal(signal, SIG_DFL);
   Unblock(signal);
   (void)raise(signal);
   // Here again after SIGCONT. Still in the background (bg), the echo stays
   // on: the next read stops the process again, and `fg` comes back here.
   CatchStopAtPrompt(signal);
   if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
      (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_silentTerminal);
      WritePrompt();
   }
   errno = savedErrno;
}

// Whether the prompt takes `signal` over: one that stops or ends the
// process and is not ignored (a shell leaves SIGINT ignored for a job in the
// background, and it stays so).
bool TakenAtPrompt(int signal, struct sigaction &previous) {
   if (!IsStopping(signal) && !EndsTheProcess(signal)) {
      return false;
   }
   return signals::MayTakeOver(signal, previous);
}

// The prompt's handlers, and what they replace.
class PromptSignals {
 public:
   PromptSignals() {
      struct sigaction ending = {};
      ending.sa_sigaction = RestoreTerminalAndDie;
      ending.sa_flags = SA_SIGINFO;
      // Nothing interrupts the terminal's change back.
      sigfillset(&ending.sa_mask);
      for (int signal = 1; signal < NSIG; ++signal) {
         struct sigaction previous;
         if (!TakenAtPrompt(signal, previous)) {
            continue;
         }
         g_previous[signal] = previous;
         previous_[signal] = previous;
         if (IsStopping(signal)) {
            CatchStopAtPrompt(signal);
            installed_[signal] = true;
         } else {
            installed_[signal] = sigaction(signal, &ending, nullptr) == 0;
         }
      }
   }
   ~PromptSignals() {
      for (int signal = 1; signal < NSIG; ++signal) {
         if (installed_[signal]) {
            (void)sigaction(signal, &previous_[signal], nullptr);
         }
      }
   }
   PromptSignals(const PromptSignals &) = delete;
   PromptSignals &operator=(const PromptSignals &) = delete;

 private:
   bool installed_[NSIG] = {};
   struct sigaction previous_[NSIG] = {};
};

// Holds the prompt's signals back while it lives: the terminal and the
// handlers change together, so that no handler sees one without the other.
class HeldSignals {
 public:
   HeldSignals() {
      sigset_t held;
      sigemptyset(&held);
      for (int signal = 1; signal < NSIG; ++signal) {
         if ((EndsTheProcess(signal) || IsStopping(signal)) && !IsSynchronous(signal)) {
            sigaddset(&held, signal);
         }
      }
      (void)sigprocmask(SIG_BLOCK, &held, &previous_);
   }
   ~HeldSignals() { (void)sigprocmask(SIG_SETMASK, &previous_, nullptr); }
   HeldSignals(const HeldSignals &) = delete;
   HeldSignals &operator=(const HeldSignals &) = delete;

 private:
   sigset_t previous_;
};

#endif

// Bytes up to the line end into `out`, or why not.
// `host` is the host as it is run again on the same machine, for the example
// command of a message (the prompt says a message of its own instead).
template <typename Source>
outcome::Result<void> ReadLine(Source source, SecretBuffer &out,
                               const std::string &host = "autologon-host") {
   bool any = false;
   for (;;) {
      char byte = 0;
      const int read = ReadByte(source, byte);
      if (read < 0) {
         return PasswordRefused("cannot read the password from standard input");
      }
      if (read == 0) {
         if (!any) {
            return PasswordRefused(
                "no password on standard input: pipe it in as one line, for example "
                "printf '%s\\n' \"$PASSWORD\" | " +
                host + " set USER --password-stdin");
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
         return PasswordRefused(kPasswordTooLong);
      }
   }
   if (out.size() > 0 && out.data()[out.size() - 1] == '\r') {
      out.RemoveLast();
   }
   return {};
}

}  // namespace

#ifdef _WIN32

void KeepOutOfDumps() {
   // No "has stopped working" dialog, from which a dump could be saved.
   const UINT mode = SetErrorMode(SEM_NOGPFAULTERRORBOX);
   (void)SetErrorMode(mode | SEM_NOGPFAULTERRORBOX);
   // WER_FAULT_REPORTING_FLAG_NOHEAP: a report of this process carries no
   // heap. Looked up, since not every kernel32 has it.
   using SetFlags = HRESULT(WINAPI *)(DWORD);
   const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
   const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "WerSetFlags") : nullptr;
   if (found != nullptr) {
      SetFlags setFlags = nullptr;
      static_assert(sizeof setFlags == sizeof found, "one function pointer for another");
      std::memcpy(&setFlags, &found, sizeof setFlags);
      constexpr DWORD kNoHeap = 1;
      (void)setFlags(kNoHeap);
   }
}

bool StandardInputIsTerminal() {
   DWORD mode;
   return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

PasswordResult PromptForPassword(const std::string &text, std::size_t maxBytes) {
   static_assert(sizeof(wchar_t) == sizeof(char16_t), "the console's units are UTF-16");
   const std::string prompt = text_escape::EscapeControls(text);
   // Every character takes at least one UTF-8 byte per UTF-16 unit, so more
   // units than bytes allowed is too long already.
   TypedUnits units(maxBytes);
   g_console = GetStdHandle(STD_INPUT_HANDLE);
   if (!GetConsoleMode(g_console, &g_consoleMode)) {
      return PasswordRefused(
          "standard input is not a console; pipe the password in with --password-stdin");
   }
   SetConsoleCtrlHandler(RestoreConsoleOnBreak, TRUE);
   SetConsoleMode(g_console, (g_consoleMode | ENABLE_LINE_INPUT) & ~DWORD{ENABLE_ECHO_INPUT});
   (void)std::fprintf(stderr, "%s", prompt.c_str());
   (void)std::fflush(stderr);
   std::optional<outcome::Error> failure;
   for (;;) {
      wchar_t unit = 0;
      DWORD read = 0;
      if (!ReadConsoleW(g_console, &unit, 1, &read, nullptr) || read == 0) {
         failure = PasswordRefused("no password entered");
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
         failure = PasswordRefused(kPasswordTooLong);
         break;
      }
   }
   SetConsoleMode(g_console, g_consoleMode);
   SetConsoleCtrlHandler(RestoreConsoleOnBreak, FALSE);
   (void)std::fprintf(stderr, "\n");
   if (failure) {
      return std::move(*failure);
   }
   return TypedPasswordToUtf8(units.data(), units.size(), maxBytes);
}

#else

void KeepOutOfDumps() {
   (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
   const struct rlimit none = {0, 0};
   (void)setrlimit(RLIMIT_CORE, &none);
}

bool StandardInputIsTerminal() {
   return isatty(STDIN_FILENO) != 0;
}

PasswordResult PromptForPassword(const std::string &text, std::size_t maxBytes) {
   // The prompt names the user: escaped as every other line the host prints.
   const std::string prompt = text_escape::EscapeControls(text);
   // One byte more than allowed, for the carriage return a terminal may send.
   auto password = std::make_unique<SecretBuffer>(maxBytes + 1);
   const char *const noEcho =
       "cannot switch the terminal's echo off; pipe the password in with --password-stdin";
   std::optional<HeldSignals> held(std::in_place);
   if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
      return PasswordRefused(noEcho);
   }
   g_silentTerminal = g_savedTerminal;
   g_silentTerminal.c_lflag &= static_cast<tcflag_t>(~ECHO);
   g_silentTerminal.c_lflag |= ICANON;
   g_prompt = prompt.c_str();
   g_promptLength = prompt.size();
   outcome::Result<void> read = PasswordRefused(noEcho);
   {
      // A signal while echo is off must not leave the terminal without echo.
      const PromptSignals signals;
      // Echo goes off before the prompt shows, so nothing typed after it is
      // ever echoed; what was typed before it is discarded.
      if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_silentTerminal) == 0) {
         (void)std::fflush(stderr);
         WritePrompt();
         held.reset();
         read = ReadLine(STDIN_FILENO, *password);
         if (!read && read.error().message != kPasswordTooLong) {
            read = PasswordRefused("no password entered");
         }
         held.emplace();
         (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
      }
   }
   // Signals held back since the read are taken as they would have been
   // before the prompt.
   held.reset();
   g_prompt = nullptr;
   g_promptLength = 0;
   (void)std::fprintf(stderr, "\n");
   if (!read) {
      return std::move(read).error();
   }
   if (password->size() > maxBytes) {
      return PasswordRefused(kPasswordTooLong);
   }
   return PasswordResult(std::move(password));
}

#endif

PasswordResult ReadPasswordLine(std::size_t maxBytes, const std::string &host) {
   // Room for a byte-order mark before the password and the carriage return
   // of a CRLF line end after it, which are dropped.
   auto password = std::make_unique<SecretBuffer>(maxBytes + 4);
#ifdef _WIN32
   outcome::Result<void> read = ReadLine(GetStdHandle(STD_INPUT_HANDLE), *password, host);
#else
   outcome::Result<void> read = ReadLine(STDIN_FILENO, *password, host);
#endif
   if (!read) {
      return std::move(read).error();
   }
   DropByteOrderMark(*password);
   if (password->size() > maxBytes) {
      return PasswordRefused(kPasswordTooLong);
   }
   return PasswordResult(std::move(password));
}

}  // namespace cli
