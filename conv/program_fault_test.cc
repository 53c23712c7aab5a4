// The built program met by what only a real process meets: signals in the
// middle of a run, a console pipe that breaks, closed standard descriptors,
// two runs writing one output at once, a full file system and a file-size
// limit. A run is held in its middle by its console pipe, which the test
// does not read until it has applied its fault; then the earlier outputs
// are compared byte for byte and the directory is listed for leftovers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/other_user.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How long a harness waits for a program before it gives up on it.
constexpr auto PROGRAM_TIME_LIMIT = std::chrono::seconds(60);

// A temporary name of big.txt or big.def: the name,
// ".kestravo-unfinished-", six letters or digits, ".tmp".
bool is_unfinished_name(const std::string& name) {
  for (const std::string front : {"big.txt.kestravo-unfinished-", "big.def.kestravo-unfinished-"}) {
    if (name.size() == front.size() + 10 && name.compare(0, front.size(), front) == 0 &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", front.size()) ==
            front.size() + 6 &&
        name.compare(front.size() + 6, 4, ".tmp") == 0)
      return true;
  }
  return false;
}

struct SPAWN_OPTIONS {
  bool closes_input = false;
  bool closes_console = false;
  bool closes_errors = false;
  rlim_t file_size_limit = RLIM_INFINITY;
  int ignored_signal = 0;  // a signal ignored when the program starts, as nohup ignores SIGHUP
  uid_t user = 0;          // with group: the user the program runs as, when not 0
  gid_t group = 0;
  std::vector<std::string> program;  // the command that starts the program, when not the built one
};

