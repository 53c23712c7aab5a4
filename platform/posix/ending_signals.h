// The signals that end a run on a POSIX host after its unfinished outputs
// are removed: what prepare_host_process handles and OUTPUT_FILE holds off
// while it changes its record of temporary files. Every signal that can be
// caught and whose default action ends the process, but for SIGPIPE and
// SIGXFSZ (ignored: the write then fails) and those that a fault of the
// program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS). The real-time signals end the process by default too; their
// numbers are known only when the program runs, so for_each_ending_signal
// gives them after the list.
#ifndef KESTRAVO_PLATFORM_POSIX_ENDING_SIGNALS_H
#define KESTRAVO_PLATFORM_POSIX_ENDING_SIGNALS_H

#include <signal.h>

constexpr int ENDING_SIGNALS[] = {
    SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
};

// Removes the unfinished outputs, then ends the process as the signal
// does, by its default action. Only async-signal-safe calls: for the
// handlers of the ending signals (posix/host_process.cc defines it).
[[noreturn]] void end_as_signal_does(int signal_number);

// Calls use(signal_number) for each signal of ENDING_SIGNALS, then for
// each real-time signal the host has.
template <typename USE>
void for_each_ending_signal(USE use) {
  for (int signal_number : ENDING_SIGNALS) use(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) use(signal_number);
#endif
}

#endif
