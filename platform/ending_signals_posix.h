// The signals that end a run on a POSIX host after its unfinished outputs
// are removed: what prepare_host_process handles and OUTPUT_FILE holds off
// while it changes its record of temporary files.
#ifndef KESTRAVO_PLATFORM_ENDING_SIGNALS_POSIX_H
#define KESTRAVO_PLATFORM_ENDING_SIGNALS_POSIX_H

#include <signal.h>

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#endif
