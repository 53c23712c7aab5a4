// What the tests need of a POSIX host.
#include "platform/test_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Wraps POSIX calls so that tests can make FIFOs and pipes, limit time and run shell commands,
// with failure reported as false, -1 or an empty string.
bool host_is_posix() { return true; }

bool host_ignores_permissions() { return ::geteuid() == 0; }

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::string pipe_read_end_path() {
  int ends[2];
  if (::pipe(ends) != 0) return "";
  // Neither end is closed: the path works only while the read end is open, and the open write end
  // keeps a reader from seeing end of file.
  return "/proc/self/fd/" + std::to_string(ends[0]);
}

void limit_process_time(unsigned seconds) { ::alarm(seconds); }

unsigned set_umask(unsigned bits) { return ::umask(static_cast<mode_t>(bits)); }

// Without O_NONBLOCK the open would wait for a writer.
int open_fifo_reader(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK); }

std::string read_and_close(int descriptor, size_t most) {
  std::string bytes(most, '\0');
  // A single read, so fewer than `most` bytes may come back; end of file and failure both give an
  // empty string.
  ssize_t got = ::read(descriptor, &bytes[0], most);
  ::close(descriptor);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

int run_shell_command(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = ::pclose(pipe);
  // An exit code of 3 returns 3; death by a signal returns -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program_in(const std::string&, const std::vector<std::string>&, std::string*, std::string*) { return -1; }

int interrupt_program_in(const std::string&, const std::vector<std::string>&, const std::function<bool()>&) {
  return -1;
}

std::string short_name_of(const std::string&) { return ""; }