// The built program started with a console pipe the test reads when it
// chooses, and signals at their default actions.
class RUNNING_PROGRAM {
 public:
  RUNNING_PROGRAM(std::vector<std::string> arguments, const std::string& directory, const std::string& drives,
                  SPAWN_OPTIONS options = SPAWN_OPTIONS()) {
    const std::vector<std::string> program = options.program.empty() ? program_command() : options.program;
    arguments.insert(arguments.begin(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::string drive_setting = "KESTRAVO_DRIVES=" + drives;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
      if (std::strncmp(*entry, "KESTRAVO_DRIVES=", 16) != 0) environment.push_back(*entry);
    environment.push_back(&drive_setting[0]);
    environment.push_back(nullptr);

    int console[2];
    if (::pipe2(console, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      ::dup2(null_device, STDIN_FILENO);
      ::dup2(console[1], STDOUT_FILENO);
      ::dup2(null_device, STDERR_FILENO);
      if (options.closes_input) ::close(STDIN_FILENO);
      if (options.closes_console) ::close(STDOUT_FILENO);
      if (options.closes_errors) ::close(STDERR_FILENO);
      for_each_ending_signal([](int signal_number) { ::signal(signal_number, SIG_DFL); });
      for (int signal_number : {SIGPIPE, SIGXFSZ}) ::signal(signal_number, SIG_DFL);
      if (options.ignored_signal) ::signal(options.ignored_signal, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (options.file_size_limit != RLIM_INFINITY) {
        struct rlimit size_limit = {options.file_size_limit, options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &size_limit);
      }
      if (options.user != 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(options.group) != 0 || ::setuid(options.user) != 0))
        ::_exit(126);
      if (::chdir(directory.c_str()) == 0) ::execve(argv[0], argv.data(), environment.data());
      ::_exit(127);
    }
    ::close(console[1]);
    console_ = console[0];
  }
  ~RUNNING_PROGRAM() {
    close_console();
    if (pid_ > 0 && !has_ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RUNNING_PROGRAM(const RUNNING_PROGRAM&) = delete;
  RUNNING_PROGRAM& operator=(const RUNNING_PROGRAM&) = delete;

  bool is_started() const { return pid_ > 0 && console_ >= 0; }
  int console() const { return console_; }
  void send(int signal_number) { ::kill(pid_, signal_number); }
  void close_console() {
    if (console_ >= 0) ::close(console_);
    console_ = -1;
  }
  // Reads up to count bytes of the console (all of it with the default),
  // keeping them in console_text.
  void read_console(size_t count = SIZE_MAX) {
    char buffer[65536];
    while (console_text.size() < count) {
      ssize_t got = ::read(console_, buffer, std::min(sizeof buffer, count - console_text.size()));
      if (got <= 0 && !(got < 0 && errno == EINTR)) break;
      if (got > 0) console_text.append(buffer, static_cast<size_t>(got));
    }
  }
  // The wait status once the program has ended; gives up after the limit.
  int wait() {
    auto give_up = std::chrono::steady_clock::now() + PROGRAM_TIME_LIMIT;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the program did not end";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    has_ended_ = true;
    return status;
  }

  std::string console_text;

 private:
  pid_t pid_ = -1;
  int console_ = -1;
  bool has_ended_ = false;
};

// Reads the consoles of the programs as they come, until all have ended.
void read_consoles_together(std::vector<RUNNING_PROGRAM*> programs) {
  for (;;) {
    std::vector<pollfd> open_consoles;
    for (RUNNING_PROGRAM* program : programs)
      if (program->console() >= 0) open_consoles.push_back(pollfd{program->console(), POLLIN, 0});
    if (open_consoles.empty()) return;
    if (::poll(open_consoles.data(), open_consoles.size(), -1) < 0 && errno != EINTR) return;
    for (RUNNING_PROGRAM* program : programs) {
      if (program->console() < 0) continue;
      pollfd ready = *std::find_if(open_consoles.begin(), open_consoles.end(),
                                   [&](const pollfd& p) { return p.fd == program->console(); });
      if (!(ready.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t got = ::read(program->console(), buffer, sizeof buffer);
      if (got > 0) program->console_text.append(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) program->close_console();
    }
  }
}

// A table of one character field A of three bytes, each record holding
// `value`; big enough that its record counter fills the console pipe many
// times over, so that a run whose console is not read stays in its middle.
constexpr size_t HELD_RECORDS = 400000;
std::string table_of(const char* value, size_t records = HELD_RECORDS) {
  TEST_TABLE table;
  table.field("A", 'C', 3);
  for (size_t i = 0; i < records; ++i) table.record(value);
  return table.bytes();
}
const char* const DEFINITION = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: A s 3\n";
std::string data_of(const char* value, size_t records = HELD_RECORDS) {
  std::string data;
  for (size_t i = 0; i < records; ++i) data += std::string("\f\n") + value + "\n";
  return data;
}

// Equal texts, or where they first differ: a line diff of two outputs of
// this size would take more memory than the machine has.
::testing::AssertionResult is_same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                            expected.begin()).first - actual.begin();
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; the first difference is at byte " << at;
}

const char* const EARLIER_DATA = "earlier data\n";
const char* const EARLIER_DEFINITION = "earlier definition\n";

// The built program on a drive C (a temporary directory), run in C:\WORK,
// where big.dbf is a table and big.txt and big.def are earlier outputs.
class ProgramFault : public ::testing::Test {
 protected:
  ProgramFault() {
    drives_.add_drive('C', "WORK");
    write("big.dbf", table_of("abc"));
    write("big.txt", EARLIER_DATA);
    write("big.def", EARLIER_DEFINITION);
  }

  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }
  std::unique_ptr<RUNNING_PROGRAM> start(const std::vector<std::string>& arguments,
                                         SPAWN_OPTIONS options = SPAWN_OPTIONS()) {
    auto program = std::make_unique<RUNNING_PROGRAM>(arguments, host(""), "C=" + drives_.host_path_on('C'), options);
    EXPECT_TRUE(program->is_started());
    return program;
  }

  // The names in C:\WORK (or a directory below it), sorted; temporary
  // names of big.txt and big.def show as "<unfinished>".
  std::vector<std::string> work_files(const std::string& directory = "") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host(directory))) {
      std::string name = entry.path().filename().string();
      names.push_back(is_unfinished_name(name) ? "<unfinished>" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits until the directory holds `count` temporary files: the runs are
  // then between opening their outputs and committing them.
  bool wait_for_unfinished(size_t count, const std::string& directory = "") {
    auto give_up = std::chrono::steady_clock::now() + PROGRAM_TIME_LIMIT;
    while (std::chrono::steady_clock::now() < give_up) {
      std::vector<std::string> names = work_files(directory);
      if (static_cast<size_t>(std::count(names.begin(), names.end(), "<unfinished>")) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void expect_earlier_outputs() {
    EXPECT_EQ(read("big.txt"), EARLIER_DATA);
    EXPECT_EQ(read("big.def"), EARLIER_DEFINITION);
  }

  VIRTUAL_DRIVES drives_;
};

const std::vector<std::string> WORK_FILES = {"big.dbf", "big.def", "big.txt"};

// The tests that run as another user open their own directories to it and
// no others: a home of mode 0700 above them stays closed, and the test then
// skips rather than opening it. This test makes such a home in the
// temporary directory, so it skips where that directory is closed itself.
TEST(OtherUser, OpensOnlyTheTestsOwnDirectories) {
  SKIP_WITHOUT_OTHER_USER();
  std::string reason;
  if (!other_user_reaches(fs::temp_directory_path().string(), &reason)) GTEST_SKIP() << reason;
  std::error_code error;
  const fs::path home = fs::temp_directory_path() / ("kestravo-home-" + std::to_string(::getpid()));
  const fs::path own = home / "own";
  ASSERT_TRUE(fs::create_directories(own / "WORK", error)) << error.message();
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_FALSE(open_to_other_user((own / "WORK").string(), own.string(), &reason));
  EXPECT_NE(reason.find("cannot reach"), std::string::npos) << reason;
  EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all) << "a directory above the test's own was opened";
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::others_exec, fs::perms::others_exec);
  fs::permissions(home, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_TRUE(open_to_other_user((own / "WORK").string(), own.string(), &reason)) << reason;
  fs::remove_all(home, error);
}

// The command that starts a copy of the program, with error.err beside it,
// in `directory` (one of the test's own below `own_root`), for the other
// user: the build directory may lie where only root may go (a home of mode
// 0700, as root's is in most containers). Empty, with the reason, when the
// user cannot start the copy.
std::vector<std::string> program_for_other_user(const std::string& directory, const std::string& own_root,
                                                std::string* reason) {
  std::vector<std::string> command = program_command();
  const std::string copy = directory + "/" + fs::path(command.back()).filename().string();
  std::error_code error;
  if (!fs::create_directories(directory, error) || !fs::copy_file(command.back(), copy, error) ||
      !fs::copy_file(KESTRAVO_SOURCE_DIR "/error.err", directory + "/error.err", error)) {
    *reason = "cannot copy the program into " + directory + ": " + error.message();
    return {};
  }
  command.back() = copy;
  fs::permissions(copy, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, error);
  fs::permissions(directory + "/error.err", fs::perms::others_read, fs::perm_options::add, error);
  if (!open_to_other_user(directory, own_root, reason)) return {};
  for (const std::string& path : command) {
    if (as_other_user([&] { return ::access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) != 0) {
      *reason = "the user nobody cannot start " + path + " (a directory above it is closed to others)";
      return {};
    }
  }
  return command;
}

// Every signal that ends a run: interrupt, termination, hang-up, quit, the
// user signals, the timers (SIGALRM), the CPU limit (SIGXCPU, what
// `ulimit -t` sends), the real-time signals, first and last, and the others
// the host has.
TEST_F(ProgramFault, SignalsRemoveTheUnfinishedOutputs) {
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  signals.push_back(SIGRTMIN);
  // QEMU's user-mode emulation keeps the last one for itself.
  if (!is_under_qemu()) signals.push_back(SIGRTMAX);
#endif
  for (int signal_number : signals) {
    for (bool is_two_files : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (is_two_files ? ", two files" : ", one file"));
      std::unique_ptr<RUNNING_PROGRAM> program =
          start(is_two_files ? std::vector<std::string>{"big", "-2"} : std::vector<std::string>{"big"});
      ASSERT_TRUE(wait_for_unfinished(is_two_files ? 2 : 1));
      program->send(signal_number);
      int status = program->wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "wait status " << status;
      expect_earlier_outputs();
      EXPECT_EQ(work_files(), WORK_FILES);
    }
  }
}

// A signal ignored when the program starts (as nohup ignores SIGHUP) stays
// ignored: the run goes on to its end and commits its outputs.
TEST_F(ProgramFault, ASignalIgnoredAtTheStartStaysIgnored) {
  for (int signal_number : {SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal_number));
    write("big.txt", EARLIER_DATA);
    write("big.def", EARLIER_DEFINITION);
    SPAWN_OPTIONS options;
    options.ignored_signal = signal_number;
    std::unique_ptr<RUNNING_PROGRAM> program = start({"big", "-2"}, options);
    ASSERT_TRUE(wait_for_unfinished(2));
    program->send(signal_number);
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
    EXPECT_EQ(read("big.def"), DEFINITION);
    EXPECT_TRUE(is_same_text(read("big.txt"), data_of("abc")));
    EXPECT_EQ(work_files(), WORK_FILES);
  }
}

// Both outputs or neither: a directory made at big.def while the run
// converts keeps the definition from its name, so the data output, renamed
// first, is put back to its earlier file. Nothing of the run is left.
TEST_F(ProgramFault, AFailedCommitPutsTheFirstOutputBack) {
  for (bool has_earlier_data : {true, false}) {
    SCOPED_TRACE(has_earlier_data ? "an earlier big.txt" : "no earlier big.txt");
    fs::remove_all(host("big.def"));
    fs::remove(host("big.txt"));
    if (has_earlier_data) write("big.txt", EARLIER_DATA);
    std::unique_ptr<RUNNING_PROGRAM> program = start({"big", "-2"});
    ASSERT_TRUE(wait_for_unfinished(2));
    fs::create_directory(host("big.def"));
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
    const std::string failure = "\nCan't write file C:\\WORK\\big.def";
    ASSERT_GE(program->console_text.size(), failure.size());
    EXPECT_EQ(program->console_text.substr(program->console_text.size() - failure.size()), failure);
    if (has_earlier_data) {
      EXPECT_EQ(read("big.txt"), EARLIER_DATA);
    }
    EXPECT_TRUE(fs::is_directory(host("big.def")));
    EXPECT_TRUE(fs::is_empty(host("big.def")));
    const std::vector<std::string> files_after =
        has_earlier_data ? WORK_FILES : std::vector<std::string>{"big.dbf", "big.def"};
    EXPECT_EQ(work_files(), files_after);
  }
}

// An earlier output the user may write, in a directory the user may not:
// written in place, as "w" writes it, so the run converts. The file stays
// the same file, with its owner.
TEST_F(ProgramFault, WritesInPlaceWhereTheDirectoryMayNotBeChanged) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  // The user can reach C:\WORK and read the table, and write big.txt, but
  // not the directory.
  const std::string own_root = fs::path(drives_.host_path_on('C')).parent_path().string();
  std::string reason;
  if (!open_to_other_user(host(""), own_root, &reason)) GTEST_SKIP() << reason;
  SPAWN_OPTIONS options;
  options.program = program_for_other_user(drives_.host_path_on('C', "PROGRAM"), own_root, &reason);
  if (options.program.empty()) GTEST_SKIP() << reason;
  fs::permissions(host("big.dbf"), fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(::chown(host("big.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  struct stat before;
  ASSERT_EQ(::stat(host("big.txt").c_str(), &before), 0);
  options.user = nobody->pw_uid;
  options.group = nobody->pw_gid;
  std::unique_ptr<RUNNING_PROGRAM> program = start({"big"}, options);
  program->read_console();
  int status = program->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
  EXPECT_TRUE(is_same_text(read("big.txt"), DEFINITION + data_of("abc")));
  struct stat after;
  ASSERT_EQ(::stat(host("big.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, nobody->pw_uid);
  EXPECT_EQ(work_files(), WORK_FILES);
}

// In a sticky directory of root's, the earlier big.txt of the user running
// becomes root's while the run converts: the host then lets the run
// neither replace it nor remove the second name the commit gave it. The
// run fails, big.txt stays as it was, and the message names that second
// name, which is left.
TEST_F(ProgramFault, NamesTheSecondNameOfAnEarlierFileThatIsLeft) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  const std::string own_root = fs::path(drives_.host_path_on('C')).parent_path().string();
  std::string reason;
  if (!open_to_other_user(host(""), own_root, &reason)) GTEST_SKIP() << reason;
  SPAWN_OPTIONS options;
  options.program = program_for_other_user(drives_.host_path_on('C', "PROGRAM"), own_root, &reason);
  if (options.program.empty()) GTEST_SKIP() << reason;
  fs::permissions(host("big.dbf"), fs::perms::others_read, fs::perm_options::add);
  fs::remove(host("big.def"));
  ASSERT_EQ(::chown(host("big.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(host("big.txt"), fs::perms(0666), fs::perm_options::replace);
  fs::permissions(host(""), fs::perms(01777), fs::perm_options::replace);
  options.user = nobody->pw_uid;
  options.group = nobody->pw_gid;
  std::unique_ptr<RUNNING_PROGRAM> program = start({"big", "-2"}, options);
  ASSERT_TRUE(wait_for_unfinished(2));
  ASSERT_EQ(::chown(host("big.txt").c_str(), 0, 0), 0);
  program->read_console();
  int status = program->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
  EXPECT_EQ(read("big.txt"), EARLIER_DATA);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"<unfinished>", "big.dbf", "big.txt"}));
  std::string left;
  for (const auto& entry : fs::directory_iterator(host("")))
    if (fs::equivalent(entry.path(), host("big.txt")) && entry.path().filename() != "big.txt")
      left = entry.path().string();
  ASSERT_FALSE(left.empty()) << "the second name of big.txt";
  const std::string failure =
      "\nCan't write file C:\\WORK\\big.txt: the earlier file of C:\\WORK\\big.txt is left at " + left;
  ASSERT_GE(program->console_text.size(), failure.size());
  EXPECT_EQ(program->console_text.substr(program->console_text.size() - failure.size()), failure);
}

// In a sticky, world-writable directory (as /tmp) a link another user
// planted is followed only as the kernel's fs.protected_symlinks follows
// it: not at all, so root's run never replaces (or makes) the file it
// leads to. A link of root's own there, one the directory's owner made in
// a sticky directory of another user's, or one in a directory that is not
// sticky, is followed, and the file it leads to replaced.
TEST_F(ProgramFault, FollowsLinksInSharedDirectoriesOnlyAsTheKernelDoes) {
  SKIP_WITHOUT_OTHER_USER();
  const std::string victim = "earlier root-only text\n";
  struct CASE {
    const char* what;
    bool is_sticky;
    bool is_planted;  // by nobody, else made by root
    bool has_target;
    bool is_refused;
    bool is_nobodys_directory;  // the directory belongs to nobody, else to root
  };
  const CASE cases[] = {
      {"planted in a sticky directory", true, true, true, true, false},
      {"planted in a sticky directory, dangling", true, true, false, true, false},
      {"root's own in a sticky directory", true, false, true, false, false},
      {"planted in a directory that is not sticky", false, true, true, false, false},
      {"made by the owner of a sticky directory", true, true, true, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("SHARED"));
    fs::remove_all(host("private"));
    fs::create_directory(host("SHARED"));
    fs::create_directory(host("private"));
    std::string reason;
    if (!open_to_other_user(host(""), fs::path(drives_.host_path_on('C')).parent_path().string(), &reason))
      GTEST_SKIP() << reason;
    if (c.is_nobodys_directory) {
      ASSERT_EQ(::chown(host("SHARED").c_str(), other_user()->pw_uid, 0), 0);
    }
    fs::permissions(host("SHARED"), static_cast<fs::perms>(c.is_sticky ? 01777 : 0777), fs::perm_options::replace);
    fs::permissions(host("private"), fs::perms::owner_all, fs::perm_options::replace);
    write("SHARED/t.dbf", table_of("abc", 2));
    if (c.has_target) {
      write("private/victim.conf", victim);
      fs::permissions(host("private/victim.conf"), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    }
    const std::string target = host("private/victim.conf");
    const std::string link = host("SHARED/t.txt");
    if (c.is_planted) {
      ASSERT_EQ(as_other_user([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
    } else {
      fs::create_symlink(target, link);
    }
    auto program = std::make_unique<RUNNING_PROGRAM>(std::vector<std::string>{"t"}, host("SHARED"),
                                                     "C=" + drives_.host_path_on('C'));
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link), target);
    if (c.is_refused) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
      const std::string refusal = "Can't open file C:\\WORK\\SHARED\\t.txt";
      ASSERT_GE(program->console_text.size(), refusal.size());
      EXPECT_EQ(program->console_text.substr(program->console_text.size() - refusal.size()), refusal);
      if (c.has_target) {
        EXPECT_EQ(read("private/victim.conf"), victim);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      }
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
      EXPECT_EQ(read("private/victim.conf"), DEFINITION + data_of("abc", 2));
    }
    EXPECT_EQ(work_files("SHARED"), (std::vector<std::string>{"t.dbf", "t.txt"}));
    EXPECT_EQ(work_files("private"), c.has_target || !c.is_refused ? std::vector<std::string>{"victim.conf"}
                                                                   : std::vector<std::string>{});
  }
}

// A replaced output keeps the earlier file's permission bits but for the
// set-user-ID, set-group-ID and sticky bits, and its owner and group where
// the user may set them (root may).
TEST_F(ProgramFault, KeepsTheOwnersAndNoSpecialBitsOfAReplacedOutput) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  const gid_t group = 4321;  // a group of no user
  struct CASE {
    const char* what;
    unsigned mode;
    uid_t owner;
    gid_t group;
    unsigned mode_after;
  };
  const CASE cases[] = {
      {"4755 of nobody", 04755, nobody->pw_uid, nobody->pw_gid, 0755},
      {"6775 of nobody", 06775, nobody->pw_uid, nobody->pw_gid, 0775},
      {"0640 of root and another group", 0640, 0, group, 0640},
      {"1644 of root", 01644, 0, 0, 0644},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.dbf", table_of("abc", 2));
    write("t.txt", EARLIER_DATA);
    ASSERT_EQ(::chown(host("t.txt").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(host("t.txt").c_str(), c.mode), 0);
    std::unique_ptr<RUNNING_PROGRAM> program = start({"t"});
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
    EXPECT_EQ(read("t.txt"), DEFINITION + data_of("abc", 2));
    struct stat after;
    ASSERT_EQ(::stat(host("t.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode_after);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
  }
}

// After SIGKILL the earlier outputs are whole; the temporary files are
// left, under names that say what they are.
TEST_F(ProgramFault, AKilledRunLeavesTheEarlierOutputsWhole) {
  std::unique_ptr<RUNNING_PROGRAM> program = start({"big", "-2"});
  ASSERT_TRUE(wait_for_unfinished(2));
  program->send(SIGKILL);
  int status = program->wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  expect_earlier_outputs();
  EXPECT_EQ(work_files(), (std::vector<std::string>{"<unfinished>", "<unfinished>", "big.dbf", "big.def", "big.txt"}));
}

// As in `kestravo big | head -c 100`: the console goes, the conversion
// does not.
TEST_F(ProgramFault, ABrokenConsolePipeChangesNothing) {
  std::unique_ptr<RUNNING_PROGRAM> program = start({"big", "-2"});
  ASSERT_TRUE(wait_for_unfinished(2));
  program->read_console(100);
  EXPECT_EQ(program->console_text.substr(0, 21), "\n Number of records: ");
  program->close_console();
  int status = program->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
  EXPECT_EQ(read("big.def"), DEFINITION);
  EXPECT_TRUE(is_same_text(read("big.txt"), data_of("abc")));
  EXPECT_EQ(work_files(), WORK_FILES);
}

// A closed standard descriptor is held on the null device, so neither the
// table nor an output takes it and no report lands in an output.
TEST_F(ProgramFault, ClosedStandardDescriptorsTakeNoFile) {
  struct CASE {
    const char* what;
    SPAWN_OPTIONS options;
  };
  CASE cases[] = {{"input and console closed", {}}, {"all three closed", {}}, {"console closed", {}}};
  cases[0].options.closes_input = cases[0].options.closes_console = true;
  cases[1].options.closes_input = cases[1].options.closes_console = cases[1].options.closes_errors = true;
  cases[2].options.closes_console = true;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("big.txt", EARLIER_DATA);
    std::unique_ptr<RUNNING_PROGRAM> program = start({"big"}, c.options);
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
    EXPECT_TRUE(is_same_text(read("big.txt"), DEFINITION + data_of("abc")));
    EXPECT_EQ(read("big.def"), EARLIER_DEFINITION);
    EXPECT_EQ(work_files(), WORK_FILES);
  }
}

// `kestravo big` and `kestravo big.xyz` both write big.txt: each writes
// its own temporary file, and big.txt ends as one whole conversion.
TEST_F(ProgramFault, RacingRunsLeaveOneWholeOutput) {
  const size_t other_records = HELD_RECORDS / 2;
  write("big.xyz", table_of("xyz", other_records));
  std::unique_ptr<RUNNING_PROGRAM> first = start({"big"});
  std::unique_ptr<RUNNING_PROGRAM> second = start({"big.xyz"});
  ASSERT_TRUE(wait_for_unfinished(2));
  read_consoles_together({first.get(), second.get()});
  for (RUNNING_PROGRAM* program : {first.get(), second.get()}) {
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_DONE) << "wait status " << status;
  }
  const std::string result = read("big.txt");
  EXPECT_TRUE(result == DEFINITION + data_of("abc") || result == DEFINITION + data_of("xyz", other_records))
      << "big.txt holds " << result.size() << " bytes that are neither conversion";
  EXPECT_EQ(work_files(), (std::vector<std::string>{"big.dbf", "big.def", "big.txt", "big.xyz"}));
}

// RLIMIT_FSIZE fails the writes as a full disk does (SIGXFSZ is ignored).
TEST_F(ProgramFault, AFileSizeLimitFailsTheWrite) {
  SPAWN_OPTIONS options;
  options.file_size_limit = 64 * 1024;
  for (const char* mode : {"-1", "-2"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<RUNNING_PROGRAM> program = start({"big", mode}, options);
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
    const std::string failure = "\nCan't write file C:\\WORK\\big.txt";
    ASSERT_GE(program->console_text.size(), failure.size());
    EXPECT_EQ(program->console_text.substr(program->console_text.size() - failure.size()), failure);
    expect_earlier_outputs();
    EXPECT_EQ(work_files(), WORK_FILES);
  }
}

// An output that is a FIFO nobody reads is refused at once.
TEST_F(ProgramFault, AFifoWithoutAReaderFailsAtOnce) {
  fs::remove(host("big.txt"));
  ASSERT_EQ(::mkfifo(host("big.txt").c_str(), 0600), 0);
  std::unique_ptr<RUNNING_PROGRAM> program = start({"big"});
  program->read_console();
  int status = program->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
  EXPECT_EQ(program->console_text, "\n Number of records: " + std::to_string(HELD_RECORDS) +
                                       "\n Header length: 65\n Record length: 4Can't open file C:\\WORK\\big.txt"
                                       ": it is a FIFO with no reader");
  EXPECT_EQ(work_files(), WORK_FILES);
}

// A small tmpfs that the new output does not fit beside the earlier one.
// Mounting needs root (as in CI); elsewhere the test is skipped.
TEST_F(ProgramFault, AFullFileSystemLeavesTheEarlierOutput) {
  const std::string mount_point = host("FULL");
  fs::create_directory(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); run as root to test a full disk";
  struct UNMOUNT_AT_END {
    std::string path;
    ~UNMOUNT_AT_END() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount_at_end{mount_point};

  const std::string earlier(200 * 1024, 'e');
  write("FULL/big.dbf", table_of("abc", 50000));
  write("FULL/big.txt", earlier);
  write("FULL/big.def", EARLIER_DEFINITION);
  // With two files the disk is full when the definition is closed too.
  const std::string data_failure = "\nCan't write file C:\\WORK\\FULL\\big.txt";
  struct CASE {
    const char* mode;
    std::string failure;
  };
  const CASE cases[] = {{"-1", data_failure}, {"-2", data_failure + "\nCan't write file C:\\WORK\\FULL\\big.def"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.mode);
    auto program = std::make_unique<RUNNING_PROGRAM>(std::vector<std::string>{"big", c.mode}, host("FULL"),
                                                     "C=" + drives_.host_path_on('C'));
    program->read_console();
    int status = program->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FILE_FAILED) << "wait status " << status;
    const std::string& failure = c.failure;
    ASSERT_GE(program->console_text.size(), failure.size());
    EXPECT_EQ(program->console_text.substr(program->console_text.size() - failure.size()), failure);
    EXPECT_EQ(read("FULL/big.txt"), earlier);
    EXPECT_EQ(read("FULL/big.def"), EARLIER_DEFINITION);
    EXPECT_EQ(work_files("FULL"), WORK_FILES);
  }
}

}  // namespace
