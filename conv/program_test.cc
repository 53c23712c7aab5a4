// Whole-program tests: the built program run on drives mapped by
// KESTRAVO_DRIVES, the example table against its committed texts, and every
// real table of the corpus beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conv/run.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string help_screen() {
  return std::string(
             "\n KESTRAVO version 1.1 for DOS.\n Converts a dBASE file into an ASCII file "
             "\n readable by the 'import' function.\n"
             "\n Written by the KESTRAVO developers; free to use and to pass on.\n Compiled: ") +
         build_date() + ", " + build_time() +
         " \n\n\n USAGE:  kestravo <database.dbf> [-1] [-2] [-?]"
         "\n  database.dbf   The name of the dBASE file. "
         "\n  -1             Generates 1 file. (default)  "
         "\n  -2             Generates 2 files.           "
         "\n  -?             Displays this help screen.   \n\n";
}

struct PROGRAM_RESULT {
  int exit_code;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// The built program on a drive C (a temporary directory) with C:\WORK as
// the working directory. On POSIX it runs through the shell with the drive
// mapped by KESTRAVO_DRIVES; on Windows through CreateProcess on the
// system's own drives, where C:\WORK is the directory's real path.
class Program : public ::testing::Test {
 protected:
  Program() { drives_.add_drive('C', "WORK"); }

  // Runs the program with the arguments (a shell word list) and, unless
  // setting is null, KESTRAVO_DRIVES set to it. `enter` is the shell
  // command that takes the run to its working directory, C:\WORK unless
  // given. A run that waits is ended after a minute, so that it fails
  // instead of hanging the tests. POSIX only.
  PROGRAM_RESULT run_program(const std::string& arguments, const char* setting, const std::string& enter) {
    std::string errors = drives_.host_path_on('C', "errors.log");
    std::string command = enter + " && ";
    command += setting ? "KESTRAVO_DRIVES=" + shell_quoted(setting) + " " : std::string("env -u KESTRAVO_DRIVES ");
    command += "timeout -k 5 60";
    for (const std::string& word : program_command()) command += " " + shell_quoted(word);
    command += " " + arguments + " 2>" + shell_quoted(errors);
    PROGRAM_RESULT result;
    result.exit_code = run_shell_command(command, &result.output);
    result.errors = read_host_file(errors);
    return result;
  }
  PROGRAM_RESULT run_program(const std::string& arguments, const char* setting) {
    return run_program(arguments, setting, "cd " + shell_quoted(drives_.host_path_on('C', "WORK")));
  }

  // Runs the program with the arguments in a directory below C:\WORK (the
  // working directory itself when empty), on either host. Its console as
  // lines: each host line end read as '\n'.
  PROGRAM_RESULT run(const std::vector<std::string>& arguments, const std::string& directory = "") {
    PROGRAM_RESULT result;
    if (host_is_posix()) {
      std::string words;
      for (const std::string& argument : arguments) words += (words.empty() ? "" : " ") + shell_quoted(argument);
      result = run_program(words, ("C=" + drives_.host_path_on('C')).c_str(),
                           "cd " + shell_quoted(host(directory)));
    } else {
      result.exit_code = run_program_in(windows_path(host(directory)), arguments, &result.output, &result.errors);
    }
    result.output = read_as_text(result.output);
    return result;
  }
  // What the program names a file below C:\WORK by ("C:\WORK\data.dbf").
  std::string dos(const std::string& name) {
    return windows_path(host_is_posix() ? "C:\\WORK\\" + name : host(name));
  }
  // The path with backslashes, without a trailing separator: a trailing
  // '/' of a host path, never the trail byte 0x5C of a name such as 表.
  static std::string windows_path(std::string path) {
    while (path.size() > 3 && path.back() == '/') path.pop_back();
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  std::string read(const std::string& name) { return drives_.read_text_file('C', "WORK/" + name); }
  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }

  VIRTUAL_DRIVES drives_;
};

const TEST_TABLE& small_table() {
  static const TEST_TABLE table =
      TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).record("Ann   7").record("Bob  12", '*');
  return table;
}
const char* const SMALL_REPORT =
    "\n Number of records: 2\n Header length: 97\n Record length: 8\n Number of fields: 2"
    "\n Name: NAME          Type: C Length:   4 Decimal: 0"
    "\n Name: QTY           Type: N Length:   3 Decimal: 0\n\r0\r1\n\n";
const char* const SMALL_DEFINITION = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: NAME s 4\nfield: QTY i \n";
const char* const SMALL_DATA = "\f\nAnn \n  7\n\f\nBob \n 12\n";

