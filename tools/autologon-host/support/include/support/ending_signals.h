// The signals the host's handlers treat alike (POSIX only): those whose
// default action ends the process and that a handler may catch, and those
// a fault of the running code raises. On each the password prompt gives the
// terminal its echo back and the save removes its temporary file, before the
// signal does what it would have done.
#ifndef AUTOLOGON_HOST_SUPPORT_ENDING_SIGNALS_H
#define AUTOLOGON_HOST_SUPPORT_ENDING_SIGNALS_H

#ifndef _WIN32

#include <signal.h>

#include <algorithm>
#include <iterator>

namespace signals {

// Every signal whose default action ends the process and that a handler may
// catch.
inline bool EndsTheProcess(int signal) {
   static const int kEnding[] = {SIGHUP,
                                 SIGINT,
                                 SIGQUIT,
                                 SIGILL,
                                 SIGTRAP,
                                 SIGABRT,
                                 SIGBUS,
                                 SIGFPE,
                                 SIGUSR1,
                                 SIGSEGV,
                                 SIGUSR2,
                                 SIGPIPE,
                                 SIGALRM,
                                 SIGTERM,
                                 SIGXCPU,
                                 SIGXFSZ,
                                 SIGVTALRM,
                                 SIGPROF,
                                 SIGIO,
                                 SIGPWR,
                                 SIGSYS
#ifdef SIGSTKFLT
                                 ,
                                 SIGSTKFLT
#endif
   };
   return std::find(std::begin(kEnding), std::end(kEnding), signal) != std::end(kEnding) ||
          (signal >= SIGRTMIN && signal <= SIGRTMAX);
}

// Signals that a fault of the running code raises: returning from the
// handler runs the faulting instruction again, which raises it again, now
// with what was there before.
inline bool IsFault(int signal, const siginfo_t *info) {
   return (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
           signal == SIGTRAP || signal == SIGSYS) &&
          info != nullptr && info->si_code > 0;
}

// Reads what `signal` does now into `previous`: whether a handler of the
// host may take it over. Not when it cannot be read, nor when it is ignored:
// a signal ignored when the host started (as nohup or `trap '' HUP` leave
// SIGHUP) stays ignored.
inline bool MayTakeOver(int signal, struct sigaction &previous) {
   return sigaction(signal, nullptr, &previous) == 0 &&
          ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_IGN);
}

}  // namespace signals

#endif

#endif
