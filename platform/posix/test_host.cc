// What the tests need of a POSIX host.
#include "platform/test_host.h"
#include "platform/posix/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives the tests what they need of the host: probes of what it can do, files and pipes of special
// kinds, shell commands, and a child process that runs as another user. Failure comes back in the
// return value, as false, -1, a null pointer or an empty string. The last three functions build on
// each other: open_to_other_user opens directories and then tries them through as_other_user,
// which asks other_user whom to become.
bool host_is_posix() { return true; }

bool host_ignores_permissions() { return ::geteuid() == 0; }

// Makes a lower-case name and looks for it in upper case: found means the directory folds case.
// False also when the probe cannot be made, as when its name is already taken.
bool holds_case_variants(const std::string& directory) {
  const std::string lower = directory + "/.kestravo-case-probe";
  const std::string upper = directory + "/.KESTRAVO-CASE-PROBE";
  int descriptor = ::open(lower.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  ::close(descriptor);
  struct stat status;
  bool is_folded = ::stat(upper.c_str(), &status) == 0;
  ::unlink(lower.c_str());
  return !is_folded;
}

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Both ends stay open on return, since the path works only while ends[0] is open in the process
// that uses it.
std::string pipe_read_end_path() {
  int ends[2];
  if (::pipe(ends) != 0) return "";
  return "/proc/self/fd/" + std::to_string(ends[0]);
}

void limit_process_time(unsigned seconds) { ::alarm(seconds); }

unsigned set_umask(unsigned bits) { return ::umask(static_cast<mode_t>(bits)); }

// O_NONBLOCK lets the open return at once instead of waiting for a writer.
int open_fifo_reader(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK); }

std::string read_and_close(int descriptor, size_t most) {
  std::string bytes(most, '\0');
  ssize_t got = ::read(descriptor, &bytes[0], most);
  ::close(descriptor);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

bool make_sparse_file(const std::string& path, uint64_t size, const std::vector<FILE_PIECE>& pieces) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  // The size is checked before the cast, which could otherwise turn it negative.
  bool is_made = size <= static_cast<uint64_t>(INT64_MAX) && ::ftruncate(descriptor, static_cast<off_t>(size)) == 0;
  for (const FILE_PIECE& piece : pieces) {
    // A short write counts as failure, and after one failure no further piece is written.
    is_made = is_made && ::pwrite(descriptor, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)) ==
                             static_cast<ssize_t>(piece.bytes.size());
  }
  // The disk holds the pieces and little more: the gaps are holes.
  struct stat status;
  // A piece past the end would have grown the file, which the size comparison catches. Blocks
  // count 512 bytes each, so 131072 of them (64 MiB) is already too many.
  is_made = is_made && ::fstat(descriptor, &status) == 0 && static_cast<uint64_t>(status.st_size) == size &&
            static_cast<uint64_t>(status.st_blocks) * 512 < (uint64_t{64} << 20);
  is_made = ::close(descriptor) == 0 && is_made;
  if (!is_made) ::unlink(path.c_str());
  return is_made;
}

// Appends to the output without clearing it. A command ended by a signal gives -1.
int run_shell_command(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program_in(const std::string&, const std::vector<std::string>&, std::string*, std::string*) { return -1; }
int run_named_program_in(const std::string&, const std::string&, const std::vector<std::string>&, std::string*,
                         std::string*) {
  return -1;
}

CONSOLE_EVENT_TURN::CONSOLE_EVENT_TURN() = default;
CONSOLE_EVENT_TURN::~CONSOLE_EVENT_TURN() = default;

int interrupt_program_in(const std::string&, const std::vector<std::string>&, const std::function<bool()>&) {
  return -1;
}

bool set_directory_of_other_drive(char, const std::string&) { return false; }

std::string short_name_of(const std::string&) { return ""; }

unsigned ansi_code_page() { return 0; }

std::string in_ansi_code_page(const std::string& utf8) { return utf8; }

bool write_utf8_named_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string read_utf8_named_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return in ? bytes.str() : "";
}

std::shared_ptr<void> hold_file_open(const std::string&, bool) { return nullptr; }

std::vector<std::string> program_command() {
  std::vector<std::string> command;
  if (*KESTRAVO_EMULATOR) command.push_back(KESTRAVO_EMULATOR);
  command.push_back(KESTRAVO_BINARY);
  return command;
}

bool is_under_qemu() {
  std::string emulator = KESTRAVO_EMULATOR;
  // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole name is compared;
  // "/usr/bin/qemu-arm" is compared from index 9.
  return emulator.compare(emulator.rfind('/') + 1, 5, "qemu-") == 0;
}

const struct passwd* other_user() { return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr; }

// The result travels as an exit status, so only its low 8 bits arrive (256 reads as 0), and 100 is
// reserved for a failed change of user.
int as_other_user(const std::function<int()>& what) {
  const struct passwd* user = other_user();
  if (!user) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    limit_process_time(20);
    // Groups go first, since they can no longer be changed once the effective user is not root.
    // The saved user stays 0, so the child can become root again.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user->pw_gid, user->pw_gid, 0) != 0 ||
        ::setresuid(user->pw_uid, user->pw_uid, 0) != 0)
      ::_exit(100);
    ::_exit(what());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

bool open_to_other_user(const std::string& directory, const std::string& own_root, std::string* reason) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(own_root).lexically_normal();
  std::error_code error;
  for (fs::path path = fs::path(directory).lexically_normal(); path.has_relative_path(); path = path.parent_path()) {
    fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, error);
    if (path == root) break;
  }
  return other_user_reaches(directory, reason);
}

bool other_user_reaches(const std::string& directory, std::string* reason) {
  if (as_other_user([&] { return ::access(directory.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) == 0) return true;
  *reason = "the user nobody cannot reach " + directory +
            " (a directory above it is closed to others; set TMPDIR to one that is open)";
  return false;
}
