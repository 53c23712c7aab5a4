// prepare_host_process on a POSIX host, and the end of every ending signal.
#include "platform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ending_signals.h"
#include "platform/output_file.h"

void end_as_signal_does(int signal_number) {
  remove_unfinished_outputs();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signal_number);
  sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

namespace {

extern "C" void end_by_signal(int signal_number) { end_as_signal_does(signal_number); }

void hold_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one; the root directory
    // holds it where there is no null device.
    if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_RDONLY);
  }
}

}  // namespace

void prepare_host_process() {
  hold_standard_descriptors();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = end_by_signal;
  sigemptyset(&action.sa_mask);
  for_each_ending_signal([&](int signal_number) { sigaddset(&action.sa_mask, signal_number); });
  for_each_ending_signal([&](int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
  });
}
