// kestravo-tree run end to end on trees built in the test: every kind of
// table and failure at once, deep and long folders, names of any bytes,
// case twins, links, an unreadable folder, TARGET inside SOURCE, an
// interrupted run, -j 1 against -j 8, and every corpus table against the
// converter's own outputs. SOURCE is compared byte by byte, time stamp by
// time stamp, before and after every run. Also the command line and the
// report's escapes, in the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conv/test_table.h"
#include "platform/posix/other_user.h"
#include "platform/test_host.h"
#include "tree/tree_command_line.h"
#include "tree/tree_report.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives "", the same as an empty one, so a test that
// must tell them apart asks fs::exists as well.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The parent folders are made on the way, so tests can name tables several levels deep without
// preparing the tree.
void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a program run gave.
struct RUN {
  int exit_code = -1;  // or 128 + N when signal N ended it
  std::string output;
  std::string errors;
};

// The command that starts a built program: the build's emulator, if any.
std::vector<std::string> command_of(const char* binary) {
  std::vector<std::string> command;
  // The macro is an empty string when programs run natively, so its first character decides
  // whether an emulator goes in front.
  if (*KESTRAVO_EMULATOR) command.push_back(KESTRAVO_EMULATOR);
  command.push_back(binary);
  return command;
}

// Starts the command in `directory`, its standard output and error in
// files of `logs`; the process.
pid_t start(std::vector<std::string> command, const std::string& directory, const std::string& logs) {
  // The command is taken by value because execv wants writable strings: argv points into this
  // copy, which must not change until the child has used it.
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  const std::string output = logs + "/stdout", errors = logs + "/stderr";
  // A failed fork returns -1, which is passed on as the process; wait_for turns it into the exit
  // code -1.
  pid_t process = ::fork();
  if (process == 0) {
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // The child leaves by _exit, so it never runs the test program's own exit handlers or flushes
    // its buffers a second time. 126 stands for a failed preparation and 127 for a failed start,
    // as in a shell.
    if (out < 0 || err < 0 || in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return process;
}

int wait_for(pid_t process) {
  int status = 0;
  if (process < 0 || ::waitpid(process, &status, 0) != process) return -1;
  // A process ended by SIGTERM, signal 15, gives 143. That cannot be told from a plain exit with
  // 143, so a test that needs the difference calls waitpid itself.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RUN run_command(const std::vector<std::string>& command, const std::string& directory, const std::string& logs) {
  RUN run;
  // The two log files are read only after the process has ended, when what it wrote is complete.
  // They are truncated at each start, so nothing of an earlier run is left in them.
  run.exit_code = wait_for(start(command, directory, logs));
  run.output = read_file(logs + "/stdout");
  run.errors = read_file(logs + "/stderr");
  return run;
}

// Every entry below a folder, links not followed: its kind, mode, bytes,
// and modification and change times, by path.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  // Folders wait on a list by relative path, with "" for the top one, so the map's keys do not
  // depend on where the tree lies.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    const std::string path = relative.empty() ? folder : folder + "/" + relative;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      const std::string below = relative.empty() ? name : relative + "/" + name;
      struct stat status;
      if (::lstat(entry.path().c_str(), &status) != 0) continue;
      std::ostringstream what;
      // The change time is compared as well, because a program can set a file's modification time
      // back but not this one. Access times are left out, since reading a table may alter them.
      what << status.st_mode << " " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec << " "
           << status.st_ctim.tv_sec << "." << status.st_ctim.tv_nsec;
      if (S_ISREG(status.st_mode)) what << " " << read_file(entry.path().string());
      if (S_ISLNK(status.st_mode)) what << " -> " << fs::read_symlink(entry.path()).string();
      // A folder closed to this process is kept as it is.
      if (S_ISDIR(status.st_mode) && (status.st_mode & S_IRUSR)) pending.push_back(below);
      // A closed folder still gets its own entry, so a change to its mode or times shows even
      // though its content is not listed.
      entries[below] = what.str();
    }
  }
  return entries;
}