TEST_F(Program, ShowsHelp) {
  write("data.dbf", small_table().bytes());
  const std::vector<std::string> cases[] = {{}, {"-?"}, {"data", "-?"}, {"-2", "data"}, {"data", "-1", "-2"},
                                            {"data", "-x"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "" : arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    PROGRAM_RESULT result = run(arguments);
    EXPECT_EQ(result.exit_code, EXIT_HELP_SHOWN);
    EXPECT_EQ(result.output, help_screen());
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_FALSE(drives_.file_exists('C', "WORK/data.txt"));
}

TEST_F(Program, ConvertsInBothModes) {
  write("data.dbf", small_table().bytes());
  struct CASE {
    std::vector<std::string> arguments;
    const char* data_name;
    const char* definition_name;  // null in one-file mode
  };
  const CASE cases[] = {
      {{"data"}, "data.txt", nullptr},       {{"data", "-1"}, "data.txt", nullptr},
      {{"data.dbf"}, "data.txt", nullptr},   {{"data", "-2"}, "data.txt", "data.def"},
      {{"DATA", "-2"}, "DATA.txt", "DATA.def"}, {{dos("data"), "-2"}, "data.txt", "data.def"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    for (const char* name : {"data.txt", "data.def", "DATA.txt", "DATA.def"}) std::filesystem::remove(host(name));
    PROGRAM_RESULT result = run(c.arguments);
    EXPECT_EQ(result.exit_code, EXIT_DONE);
    EXPECT_EQ(result.output, SMALL_REPORT);
    if (c.definition_name) {
      EXPECT_EQ(read(c.definition_name), SMALL_DEFINITION);
      EXPECT_EQ(read(c.data_name), SMALL_DATA);
    } else {
      EXPECT_EQ(read(c.data_name), std::string(SMALL_DEFINITION) + SMALL_DATA);
      EXPECT_FALSE(drives_.file_exists('C', "WORK/data.def"));
    }
  }
}

TEST_F(Program, ReplacesAnyExtensionOfTheTable) {
  write("data.xyz", small_table().bytes());
  PROGRAM_RESULT result = run({"data.xyz", "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(read("data.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("data.txt"), SMALL_DATA);
  result = run({"data"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file " + dos("data.dbf"));
}

TEST_F(Program, RunsWithTheHostDrivesByDefault) {
  SKIP_UNLESS_POSIX("KESTRAVO_DRIVES; on Windows the system's drives are the only ones");
  write("data.dbf", small_table().bytes());
  PROGRAM_RESULT result = run_program("data -2", nullptr);
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read("data.txt"), SMALL_DATA);
}

// Names of the files in a host directory, sorted.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Program, ReportsFilesThatFail) {
  write("data.dbf", small_table().bytes());
  const std::string header = "\n Number of records: 2\n Header length: 97\n Record length: 8";
  PROGRAM_RESULT result = run({"missing"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file " + dos("missing.dbf"));

  // An output's name that a directory, or a FIFO no one reads, has: the
  // refusal says which, continuing the header lines, and nothing is
  // written, not even the other output.
  struct CASE {
    const char* what;
    const char* output;
    bool is_fifo;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const CASE cases[] = {
      {"data.txt a directory", "data.txt", false, {"data"}, ": it is a directory"},
      {"data.txt a directory, two files", "data.txt", false, {"data", "-2"}, ": it is a directory"},
      {"data.def a directory, two files", "data.def", false, {"data", "-2"}, ": it is a directory"},
      {"data.txt a FIFO", "data.txt", true, {"data"}, ": it is a FIFO with no reader"},
      {"data.def a FIFO, two files", "data.def", true, {"data", "-2"}, ": it is a FIFO with no reader"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.is_fifo && !host_is_posix()) continue;  // mkfifo
    if (c.is_fifo) {
      ASSERT_EQ(std::system(("mkfifo " + shell_quoted(host(c.output))).c_str()), 0);
    } else {
      std::filesystem::create_directory(host(c.output));
    }
    result = run(c.arguments);
    EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(result.output, header + "Can't open file " + dos(c.output) + c.reason);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(names_in(host("")), (std::vector<std::string>{"data.dbf", c.output}));
    std::filesystem::remove(host(c.output));
  }

  if (!host_is_posix()) return;  // /dev/full
  std::filesystem::create_symlink("/dev/full", host("data.txt"));
  result = run({"data"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  std::string tail = "\r0\r1\nCan't write file C:\\WORK\\data.txt";
  ASSERT_GE(result.output.size(), tail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
}

// A working directory the host cannot give ends the run before anything is
// read: no drive's root stands in for it.
TEST_F(Program, RefusesAWorkingDirectoryThatCannotBeRead) {
  SKIP_UNLESS_POSIX("a working directory deleted under a shell");
  drives_.write_file('C', "t.dbf", small_table().bytes());
  write("t.dbf", small_table().bytes());
  const std::string gone = host("gone");
  // Deleted while the run's shell is in it.
  const std::string enter_deleted = "mkdir " + shell_quoted(gone) + " && cd " + shell_quoted(gone) + " && rmdir " +
                                    shell_quoted(gone);
  // Deeper than the host can name: 45 levels of 100 characters.
  const std::string level(100, 'l');
  const std::string enter_deep = "cd " + shell_quoted(host("")) + " && for i in $(seq 45); do mkdir " + level +
                                 " && cd -P " + level + " || exit 1; done";
  struct CASE {
    const char* what;
    std::string enter;
    bool has_setting;
  } cases[] = {
      {"deleted", enter_deleted, true},
      {"deleted, no drive setting", enter_deleted, false},
      {"too deep", enter_deep, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::string setting = "C=" + drives_.host_path_on('C');
    PROGRAM_RESULT result = run_program("t -2", c.has_setting ? setting.c_str() : nullptr, c.enter);
    EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "kestravo: the working directory cannot be read\n");
    EXPECT_FALSE(drives_.file_exists('C', "t.txt"));
    EXPECT_FALSE(drives_.file_exists('C', "WORK/t.txt"));
  }
  // The deep tree is too deep for the fixture's own clean-up.
  EXPECT_EQ(std::system(("rm -rf " + shell_quoted(host(level))).c_str()), 0);
}

// With KESTRAVO_DRIVES, a working directory outside every drive keeps the
// first drive current at its root.
TEST_F(Program, StartsAtTheFirstDrivesRootOutsideEveryDrive) {
  SKIP_UNLESS_POSIX("KESTRAVO_DRIVES");
  drives_.write_file('C', "t.dbf", small_table().bytes());
  std::string setting = "C=" + drives_.host_path_on('C', "");
  PROGRAM_RESULT result = run_program("t -2", setting.c_str(), "cd /");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(drives_.read_file('C', "t.txt"), SMALL_DATA);
}

// A table typed from the root of its drive is the root's, never the one of
// that name in the working directory.
TEST_F(Program, ReadsATableTypedFromTheRoot) {
  SKIP_UNLESS_POSIX("KESTRAVO_DRIVES: a drive whose root is the test's own");
  drives_.write_file('C', "t.dbf", small_table().bytes());
  write("t.dbf", TEST_TABLE().field("A", 'C', 1).record("x").bytes());
  PROGRAM_RESULT result = run({"\\t", "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(drives_.read_file('C', "t.def"), SMALL_DEFINITION);
  EXPECT_EQ(drives_.read_file('C', "t.txt"), SMALL_DATA);
  EXPECT_EQ(names_in(host("")), std::vector<std::string>{"t.dbf"});
}

// In a working directory with a blank, beside twins of the same short form,
// the table typed whole is read and its outputs keep the whole name.
TEST_F(Program, ReadsTheWholeNameInADirectoryWithBlanks) {
  const std::string other = TEST_TABLE().field("A", 'C', 1).record("x").bytes();
  write("my data/customers_2024.dbf", small_table().bytes());
  write("my data/customers_2025.dbf", other);
  write("my data/customer.dbf", other);
  write("mydata/customers_2024.dbf", other);
  write("my data/t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf", small_table().bytes());
  PROGRAM_RESULT result = run({"customers_2024", "-2"}, "my data");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read("my data/customers_2024.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("my data/customers_2024.txt"), SMALL_DATA);

  result = run({"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC"}, "my data");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(read("my data/t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.txt"), std::string(SMALL_DEFINITION) + SMALL_DATA);

  std::filesystem::remove(host("my data/customer.dbf"));
  result = run({"customer"}, "my data");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output,
            "Can't open file " + dos("my data\\customer.dbf") + ": 2 files have this short name; give the whole name");
  EXPECT_FALSE(drives_.file_exists('C', "WORK/my data/customer.txt"));
  EXPECT_FALSE(drives_.file_exists('C', "WORK/mydata/customers_2024.txt"));
}

// The name rules of a real run: a whole name that a file has is never
// swapped for its cut, a long name no file has never finds another table
// by its short form, names only in other cases are never picked, and a
// table found by its cut is converted however long the typed name was.
TEST_F(Program, NeverTakesAnotherTableForTheNameTyped) {
  SKIP_UNLESS_POSIX("KESTRAVO_DRIVES and the POSIX shell");
  const std::string other = TEST_TABLE().field("A", 'C', 1).record("x").bytes();
  // C:\WORK\ and 50 letters and \ make 59 characters.
  const std::string deep = std::string(50, 'd');
  write(deep + "/customers_2024_archive.dbf", small_table().bytes());
  write(deep + "/customer.dbf", other);
  write("W5/aaaaaaaa.dbf", small_table().bytes());
  write("W6/customers_2024.dbf", small_table().bytes());
  write("W7/Data.dbf", other);
  write("W7/data.dbf", other);
  write("W7/sub/t.dbf", other);
  write("W7/Sub/t.dbf", other);
  const std::string setting = "C=" + drives_.host_path_on('C');
  auto run_in = [&](const std::string& directory, const std::string& arguments) {
    return run_program(arguments, setting.c_str(), "cd " + shell_quoted(host(directory)));
  };
  auto files_in = [&](const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host(directory)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  PROGRAM_RESULT result = run_in(deep, "customers_2024_archive.dbf -2");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file C:\\WORK\\" + deep +
                               "\\customers_2024_archive.dbf: the path is longer than 79 characters");
  EXPECT_EQ(files_in(deep), (std::vector<std::string>{"customer.dbf", "customers_2024_archive.dbf"}));

  result = run_in("W5", std::string(76, 'a') + " -2");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read("W5/aaaaaaaa.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("W5/aaaaaaaa.txt"), SMALL_DATA);

  result = run_in("W6", "customers_2026");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file C:\\WORK\\W6\\customers_2026.dbf");
  EXPECT_EQ(files_in("W6"), std::vector<std::string>{"customers_2024.dbf"});
  result = run_in("W6", "customer");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(read("W6/customer.txt"), std::string(SMALL_DEFINITION) + SMALL_DATA);

  if (!holds_case_variants(host("W7"))) return;
  result = run_in("W7", "DATA");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output,
            "Can't open file C:\\WORK\\W7\\DATA.dbf: 2 files have this name in other cases; give the exact name");
  result = run_in("W7", "SUB\\\\t -2");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file C:SUB\\t.dbf: 2 files have this name in other cases; give the exact name");
  EXPECT_EQ(files_in("W7"), (std::vector<std::string>{"Data.dbf", "Sub", "data.dbf", "sub"}));
  EXPECT_EQ(result.errors, "");
}

// A FIFO as the table is refused at once.
TEST_F(Program, NeverWaitsOnAFifo) {
  SKIP_UNLESS_POSIX("mkfifo");
  ASSERT_EQ(std::system(("mkfifo " + shell_quoted(host("pipe.dbf"))).c_str()), 0);
  PROGRAM_RESULT result = run({"pipe"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file C:\\WORK\\pipe.dbf: not a regular file");
  EXPECT_EQ(result.errors, "");
  EXPECT_FALSE(drives_.file_exists('C', "WORK/pipe.txt"));
}

TEST_F(Program, RefusesAMalformedDriveSetting) {
  SKIP_UNLESS_POSIX("KESTRAVO_DRIVES");
  write("data.dbf", small_table().bytes());
  PROGRAM_RESULT result = run_program("data", "C");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors.rfind("kestravo: KESTRAVO_DRIVES: ", 0), 0u) << result.errors;
  EXPECT_FALSE(drives_.file_exists('C', "WORK/data.txt"));
}

// The example table converts to the texts committed beside it.
TEST_F(Program, ConvertsTheExampleToItsTexts) {
  const std::filesystem::path examples = std::filesystem::path(KESTRAVO_SOURCE_DIR) / "examples";
  write("customer.dbf", read_host_file(examples / "customer.dbf"));
  const std::string console = read_host_file(examples / "console.txt");
  ASSERT_FALSE(console.empty());

  PROGRAM_RESULT result = run({"customer"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, console);
  EXPECT_EQ(read("customer.txt"), read_host_file(examples / "one_file" / "customer.txt"));

  result = run({"customer", "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, console);
  EXPECT_EQ(read("customer.def"), read_host_file(examples / "two_files" / "customer.def"));
  EXPECT_EQ(read("customer.txt"), read_host_file(examples / "two_files" / "customer.txt"));
}

// The script that made the example table still makes the same bytes.
TEST_F(Program, RebuildsTheExampleTable) {
  SKIP_UNLESS_POSIX("python3 through the shell");
  const std::filesystem::path examples = std::filesystem::path(KESTRAVO_SOURCE_DIR) / "examples";
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string command = "python3 " + shell_quoted((examples / "make_customer.py").string()) + " " + shell_quoted(host(""));
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(drives_.read_file('C', "WORK/customer.dbf"), read_host_file(examples / "customer.dbf"));
  EXPECT_EQ(drives_.read_file('C', "WORK/customer.dbt"), read_host_file(examples / "customer.dbt"));
}

const char* const SMALL_HEADER = "\n Number of records: 2\n Header length: 97\n Record length: 8";

// An earlier output that another program holds open (an editor, a
// spreadsheet) cannot be replaced, whether it lets others delete it or
// not: the run says so where it opens the outputs, before it converts, and
// both earlier outputs stay as they were.
TEST_F(Program, KeepsBothEarlierOutputsWhenOneIsHeldOpen) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host replaces a file that is held open";
  write("data.dbf", small_table().bytes());
  for (bool shares_deletion : {false, true}) {
    for (const char* held : {"data.def", "data.txt"}) {
      SCOPED_TRACE(std::string(held) + (shares_deletion ? ", deletion shared" : ""));
      write("data.txt", "earlier data\r\n");
      write("data.def", "earlier definition\r\n");
      PROGRAM_RESULT result;
      {
        std::shared_ptr<void> holder = hold_file_open(host(held), shares_deletion);
        ASSERT_NE(holder, nullptr);
        result = run({"data", "-2"});
      }
      EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
      EXPECT_EQ(result.output, SMALL_HEADER + ("Can't open file " + dos(held)) + ": another program has it open");
      EXPECT_EQ(drives_.read_file('C', "WORK/data.txt"), "earlier data\r\n");
      EXPECT_EQ(drives_.read_file('C', "WORK/data.def"), "earlier definition\r\n");
      EXPECT_EQ(names_in(host("")), (std::vector<std::string>{"data.dbf", "data.def", "data.txt"}));
    }
  }
}

// The two outputs of -2 that are one file (a hard link here; symbolic
// links are tried on the virtual drives) are refused before either is
// opened, since one text would replace the other.
TEST_F(Program, RefusesTwoOutputsThatAreOneFile) {
  write("data.dbf", small_table().bytes());
  write("data.txt", "earlier data\r\n");
  std::filesystem::create_hard_link(host("data.txt"), host("data.def"));
  PROGRAM_RESULT result = run({"data", "-2"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, SMALL_HEADER + ("\nCan't write file " + dos("data.def") + ": it is the other output of this run"));
  EXPECT_EQ(drives_.read_file('C', "WORK/data.def"), "earlier data\r\n");
  EXPECT_TRUE(std::filesystem::equivalent(host("data.txt"), host("data.def")));
  EXPECT_EQ(names_in(host("")), (std::vector<std::string>{"data.dbf", "data.def", "data.txt"}));
}

// The definition output a dangling link to the place of the data output,
// spelled another way than "data.txt": either text would be lost, so the
// run refuses before it opens either, and nothing changes.
TEST_F(Program, RefusesTwoOutputsThatAreOnePlaceSpelledApart) {
  SKIP_UNLESS_POSIX("symbolic links");
  write("data.dbf", small_table().bytes());
  std::filesystem::create_directory(host("sub"));
  std::filesystem::create_directory_symlink(".", host("here"));
  std::filesystem::create_directory_symlink(host(""), host("sub/work"));
  const std::vector<std::string> cases = {
      "./data.txt",
      "sub/../data.txt",
      "here/data.txt",
      host("sub/work/data.txt"),
      host("here/./sub/../data.txt"),
  };
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    std::filesystem::remove(host("data.def"));
    std::filesystem::create_symlink(target, host("data.def"));
    PROGRAM_RESULT result = run({"data", "-2"});
    EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(result.output,
              SMALL_HEADER + ("\nCan't write file " + dos("data.def") + ": it is the other output of this run"));
    EXPECT_EQ(std::filesystem::read_symlink(host("data.def")), target);
    EXPECT_EQ(names_in(host("")), (std::vector<std::string>{"data.dbf", "data.def", "here", "sub"}));
    EXPECT_EQ(names_in(host("sub")), std::vector<std::string>{"work"});
  }

  // A link to another name in the same directory is another place.
  std::filesystem::remove(host("data.def"));
  std::filesystem::create_symlink("sub/../other.def", host("data.def"));
  PROGRAM_RESULT result = run({"data", "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(read("other.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("data.txt"), SMALL_DATA);
}

// A table typed by the 8.3 alias the file system keeps for it is the
// long-named table, and its outputs take the long name. An output name
// that is the alias of another file is refused, and that file stays.
TEST_F(Program, NeverWritesThroughTheAliasOfAnotherFile) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host keeps no 8.3 aliases";
  write("customers 2024.dbf", small_table().bytes());
  std::string alias = short_name_of(host("customers 2024.dbf"));
  if (alias.empty()) GTEST_SKIP() << "the volume keeps no 8.3 names";
  std::string alias_name = alias.substr(0, alias.rfind('.'));
  PROGRAM_RESULT result = run({alias_name, "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read("customers 2024.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("customers 2024.txt"), SMALL_DATA);
  EXPECT_EQ(names_in(host("")),
            (std::vector<std::string>{"customers 2024.dbf", "customers 2024.def", "customers 2024.txt"}));

  // A table whose own name is the alias of an unrelated file's name.
  write("notes of the customers.txt", "unrelated\r\n");
  std::string other_alias = short_name_of(host("notes of the customers.txt"));
  ASSERT_FALSE(other_alias.empty());
  std::string table = other_alias.substr(0, other_alias.rfind('.'));
  write(table + ".dbf", small_table().bytes());
  result = run({table, "-2"});
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, SMALL_HEADER + ("Can't open file " + dos(table + ".txt")) +
                               ": the name is the short name of another file");
  EXPECT_EQ(drives_.read_file('C', "WORK/notes of the customers.txt"), "unrelated\r\n");
  EXPECT_FALSE(drives_.file_exists('C', "WORK/" + table + ".def"));
}

// A folder below C:\WORK whose path has `length` characters.
std::string folder_of_length(const std::string& work, size_t length) {
  std::string folder;
  size_t reached = work.size();
  for (; length - reached > 61; reached += 51) folder += (folder.empty() ? "" : "/") + std::string(50, 'd');
  return folder + (folder.empty() ? "" : "/") + std::string(length - reached - 1, 'e');
}

// A table in a folder whose path has 240 characters converts: the outputs'
// temporary names, longer than the system's paths, can still be made. An
// output whose own path is longer than the system's paths gets that
// reason. (The run names its files from the drive's current directory,
// which is deeper than DOS can name: c:.\t.txt.)
TEST_F(Program, ConvertsInAFolderOf240Characters) {
  if (host_is_posix()) GTEST_SKIP() << "the host's paths are far longer than 240 characters";
  std::string folder = folder_of_length(windows_path(host("")), 240);
  ASSERT_EQ(windows_path(host(folder)).size(), 240u);
  write(folder + "/t.dbf", small_table().bytes());
  PROGRAM_RESULT result = run({"t", "-2"}, folder);
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read(folder + "/t.def"), SMALL_DEFINITION);
  EXPECT_EQ(read(folder + "/t.txt"), SMALL_DATA);
  EXPECT_EQ(names_in(host(folder)), (std::vector<std::string>{"t.dbf", "t.def", "t.txt"}));

  // 254 characters and "\t.db" are the longest path the system names.
  std::string deeper = folder_of_length(windows_path(host("")), 254);
  write(deeper + "/t.db", small_table().bytes());
  result = run({"t.db", "-2"}, deeper);
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(host("")[0]))));
  EXPECT_EQ(result.output, SMALL_HEADER + ("Can't open file " + drive + ":.\\t.txt: the path is longer than 259 characters"));
  EXPECT_EQ(names_in(host(deeper)), (std::vector<std::string>{"t.db"}));
}

// A table whose own path is longer than the system's paths is refused
// with that reason, as such an output is, not as a missing file.
TEST_F(Program, RefusesATablePathLongerThanTheSystemsPaths) {
  if (host_is_posix()) GTEST_SKIP() << "the host's paths are far longer than 259 characters";
  std::string deeper = folder_of_length(windows_path(host("")), 254);
  write(deeper + "/t.dbf", small_table().bytes());
  PROGRAM_RESULT result = run({"t"}, deeper);
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(host("")[0]))));
  EXPECT_EQ(result.output, "Can't open file " + drive + ":.\\t.dbf: the path is longer than 259 characters");
  EXPECT_EQ(names_in(host(deeper)), (std::vector<std::string>{"t.dbf"}));
}

// Names of the double-byte code pages whose trail byte is 0x5C, a
// backslash: 表, ソフト and 予定表 in 932, 乗 in 936, 許 and 功 in 950. The
// table, a folder of such a name, the current directory and the outputs
// keep them whole. Each case runs under its own code page, which the build
// gives a run of the tests of its own (LC_ALL, which Wine reads), and is
// passed over under any other.
TEST_F(Program, ConvertsNamesWhoseTrailByteIsABackslash) {
  if (host_is_posix()) GTEST_SKIP() << "UTF-8 names never hold a backslash inside a character";
  struct CASE {
    unsigned code_page;
    std::string table;  // the table's path below C:\WORK, in UTF-8
    std::string folder;  // where the program runs, below C:\WORK
    std::vector<std::string> arguments;  // in UTF-8
    std::vector<std::string> outputs;    // below C:\WORK, in UTF-8: the data, and the definition with -2
  } cases[] = {
      {932, "表.dbf", "", {"表"}, {"表.txt"}},
      {932, "ソフト.dbf", "", {"ソフト", "-2"}, {"ソフト.txt", "ソフト.def"}},
      {932, "予定表.dbf", "", {"予定表.dbf"}, {"予定表.txt"}},
      {932, "表/in.dbf", "", {"表\\in"}, {"表/in.txt"}},
      // A folder found by its short form, in a listing of the folder 表.
      {932, "表/customers_2024/t.dbf", "", {"表\\customer\\t"}, {"表/customers_2024/t.txt"}},
      {932, "予定表/表/t.dbf", "予定表/表", {"t", "-2"}, {"予定表/表/t.txt", "予定表/表/t.def"}},
      {936, "乗/乗.dbf", "", {"乗\\乗", "-2"}, {"乗/乗.txt", "乗/乗.def"}},
      {950, "許/功.dbf", "", {"許/功"}, {"許/功.txt"}},
      // Whole names past 8.3 and cuts to 8 bytes that end in such a
      // character: the outputs replace the extension after it.
      {932, "ソフト一覧表.dbf", "", {"ソフト一覧表", "-2"}, {"ソフト一覧表.txt", "ソフト一覧表.def"}},
      {932, "ソフト一覧表.dbf", "", {"ソフト一覧表.dbf"}, {"ソフト一覧表.txt"}},
      {932, "予定表表.dbf", "", {"予定表表一覧", "-2"}, {"予定表表.txt", "予定表表.def"}},
      {936, "乗乗乗乗乗.dbf", "", {"乗乗乗乗乗", "-2"}, {"乗乗乗乗乗.txt", "乗乗乗乗乗.def"}},
      {936, "乗/乗乗乗乗.dbf", "", {"乗\\乗乗乗乗乗乗"}, {"乗/乗乗乗乗.txt"}},
      {950, "許功許功許.dbf", "", {"許功許功許.dbf", "-2"}, {"許功許功許.txt", "許功許功許.def"}},
      {950, "功功功功.dbf", "", {"功功功功功"}, {"功功功功.txt"}},
  };
  int cases_run = 0;
  for (const CASE& c : cases) {
    if (c.code_page != ansi_code_page()) continue;
    SCOPED_TRACE(c.table);
    ++cases_run;
    if (!write_utf8_named_file(host(c.table), small_table().bytes()))
      GTEST_SKIP() << "the host cannot make names of code page " << c.code_page << " (Wine needs the locale)";
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(in_ansi_code_page(argument));
    PROGRAM_RESULT result = run(arguments, c.folder);
    EXPECT_EQ(result.exit_code, EXIT_DONE);
    EXPECT_EQ(result.output, SMALL_REPORT);
    EXPECT_EQ(read_as_text(read_utf8_named_file(host(c.outputs[0]))),
              c.outputs.size() == 1 ? std::string(SMALL_DEFINITION) + SMALL_DATA : std::string(SMALL_DATA));
    if (c.outputs.size() > 1) {
      EXPECT_EQ(read_as_text(read_utf8_named_file(host(c.outputs[1]))), SMALL_DEFINITION);
    }
  }
  if (cases_run == 0) GTEST_SKIP() << "runs under code page 932, 936 or 950 (ctest's code_page_* runs), not " << ansi_code_page();
}

// A table whose name has no place in the code page (ΑΒΓ.dbf under 1252,
// which the ANSI calls give as "??G.dbf") is reached by its 8.3 alias,
// which stays its name, and its outputs take the alias's name.
TEST_F(Program, ReachesANameOutsideTheCodePageByItsAlias) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host keeps no 8.3 aliases";
  if (ansi_code_page() != 1252) GTEST_SKIP() << "runs under code page 1252 (ctest's code_page_1252 run), not " << ansi_code_page();
  if (!write_utf8_named_file(host("ΑΒΓ.dbf"), small_table().bytes()))
    GTEST_SKIP() << "the host cannot make the name ΑΒΓ.dbf (Wine needs a UTF-8 locale)";
  std::string alias = short_name_of(host("ΑΒΓ.dbf"));
  if (alias.empty()) GTEST_SKIP() << "the volume keeps no 8.3 names";
  std::string alias_name = alias.substr(0, alias.rfind('.'));
  PROGRAM_RESULT result = run({alias_name, "-2"});
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read(alias_name + ".def"), SMALL_DEFINITION);
  EXPECT_EQ(read(alias_name + ".txt"), SMALL_DATA);
  EXPECT_EQ(read_utf8_named_file(host("ΑΒΓ.dbf")), small_table().bytes());
}

// A working directory whose name has no place in the code page (ΑΒΓ
// under 1252) is taken by its 8.3 alias: the table in it converts, and
// the console names its files by that alias.
TEST_F(Program, WorksInAFolderOutsideTheCodePageByItsAlias) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host keeps no 8.3 aliases";
  if (ansi_code_page() != 1252) GTEST_SKIP() << "runs under code page 1252 (ctest's code_page_1252 run), not " << ansi_code_page();
  if (!write_utf8_named_file(host("gr/ΑΒΓ/t.dbf"), small_table().bytes()))
    GTEST_SKIP() << "the host cannot make the folder ΑΒΓ (Wine needs a UTF-8 locale)";
  std::string alias = short_name_of(host("gr/ΑΒΓ"));
  if (alias.empty()) GTEST_SKIP() << "the volume keeps no 8.3 names";
  PROGRAM_RESULT result = run({"t", "-2"}, "gr/ΑΒΓ");
  EXPECT_EQ(result.exit_code, EXIT_DONE);
  EXPECT_EQ(result.output, SMALL_REPORT);
  EXPECT_EQ(read_as_text(read_utf8_named_file(host("gr/ΑΒΓ/t.def"))), SMALL_DEFINITION);
  EXPECT_EQ(read_as_text(read_utf8_named_file(host("gr/ΑΒΓ/t.txt"))), SMALL_DATA);

  result = run({"missing"}, "gr/ΑΒΓ");
  EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
  EXPECT_EQ(result.output, "Can't open file " + dos("gr/" + alias + "/missing.dbf"));
}

// A device name is a device in every folder, though no folder lists it:
// the table is refused at once with that reason, and nothing is written.
TEST_F(Program, RefusesADeviceNameAsNoRegularFile) {
  if (host_is_posix()) GTEST_SKIP() << "device names are Windows names";
  const struct {
    std::vector<std::string> arguments;
    std::string shown;
  } cases[] = {
      {{"CON"}, "CON.dbf"}, {{"NUL"}, "NUL.dbf"}, {{"COM1", "-2"}, "COM1.dbf"},
      {{"AUX.dbf"}, "AUX.dbf"}, {{"lpt1"}, "lpt1.dbf"}, {{"nul.txt", "-2"}, "nul.txt"},
      {{"com9"}, "com9.dbf"}, {{"Prn"}, "Prn.dbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    PROGRAM_RESULT result = run(c.arguments);
    EXPECT_EQ(result.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(result.output, "Can't open file " + dos(c.shown) + ": not a regular file");
    EXPECT_EQ(names_in(host("")), std::vector<std::string>{});
  }
}

// A table typed by its alias on a drive that is not the current one, in
// that drive's own current directory ("Z:CUSTOM~1"), is the long-named
// table of that drive, and its outputs take the long name there; a
// missing one is named from that directory.
TEST_F(Program, ReachesAnAliasOnADriveThatIsNotCurrent) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host keeps no 8.3 aliases";
  std::string work = windows_path(host(""));
  char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(work[0])));
  std::string start;
  for (char other = 'C'; other <= 'Z' && start.empty(); ++other)
    if (other != drive && std::filesystem::is_directory(std::string(1, other) + ":\\"))
      start = std::string(1, other) + ":\\";
  if (start.empty()) GTEST_SKIP() << "no drive but the tests' own";
  write("customers 2024.dbf", small_table().bytes());
  std::string alias = short_name_of(host("customers 2024.dbf"));
  if (alias.empty()) GTEST_SKIP() << "the volume keeps no 8.3 names";
  ASSERT_TRUE(set_directory_of_other_drive(drive, work));
  PROGRAM_RESULT result;
  int code = run_program_in(start, {std::string(1, drive) + ":" + alias.substr(0, alias.rfind('.')), "-2"},
                            &result.output, &result.errors);
  EXPECT_EQ(code, EXIT_DONE);
  EXPECT_EQ(read_as_text(result.output), SMALL_REPORT);
  EXPECT_EQ(read("customers 2024.def"), SMALL_DEFINITION);
  EXPECT_EQ(read("customers 2024.txt"), SMALL_DATA);
  EXPECT_EQ(names_in(host("")),
            (std::vector<std::string>{"customers 2024.dbf", "customers 2024.def", "customers 2024.txt"}));

  // A message names such a path from that drive's current directory.
  result = PROGRAM_RESULT();
  code = run_program_in(start, {std::string(1, drive) + ":missing"}, &result.output, &result.errors);
  set_directory_of_other_drive(drive, "");
  EXPECT_EQ(code, EXIT_FILE_FAILED);
  EXPECT_EQ(read_as_text(result.output), "Can't open file " + dos("missing.dbf"));
}

// Ctrl-C removes the unfinished outputs and ends the run with the code the
// system gives it, which a batch file sees as a failure.
TEST_F(Program, EndsWithTheCodeOfCtrlC) {
  if (host_is_posix()) GTEST_SKIP() << "POSIX signals are tested in ProgramFault";
  TEST_TABLE table = TEST_TABLE().field("NAME", 'C', 4);
  for (int record = 0; record < 100000; ++record) table.record("Ann ");
  write("big.dbf", table.bytes());
  write("big.txt", "earlier data\r\n");
  auto is_held = [this] {
    for (const std::string& name : names_in(host("")))
      if (name.find(".kestravo-unfinished-") != std::string::npos) return true;
    return false;
  };
  int code = interrupt_program_in(windows_path(host("")), {"big", "-2"}, is_held);
  if (code == CTRL_C_NOT_DELIVERED) GTEST_SKIP() << "Wine did not deliver Ctrl-C to this console";
  EXPECT_EQ(static_cast<unsigned>(code), 0xC000013Au);
  EXPECT_EQ(drives_.read_file('C', "WORK/big.txt"), "earlier data\r\n");
  EXPECT_EQ(names_in(host("")), (std::vector<std::string>{"big.dbf", "big.txt"}));
}

// FNV-1a, 64 bits, in 16 hexadecimal digits: a short digest of a text.
std::string digest_of(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The file of the corpus digests, in the source tree: one line per table
// and mode, "table mode exit console data definition", the table named
// from the corpus folder with slashes, each text as its digest and an
// absent file as "-". The texts are read with '\n' line ends, so the
// lines are those of every host. The variable below has the test write
// the file afresh instead of comparing with it.
const char* const CORPUS_DIGESTS = "conv/corpus_digests.txt";
const char* const WRITE_CORPUS_DIGESTS = "KESTRAVO_WRITE_CORPUS_DIGESTS";

std::string corpus_line(const std::string& table, const char* mode, int code, const VIRTUAL_DRIVES& drives) {
  auto digest_of_file = [&drives](const char* name) {
    return drives.file_exists('C', name) ? digest_of(drives.read_text_file('C', name)) : std::string("-");
  };
  return table + " " + mode + " " + std::to_string(code) + " " + digest_of(drives.console()) + " " +
         digest_of_file("WORK/t.txt") + " " + digest_of_file("WORK/t.def");
}

// Every real table converts in both modes without a crash; the run ends
// with a documented code and its report starts as every report does. The
// console and the texts of every table are those the digest file holds.
TEST(Corpus, ConvertsEveryTable) {
  const std::filesystem::path source(KESTRAVO_SOURCE_DIR);
  const std::filesystem::path corpus = source / ".." / "shared" / "corpus";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the project";
  std::vector<std::filesystem::path> tables;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && extension == ".dbf") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  ASSERT_FALSE(tables.empty());
  std::vector<std::string> lines;
  for (const std::filesystem::path& table : tables) {
    SCOPED_TRACE(table.string());
    const std::string name = table.lexically_relative(corpus).generic_string();
    VIRTUAL_DRIVES drives;
    drives.add_drive('C', "WORK");
    const std::string bytes = read_host_file(table);
    drives.write_file('C', "WORK/T.DBF", bytes);
    for (const char* mode : {"-1", "-2"}) {
      drives.clear_console();
      std::filesystem::remove(drives.host_path_on('C', "WORK/t.txt"));
      std::filesystem::remove(drives.host_path_on('C', "WORK/t.def"));
      char program[] = "kestravo";
      char table_name[] = "t";
      std::string option = mode;
      char* argv[] = {program, table_name, &option[0], nullptr};
      int code = run_program(3, argv);
      EXPECT_TRUE(code == EXIT_DONE || code == EXIT_FILE_FAILED) << code;
      const std::string& console = drives.console();
      EXPECT_TRUE(console.rfind("\n Number of records: ", 0) == 0 || console.rfind("Can't read file ", 0) == 0)
          << console.substr(0, 80);
      // Every data byte comes from the table: at most a form-feed line and
      // a line end per field more than the records hold.
      std::string data = drives.read_text_file('C', "WORK/t.txt");
      EXPECT_LE(data.size(), 3 * bytes.size() + 2);
      lines.push_back(corpus_line(name, mode, code, drives));
    }
  }

  const std::filesystem::path digests = source / CORPUS_DIGESTS;
  const char* rewrite = std::getenv(WRITE_CORPUS_DIGESTS);
  if (rewrite && *rewrite) {
    std::ofstream out(digests, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    ASSERT_TRUE(out.good()) << "cannot write " << digests.string();
    return;
  }
  std::ifstream in(digests, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no " << CORPUS_DIGESTS << "; run the test with " << WRITE_CORPUS_DIGESTS << "=1";
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  // Line by line, so a failure names the table and mode that changed.
  for (size_t i = 0; i < lines.size() || i < expected.size(); ++i) {
    EXPECT_EQ(i < lines.size() ? lines[i] : "(no such table)", i < expected.size() ? expected[i] : "(not in the file)")
        << "line " << i + 1 << " of " << CORPUS_DIGESTS << "; where the change is meant, run the test with "
        << WRITE_CORPUS_DIGESTS << "=1";
  }
}

}  // namespace
