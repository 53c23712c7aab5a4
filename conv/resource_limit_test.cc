// The program when the host's resources run out: no memory left for a
// tracked block or for anything else, in a host call of a lookup too, at
// every limit of the address space and of the heap under which the program
// starts, and a limit on the size of the files it writes; and a host whose
// lookup finds every case.
// Each ends the run with the library's own messages and exit code, never
// with a signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conv/run.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "lib/path_split.h"
#include "lib/qvmall10.h"
#include "lib/qvstr.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

// AddressSanitizer reserves terabytes of address space for its shadow, so
// neither the program nor this process runs under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRAVO_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRAVO_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KESTRAVO_UNDER_ADDRESS_SANITIZER
constexpr bool IS_UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool IS_UNDER_ADDRESS_SANITIZER = false;
#endif

// The host calls of a lookup, taken in place of the C library's, so that
// a test can make the host behave as few hosts do: a death test's child
// makes one of them fail for want of memory, as the host fails it when its
// kernel has none: stat and lstat (stat64 and lstat64 with 64-bit file
// offsets) and opendir; stat and lstat can find a name in any case, as on
// a volume that ignores case; and read can fail once. Otherwise each does what the C library's
// own does, through the library's other calls (fstatat, fdopendir), so
// that this holds in a program linked statically too (the cross builds).
// Where the calls have other names (64-bit times on a 32-bit host), none is
// taken and the tests that need them skip.
namespace {
const char* failing_host_call = "";  // the name of the call that fails
bool is_failing(const char* name) { return std::strcmp(failing_host_call, name) == 0; }
bool finds_every_case = false;
// The path with its last name as its directory holds it in another case,
// or "" when it holds none.
std::string in_any_case(const char* path) {
  std::string whole = path;
  size_t slash = whole.rfind('/');
  std::string directory = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  DIR* listing = ::opendir(directory.c_str());
  if (!listing) return "";
  std::string found;
  while (struct dirent* entry = ::readdir(listing)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = whole.substr(0, slash + 1) + entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}
}  // namespace
#if defined(__GLIBC__) && defined(__USE_FILE_OFFSET64) && !defined(__USE_TIME_BITS64)
#define KESTRAVO_TAKES_HOST_CALLS 1
extern "C" int stat64(const char* __restrict path, struct stat64* __restrict status) noexcept {
  if (is_failing("stat")) {
    errno = ENOMEM;
    return -1;
  }
  int result = ::fstatat64(AT_FDCWD, path, status, 0);
  if (result != 0 && errno == ENOENT && finds_every_case) {
    std::string other = in_any_case(path);
    if (!other.empty()) return ::fstatat64(AT_FDCWD, other.c_str(), status, 0);
    errno = ENOENT;
  }
  return result;
}
extern "C" int lstat64(const char* __restrict path, struct stat64* __restrict status) noexcept {
  if (is_failing("lstat")) {
    errno = ENOMEM;
    return -1;
  }
  int result = ::fstatat64(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
  if (result != 0 && errno == ENOENT && finds_every_case) {
    std::string other = in_any_case(path);
    if (!other.empty()) return ::fstatat64(AT_FDCWD, other.c_str(), status, AT_SYMLINK_NOFOLLOW);
    errno = ENOENT;
  }
  return result;
}
extern "C" DIR* opendir(const char* path) {
  if (is_failing("opendir")) {
    errno = ENOMEM;
    return nullptr;
  }
  int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  DIR* listing = ::fdopendir(descriptor);
  if (!listing) {
    int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return listing;
}
// read fails once, with EIO, at the given read of one file, as a disk or a
// network file system fails a read now and then.
struct FAILING_READ {
  bool is_armed = false;
  dev_t device = 0;
  ino_t file = 0;
  int reads_left = 0;  // the read that fails, counted down
};
FAILING_READ failing_read;
extern "C" ssize_t read(int descriptor, void* buffer, size_t count) {
  struct stat64 status;
  if (failing_read.is_armed && ::fstat64(descriptor, &status) == 0 && status.st_dev == failing_read.device &&
      status.st_ino == failing_read.file && --failing_read.reads_left == 0) {
    failing_read.is_armed = false;
    errno = EIO;
    return -1;
  }
  return ::syscall(SYS_read, descriptor, buffer, count);
}
constexpr bool TAKES_HOST_CALLS = true;
#else
constexpr bool TAKES_HOST_CALLS = false;
#endif

namespace {

constexpr char SANITIZER_SKIP[] = "AddressSanitizer cannot run under an address-space limit";
// qemu-user takes no address-space limit on to the host, and under one the
// emulator itself, not the program, would be the process that meets it.
constexpr char QEMU_SKIP[] = "it ignores address-space limits (setrlimit RLIMIT_AS)";

const char* const MESSAGE_LINES =
    "3340 no memory at %s:%s\n"
    "3380 no resize at %s:%s\n"
    "3520 string cannot grow\n"
    "3525 no string\n";

const std::string& small_table() {
  static const std::string bytes =
      TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).record("Ann   7").record("Bob  12", '*').bytes();
  return bytes;
}
const char* const SMALL_REPORT =
    "\n Number of records: 2\n Header length: 97\n Record length: 8\n Number of fields: 2"
    "\n Name: NAME          Type: C Length:   4 Decimal: 0"
    "\n Name: QTY           Type: N Length:   3 Decimal: 0\n\r0\r1\n\n";
const char* const SMALL_OUTPUT =
    "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: NAME s 4\nfield: QTY i \n"
    "\f\nAnn \n  7\n\f\nBob \n 12\n";

// Where the exhaustion below puts each block it takes, so that no
// allocation is optimised away.
void* volatile last_block_taken;

// Grows the stack by what the code under test may need, while the host
// still lets it grow.
__attribute__((noinline)) void grow_stack() {
  volatile char room[512 * 1024];
  for (size_t i = 0; i < sizeof room; i += 1024) room[i] = 0;
}

// Forbids the process any new address space and takes every byte the host
// heap still holds, of every size, so that the next allocation fails. Only
// for the child process of a death test.
void exhaust_host_memory() {
  grow_stack();
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = 1;
  setrlimit(RLIMIT_AS, &limit);
  for (size_t size = size_t(1) << 24; size > 1024; size /= 2)
    while (void* block = std::malloc(size)) last_block_taken = block;
  for (size_t size = 1024; size > 0; --size)
    while (void* block = std::malloc(size)) last_block_taken = block;
}

// As exhaust_host_memory, but gives back every other of 256 blocks of
// 1 KiB taken on the way: room for many small blocks, none for the 32 KiB
// that a directory listing takes.
void exhaust_host_memory_but_small_blocks() {
  grow_stack();
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = 1;
  setrlimit(RLIMIT_AS, &limit);
  static void* kilobytes[256];
  size_t taken = 0;
  while (taken < 256 && (kilobytes[taken] = std::malloc(1024)) != nullptr) ++taken;
  for (size_t size = size_t(1) << 24; size > 1024; size /= 2)
    while (void* block = std::malloc(size)) last_block_taken = block;
  for (size_t size = 1024; size > 0; --size)
    while (void* block = std::malloc(size)) last_block_taken = block;
  for (size_t i = 0; i < taken; i += 2) std::free(kilobytes[i]);
}

// Virtual drives whose console goes straight to standard error, taking no
// memory, for the death tests to read.
class EXHAUSTED_DRIVES : public VIRTUAL_DRIVES {
 public:
  void console_write(const char* data, size_t length) override {
    while (length > 0) {
      ssize_t written = ::write(STDERR_FILENO, data, length);
      if (written <= 0) return;
      data += written;
      length -= static_cast<size_t>(written);
    }
  }
};

class MemoryExhausted : public ::testing::Test {
 protected:
  MemoryExhausted() {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/data.dbf", small_table());
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  void SetUp() override { SKIP_UNDER_QEMU(QEMU_SKIP); }
  EXHAUSTED_DRIVES drives_;
};

// The drives of MemoryExhausted for the tests of the host calls taken
// over above: they need no exhausted heap and so run under QEMU as well.
class HostCalls : public ::testing::Test {
 protected:
  HostCalls() {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  EXHAUSTED_DRIVES drives_;
};

// A tracked operation that finds no memory at all reports it with its
// source position; its caller's message follows and the run ends with 12.
TEST_F(MemoryExhausted, TrackedOperationsShowTheirMessages) {
  if (IS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZER_SKIP;
  static qvSTR text;
  struct CASE {
    const char* what;
    void (*before)();  // while memory is still there
    void (*action)();
    const char* console;
  };
  const CASE cases[] = {
      {"the run's first string", [] {},
       [] {
         static char program[] = "kestravo", table[] = "data";
         static char* argv[] = {program, table, nullptr};
         run_program(2, argv);
       },
       "\r3340 no memory at qvstr18:10\n\n\r3525 no string\n\n"},
      {"a scratch buffer", [] {}, [] { split_path("c:\\data.dbf", nullptr, nullptr, nullptr, nullptr); },
       "\r3340 no memory at qvmall10:8\n\n\rFatal Error QA: OUT OF MEMORY.\n"},
      {"a string that grows", [] { text.assign("a"); },
       [] {
         static char longer[300];
         std::memset(longer, 'b', sizeof longer - 1);
         text.append(longer);
       },
       "\r3380 no resize at qvstr16:14\n\n\r3520 string cannot grow\n\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          c.before();
          exhaust_host_memory();
          c.action();
        },
        testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq(c.console));
  }
}

// The report's lookup takes what it needs from the heap's reserve: host
// paths as long as a deep working directory, and the listing of that
// directory when the message file is found without case.
TEST_F(MemoryExhausted, MessagesShowFromADeepDirectory) {
  if (IS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZER_SKIP;
  std::string directory = "WORK";
  for (int i = 0; i < 60; ++i) directory += "\\" + std::string(60, static_cast<char>('a' + i % 26));
  EXHAUSTED_DRIVES deep;
  deep.add_drive('C', directory.c_str());
  std::string host_directory = directory;
  for (char& c : host_directory)
    if (c == '\\') c = '/';
  deep.write_file('C', host_directory + "/ERROR.ERR", MESSAGE_LINES);
  deep.write_file('C', host_directory + "/data.dbf", small_table());
  static char program[] = "kestravo", table[] = "data";
  static char* argv[] = {program, table, nullptr};
  EXPECT_EXIT(
      {
        exhaust_host_memory();
        run_program(2, argv);
      },
      testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq("\r3340 no memory at qvstr18:10\n\n\r3525 no string\n\n"));
}

// A lookup whose directory listing finds no memory ends the run with the
// out-of-memory text; it never takes the table for missing.
TEST_F(MemoryExhausted, ALookupWithoutMemoryForAListingSaysSo) {
  if (IS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZER_SKIP;
  drives_.write_file('C', "WORK/T.DBF", small_table());
  static char program[] = "kestravo", table[] = "t";
  static char* argv[] = {program, table, nullptr};
  EXPECT_EXIT(
      {
        end_program_when_memory_runs_out();
        exhaust_host_memory_but_small_blocks();
        platform().exit(run_program(2, argv));
      },
      testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq("\rFatal Error QA: OUT OF MEMORY.\n"));
}

// A lookup whose host call finds no memory (the stat or lstat of a name,
// the listing of its directory) ends the run with the out-of-memory text
// and 12; it never takes the table for missing, nor finds it some other
// way. No address-space limit is needed, so this runs under QEMU too.
TEST_F(HostCalls, LookupWithoutMemoryEndsTheRun) {
  if (!TAKES_HOST_CALLS) GTEST_SKIP() << "the host's calls are not stat64, lstat64 and opendir here";
  drives_.write_file('C', "WORK/T.DBF", small_table());
  static char program[] = "kestravo", table[] = "t";
  static char* argv[] = {program, table, nullptr};
  for (const char* call : {"stat", "lstat", "opendir"}) {
    SCOPED_TRACE(call);
    EXPECT_EXIT(
        {
          end_program_when_memory_runs_out();
          failing_host_call = call;
          platform().exit(run_program(2, argv));
        },
        testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq("\rFatal Error QA: OUT OF MEMORY.\n"));
  }
  // The same run with memory converts the table.
  EXPECT_EXIT(platform().exit(run_program(2, argv)), testing::ExitedWithCode(EXIT_DONE), "");
}

// On a host whose lookup finds a name in every case, names that differ
// from the one typed only in case, several of them, are still refused as
// on any other host: the host's finding one of them says nothing of which.
TEST_F(HostCalls, CaseVariantsAreRefusedWhereTheHostFindsEveryCase) {
  if (!TAKES_HOST_CALLS) GTEST_SKIP() << "the host's calls are not stat64, lstat64 and opendir here";
  SKIP_UNLESS_CASE_VARIANTS(drives_.host_path_on('C', "WORK"));
  drives_.write_file('C', "WORK/Data.DBF", small_table());
  drives_.write_file('C', "WORK/DATA.dbf", small_table());
  static char program[] = "kestravo", table[] = "data";
  static char* argv[] = {program, table, nullptr};
  const std::string refusal = "Can't open file C:\\WORK\\data.dbf: 2 files have this name in other cases; give the exact name";
  for (bool is_finding_every_case : {false, true}) {
    SCOPED_TRACE(is_finding_every_case ? "the host finds every case" : "the host finds the exact case");
    EXPECT_EXIT(
        {
          finds_every_case = is_finding_every_case;
          platform().exit(run_program(2, argv));
        },
        testing::ExitedWithCode(EXIT_FILE_FAILED), testing::Eq(refusal));
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(drives_.host_path_on('C', "WORK")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATA.dbf", "Data.DBF", "error.err"}));
}

// A read of the table that fails once in the middle of the records, the
// reads after it good again, ends the record loop at the record it failed
// at: the counter shows no record after it, the run says "Can't read file"
// and commits nothing.
TEST_F(HostCalls, TheRecordsEndAtAReadThatFailsOnce) {
  if (!TAKES_HOST_CALLS) GTEST_SKIP() << "the host's calls are not stat64, lstat64 and opendir here";
  constexpr size_t RECORDS = 3 * STREAM::kBufferSize / 8;
  TEST_TABLE large_table;
  large_table.field("NAME", 'C', 4).field("QTY", 'N', 3);
  for (size_t i = 0; i < RECORDS; ++i) large_table.record("Ann   7");
  VIRTUAL_DRIVES drives;
  drives.add_drive('C', "WORK");
  drives.write_file('C', "WORK/data.dbf", large_table.bytes());
  drives.write_file('C', "WORK/data.txt", "earlier data\n");
  struct stat64 table;
  ASSERT_EQ(::stat64(drives.host_path_on('C', "WORK/data.dbf").c_str(), &table), 0);
  // The first read fills the buffer from the header on; the second, in
  // the records, fails.
  failing_read.device = table.st_dev;
  failing_read.file = table.st_ino;
  failing_read.reads_left = 2;
  failing_read.is_armed = true;
  static char program[] = "kestravo", name[] = "data";
  static char* argv[] = {program, name, nullptr};
  EXPECT_EQ(run_program(2, argv), EXIT_FILE_FAILED);
  EXPECT_FALSE(failing_read.is_armed) << "no read failed";
  failing_read.is_armed = false;
  const std::string report = "\n Number of records: " + std::to_string(RECORDS) +
                             "\n Header length: 97\n Record length: 8\n Number of fields: 2"
                             "\n Name: NAME          Type: C Length:   4 Decimal: 0"
                             "\n Name: QTY           Type: N Length:   3 Decimal: 0\n";
  const std::string failure = "\nCan't read file C:\\WORK\\data.dbf";
  const std::string& console = drives.console();
  ASSERT_GT(console.size(), report.size() + failure.size());
  EXPECT_EQ(console.substr(0, report.size()), report);
  EXPECT_EQ(console.substr(console.size() - failure.size()), failure);
  const std::string counter = console.substr(report.size(), console.size() - report.size() - failure.size());
  const size_t shown = static_cast<size_t>(std::count(counter.begin(), counter.end(), '\r'));
  std::string expected_counter;
  for (size_t i = 0; i < shown; ++i) expected_counter += "\r" + std::to_string(i);
  EXPECT_EQ(counter, expected_counter);
  // The records the first read held, and the one it failed at.
  EXPECT_GT(shown, 1000u);
  EXPECT_LE(shown, (STREAM::kBufferSize + STREAM::kBufferAlignment) / 8 + 1);
  EXPECT_EQ(drives.read_file('C', "WORK/data.txt"), "earlier data\n");
}

// Memory taken outside the tracked heap (here the strings of a path) that
// finds none ends the run with the out-of-memory text, not an exception.
TEST_F(MemoryExhausted, HostMemoryThatRunsOutEndsTheRun) {
  if (IS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZER_SKIP;
  EXPECT_EXIT(
      {
        end_program_when_memory_runs_out();
        exhaust_host_memory();
        platform().open_file("C:\\WORK\\a rather long name that no string holds in itself.dbf", "rb");
      },
      testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq("\rFatal Error QA: OUT OF MEMORY.\n"));
}

// How the built program ended in a child process under a resource limit.
struct LIMITED_RUN {
  bool is_signalled;
  int signal;     // when signalled
  int exit_code;  // otherwise
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Moves what the pipe holds now onto the text; false once it is closed.
bool drain(int descriptor, std::string* text) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
      continue;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

// The built program on drive C (a temporary directory) with C:\WORK as its
// working directory, run in a child process under one limit.
class ProgramUnderLimit : public ::testing::Test {
 protected:
  ProgramUnderLimit() {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/data.dbf", small_table());
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  // Under scripts/coverage.sh the program writes its profile as it ends,
  // which no limit here leaves room for.
  void SetUp() override {
    if (std::getenv("KESTRAVO_COVERAGE")) GTEST_SKIP() << "a coverage build writes its profile past the limit";
  }

  // Runs the program with the arguments under `resource` limited to
  // `limit`; gives up on a run that takes more than a minute.
  LIMITED_RUN run_limited(std::vector<std::string> arguments, int resource, rlim_t limit) {
    const std::string work = drives_.host_path_on('C', "WORK");
    const std::string setting = "KESTRAVO_DRIVES=C=" + drives_.host_path_on('C');
    const std::vector<std::string> program = program_command();
    arguments.insert(arguments.begin(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<char*> environment = {const_cast<char*>(setting.c_str()), nullptr};
    int output[2], errors[2];
    if (::pipe(output) != 0 || ::pipe(errors) != 0) ADD_FAILURE() << "no pipe";

    pid_t child = ::fork();
    if (child == 0) {
      if (::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(errors[1], STDERR_FILENO) < 0 || ::chdir(work.c_str()) != 0)
        ::_exit(125);
      for (int descriptor : {output[0], output[1], errors[0], errors[1]}) ::close(descriptor);
      struct rlimit value;
      ::getrlimit(resource, &value);
      value.rlim_cur = limit;
      if (::setrlimit(resource, &value) != 0) ::_exit(125);
      ::execve(argv[0], argv.data(), environment.data());
      ::_exit(126);
    }
    ::close(output[1]);
    ::close(errors[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
    LIMITED_RUN result{};
    int status = 0;
    useconds_t pause = 20;
    for (useconds_t waited = 0;; waited += pause, pause = pause < 10000 ? pause * 2 : pause) {
      drain(output[0], &result.output);
      drain(errors[0], &result.errors);
      pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (done < 0 && errno != EINTR) break;
      if (waited >= 60 * 1000000u) ::kill(child, SIGKILL);
      ::usleep(pause);
    }
    while (drain(output[0], &result.output)) ::usleep(100);
    while (drain(errors[0], &result.errors)) ::usleep(100);
    ::close(output[0]);
    ::close(errors[0]);
    result.is_signalled = WIFSIGNALED(status);
    result.signal = result.is_signalled ? WTERMSIG(status) : 0;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }

  VIRTUAL_DRIVES drives_;
};

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Every limit of the address space and of the heap, page by page, from
// where the host cannot even load the program to well past where it
// converts the table. Until the program starts, the host may refuse it (the
// kernel with a signal, the loader with exit code 127); from then on every
// run ends with a code of its own: 0 and the whole conversion, or 12 with
// the out-of-memory text or a tracked failure's messages after some of the
// report, never "Can't open file". The table is found without case, so that
// every run lists its directory. A run that ends with 12 leaves the earlier
// outputs as they were and no file of its own, also when the memory ran out
// with its outputs open (the platform's exit removes their temporary files).
TEST_F(ProgramUnderLimit, NoMemoryLimitEndsItWithASignal) {
  if (IS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << SANITIZER_SKIP;
  SKIP_UNDER_QEMU(QEMU_SKIP);
  drives_.write_file('C', "WORK/T.DBF", small_table());
  const std::string report = SMALL_REPORT;
  const std::vector<std::string> work_files = {"T.DBF", "data.dbf", "error.err", "t.def", "t.txt"};
  auto put_earlier_outputs = [this] {
    drives_.write_file('C', "WORK/t.txt", "earlier data");
    drives_.write_file('C', "WORK/t.def", "earlier definition");
  };
  put_earlier_outputs();
  const std::string endings[] = {
      "\rFatal Error QA: OUT OF MEMORY.\n",
      "\r3340 no memory at qvstr18:10\n\n\r3525 no string\n\n",
      "\r3340 no memory at qvmall10:8\n\n\rFatal Error QA: OUT OF MEMORY.\n",
      "\r3380 no resize at qvstr16:14\n\n\r3520 string cannot grow\n\n",
  };
  bool has_swept = false;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "heap");
    struct rlimit host_limit;
    if (getrlimit(resource, &host_limit) != 0 || host_limit.rlim_max != RLIM_INFINITY) continue;
    has_swept = true;
    const rlim_t page = 4096;
    const rlim_t coarse_step = 64 * 1024;
    const int successes_to_end = 64;
    bool is_page_by_page = false;
    bool has_program_run = false;
    int out_of_memory_runs = 0;
    int successes_in_a_row = 0;
    rlim_t limit = 256 * 1024;
    // Coarse steps up to the first limit at which the program ran, then
    // back one coarse step and on page by page.
    for (; successes_in_a_row < successes_to_end && limit < (rlim_t(1) << 30);
         limit += is_page_by_page ? page : coarse_step) {
      SCOPED_TRACE("limit " + std::to_string(limit / 1024) + " KiB");
      LIMITED_RUN result = run_limited({"t", "-2"}, resource, limit);
      if (!has_program_run) {
        // The kernel could not build the process, or the loader could not
        // map the libraries: the program never ran.
        if (result.is_signalled && result.output.empty() && result.errors.empty()) continue;
        if (!result.is_signalled && result.exit_code == 127 && result.output.empty()) continue;
        if (!is_page_by_page) {
          is_page_by_page = true;
          limit -= coarse_step;
          continue;
        }
        has_program_run = true;
      }
      ASSERT_FALSE(result.is_signalled) << "signal " << result.signal << ", output: " << result.output
                                        << ", errors: " << result.errors;
      if (result.exit_code == 127 && result.output.empty()) continue;  // the loader again
      ASSERT_EQ(result.errors, "");
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(drives_.host_path_on('C', "WORK")))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      ASSERT_EQ(names, work_files) << "exit code " << result.exit_code << " after " << result.output;
      if (result.exit_code == EXIT_DONE) {
        ASSERT_EQ(result.output, report);
        ASSERT_EQ(read("t.def") + read("t.txt"), SMALL_OUTPUT);
        put_earlier_outputs();
        ++successes_in_a_row;
        continue;
      }
      successes_in_a_row = 0;
      ASSERT_EQ(result.exit_code, EXIT_LIBRARY_FATAL) << result.output;
      ASSERT_EQ(read("t.txt"), "earlier data");
      ASSERT_EQ(read("t.def"), "earlier definition");
      ++out_of_memory_runs;
      bool is_known = false;
      for (const std::string& ending : endings) {
        size_t cut = result.output.size() >= ending.size() ? result.output.size() - ending.size() : 0;
        if (result.output.compare(cut, std::string::npos, ending) == 0 &&
            starts_with(report, result.output.substr(0, cut)))
          is_known = true;
      }
      ASSERT_TRUE(is_known) << result.output;
    }
    EXPECT_EQ(successes_in_a_row, successes_to_end) << "never converted, up to " << limit / 1024 << " KiB";
    EXPECT_GT(out_of_memory_runs, 0);
  }
  if (!has_swept) GTEST_SKIP() << "the host limits the address space and the heap already";
}

// A limit on the size of a file the program writes is a write error like
// any other: the message names the output and the exit code is 8.
TEST_F(ProgramUnderLimit, FileSizeLimitIsAWriteError) {
  const std::string report = SMALL_REPORT;
  const std::string counted = report.substr(0, report.size() - 2);  // up to "\r1"
  struct CASE {
    const char* what;
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string output;
  };
  const CASE cases[] = {
      {"one file", {"data"}, 50, counted + "\nCan't write file C:\\WORK\\data.txt"},
      {"the data fits, the definition does not", {"data", "-2"}, 40,
       counted + "\nCan't write file C:\\WORK\\data.def"},
      {"nothing fits", {"data", "-2"}, 0,
       counted + "\nCan't write file C:\\WORK\\data.txt\nCan't write file C:\\WORK\\data.def"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    LIMITED_RUN result = run_limited(c.arguments, RLIMIT_FSIZE, c.limit);
    EXPECT_FALSE(result.is_signalled) << "signal " << result.signal;
    EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, "");
  }
}

}  // namespace