// The files below a folder, by path.
std::vector<std::string> files_below(const std::string& folder) {
  // The result is sorted because a directory iterator promises no order, and tests compare the
  // list as a whole.
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// A small table of `records` records of one C and one N field; with fewer
// record bytes than declared when `records_there` is lower.
std::string table_of(int records, int records_there = -1) {
  TEST_TABLE table;
  table.field("NAME", 'C', 8).field("AMOUNT", 'N', 6, 2);
  for (int index = 0; index < records; ++index) {
    std::string name = "row" + std::to_string(index);
    // Names are filled to the field's 8 bytes: "row0" gets four spaces. The largest table used
    // here, 60000 records, ends with "row59999", which fits exactly, while a longer name would
    // lose its last digit.
    name.resize(8, ' ');
    table.record(name + "  1.25");
  }
  std::string bytes = table.bytes();
  // A record takes 15 bytes: the deletion mark, 8 for NAME and 6 for AMOUNT. table_of(5, 2)
  // therefore keeps the header and 30 bytes of records while the header still declares 5.
  if (records_there >= 0) bytes = cut(bytes, table.natural_header_length() + static_cast<size_t>(records_there) * 15);
  return bytes;
}

// A table with fields the texts leave out (I, the first, and T) and a memo
// field.
std::string table_with_lost_fields() {
  // The record is built by field widths, 4, 4, 8 and 10 bytes, so each literal must keep its
  // length. A table of this kind should be reported as COUNT:I,STAMP:T left out, with one memo
  // field counted.
  return TEST_TABLE()
      .field("COUNT", 'I', 4)
      .field("CODE", 'C', 4)
      .field("STAMP", 'T', 8)
      .field("NOTES", 'M', 10)
      .record(std::string(4, '\x01') + "ab  " + std::string(8, '\0') + "         1")
      .bytes();
}

// Every test gets a temporary folder of its own in which the built programs run as separate
// processes. tree() gives the exit code and both streams of kestravo-tree, and reference() gives
// what kestravo itself makes of the same bytes, so expected texts need not be written out in the
// tests.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestravo-tree-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/logs");
    fs::create_directories(root_ + "/reference");
  }
  void TearDown() override {
    std::error_code error;
    // Folders a test has closed are opened to their owner again, or remove_all could not empty
    // them. Links are left out, since setting permissions through a link would change what it
    // points to, perhaps outside the test's folder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, error))
      if (entry.is_directory(error) && !entry.is_symlink(error))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root_, error);
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // kestravo-tree with the arguments, run in the test's folder.
  RUN tree(std::vector<std::string> arguments) {
    // Arguments follow the emulator and the program, and relative paths among them count from
    // root_, which is why messages can read "archive/b.dbf" in the tests.
    std::vector<std::string> command = command_of(KESTRAVO_TREE_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command, root_, root_ + "/logs");
  }

  // kestravo on a copy of the table, named t.dbf, in a scratch folder: its
  // outputs ("" when none) and the failure its console names, with the
  // table's DOS path as "TABLE".
  struct REFERENCE {
    std::string data;
    std::string definition;
    std::string failure;
    int exit_code = -1;
  };
  REFERENCE reference(const std::string& bytes, int mode) {
    const std::string folder = path("reference");
    // The folder is emptied first, so a t.txt or t.def of an earlier call cannot pass for this
    // one's when the table is refused.
    fs::remove_all(folder);
    fs::create_directories(folder);
    write_file(folder + "/t.dbf", bytes);
    std::vector<std::string> command = command_of(KESTRAVO_BINARY);
    command.push_back("t.dbf");
    command.push_back(mode == 2 ? "-2" : "-1");
    RUN run = run_command(command, folder, path("logs"));
    REFERENCE result;
    result.exit_code = run.exit_code;
    if (fs::exists(folder + "/t.txt")) result.data = read_file(folder + "/t.txt");
    if (fs::exists(folder + "/t.def")) result.definition = read_file(folder + "/t.def");
    // Everything from "Can't " to the end of the output is taken as the failure, less its line
    // ends. A run without those words leaves it empty, which callers read as not refused.
    size_t failure = run.output.find("Can't ");
    if (failure != std::string::npos) {
      result.failure = run.output.substr(failure);
      // kestravo shows the table by its DOS path: /tmp/x/reference/t.dbf appears as
      // C:\tmp\x\reference\t.dbf. It becomes TABLE, so that a reason can be compared whatever the
      // temporary folder is called.
      std::string dos = "C:" + folder + "/t.dbf";
      for (char& c : dos)
        if (c == '/') c = '\\';
      size_t at = result.failure.find(dos);
      if (at != std::string::npos) result.failure.replace(at, dos.size(), "TABLE");
      while (!result.failure.empty() && result.failure.back() == '\n') result.failure.pop_back();
    }
    return result;
  }

  std::string root_;
};

// The report's lines but for their reasons' host paths, which the test
// gives as SOURCE/ and TARGET/.
std::string with_places(std::string text, const std::string& source, const std::string& target) {
  // The replacement is plain text and the search goes on from where it was made, so it ends only
  // because neither placeholder contains the place it stands for. SOURCE is replaced before
  // TARGET.
  for (const auto& place : {std::make_pair(source + "/", std::string("SOURCE/")),
                            std::make_pair(target + "/", std::string("TARGET/"))})
    for (size_t at = text.find(place.first); at != std::string::npos; at = text.find(place.first, at))
      text.replace(at, place.first.size(), place.second);
  return text;
}

// The summary but for its time.
std::string without_time(const std::string& errors) {
  // The time is the summary's last line, so cutting the text there loses nothing else. Errors
  // without a summary, as after --quiet, come back unchanged.
  size_t at = errors.find("kestravo-tree: time: ");
  return at == std::string::npos ? errors : errors.substr(0, at);
}

// Each row gives arguments and the options they must leave. Jobs stay 0 when not given, which
// start_workers later takes as the number of processors. Of "-2" and "-1" the later one wins,
// "-rr" is the option -r with the value "r", "--" makes "-a" and "-b" operands, and a lone "-" is
// an operand as well.
TEST(TreeCommandLine, ReadsEveryOption) {
  struct CASE {
    std::vector<std::string> arguments;
    int mode;
    int jobs;
    std::string report;
    bool is_quiet;
    std::string source, target;
  } cases[] = {
      {{"a", "b"}, 1, 0, "", false, "a", "b"},
      {{"-2", "-j", "3", "-r", "r.tsv", "-q", "a", "b"}, 2, 3, "r.tsv", true, "a", "b"},
      {{"--two-files", "--jobs=256", "--report=x", "--quiet", "a", "b"}, 2, 256, "x", true, "a", "b"},
      {{"-2", "-1", "-j8", "-rr", "a", "b"}, 1, 8, "r", false, "a", "b"},
      {{"--one-file", "--jobs", "1", "--report", "-", "a", "b"}, 1, 1, "-", false, "a", "b"},
      {{"--", "-a", "-b"}, 1, 0, "", false, "-a", "-b"},
      {{"a", "-q", "b"}, 1, 0, "", true, "a", "b"},
      {{"-", "b"}, 1, 0, "", false, "-", "b"},
  };
  for (const CASE& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "kestravo-tree");
    std::vector<char*> argv;
    // The pointers are taken after the program's name has been inserted, since the insertion can
    // move the strings and would leave earlier pointers dangling.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    SCOPED_TRACE(arguments[1]);
    TREE_OPTIONS options;
    std::string reason;
    ASSERT_EQ(read_tree_command_line(static_cast<int>(argv.size()), argv.data(), &options, &reason),
              TREE_COMMAND::RUN)
        << reason;
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.jobs, c.jobs);
    EXPECT_EQ(options.report, c.report);
    EXPECT_EQ(options.is_quiet, c.is_quiet);
    EXPECT_EQ(options.source, c.source);
    EXPECT_EQ(options.target, c.target);
  }
}

