// What some tests need of the host beyond the platform: POSIX devices
// (/dev/full, /dev/zero), symbolic links, permission bits, host paths from
// "/" and a POSIX shell to run the built program. Linked only into the
// tests; test_host_posix.cc and test_host_windows.cc, picked by CMake.
#ifndef KESTRAVO_PLATFORM_TEST_HOST_H
#define KESTRAVO_PLATFORM_TEST_HOST_H

#include <string>

// True where the host is a POSIX system; tests that need one skip elsewhere
// with SKIP_UNLESS_POSIX, and tests of a host's own drive letters skip on it.
bool host_is_posix();
#define SKIP_UNLESS_POSIX(what) \
  if (!host_is_posix()) GTEST_SKIP() << "needs a POSIX host: " << what

// True when permission bits do not stop this process (root).
bool host_ignores_permissions();

// Makes a FIFO at the host path; false where the host has none.
bool make_fifo(const std::string& path);
// A host path naming the read end of a fresh pipe, for a link to point to.
std::string pipe_read_end_path();
// Ends this process after the seconds, so that a wait fails a death test
// instead of hanging it.
void limit_process_time(unsigned seconds);

// Sets the umask and gives the one before (0 where there is none).
unsigned set_umask(unsigned bits);
// Opens a FIFO for reading without waiting for a writer; -1 on failure.
int open_fifo_reader(const std::string& path);
// What can be read from the descriptor now, at most `most` bytes; closes it.
std::string read_and_close(int descriptor, size_t most);

// Runs a command in the POSIX shell, its standard output appended to
// *output. Returns the exit code, or -1 when it did not end normally.
int run_shell_command(const std::string& command, std::string* output);

#endif
