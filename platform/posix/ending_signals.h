// The signals that end a run on a POSIX host after its unfinished outputs
// are removed: what prepare_host_process handles and OUTPUT_FILE holds off
// while it changes its record of temporary files. Every signal that can be
// caught and whose default action ends the process, but for SIGPIPE and
// SIGXFSZ (ignored: the write then fails) and those that a fault of the
// program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS).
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
};

#endif