// Several rows look alike but fail for different reasons. "--jobs" takes the next argument
// whatever it is, so 'a' becomes the bad number, "-12" is -1 with "2" attached as a value, and
// "--one" shows that long options are not accepted shortened.
TEST(TreeCommandLine, RefusesABadOneWithItsReason) {
  struct CASE {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{}, "missing SOURCE and TARGET"},
      {{"a"}, "missing TARGET after SOURCE"},
      {{"a", "b", "c"}, "extra operand 'c'"},
      {{"-x", "a", "b"}, "unknown option '-x'"},
      {{"--jobs", "a", "b"}, "invalid number of jobs 'a' (1 to 256)"},
      {{"-j", "0", "a", "b"}, "invalid number of jobs '0' (1 to 256)"},
      {{"-j257", "a", "b"}, "invalid number of jobs '257' (1 to 256)"},
      {{"--jobs=", "a", "b"}, "invalid number of jobs '' (1 to 256)"},
      {{"-j", "2x", "a", "b"}, "invalid number of jobs '2x' (1 to 256)"},
      {{"a", "b", "-r"}, "option '-r' needs a value"},
      {{"--report=", "a", "b"}, "the report needs a file name"},
      {{"--quiet=yes", "a", "b"}, "option '--quiet' takes no value"},
      {{"-12", "a", "b"}, "option '-1' takes no value"},
      {{"--one", "a", "b"}, "unknown option '--one'"},
  };
  for (const CASE& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "kestravo-tree");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    SCOPED_TRACE(c.reason);
    TREE_OPTIONS options;
    std::string reason;
    // Only the verdict and the reason are compared; what a bad command line leaves in the options
    // is not tested.
    EXPECT_EQ(read_tree_command_line(static_cast<int>(argv.size()), argv.data(), &options, &reason),
              TREE_COMMAND::BAD);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(Tree, ShowsItsHelpAndVersionAndRefusesABadCommandLine) {
  // The lone operand would be too few for a run, and so would the "a" beside --version below, yet
  // both requests are answered and end with 0.
  RUN help = tree({"--help", "x"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output, TREE_HELP);
  EXPECT_EQ(help.errors, "");
  RUN version = tree({"a", "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "kestravo-tree 1.1\n");
  RUN bad = tree({"-j", "0", "a", "b"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.output, "");
  EXPECT_EQ(bad.errors, "kestravo-tree: invalid number of jobs '0' (1 to 256)\nTry 'kestravo-tree --help'.\n");
  // A bad command line must stop the program before TARGET is made.
  EXPECT_FALSE(fs::exists(path("b")));
}

TEST(TreeReport, EscapesWhatWouldBreakALine) {
  // Bytes that are not UTF-8 are escaped one by one. In "\xe9t\xe9" the first byte announces a
  // sequence of three, but "t" cannot continue it, so it is escaped alone and "t" stays as it is.
  struct CASE {
    std::string text;
    const char* separators;
    std::string escaped;
  } cases[] = {
      {"plain name.dbf", "", "plain name.dbf"},
      {"a\tb\nc\rd\\e", "", "a\\x09b\\x0ac\\x0dd\\\\e"},
      {std::string("\x7f\x01", 2), "", "\\x7f\\x01"},
      {"\xc3\xa9t\xc3\xa9", "", "\xc3\xa9t\xc3\xa9"},       // UTF-8 kept
      {"\xe9t\xe9", "", "\\xe9t\\xe9"},                     // Latin-1 bytes
      {"\xc0\xaf", "", "\\xc0\\xaf"},                       // an overlong '/'
      {"\xed\xa0\x80", "", "\\xed\\xa0\\x80"},              // a surrogate
      {"\xf0\x9f\x98\x80", "", "\xf0\x9f\x98\x80"},         // outside the first plane
      {"\xe2\x82", "", "\\xe2\\x82"},                       // cut short
      {"a;b,c:d", "", "a;b,c:d"},
      {"a;b,c:d", ";", "a\\x3bb,c:d"},
      {"a;b,c:d", ",:", "a;b\\x2cc\\x3ad"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escape_field(c.text, c.separators), c.escaped);
  }
}

// Every kind of table and failure in one tree, -2: the report, the
// standard error and the exit code whole, the outputs equal to kestravo's
// own, nothing else written, and SOURCE unchanged.
TEST_F(Tree, ConvertsAMixedTreeAndReportsEachTable) {
  // The tree holds t.dbf and t.DBF side by side, which needs a file system that tells case apart.
  SKIP_UNLESS_CASE_VARIANTS(root_);
  const std::string source = path("archive");
  // Twenty nested folders, and below a folder name of 200 characters, make paths far longer than
  // DOS allows.
  std::string deep = "";
  for (int level = 0; level < 20; ++level) deep += "level" + std::to_string(level) + "/";
  const std::string long_folder = std::string(200, 'L') + "/";
  // The keys hold raw bytes, among them 0xe9 alone, which is no UTF-8: it must appear unchanged in
  // the output's name but escaped in the report.
  const std::map<std::string, std::string> tables = {
      {"ORDERS.DBF", table_of(3)},
      {"Sales.Dbf", table_with_lost_fields()},
      {"stock.dbf", table_of(0)},
      {"short.dbf", table_of(5, 2)},
      {"cut header.dbf", cut(table_of(1), 40)},
      {"notes.dbf", "these are no table"},
      {"-dash.dbf", table_of(1)},
      {"bad\xe9name.dbf", table_of(2)},
      {"twins/t.dbf", table_of(1)},
      {"twins/t.DBF", table_of(2)},
      {"twins/t.M/x.dbf", table_of(1)},
      {deep + "far.dbf", table_of(1)},
      {long_folder + "wide.dbf", table_of(1)},
  };
  for (const auto& table : tables) write_file(source + "/" + table.first, table.second);
  write_file(source + "/readme.txt", "not named as a table");
  // A folder named like a table must not be taken for one, and the links "up" and "loop" would
  // lead a walk that follows links round in circles.
  fs::create_directories(source + "/folder.dbf");
  fs::create_symlink("ORDERS.DBF", source + "/link.dbf");
  fs::create_symlink("..", source + "/twins/up");
  fs::create_symlink("loop", source + "/loop");
  // Opening a pipe for reading normally waits for a writer, and none ever comes, so a program that
  // simply opened it would hang here.
  ASSERT_TRUE(make_fifo(source + "/pipe.dbf"));
  // Taken after the last change to SOURCE and before the first run, so any difference found later
  // was made by kestravo-tree.
  const std::map<std::string, std::string> before = snapshot(source);

  RUN run = tree({"-2", "-j", "3", "-r", "report.tsv", "archive", "out"});
  // Refused tables outrank the short one, so the code is 3 and not 1.
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(snapshot(source), before);

  const std::string cut_reason = reference(tables.at("cut header.dbf"), 2).failure;
  const std::string no_table_reason = reference(tables.at("notes.dbf"), 2).failure;
  // The reasons are asserted literally, so the texts expected below rest on what kestravo really
  // says and not on a copy that could drift from it.
  ASSERT_EQ(cut_reason, "Can't read file TABLE: it ends inside its header");
  ASSERT_EQ(no_table_reason, "Can't read file TABLE: shorter than the 32-byte header of a dBASE table");
  // The third argument carries the last six fields with their tabs: "converted\t0\t3\t3\t\t" is
  // exit code 0, 3 records of 3, no fields left out and no reason.
  auto line = [](const std::string& path, const std::string& outputs, const std::string& rest) {
    return path + "\t" + outputs + "\t" + rest + "\n";
  };
  // Lines come in byte order: "-" first, then capitals, then small letters, and t.DBF before t.M/
  // before t.dbf. The header cut at 40 bytes still tells its record count, hence 1 declared, while
  // notes.dbf is too short to tell any.
  const std::string expected_report =
      line("-dash.dbf", "-dash.txt;-dash.def", "converted\t0\t1\t1\t\t") +
      line(long_folder + "wide.dbf", long_folder + "wide.txt;" + long_folder + "wide.def",
           "converted\t0\t1\t1\t\t") +
      line("ORDERS.DBF", "ORDERS.txt;ORDERS.def", "converted\t0\t3\t3\t\t") +
      line("Sales.Dbf", "Sales.txt;Sales.def", "converted\t0\t1\t1\tCOUNT:I,STAMP:T\t") +
      line("bad\\xe9name.dbf", "bad\\xe9name.txt;bad\\xe9name.def", "converted\t0\t2\t2\t\t") +
      line("cut header.dbf", "cut header.txt;cut header.def",
           "refused\t8\t0\t1\t\tCan't read file SOURCE/cut header.dbf: it ends inside its header") +
      line(deep + "far.dbf", deep + "far.txt;" + deep + "far.def", "converted\t0\t1\t1\t\t") +
      line("link.dbf", "link.txt;link.def",
           "refused\t-\t0\t0\t\tCan't open file SOURCE/link.dbf: it is a symbolic link, which kestravo-tree does not "
           "follow") +
      line("notes.dbf", "notes.txt;notes.def",
           "refused\t8\t0\t0\t\tCan't read file SOURCE/notes.dbf: shorter than the 32-byte header of a dBASE table") +
      line("pipe.dbf", "pipe.txt;pipe.def", "refused\t8\t0\t0\t\tCan't open file SOURCE/pipe.dbf: not a regular file") +
      line("short.dbf", "short.txt;short.def", "short\t8\t2\t5\t\t") +
      line("stock.dbf", "stock.txt;stock.def", "converted\t0\t0\t0\t\t") +
      line("twins/t.DBF", "twins/t.txt;twins/t.def", "converted\t0\t2\t2\t\t") +
      line("twins/t.M/x.dbf", "twins/t.M/x.txt;twins/t.M/x.def", "converted\t0\t1\t1\t\t") +
      line("twins/t.dbf", "twins/t.txt;twins/t.def",
           "refused\t-\t0\t0\t\tCan't write file TARGET/twins/t.txt: it is the output of SOURCE/twins/t.DBF too");
  // The run was given relative paths, so its reasons start with "archive/" and "out/", and those
  // are what must be replaced.
  EXPECT_EQ(with_places(read_file(path("report.tsv")), "archive", "out"), expected_report);
  EXPECT_EQ(with_places(without_time(run.errors), "archive", "out"),
            "kestravo-tree: Can't read file SOURCE/cut header.dbf: it ends inside its header\n"
            "kestravo-tree: Can't open file SOURCE/link.dbf: it is a symbolic link, which kestravo-tree does not "
            "follow\n"
            "kestravo-tree: Can't read file SOURCE/notes.dbf: shorter than the 32-byte header of a dBASE table\n"
            "kestravo-tree: Can't open file SOURCE/pipe.dbf: not a regular file\n"
            "kestravo-tree: short.dbf: converted 2 of 5 records\n"
            "kestravo-tree: Can't write file TARGET/twins/t.txt: it is the output of SOURCE/twins/t.DBF too\n"
            "kestravo-tree: 15 tables: 9 converted, 1 short, 5 refused\n"
            "kestravo-tree: fields left out: 2 (I 1, T 1)\n"
            "kestravo-tree: memo fields not converted: 1\n");

  // Each table converted, its outputs as kestravo writes them; nothing
  // else in TARGET.
  std::vector<std::string> expected_files;
  for (const auto& table : tables) {
    SCOPED_TRACE(table.first);
    REFERENCE expected = reference(table.second, 2);
    // The refused tables have no texts to compare. twins/t.dbf would convert on its own, but the
    // outputs of that name belong to t.DBF, so it has to be skipped by name.
    if (!expected.failure.empty() || table.first == "twins/t.dbf") continue;
    const std::string stem = path("out/") + table.first.substr(0, table.first.size() - 4);
    EXPECT_EQ(read_file(stem + ".txt"), expected.data);
    EXPECT_EQ(read_file(stem + ".def"), expected.definition);
    expected_files.push_back(table.first.substr(0, table.first.size() - 4) + ".def");
    expected_files.push_back(table.first.substr(0, table.first.size() - 4) + ".txt");
  }
  std::sort(expected_files.begin(), expected_files.end());
  // The exact list also proves that refused tables left nothing behind, and that no unfinished
  // file remains.
  EXPECT_EQ(files_below(path("out")), expected_files);

  // Again over the same trees: the same result.
  RUN again = tree({"-2", "-j", "3", "-r", "report.tsv", "archive", "out"});
  // The second run finds every output already there, so it must replace them and refuse the same
  // tables as before.
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(with_places(read_file(path("report.tsv")), "archive", "out"), expected_report);
  EXPECT_EQ(without_time(again.errors), without_time(run.errors));
  EXPECT_EQ(files_below(path("out")), expected_files);
  EXPECT_EQ(snapshot(source), before);
}

TEST_F(Tree, GivesTheSameTextsReportAndCodeForEveryNumberOfWorkers) {
  const std::string source = path("archive");
  for (int index = 0; index < 40; ++index) {
    const std::string folder = "f" + std::to_string(index % 7) + "/";
    // Short tables are 4, 13, 22 and 31, and refused ones 3, 14, 25 and 36. The two sets do not
    // meet, and the others differ in their record count, so a text written under the wrong name
    // would show.
    write_file(source + "/" + folder + "t" + std::to_string(index) + ".dbf",
               index % 9 == 4 ? table_of(4, 1) : index % 11 == 3 ? "no table" : table_of(index));
  }
  const std::map<std::string, std::string> before = snapshot(source);
  // One run gives its options in the short form and the other in the long form with "=", and each
  // has a TARGET and a report of its own.
  RUN one = tree({"-j", "1", "-r", "one.tsv", "archive", "one"});
  RUN eight = tree({"--jobs=8", "--report=eight.tsv", "archive", "eight"});
  EXPECT_EQ(one.exit_code, 3);
  EXPECT_EQ(eight.exit_code, 3);
  EXPECT_EQ(with_places(read_file(path("one.tsv")), "archive", "one"),
            with_places(read_file(path("eight.tsv")), "archive", "eight"));
  EXPECT_EQ(with_places(without_time(one.errors), "archive", "one"),
            with_places(without_time(eight.errors), "archive", "eight"));
  const std::vector<std::string> files = files_below(path("one"));
  EXPECT_EQ(files, files_below(path("eight")));
  // Only the 4 tables that are no table lack an output; short ones, and the one with no records,
  // have theirs.
  EXPECT_EQ(files.size(), 40u - 4u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(read_file(path("one/" + file)), read_file(path("eight/" + file)));
  }
  EXPECT_EQ(snapshot(source), before);
}

// Each tree has a good a.dbf beside the table under test, so the code must come from the worst
// table and not from the last or the first.
TEST_F(Tree, ExitsByWhatTheTablesGave) {
  struct CASE {
    const char* name;
    std::string bytes;
    int exit_code;
    const char* summary;
  } cases[] = {
      {"whole", table_of(2), 0, "kestravo-tree: 2 tables: 2 converted, 0 short, 0 refused\n"},
      {"short", table_of(3, 1), 1, "kestravo-tree: 2 tables: 1 converted, 1 short, 0 refused\n"},
      {"refused", "x", 3, "kestravo-tree: 2 tables: 1 converted, 0 short, 1 refused\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = path(std::string("source-") + c.name);
    write_file(source + "/a.dbf", table_of(1));
    write_file(source + "/b.dbf", c.bytes);
    RUN run = tree({"-1", source, path(std::string("target-") + c.name)});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.errors.find(c.summary), std::string::npos) << run.errors;
    RUN quiet = tree({"-q", source, path(std::string("quiet-") + c.name)});
    EXPECT_EQ(quiet.exit_code, c.exit_code);
    // --quiet drops the summary only; the exit code stays the same.
    EXPECT_EQ(quiet.errors.find("tables:"), std::string::npos) << quiet.errors;
  }
  // The SOURCE does not exist, and the message is the whole of standard error: no summary follows
  // a run that never began.
  RUN empty = tree({path("source-whole/missing"), path("t")});
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_EQ(empty.errors, "kestravo-tree: SOURCE " + path("source-whole/missing") + " is no folder\n");
  // A plain file stands where a parent folder of TARGET is needed, so TARGET can neither be found
  // nor made.
  write_file(path("a file"), "");
  RUN under_file = tree({path("source-whole"), path("a file/texts")});
  EXPECT_EQ(under_file.exit_code, 3);
  EXPECT_EQ(under_file.errors,
            "kestravo-tree: Can't make folder " + path("a file/texts") + ": a file that is no folder has its name\n");
}

// The folders a run makes only for tables that get no outputs are gone at
// its end, deepest first; a folder there before the run stays, empty or
// not, and so does one that holds an output.
TEST_F(Tree, RemovesTheFoldersItMadeForTablesWithoutOutputs) {
  const std::string source = path("archive"), target = path("texts");
  // Folders a/b and a/b/c hold only bad tables. a/b becomes empty only after a/b/c is gone, so
  // removal has to start at the deepest, while a stays for its good.txt.
  write_file(source + "/-x/notatable.dbf", "x");
  write_file(source + "/a/good.dbf", table_of(1));
  write_file(source + "/a/b/bad.dbf", "x");
  write_file(source + "/a/b/c/bad.dbf", "x");
  write_file(source + "/short/s.dbf", table_of(3, 1));
  write_file(source + "/kept/bad.dbf", "x");
  write_file(source + "/held/bad.dbf", "x");
  // "kept" is there before the run and empty, so emptiness alone must not get a folder removed;
  // "held" contains a file that is not the program's.
  fs::create_directories(target + "/kept");
  write_file(target + "/held/other.txt", "other");
  const std::vector<std::string> expected{"a", "a/good.txt", "held", "held/other.txt", "kept", "short", "short/s.txt"};
  // The second run starts with a and short in place and must make and remove the others again,
  // ending with the same entries.
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    RUN run = tree({"-q", source, target});
    EXPECT_EQ(run.exit_code, 3) << run.errors;
    // Folders are listed as well as files here, unlike in files_below, since the folders are what
    // is tested.
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
      entries.push_back(fs::relative(entry.path(), target).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
  }
}

// TARGET, or the report, at SOURCE or inside it, however the path spells
// it, is refused before anything is made; SOURCE inside TARGET is
// converted, but never into SOURCE itself.
TEST_F(Tree, NeverWritesInsideSource) {
  const std::string source = path("archive");
  write_file(source + "/a.dbf", table_of(1));
  write_file(source + "/sub/b.dbf", table_of(1));
  fs::create_directories(path("elsewhere"));
  // This link lies outside SOURCE but leads into it, so comparing the paths as text would not
  // notice it.
  fs::create_symlink(source + "/sub", path("elsewhere/into"));
  const std::map<std::string, std::string> before = snapshot(source);
  // The spellings cover a slash at the end, folders that do not exist yet, a way through the link,
  // ".." after a missing folder, and a SOURCE that itself holds "..". Two more put only the report
  // inside SOURCE.
  struct CASE {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"archive", "archive"}, "TARGET archive is SOURCE or inside it"},
      {{"archive", "archive/"}, "TARGET archive/ is SOURCE or inside it"},
      {{"archive", "./archive/sub/new/deeper"}, "TARGET ./archive/sub/new/deeper is SOURCE or inside it"},
      {{"archive", "elsewhere/into/new"}, "TARGET elsewhere/into/new is SOURCE or inside it"},
      {{"archive", "new/../archive/x"}, "TARGET new/../archive/x is SOURCE or inside it"},
      {{"archive/sub/..", "archive/x"}, "TARGET archive/x is SOURCE or inside it"},
      {{"-r", "archive/r.tsv", "archive", "out"}, "the report archive/r.tsv is inside SOURCE"},
      {{"-r", "elsewhere/into/r.tsv", "archive", "out"}, "the report elsewhere/into/r.tsv is inside SOURCE"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.error);
    RUN run = tree(c.arguments);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.errors, "kestravo-tree: " + c.error + "\n");
    EXPECT_EQ(snapshot(source), before);
    // Neither a TARGET nor the missing folder in the path may be created on the way to the
    // refusal.
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_FALSE(fs::exists(path("out")));
  }
  // An output that is a link, here into SOURCE, is never followed.
  fs::create_directories(path("linked"));
  // The output's name is already taken by a link to a table in SOURCE; writing through it would
  // overwrite that table.
  fs::create_symlink(source + "/sub/b.dbf", path("linked/a.txt"));
  RUN linked = tree({"-q", "archive", "linked"});
  EXPECT_EQ(linked.exit_code, 3);
  EXPECT_EQ(linked.errors,
            "kestravo-tree: Can't open file linked/a.txt: it is a symbolic link, which kestravo-tree does not "
            "follow\n");
  EXPECT_EQ(snapshot(source), before);
  // The refusal concerns a.dbf alone, and the other table is still converted.
  EXPECT_EQ(read_file(path("linked/sub/b.txt")), reference(table_of(1), 1).data);
  // SOURCE inside TARGET: its folder "archive" below TARGET would be
  // SOURCE itself.
  write_file(source + "/archive/c.dbf", table_of(1));
  // The new table changes SOURCE, so the earlier snapshot no longer fits and a second one is
  // needed.
  const std::map<std::string, std::string> with_inner = snapshot(source);
  // With "." as TARGET, archive/archive/c.dbf would get its text in ./archive, which is SOURCE.
  // Only that folder is refused, and a.txt and sub/b.txt appear beside it.
  RUN run = tree({"-q", "-r", "r.tsv", "archive", "."});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.errors, "kestravo-tree: Can't make folder ./archive: it is SOURCE or inside it\n");
  EXPECT_EQ(snapshot(source), with_inner);
  EXPECT_TRUE(fs::exists(path("a.txt")));
  EXPECT_TRUE(fs::exists(path("sub/b.txt")));
}

