// What some tests need of the host beyond the platform: POSIX devices
// (/dev/full, /dev/zero), symbolic links, permission bits, host paths from
// "/", a POSIX shell to run the built program, and on Windows its own
// process call, Ctrl-C and 8.3 aliases. Linked only into the
// tests; posix/test_host.cc and windows/test_host.cc, picked by CMake.
#ifndef KESTRAVO_PLATFORM_TEST_HOST_H
#define KESTRAVO_PLATFORM_TEST_HOST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// True where the host is a POSIX system; tests that need one skip elsewhere
// with SKIP_UNLESS_POSIX, and tests of a host's own drive letters skip on it.
bool host_is_posix();
#define SKIP_UNLESS_POSIX(what) \
  if (!host_is_posix()) GTEST_SKIP() << "needs a POSIX host: " << what

// True when permission bits do not stop this process (root).
bool host_ignores_permissions();

// True when two names that differ only in case are two files in the host
// directory (most POSIX file systems; not Windows, nor a case-folding
// one). Tests of such names skip elsewhere with SKIP_UNLESS_CASE_VARIANTS.
bool holds_case_variants(const std::string& directory);
#define SKIP_UNLESS_CASE_VARIANTS(directory) \
  if (!holds_case_variants(directory)) GTEST_SKIP() << "the host folds names that differ only in case"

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

// Makes a sparse file of `size` bytes at the host path that holds the
// pieces (an offset and its bytes) and zero bytes between them. False, with
// no file left, where the host or its file system cannot hold it without
// taking its size on the disk (no sparse files, a smaller largest file).
struct FILE_PIECE {
  uint64_t offset;
  std::string bytes;
};
bool make_sparse_file(const std::string& path, uint64_t size, const std::vector<FILE_PIECE>& pieces);

// Runs a command in the POSIX shell, its standard output appended to
// *output. Returns the exit code, or -1 when it did not end normally.
int run_shell_command(const std::string& command, std::string* output);

// The built program run by the host's own process call (CreateProcess on
// Windows; POSIX runs it through its shell) in a host directory (named in
// UTF-8 on Windows, whatever the code page), each
// argument passed as one, standard input the null device. Fills in its
// standard output and standard error and returns its exit code: on
// Windows the process's own 32-bit code. A run not ended after a minute is
// ended and gives -1. Not on POSIX: -1.
int run_program_in(const std::string& directory, const std::vector<std::string>& arguments, std::string* output,
                   std::string* errors);
// The same for another program built beside the test binary
// ("kestravo-tree.exe").
int run_named_program_in(const std::string& program, const std::string& directory,
                         const std::vector<std::string>& arguments, std::string* output, std::string* errors);
// Runs the program as run_program_in does, with a console of the test's
// own that only the program shares, and a standard output that is read
// only after the end, so that a long report holds the run. Once is_held()
// is true, sends Ctrl-C to that console. Returns the program's exit code;
// CTRL_C_NOT_DELIVERED when the test's own handler never saw the event
// (Wine cannot always deliver it), -1 when the program did not end.
constexpr int CTRL_C_NOT_DELIVERED = -2;
// Held by a test for as long as it sends Ctrl-C to a console of its own:
// under Wine one test's event can reach the processes of another test's
// console, so tests run side by side take turns at it. Nothing on POSIX.
class CONSOLE_EVENT_TURN {
 public:
  CONSOLE_EVENT_TURN();
  ~CONSOLE_EVENT_TURN();
  CONSOLE_EVENT_TURN(const CONSOLE_EVENT_TURN&) = delete;
  CONSOLE_EVENT_TURN& operator=(const CONSOLE_EVENT_TURN&) = delete;

 private:
  void* mutex_ = nullptr;
};
int interrupt_program_in(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::function<bool()>& is_held);
// Sets the current directory (a host path) that a program started by
// run_program_in finds on a drive letter that is not its current drive,
// as the command interpreter keeps it (the "=D:" entry of the
// environment); "" takes it away. False where the host has none (POSIX).
bool set_directory_of_other_drive(char drive, const std::string& directory);
// The 8.3 alias the file system keeps for a host file ("CUST~IAR.TXT"),
// or "" where it keeps none. The path is in UTF-8, so that it can name a
// file whose name has no place in the ANSI code page.
std::string short_name_of(const std::string& path);

// The ANSI code page of the process on Windows, which the build's runs
// under another code page set through the locale (LC_ALL, which Wine
// reads); 0 on POSIX.
unsigned ansi_code_page();
// A UTF-8 text in the bytes of the ANSI code page, as a user types it and
// the program takes it; "" when a character of it has no place there. On
// POSIX, whose names are UTF-8, the text itself.
std::string in_ansi_code_page(const std::string& utf8);
// Writes and reads a host file whose path is in UTF-8, folders made as
// needed, whatever the code page; false and "" when that fails.
bool write_utf8_named_file(const std::string& path, const std::string& bytes);
std::string read_utf8_named_file(const std::string& path);
// Holds a host file open for reading, as another program would, letting
// others read and write it, and delete or rename it too with
// shares_deletion, until the result is destroyed. Null where it cannot, and
// on POSIX, where nothing is held that way.
std::shared_ptr<void> hold_file_open(const std::string& path, bool shares_deletion);
// The command that starts the built program: the emulator the build runs
// its tests under (QEMU for a cross build, from CMAKE_CROSSCOMPILING_
// EMULATOR), if any, then the program.
std::vector<std::string> program_command();
// True when the tests run under QEMU's user-mode emulation, which passes
// some process limits on to the host differently (it ignores address-space
// limits, and it is the process that meets them); tests of those skip
// there with SKIP_UNDER_QEMU, and only there.
bool is_under_qemu();
#define SKIP_UNDER_QEMU(what) \
  if (is_under_qemu()) GTEST_SKIP() << "QEMU cannot serve this: " << what

#endif