// A folder the user cannot read is reported, and the walk goes on; as the
// user nobody, on a tree opened to that user.
TEST_F(Tree, ReportsAnUnreadableFolderAndGoesOn) {
  // Permissions do not stop a privileged user, so the program has to run as somebody else for the
  // folder to be closed to it.
  SKIP_WITHOUT_OTHER_USER();
  const std::string source = path("work/archive");
  write_file(source + "/a.dbf", table_of(1));
  write_file(source + "/closed/b.dbf", table_of(1));
  write_file(source + "/open/c.dbf", table_of(1));
  // The program is copied into the test's tree because the other user may have no access to the
  // build's folders.
  const std::string program = path("work/kestravo-tree");
  fs::copy_file(KESTRAVO_TREE_BINARY, program);
  std::string reason;
  if (!open_to_other_user(path("work/archive/open"), root_, &reason)) GTEST_SKIP() << reason;
  fs::permissions(path("work"), fs::perms::all, fs::perm_options::replace);
  for (const char* file : {"work/archive/a.dbf", "work/archive/open/c.dbf", "work/kestravo-tree"})
    fs::permissions(path(file), fs::perms::all, fs::perm_options::replace);
  // 0700 leaves "closed" to the user running the test, so the snapshots can still read what the
  // program cannot.
  fs::permissions(source + "/closed", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> command = command_of(program.c_str());
  // command[0] is the emulator where there is one, so this asks about the file that will really be
  // started.
  if (as_other_user([&] { return ::access(command[0].c_str(), X_OK) == 0 ? 0 : 1; }) != 0)
    GTEST_SKIP() << "the user nobody cannot start " << command[0];
  command.insert(command.end(), {"-q", "-r", path("work/r.tsv"), source, path("work/out")});
  const std::map<std::string, std::string> before = snapshot(source);
  // The logs go to "work", which is open to everyone, and the child opens them after it has become
  // the other user.
  int exit_code = as_other_user([&] { return wait_for(start(command, path("work"), path("work"))); });
  EXPECT_EQ(exit_code, 3);
  EXPECT_EQ(read_file(path("work/stderr")),
            "kestravo-tree: Can't read folder " + source + "/closed: Permission denied\n");
  // The folder has a line of its own with "/" after its name, no outputs and "-" as exit code,
  // sorted among the tables.
  EXPECT_EQ(with_places(read_file(path("work/r.tsv")), source, path("work/out")),
            "a.dbf\ta.txt\tconverted\t0\t1\t1\t\t\n"
            "closed/\t\trefused\t-\t0\t0\t\tCan't read folder SOURCE/closed: Permission denied\n"
            "open/c.dbf\topen/c.txt\tconverted\t0\t1\t1\t\t\n");
  EXPECT_EQ(snapshot(source), before);
}

// SIGTERM in the middle of a run: the parent ends its workers and ends by
// the signal; no unfinished file anywhere, and each output there is whole.
TEST_F(Tree, AnInterruptedRunLeavesNoUnfinishedFile) {
  const std::string source = path("archive");
  // A table is about 300 kB, so 200 of them are some 60 MB, enough work for the signal to arrive
  // before the end.
  const std::string bytes = table_of(20000);
  for (int index = 0; index < 200; ++index) write_file(source + "/t" + std::to_string(index) + ".dbf", bytes);
  const std::map<std::string, std::string> before = snapshot(source);
  // All tables hold the same bytes, so a single reference text serves to check each output found.
  const std::string whole = reference(bytes, 1).data;
  std::vector<std::string> command = command_of(KESTRAVO_TREE_BINARY);
  command.insert(command.end(), {"-q", "-j", "4", "archive", "out"});
  pid_t process = start(command, root_, path("logs"));
  // Until the first table is done.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Tables t0 and t1 are among the first handed out, and either may be finished first. The time
  // limit keeps a run that never writes from holding the test for ever.
  while (!fs::exists(path("out/t0.txt")) && !fs::exists(path("out/t1.txt")) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(process, SIGTERM);
  // Ended by the signal itself, as a shell sees it, not by an exit code.
  int status = 0;
  // waitpid is called directly, as wait_for would give 143 both for an end by the signal and for a
  // plain exit with that code.
  ASSERT_EQ(::waitpid(process, &status, 0), process);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  size_t outputs = 0;
  for (const std::string& file : files_below(path("out"))) {
    SCOPED_TRACE(file);
    EXPECT_EQ(file.find(".kestravo-unfinished-"), std::string::npos);
    EXPECT_EQ(read_file(path("out/" + file)), whole);
    ++outputs;
  }
  // At least one output shows the run had begun converting, and fewer than 200 that it was stopped
  // midway; otherwise the checks in the loop would prove little.
  EXPECT_GT(outputs, 0u);
  EXPECT_LT(outputs, 200u) << "the run ended before the signal";
  EXPECT_EQ(snapshot(source), before);
}

// A TARGET that fills up: the table that does not fit is refused with the
// reason, no unfinished file is left, and the tables after it go on.
TEST_F(Tree, RefusesTheTableThatFillsTheDiskAndGoesOn) {
  const std::string target = path("full");
  fs::create_directories(target);
  // The small file system is mounted over the folder made just before, which needs privileges most
  // test users lack, so the test is skipped without them.
  if (::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); run as root to test a full disk";
  // The destructor unmounts even when the test returns early, and before TearDown removes the
  // tree. MNT_DETACH lets it succeed while something still has a file open there.
  struct UNMOUNT_AT_END {
    std::string path;
    ~UNMOUNT_AT_END() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount_at_end{target};
  write_file(path("archive/a.dbf"), table_of(2));
  // 60000 records of 15 bytes are 900 kB, and their text does not fit in 512 kB, while the tables
  // before and after it are tiny.
  write_file(path("archive/b.dbf"), table_of(60000));
  write_file(path("archive/c.dbf"), table_of(3));
  // With one worker the tables go in order, so c.dbf is converted after b.dbf has failed, and fits
  // only if the space of the unfinished text was given back.
  RUN run = tree({"-q", "-j", "1", "archive", "full"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.errors, "kestravo-tree: Can't write file full/b.txt\n");
  EXPECT_EQ(files_below(target), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(read_file(target + "/c.txt"), reference(table_of(3), 1).data);
}

// On a terminal, one status line refreshed in place, cleared at the end,
// then the summary; with --quiet, neither.
TEST_F(Tree, ShowsItsProgressOnATerminalOnly) {
  write_file(path("archive/a.dbf"), table_of(2));
  write_file(path("archive/b.dbf"), "no table");
  for (bool is_quiet : {false, true}) {
    SCOPED_TRACE(is_quiet ? "quiet" : "not quiet");
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) GTEST_SKIP() << "no terminal";
    // ptsname may return a buffer that later calls overwrite, so the name is copied at once.
    const std::string side = ::ptsname(terminal);
    std::vector<std::string> command = command_of(KESTRAVO_TREE_BINARY);
    if (is_quiet) command.push_back("-q");
    command.insert(command.end(), {"archive", is_quiet ? "quiet" : "out"});
    // start() sends standard error to a file, so the process is forked here with the terminal as
    // its standard error only.
    pid_t process = ::fork();
    if (process == 0) {
      int errors = ::open(side.c_str(), O_RDWR | O_NOCTTY);
      if (errors < 0 || ::chdir(root_.c_str()) != 0) ::_exit(126);
      ::dup2(errors, 2);
      std::vector<char*> argv;
      for (std::string& argument : command) argv.push_back(&argument[0]);
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Reading comes before waiting: the child could block on a full terminal buffer if nobody
    // emptied it. The loop ends when read fails or gives nothing, once no process holds the other
    // side open.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    ::close(terminal);
    EXPECT_EQ(wait_for(process), 3);
    if (is_quiet) {
      // The terminal turns each "\n" into "\r\n", so the expected texts have both.
      EXPECT_EQ(shown, "kestravo-tree: Can't read file archive/b.dbf: shorter than the 32-byte header of a dBASE "
                       "table\r\n");
      continue;
    }
    // How often the line is refreshed depends on the time; what it shows
    // first and how it is cleared do not.
    const std::string first = "\rkestravo-tree: 1 of 2 tables, 0.0 of 0.0 MB, ";
    EXPECT_EQ(shown.compare(0, first.size(), first), 0) << shown;
    // The first line feed ends the first error message, as neither the progress line nor its
    // clearing writes one. The search for the blanks is therefore kept to what precedes it.
    const size_t line_end = shown.find('\n');
    const size_t blanks = shown.rfind("\r" + std::string(first.size(), ' '), line_end);
    ASSERT_NE(blanks, std::string::npos) << shown;
    const size_t cleared_end = shown.find('\r', blanks + 1);
    ASSERT_NE(cleared_end, std::string::npos) << shown;
    // Between the two carriage returns there must be nothing but spaces, or a rest of the progress
    // line would remain visible.
    EXPECT_EQ(shown.find_first_not_of(' ', blanks + 1), cleared_end) << shown;
    // After the clearing, the terminal shows the same messages and summary a file would get.
    EXPECT_EQ(without_time(shown.substr(cleared_end + 1)),
              "kestravo-tree: Can't read file archive/b.dbf: shorter than the 32-byte header of a dBASE table\r\n"
              "kestravo-tree: 2 tables: 1 converted, 0 short, 1 refused\r\n"
              "kestravo-tree: fields left out: 0\r\n"
              "kestravo-tree: memo fields not converted: 0\r\n");
  }
}

// The process numbers of a process's children; empty where the host does
// not list them.
std::vector<pid_t> children_of(pid_t process) {
  // Linux lists a thread's children as numbers separated by spaces; where the file is missing
  // read_file gives "" and the list stays empty.
  std::istringstream list(read_file("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) +
                                    "/children"));
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// A worker ended from outside: its table, if it had one, is refused with
// the worker's end, its unfinished outputs are gone, and the other worker
// converts every other table.
TEST_F(Tree, GoesOnWhenAWorkerEnds) {
  const std::string source = path("archive");
  const std::string bytes = table_of(20000);
  // With two workers and 100 tables of 300 kB, the worker is likely to be ended while many tables
  // are still waiting.
  const int count = 100;
  for (int index = 0; index < count; ++index) write_file(source + "/t" + std::to_string(index) + ".dbf", bytes);
  const std::string whole = reference(bytes, 1).data;
  std::vector<std::string> command = command_of(KESTRAVO_TREE_BINARY);
  command.insert(command.end(), {"-q", "-j", "2", "-r", "report.tsv", "archive", "out"});
  pid_t process = start(command, root_, path("logs"));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<pid_t> workers;
  // Waiting for both workers and for t0.txt makes sure the pool is at work before one of them is
  // ended.
  while ((workers.size() < 2 || !fs::exists(path("out/t0.txt"))) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workers = children_of(process);
  }
  // Without two known workers there is nothing to end, so the run is stopped and waited for, which
  // keeps it from outliving the test.
  if (workers.size() < 2) {
    ::kill(process, SIGKILL);
    wait_for(process);
    GTEST_SKIP() << "the host does not list a process's children";
  }
  // The last started: it knows of the other worker, as the parent does.
  ::kill(*std::max_element(workers.begin(), workers.end()), SIGTERM);
  const int exit_code = wait_for(process);
  std::istringstream report(read_file(path("report.tsv")));
  int converted = 0;
  std::vector<std::string> refused;
  for (std::string line; std::getline(report, line);) {
    if (line.find("\tconverted\t") != std::string::npos)
      ++converted;
    else
      refused.push_back(line);
  }
  // The message after << is evaluated only when the assertion fails, so front() is never asked of
  // an empty list.
  ASSERT_LE(refused.size(), 1u) << refused.front();
  // Converted and refused together must give every table, so none may vanish with the worker.
  EXPECT_EQ(converted + static_cast<int>(refused.size()), count);
  // The signal may also arrive while the worker holds no table; then all 100 are converted and the
  // run ends with 0.
  if (refused.empty()) {
    EXPECT_EQ(exit_code, 0);  // it ended between two tables
  } else {
    EXPECT_EQ(exit_code, 3);
    const std::string name = refused[0].substr(0, refused[0].find('\t'));
    // The status is 128 + 15 = 143 for SIGTERM. The exit field is "-" because the parent refused
    // the table, not kestravo.
    EXPECT_EQ(refused[0], name + "\t" + name.substr(0, name.size() - 4) + ".txt\trefused\t-\t0\t0\t\tCan't convert archive/" +
                              name + ": its worker ended with status " + std::to_string(128 + SIGTERM));
  }
  for (const std::string& file : files_below(path("out"))) {
    SCOPED_TRACE(file);
    EXPECT_EQ(file.find(".kestravo-unfinished-"), std::string::npos);
    // The outputs of both workers are compared, including those the ended one had finished before.
    EXPECT_EQ(read_file(path("out/" + file)), whole);
  }
}

// Every corpus table in both modes: the texts kestravo writes for it, or
// its refusal with kestravo's reason.
TEST_F(Tree, ConvertsEveryCorpusTableAsKestravoDoes) {
  const fs::path corpus = fs::path(KESTRAVO_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the checkout";
  const std::map<std::string, std::string> before = snapshot(corpus.string());
  for (int mode : {1, 2}) {
    const std::string target = path("out" + std::to_string(mode));
    RUN run = tree({mode == 2 ? "-2" : "-1", "-r", path("report.tsv"), corpus.string(), target});
    // What the code should be depends on the corpus, so only a run that could not be started or
    // waited for is ruled out here.
    EXPECT_NE(run.exit_code, -1);
    std::istringstream report(read_file(path("report.tsv")));
    std::string line;
    size_t tables = 0;
    while (std::getline(report, line)) {
      const std::string relative = line.substr(0, line.find('\t'));
      SCOPED_TRACE(relative + " -" + std::to_string(mode));
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      // getline gives no field after a tab that ends the line, so a line with an empty reason
      // splits into 7. The resize makes fields[7] exist for every line.
      if (fields.size() < 8) fields.resize(8);
      if (relative.find('\\') != std::string::npos || fields[3] == "-") continue;  // escaped, or kestravo's never
      const fs::path table = corpus / relative;
      // kestravo converts a copy of the same bytes in the same mode, so texts, reason and exit
      // code can all be compared with its own.
      REFERENCE expected = reference(read_file(table.string()), mode);
      EXPECT_EQ(std::stoi(fields[3]), expected.exit_code);
      const std::string stem = target + "/" + relative.substr(0, relative.size() - 4);
      if (fields[2] == "refused") {
        std::string failure = fields[7];
        const std::string shown = corpus.string() + "/" + relative;
        size_t at = failure.find(shown);
        // The table's host path becomes TABLE, as reference() does with the DOS path, so only the
        // wording of the two reasons is compared.
        if (at != std::string::npos) failure.replace(at, shown.size(), "TABLE");
        EXPECT_EQ(failure, expected.failure);
        EXPECT_FALSE(fs::exists(stem + ".txt"));
      } else {
        EXPECT_EQ(read_file(stem + ".txt"), expected.data);
        if (mode == 2) {
          EXPECT_EQ(read_file(stem + ".def"), expected.definition);
        }
      }
      ++tables;
    }
    // Without this the test would pass on an empty report, or one in which every line was skipped.
    EXPECT_GT(tables, 0u);
  }
  EXPECT_EQ(snapshot(corpus.string()), before);
}

}  // namespace
