/*
 * Runs the whole converter in-process on typed arguments and compares its exit code, its console
 * text and the files it leaves with exact expectations. Most tests share a fixture that gives them
 * drive C with WORK as current directory; they write a table there, call run_with and read the
 * results back. The expected texts near the top all describe one sample table, so a change to its
 * fields or records must be carried into each of them. Tests that loop over cases clear the
 * console and often the directory too, since both carry over from one run to the next. A few tests
 * call read_command_line, the build stamps and output_path directly, without drives.
 */
#include "conv/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conv/run_paths.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/dos_names.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

// The date and time come from the same functions the help screen calls, so the text matches
// whenever the converter was built; their own shape is checked apart, in RunHelp. The blanks at
// the line ends are part of the screen and must stay.
std::string help_screen() {
  return std::string(
             "\n KESTRAVO version 1.1 for DOS."
             "\n Converts a dBASE file into an ASCII file "
             "\n readable by the 'import' function."
             "\n"
             "\n Written by the KESTRAVO developers; free to use and to pass on."
             "\n Compiled: ") +
         build_date() + ", " + build_time() +
         " "
         "\n\n\n USAGE:  kestravo <database.dbf> [-1] [-2] [-?]"
         "\n  database.dbf   The name of the dBASE file. "
         "\n  -1             Generates 1 file. (default)  "
         "\n  -2             Generates 2 files.           "
         "\n  -?             Displays this help screen.   "
         "\n\n";
}

// A table of every kind of field, with a deleted record and a blank date.
const TEST_TABLE& sample_table() {
  // Built once, at the first call, and handed out by reference. The field widths 6 + 10 + 8 + 10 +
  // 2 + 1 make 37, and the deletion mark in front of each record makes 38. A record string whose
  // pieces do not add up to 37 would shift the fields after it.
  static const TEST_TABLE table = TEST_TABLE()
                                      .field("CUSTNO", 'N', 6)
                                      .field("NAME", 'C', 10)
                                      .field("SINCE", 'D', 8)
                                      .field("NOTES", 'M', 10)
                                      .field("ODD", 'X', 2)
                                      .field("PAID", 'L', 1)
                                      .record(std::string("  1001") + "Ann Baker " + "19990102" + "         1" + "xy" + "T")
                                      .record(std::string("  1002") + "Bo        " + "20240229" + "          " + "xy" + "F", '*')
                                      .record(std::string("    12") + "          " + "        " + "        ??" + "xy" + "?");
  return table;
}

// ODD has no line because its type X is not carried over. CUSTNO shows that width counts for whole
// numbers: six digits give l, while the N fields of two or three digits in later tests give i.
const char* const SAMPLE_DEFINITION =
    "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n"
    "field: CUSTNO l \nfield: NAME s 10\nfield: SINCE d \nfield: NOTES m \nfield: PAID c \n";
// Each record opens with a form feed on a line of its own. The deleted record 1002 is converted
// like the others. NOTES is missing here although the definition lists it, and ODD is in neither.
// The blank date keeps its slashes: eight blanks become four, a slash, two, a slash and two.
const char* const SAMPLE_DATA =
    "\f\n  1001\nAnn Baker \n1999/01/02\nT\n"
    "\f\n  1002\nBo        \n2024/02/29\nF\n"
    "\f\n    12\n          \n    /  /  \n?\n";
// The header length is 32 bytes, six fields of 32 and one end byte: 32 + 192 + 1 = 225. This text
// stands apart from the field report because a refused output is reported between the two, after
// the header figures and before the list of fields.
const char* const SAMPLE_HEADER_REPORT =
    "\n Number of records: 3"
    "\n Header length: 225"
    "\n Record length: 38";
// Lists all six fields as stored, ODD included, whatever the outputs then do with them. The name
// column is 14 wide, so CUSTNO is followed by eight blanks. The closing line end belongs to this
// text; the record counter comes straight after it.
const char* const SAMPLE_FIELD_REPORT =
    "\n Number of fields: 6"
    "\n Name: CUSTNO        Type: N Length:   6 Decimal: 0"
    "\n Name: NAME          Type: C Length:  10 Decimal: 0"
    "\n Name: SINCE         Type: D Length:   8 Decimal: 0"
    "\n Name: NOTES         Type: M Length:  10 Decimal: 0"
    "\n Name: ODD           Type: X Length:   2 Decimal: 0"
    "\n Name: PAID          Type: L Length:   1 Decimal: 0"
    "\n";

// Gives each test fresh drives, since the framework builds a new fixture for each one. Names
// passed to its helpers are relative to C:\WORK and use forward slashes, while the arguments given
// to the converter may use either separator.
class Run : public ::testing::Test {
 protected:
  // WORK becomes the current directory of C, so a bare argument such as data completes to
  // C:\WORK\data.dbf.
  Run() { drives_.add_drive('C', "WORK"); }

  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_text_file('C', "WORK/" + name); }
  bool exists(const std::string& name) { return drives_.file_exists('C', "WORK/" + name); }
  // The real path behind a name, for what the tests do through std::filesystem: making directories
  // and links, emptying WORK and listing it.
  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  // The names in C:\WORK, sorted.
  std::vector<std::string> work_files() {
    std::vector<std::string> names;
    // Only the top level is listed. A file written as v1.2/customer.dbf shows up as v1.2, and an
    // output gone astray inside a folder would not be seen here.
    for (const auto& entry : std::filesystem::directory_iterator(host("")))
      names.push_back(entry.path().filename().string());
    // A directory iterator promises no order. The sort goes by bytes, capitals first, so expected
    // lists must be written that way: DATA.TXT, Data.txt, data.dbf.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Files and console text last for the whole test, not for one run. A test that runs the
  // converter twice and compares the console has to clear it in between.
  VIRTUAL_DRIVES drives_;
};

// The first argument is taken as the table even when it looks like an option: -1 alone names a
// table called -1. The exception is -?, which asks for help in either place. A second argument
// must be exactly -1 or -2, so a trailing blank, a slash form or an empty string is refused, and
// so is a third argument.
TEST(RunCommandLine, AcceptsOneTableAndOneOptionAfterIt) {
  struct CASE {
    std::vector<std::string> arguments;
    bool is_usable;
    int mode;
  };
  const CASE cases[] = {
      {{"data"}, true, ONE_FILE_MODE},
      {{"data", "-1"}, true, ONE_FILE_MODE},
      {{"data", "-2"}, true, TWO_FILE_MODE},
      {{"DATA", "-2"}, true, TWO_FILE_MODE},
      {{"-1"}, true, ONE_FILE_MODE},
      {{"-2", "-2"}, true, TWO_FILE_MODE},
      {{}, false, 0},
      {{"-?"}, false, 0},
      {{"-?", "-2"}, false, 0},
      {{"data", "-?"}, false, 0},
      {{"-2", "data"}, false, 0},
      {{"data", "-3"}, false, 0},
      {{"data", "-2 "}, false, 0},
      {{"data", "/2"}, false, 0},
      {{"data", ""}, false, 0},
      {{"data", "-1", "-2"}, false, 0},
  };
  for (const CASE& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "kestravo");
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::vector<char*> argv;
    // The pointers lead into the strings of this local copy, so the vector must not change once
    // they are taken; that is why the program name is inserted before. No null pointer follows the
    // last one, so the count alone marks the end.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    RUN_OPTIONS options;
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &options), c.is_usable);
    // After a refusal the options are unspecified, so nothing is compared then. The mode 0 in the
    // refused rows is only a filler.
    if (c.is_usable) {
      EXPECT_EQ(options.mode, c.mode);
      EXPECT_EQ(options.table, c.arguments[0]);
    }
  }
}

TEST(RunHelp, ShowsTheBuildDateAndTime) {
  // One entry of `allowed` for each character of `text`: the characters
  // that may stand there.
  auto is_spelled_from = [](const std::string& text, const std::vector<std::string>& allowed) {
    // Must come first: the loop below indexes the pattern with positions of the text.
    if (text.size() != allowed.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (allowed[i].find(text[i]) == std::string::npos) return false;
    return true;
  };
  const std::string digit = "0123456789";
  // The blanks around each month make the search match whole names only. Without them a wrong
  // stamp starting with "n F" would be found between Jan and Feb.
  const std::string months = " Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
  const std::string date = build_date();
  // The length is checked before the text is cut at 3, which leaves eight characters: a blank, two
  // for the day, a blank and four for the year. A day below 10 is padded with a blank, not a zero,
  // hence the blank among the first digits of the day.
  EXPECT_TRUE(date.size() == 11 && months.find(" " + date.substr(0, 3) + " ") != std::string::npos &&
              is_spelled_from(date.substr(3), {" ", " 123", digit, " ", digit, digit, digit, digit}))
      << date;
  // The tens of the seconds may be 6, which lets the 60 of a leap second through. Characters are
  // checked one by one, so this proves the shape of the time and not its range.
  EXPECT_TRUE(is_spelled_from(build_time(), {"012", digit, ":", "012345", digit, ":", "0123456", digit})) << build_time();
}

// The table is really there, so a command line wrongly taken as usable would convert it and leave
// data.txt beside it. That is what the file list at the end of each round would show.
TEST_F(Run, ShowsHelpForAnUnusableCommandLineAndTouchesNoFile) {
  write("data.dbf", sample_table().bytes());
  const std::vector<std::string> cases[] = {{}, {"-?"}, {"data", "-?"}, {"-2", "data"}, {"data", "-1", "-2"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    drives_.clear_console();
    EXPECT_EQ(run_with(arguments), EXIT_HELP_SHOWN);
    EXPECT_EQ(drives_.console(), help_screen());
    EXPECT_EQ(work_files(), std::vector<std::string>{"data.dbf"});
  }
}

TEST_F(Run, ConvertsIntoOneFile) {
  write("data.dbf", sample_table().bytes());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"data"}, {"data", "-1"}, {"data.dbf"}, {"C:\\WORK\\DATA.DBF", "-1"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    drives_.clear_console();
    EXPECT_EQ(run_with(arguments), EXIT_DONE);
    // The counter writes each record's number from 0 after a carriage return, so on a screen the
    // numbers overwrite each other. Two line ends close a run that reached its end.
    EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
    EXPECT_EQ(read("data.txt"), std::string(SAMPLE_DEFINITION) + SAMPLE_DATA);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.txt"}));
  }
}

// The two files together hold exactly what the single file holds: the definition first, then the
// data. Both modes print the same console text.
TEST_F(Run, ConvertsIntoTwoFiles) {
  write("data.dbf", sample_table().bytes());
  EXPECT_EQ(run_with({"data", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
  EXPECT_EQ(read("data.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(read("data.txt"), SAMPLE_DATA);
}

TEST_F(Run, NamesTheOutputsAfterTheTable) {
  // An extension that was typed is kept for the table, so .dbf is not added, and the outputs
  // replace it: data.xyz gives data.def and data.txt.
  write("data.xyz", sample_table().bytes());
  EXPECT_EQ(run_with({"data.xyz", "-2"}), EXIT_DONE);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt", "data.xyz"}));
  drives_.add_drive('D', "DB");
  drives_.write_file('D', "DB/SALES.DBF", sample_table().bytes());
  // With no separator after the drive, the name is completed in D's own current directory. The
  // table is found as SALES.DBF, but the outputs take the name as typed, in small letters.
  EXPECT_EQ(run_with({"D:sales", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives_.read_text_file('D', "DB/sales.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(drives_.read_text_file('D', "DB/sales.txt"), SAMPLE_DATA);
}

// Both kinds of empty table are complete conversions and end with EXIT_DONE.
TEST_F(Run, ConvertsTablesWithoutRecordsOrFields) {
  struct CASE {
    const char* what;
    TEST_TABLE table;
    const char* definition;
    const char* data;
    const char* console;
  };
  // One C field of 3 gives a header of 32 + 32 + 1 = 65 and a record of 1 + 3 = 4. Without records
  // no counter is printed, so the line end of the field report and the two closing ones stand
  // together. Without fields a record is just its deletion mark, length 1, and each still gives
  // its form feed line, the deleted one included.
  const CASE cases[] = {
      {"no records", TEST_TABLE().field("A", 'C', 3),
       "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: A s 3\n", "",
       "\n Number of records: 0\n Header length: 65\n Record length: 4"
       "\n Number of fields: 1\n Name: A             Type: C Length:   3 Decimal: 0\n\n\n"},
      {"no fields", TEST_TABLE().record("").record("", '*'), "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n",
       "\f\n\f\n",
       "\n Number of records: 2\n Header length: 33\n Record length: 1\n Number of fields: 0\n\r0\r1\n\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.dbf", c.table.bytes());
    drives_.clear_console();
    EXPECT_EQ(run_with({"t"}), EXIT_DONE);
    EXPECT_EQ(read("t.txt"), std::string(c.definition) + c.data);
    EXPECT_EQ(drives_.console(), c.console);
    // The first run left a t.txt with the definition on top. The comparison below holds only if
    // this run replaces that file as a whole.
    EXPECT_EQ(run_with({"t", "-2"}), EXIT_DONE);
    EXPECT_EQ(read("t.def"), c.definition);
    EXPECT_EQ(read("t.txt"), c.data);
  }
}

// The field list ends differently from one writer of tables to another, and the count of fields
// must not suffer from it. AGE is the last field: one field too few would lose its line in the
// definition and its values in the data.
TEST_F(Run, ReadsTheLastFieldOfEveryHeaderForm) {
  TEST_TABLE table;
  table.field("NAME", 'C', 3).field("AGE", 'N', 2).record("Ann42").record("Bob 7");
  const std::string expected =
      "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: NAME s 3\nfield: AGE i \n"
      "\f\nAnn\n42\n\f\nBob\n 7\n";
  struct CASE {
    const char* what;
    TEST_TABLE table;
  };
  // Two fields take 64 bytes after the first 32, so the plain header has 97 bytes with its end
  // byte and the second form has 98. Visual FoxPro keeps 263 more bytes behind the field list,
  // which must not be read as fields.
  const CASE cases[] = {
      {"32n+33", table},
      {"32n+34", TEST_TABLE(table).header_length(32 + 64 + 2)},
      {"Visual FoxPro", TEST_TABLE(table).version(0x30).gap(263)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.dbf", c.table.bytes());
    EXPECT_EQ(run_with({"t"}), EXIT_DONE);
    EXPECT_EQ(read("t.txt"), expected);
  }
}

// The message names the completed path with the default extension, not the argument as typed. No
// output may be left behind, so nothing is created before the table is open. Q is a drive that was
// never added; only the exit code is checked for it.
TEST_F(Run, ReportsAMissingTable) {
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), "Can't open file C:\\WORK\\data.dbf");
  EXPECT_EQ(run_with({"Q:\\data.xyz", "-2"}), EXIT_FILE_FAILED);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(Run, TakesTheWholeTypedNameFirst) {
  const std::string table = sample_table().bytes();
  // Differs from the sample in its field and its record, so converting the wrong file shows in the
  // console text and in the outputs.
  const std::string other = TEST_TABLE().field("A", 'C', 1).record("x").bytes();
  // For two outputs the definition is listed first and the data second; the checks below go by
  // that position. A case with one output is a one-file run.
  struct CASE {
    const char* what;
    std::vector<std::string> tables;  // the first holds the sample table, the others another one
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;  // written with the sample's texts
  } cases[] = {
      {"beside its cut name", {"customers_2024.dbf", "customer.dbf"}, {"customers_2024"}, {"customers_2024.txt"}},
      {"beside a name of the same short form", {"customers_2024.dbf", "customers_2025.dbf"},
       {"customers_2024.dbf", "-2"}, {"customers_2024.def", "customers_2024.txt"}},
      {"without case", {"VFP9_30_Memo.dbf", "vfp9_30_memo_backup.dbf"}, {"vfp9_30_memo.DBF"},
       {"vfp9_30_memo.txt"}},
      {"a long extension", {"data.dbase", "data.dba"}, {"data.dbase", "-2"}, {"data.def", "data.txt"}},
      {"two dots before a long extension", {"x..yyyy", "x..yyy"}, {"x..yyyy", "-2"}, {"x..def", "x..txt"}},
      {"in UTF-8", {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf", "t\xC3\xA2" "bl\xC3\xA9.dbf"},
       {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC"}, {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.txt"}},
      // No file has the whole name: the DOS rules find the table by its
      // cut, and the outputs take the cut name.
      {"by the cut name", {"customer.dbf", "customers_2025.dbf"}, {"customers_2024"}, {"customer.txt"}},
      {"by the cut extension", {"orders.dbf"}, {"orders.dbfx"}, {"orders.txt"}},
      {"by the cut, without case", {"ORDERS_2.DBF", "orders_2024.dbf"}, {"orders_2025.dbf"}, {"orders_2.txt"}},
      {"by the unique short form", {"customers_2024.dbf"}, {"customer", "-2"}, {"customer.def", "customer.txt"}},
      {"cut before a UTF-8 character", {"t\xC3\xA2" "bl\xC3\xA9.dbf"}, {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC"},
       {"t\xC3\xA2" "bl\xC3\xA9.txt"}},
  };
  // Take customers_2024 beside customer.dbf: the cut to eight characters would find customer.dbf,
  // but the whole name is looked up first and wins. The cut goes by bytes without splitting a
  // character: in the last case the first five letters take 7 bytes and the next one needs 2,
  // which would make 9, so the name is cut after 7.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Windows takes the bytes of a name in its own code page, not as UTF-8.
    if (!host_is_posix() && std::string(c.what).find("UTF-8") != std::string::npos) continue;
    // Files of the case before would change which names match, so each round starts with an empty
    // directory.
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    for (size_t i = 0; i < c.tables.size(); ++i) write(c.tables[i], i == 0 ? table : other);
    std::vector<std::string> before = c.tables;
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), EXIT_DONE);
    EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
    std::vector<std::string> expected_files = c.tables;
    expected_files.insert(expected_files.end(), c.outputs.begin(), c.outputs.end());
    std::sort(expected_files.begin(), expected_files.end());
    // The tables and the expected outputs must be all there is, so an output under a second name
    // fails the case too.
    EXPECT_EQ(work_files(), expected_files);
    if (c.outputs.size() == 2) {
      EXPECT_EQ(read(c.outputs[0]), SAMPLE_DEFINITION);
      EXPECT_EQ(read(c.outputs[1]), SAMPLE_DATA);
    } else {
      EXPECT_EQ(read(c.outputs[0]), std::string(SAMPLE_DEFINITION) + SAMPLE_DATA);
    }
  }
}

// The outputs of a table found by its whole name replace the extension of
// its last name, never a dot of a directory's name.
TEST_F(Run, NamesTheOutputsOfAWholeNameInADirectoryWithADot) {
  // Cutting at the dot of the directory instead of the file would give v1.def and v1.txt in WORK
  // itself. The file list at the end, with v1.2 as its single entry, rules that out.
  write("v1.2/customers_2024.dbf", sample_table().bytes());
  write("v1.2/customer.dbf", TEST_TABLE().field("A", 'C', 1).record("x").bytes());
  EXPECT_EQ(run_with({"v1.2\\customers_2024", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
  EXPECT_EQ(read("v1.2/customers_2024.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(read("v1.2/customers_2024.txt"), SAMPLE_DATA);
  EXPECT_EQ(work_files(), std::vector<std::string>{"v1.2"});
}

// Works on strings alone; no file or drive is needed. In x..yyyy the first dot follows a letter,
// so there is an extension, and the cut goes after the last dot, giving x..txt. In .profile no
// character of the name comes before the dot, so .txt is added to the whole. A colon ends a drive
// the way a slash ends a directory.
TEST(RunPaths, OutputPathReplacesTheExtensionOfTheLastName) {
  const struct {
    const char* table;
    const char* output;
  } cases[] = {
      {"C:\\WORK\\customers_2024.dbf", "C:\\WORK\\customers_2024.txt"},
      {"C:\\WORK\\a.b.dbase", "C:\\WORK\\a.b.txt"},
      {"C:\\WORK\\x..yyyy", "C:\\WORK\\x..txt"},
      {"C:\\WORK\\data.", "C:\\WORK\\data.txt"},
      // No extension in the last name: one is added.
      {"C:v1.2\\customers_2024", "C:v1.2\\customers_2024.txt"},
      {"C:\\v1.2\\sub/customers_2024", "C:\\v1.2\\sub/customers_2024.txt"},
      {"C:\\v1.2\\.profile", "C:\\v1.2\\.profile.txt"},
      {"C:v1.2/.profile", "C:v1.2/.profile.txt"},
      {"C:data", "C:data.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(output_path(c.table, "txt"), c.output);
  }
}

// In a double-byte code page (932 here: lead bytes 0x81-0x9F, 0xE0-0xFC)
// the name is walked by characters: 表 (0x95 0x5C) before a dot is no
// separator, and the dot after it opens the extension.
TEST(RunPaths, OutputPathWalksTheNameByCharacters) {
  // The rule stays in force after this test, so the previous one is kept and put back at the end.
  // The checks in between use EXPECT and not ASSERT, since an ASSERT that fails would leave the
  // function before the rule is restored.
  CHARACTER_LENGTH before = set_character_length_rule([](const unsigned char* text, size_t available) -> size_t {
    bool is_lead = (text[0] >= 0x81 && text[0] <= 0x9F) || text[0] >= 0xE0;
    // A lead byte with nothing behind it counts as a single character, so the walk cannot step
    // past the end of the name.
    return available >= 2 && is_lead ? 2 : 1;
  });
  // Read byte by byte, the 0x5C before .dbf would be a separator. The name would then begin at the
  // dot, count as having no extension, and end in .dbf.txt. Read by characters, 0x95 takes 0x5C
  // with it, and the dot opens an extension that is replaced.
  const struct {
    const char* table;
    const char* output;
  } cases[] = {
      {"C:\\WORK\\\x83\x5C\x83\x74\x83\x67\x88\xEA\x97\x97\x95\x5C.dbf",
       "C:\\WORK\\\x83\x5C\x83\x74\x83\x67\x88\xEA\x97\x97\x95\x5C.txt"},
      {"C:\\WORK\\\x95\x5C.\x95\x5C.dbf", "C:\\WORK\\\x95\x5C.\x95\x5C.txt"},
      {"C:\\WORK\\\x95\x5C", "C:\\WORK\\\x95\x5C.txt"},
      {"C:\\\x95\x5C\\.profile", "C:\\\x95\x5C\\.profile.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(output_path(c.table, "txt"), c.output);
  }
  set_character_length_rule(before);
}

// A bare name is shown with the current directory, as C:\WORK\customer.dbf, while a name with a
// relative directory gets only its drive, as C:SUB\t.dbf. The path named is the whole typed name,
// except when its cut matches several files: orders.dbfx is then reported as orders.dbf, because
// that is the name found more than once.
TEST_F(Run, SaysWhyItCannotOpenTheTable) {
  struct CASE {
    const char* what;
    std::vector<std::string> tables;
    std::vector<std::string> arguments;
    std::string console;
    // This list and the next have defaults so that the cases without directories or links can
    // leave them out.
    std::vector<std::string> directories = {};
    std::vector<std::string> dangling_links = {};  // to a file that is not there
  } cases[] = {
      {"a short name two host names have", {"customers_2024.dbf", "customers_2025.dbf"}, {"customer"},
       "Can't open file C:\\WORK\\customer.dbf: 2 files have this short name; give the whole name"},
      {"three of them", {"archive_1.dbf", "archive_2.dbf", "ARCHIVE_3.DBF"}, {"archive_", "-2"},
       "Can't open file C:\\WORK\\archive_.dbf: 3 files have this short name; give the whole name"},
      {"a directory's short name", {"projects_2024/t.dbf", "projects_2025/t.dbf"}, {"projects\\t"},
       "Can't open file C:projects\\t.dbf: 2 files have this short name; give the whole name"},
      // A whole name that no file has is named as typed, whatever its cut
      // would find.
      {"a whole name no file has", {"customers_2024.dbf", "customers_2025.dbf"}, {"customers_2026"},
       "Can't open file C:\\WORK\\customers_2026.dbf"},
      {"a whole name no file has, in UTF-8", {}, {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC"},
       "Can't open file C:\\WORK\\t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf"},
      // Nor does its cut stand for the one name of that short form.
      {"a whole name no file has, beside one of its short form", {"customers_2024.dbf"}, {"customers_2026"},
       "Can't open file C:\\WORK\\customers_2026.dbf"},
      {"a long directory name no directory has", {"projects_2024/t.dbf"}, {"projects_2026\\t"},
       "Can't open file C:projects_2026\\t.dbf"},
      // Names that match only in other cases, several of them: none is picked.
      {"a name in two other cases", {"Data.dbf", "data.dbf"}, {"DATA"},
       "Can't open file C:\\WORK\\DATA.dbf: 2 files have this name in other cases; give the exact name"},
      {"a directory in two other cases", {"sub/t.dbf", "Sub/t.dbf"}, {"SUB\\t", "-2"},
       "Can't open file C:SUB\\t.dbf: 2 files have this name in other cases; give the exact name"},
      {"a whole name in two other cases, beside its cut", {"Customers_2024.dbf", "CUSTOMERS_2024.dbf", "customer.dbf"},
       {"customers_2024"},
       "Can't open file C:\\WORK\\customers_2024.dbf: 2 files have this name in other cases; give the exact name"},
      {"the cut of a long name, in three other cases", {"Orders.dbf", "ORDERS.DBF", "orders.DBF"}, {"orders.dbfx"},
       "Can't open file C:\\WORK\\orders.dbf: 3 files have this name in other cases; give the exact name"},
      // A whole name that something other than a file has is never swapped
      // for its cut: a directory, or a link to a share not mounted.
      {"a whole name a directory has, beside its cut", {"customer.dbf"}, {"customers_2024_archive.dbf"},
       "Can't open file C:\\WORK\\customers_2024_archive.dbf: it is a directory", {"customers_2024_archive.dbf"}},
      {"a whole name a dangling link has, beside its cut", {"customer.dbf"}, {"customers_2024_archive", "-2"},
       "Can't open file C:\\WORK\\customers_2024_archive.dbf: it is a link that leads nowhere", {},
       {"customers_2024_archive.dbf"}},
      {"a whole name a dangling link has, in another case, beside its cut", {"customer.dbf"},
       {"CUSTOMERS_2024_ARCHIVE.DBF"},
       "Can't open file C:\\WORK\\CUSTOMERS_2024_ARCHIVE.DBF: it is a link that leads nowhere", {},
       {"customers_2024_archive.dbf"}},
      {"a name within 8.3 a directory has", {}, {"data"}, "Can't open file C:\\WORK\\data.dbf: it is a directory",
       {"data.dbf"}},
      {"a name within 8.3 a dangling link has", {}, {"data", "-2"},
       "Can't open file C:\\WORK\\data.dbf: it is a link that leads nowhere", {}, {"data.dbf"}},
  };
  // A host file system that ignores case cannot hold Data.dbf beside data.dbf. The cases that need
  // both are known by the wording of their message and are passed over there, so a change of that
  // wording must be made here too.
  const bool holds_variants = holds_case_variants(host(""));
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    if (!holds_variants && c.console.find(" in other cases;") != std::string::npos) continue;
    if (!c.dangling_links.empty() && !host_is_posix()) continue;  // symbolic links
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    for (const std::string& name : c.tables) write(name, sample_table().bytes());
    for (const std::string& name : c.directories) std::filesystem::create_directories(host(name));
    // Nothing creates the target, so the link exists while the file it leads to does not.
    for (const std::string& name : c.dangling_links) std::filesystem::create_symlink(host("unmounted/t.dbf"), host(name));
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), c.console);
    // What was set up must be all that remains: a refused table leads to no output, not even an
    // empty one.
    std::vector<std::string> expected_files = c.tables;
    expected_files.insert(expected_files.end(), c.directories.begin(), c.directories.end());
    expected_files.insert(expected_files.end(), c.dangling_links.begin(), c.dangling_links.end());
    // The listing shows top-level names, so projects_2024/t.dbf counts as projects_2024. A name
    // without a slash stays whole, because a failed find gives substr the largest length.
    for (std::string& name : expected_files) name = name.substr(0, name.find('/'));
    std::sort(expected_files.begin(), expected_files.end());
    // unique removes only equal neighbours, so it relies on the sort before it.
    expected_files.erase(std::unique(expected_files.begin(), expected_files.end()), expected_files.end());
    EXPECT_EQ(work_files(), expected_files);
  }
}

TEST_F(Run, KeepsTheBlanksOfTheWorkingDirectory) {
  // A second set of drives takes over from the fixture's for this test; the run writes to its
  // console and its files. The directory mydata holds a different table, which would be converted
  // if the blank in "my data" were dropped on the way.
  VIRTUAL_DRIVES blanks;
  blanks.add_drive('C', "home\\ann\\my data");
  blanks.write_file('C', "home/ann/my data/customer.dbf", sample_table().bytes());
  blanks.write_file('C', "home/ann/mydata/customer.dbf", TEST_TABLE().field("A", 'C', 1).record("x").bytes());
  EXPECT_EQ(run_with({"customer", "-2"}), EXIT_DONE);
  EXPECT_EQ(blanks.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
  EXPECT_EQ(blanks.read_text_file('C', "home/ann/my data/customer.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(blanks.read_text_file('C', "home/ann/my data/customer.txt"), SAMPLE_DATA);
  EXPECT_FALSE(blanks.file_exists('C', "home/ann/mydata/customer.txt"));
  blanks.clear_console();
  EXPECT_EQ(run_with({"missing"}), EXIT_FILE_FAILED);
  EXPECT_EQ(blanks.console(), "Can't open file C:\\home\\ann\\my data\\missing.dbf");
}

TEST_F(Run, RefusesAnArgumentTooLongAtItsLastCharacter) {
  // 79 characters name the table; a blank and more make 80 or more, and
  // nothing is cut off unseen.
  const std::string argument = "C:\\WORK\\" + std::string(67, 'd') + ".dbf";
  ASSERT_EQ(argument.size(), 79u);
  write(std::string(67, 'd') + ".dbf", sample_table().bytes());
  // This is the name the cut to 8.3 would give. If an overlong argument were shortened instead of
  // refused, this table would be converted and its outputs would show in the file list.
  write("dddddddd.dbf", sample_table().bytes());
  for (const std::string& tail : {std::string(" junk"), std::string("x"), std::string(" \t.dbf")}) {
    SCOPED_TRACE(tail);
    drives_.clear_console();
    EXPECT_EQ(run_with({argument + tail}), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), "Can't open file " + argument + tail + ": the path is longer than 79 characters");
  }
  EXPECT_EQ(work_files(), (std::vector<std::string>{"dddddddd.dbf", std::string(67, 'd') + ".dbf"}));
}

TEST_F(Run, NamesAnOutputWhosePathWouldBeTooLong) {
  // The table's path has 78 characters; with .txt and .def its outputs
  // would have 80.
  const std::string name = std::string(68, 'n');
  const std::string argument = "C:\\WORK\\" + name + ".d";
  ASSERT_EQ(argument.size(), 78u);
  // The table itself fits and is opened, so the header figures come before the refusal. The
  // extension grows from two characters to four, 78 - 2 + 4 = 80. With -2 both outputs are too
  // long and the message names the .txt.
  const std::string refused = std::string(SAMPLE_HEADER_REPORT) + "Can't open file C:\\WORK\\" + name +
                              ".txt: the path is longer than 79 characters";
  struct CASE {
    const char* what;
    std::vector<std::string> arguments;
  } cases[] = {
      {"the whole name", {argument}},
      {"the whole name, two files", {argument, "-2"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    drives_.clear_console();
    write(name + ".d", sample_table().bytes());
    EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), refused);
    EXPECT_EQ(work_files(), std::vector<std::string>{name + ".d"});
  }
}

// A file that has the whole typed name is the table, also where its path is
// too long to give: it is refused, never swapped for its cut. The cut
// stands in only when no file has the whole name.
TEST_F(Run, RefusesAWholeNameWhosePathIsTooLong) {
  // C:\ and 56 letters and \ make 60 characters: customer.dbf fits,
  // customers_2024_archive.dbf makes 86 and free_tables_2024.dbf 80.
  const std::string directory = std::string(56, 'w');
  // The long directory needs drives of its own, whose console and files are the ones checked
  // below.
  VIRTUAL_DRIVES deep;
  deep.add_drive('C', directory.c_str());
  const std::string other = TEST_TABLE().field("A", 'C', 1).record("x").bytes();
  const std::string prefix = "C:\\" + directory + "\\";
  struct CASE {
    const char* what;
    std::vector<std::string> tables;  // the first holds the sample table, the others another one
    std::vector<std::string> arguments;
    std::string refused;  // the path named; empty: the conversion runs
    std::vector<std::string> outputs;
  } cases[] = {
      {"beside its cut", {"customers_2024_archive.dbf", "customer.dbf"}, {"customers_2024_archive.dbf"},
       prefix + "customers_2024_archive.dbf", {}},
      {"alone, found by its short form before", {"free_tables_2024.dbf"}, {"free_tables_2024", "-2"},
       prefix + "free_tables_2024.dbf", {}},
      {"in another case", {"Free_Tables_2024.DBF"}, {"free_tables_2024.dbf"}, prefix + "free_tables_2024.dbf", {}},
      {"no file has the whole name", {"customer.dbf"}, {"customers_2024_archive.dbf"}, "", {"customer.txt"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory goes as a whole, and writing the tables below brings it back. A customer.dbf
    // left from an earlier case would change what the cut finds.
    std::filesystem::remove_all(deep.host_path_on('C', directory));
    for (size_t i = 0; i < c.tables.size(); ++i)
      deep.write_file('C', directory + "/" + c.tables[i], i == 0 ? sample_table().bytes() : other);
    deep.clear_console();
    std::vector<std::string> files = c.tables;
    if (c.refused.empty()) {
      EXPECT_EQ(run_with(c.arguments), EXIT_DONE);
      EXPECT_EQ(deep.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
      files.insert(files.end(), c.outputs.begin(), c.outputs.end());
    } else {
      // Guards the case itself: a path that fits into 79 characters would not test the refusal.
      ASSERT_GT(c.refused.size(), 79u);
      EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
      EXPECT_EQ(deep.console(), "Can't open file " + c.refused + ": the path is longer than 79 characters");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(deep.host_path_on('C', directory)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(names, files);
  }
}

// An earlier output that only names in other cases match, several of them,
// is refused like a table, and neither is replaced.
TEST_F(Run, RefusesAnEarlierOutputInTwoOtherCases) {
  SKIP_UNLESS_CASE_VARIANTS(host(""));
  write("data.dbf", sample_table().bytes());
  write("Data.txt", "one");
  write("DATA.TXT", "two");
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) +
                                   "Can't open file C:\\WORK\\data.txt: 2 files have this name in other cases; "
                                   "give the exact name");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"DATA.TXT", "Data.txt", "data.dbf"}));
  EXPECT_EQ(read("Data.txt"), "one");
  EXPECT_EQ(read("DATA.TXT"), "two");
  // With -2 the definition file is refused the same way.
  write("data.txt", "three");
  // The exact data.txt written just before settles the data file, although two others differ from
  // it only in case. The run therefore gets as far as the definition file, for which no exact name
  // exists, only two in other cases.
  write("data.DEF", "four");
  write("DATA.def", "five");
  drives_.clear_console();
  EXPECT_EQ(run_with({"data", "-2"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) +
                                   "Can't open file C:\\WORK\\data.def: 2 files have this name in other cases; "
                                   "give the exact name");
  // The data file had been settled when the definition was refused, yet its old text survives: it
  // must not be emptied until both outputs can be had.
  EXPECT_EQ(read("data.txt"), "three");
}

// A table beside another of the same name in other cases (its case twin)
// is refused, the twin named, and nothing is written: the outputs, found
// without case, would be the twin's too. What is no table (a directory) is
// no twin, and an earlier output in another case is still replaced.
TEST_F(Run, RefusesATableThatHasACaseTwin) {
  SKIP_UNLESS_CASE_VARIANTS(host(""));
  const std::string other = TEST_TABLE().field("A", 'C', 1).record("x").bytes();
  struct CASE {
    const char* what;
    std::vector<std::string> tables;  // the first holds the sample table, the others another one
    std::vector<std::string> arguments;
    const char* twin;  // the path named; null: the conversion runs
  } cases[] = {
      {"the first one", {"orders.dbf", "ORDERS.DBF"}, {"orders.dbf", "-2"}, "C:\\WORK\\ORDERS.DBF"},
      {"the second one", {"ORDERS.DBF", "orders.dbf"}, {"ORDERS.DBF", "-2"}, "C:\\WORK\\orders.dbf"},
      {"the extension in another case", {"orders.dbf", "orders.DBF"}, {"orders"}, "C:\\WORK\\orders.DBF"},
      {"the first in byte order of two", {"orders.dbf", "Orders.dbf", "ORDERS.DBF"}, {"orders"},
       "C:\\WORK\\ORDERS.DBF"},
      {"a whole long name", {"customers_2024.dbf", "Customers_2024.dbf"}, {"customers_2024"},
       "C:\\WORK\\Customers_2024.dbf"},
      {"in a folder", {"sub/orders.dbf", "sub/ORDERS.DBF"}, {"sub\\orders", "-2"}, "C:sub\\ORDERS.DBF"},
      {"a directory of the name", {"orders.dbf", "ORDERS.DBF/t.dbf"}, {"orders", "-2"}, nullptr},
      {"an earlier output in another case", {"orders.dbf", "ORDERS.TXT"}, {"orders"}, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    for (size_t i = 0; i < c.tables.size(); ++i) write(c.tables[i], i == 0 ? sample_table().bytes() : other);
    // Serves both outcomes. A refused run must leave it untouched, a one-file run has no use for
    // it, and a two-file run replaces it.
    write("orders.def", "earlier definition");
    const std::vector<std::string> before = work_files();
    drives_.clear_console();
    const int exit_code = run_with(c.arguments);
    if (c.twin) {
      EXPECT_EQ(exit_code, EXIT_FILE_FAILED);
      // Rebuilds the name as the message shows it: .dbf is added to an argument without a dot, and
      // the one argument in a folder, known by its first letter s, gets the drive alone in place
      // of C:\WORK\. A new case whose table begins with s would need another test here.
      std::string table = c.arguments[0];
      if (table.find('.') == std::string::npos) table += ".dbf";
      // No header report comes before this message, so the twin is found before anything of the
      // table is reported.
      EXPECT_EQ(drives_.console(), "Can't open file " + std::string(table[0] == 's' ? "C:" : "C:\\WORK\\") + table +
                                       ": its outputs would be those of " + c.twin +
                                       ", whose name differs only in case");
      EXPECT_EQ(work_files(), before);
      EXPECT_EQ(read("orders.def"), "earlier definition");
    } else {
      EXPECT_EQ(exit_code, EXIT_DONE);
      EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
      const bool is_two_files = c.arguments.size() == 2;
      // An earlier ORDERS.TXT is found without regard to case and rewritten under its old
      // spelling, so the result has to be read from there. Otherwise the output bears the name as
      // typed.
      EXPECT_EQ(read(c.tables[1] == "ORDERS.TXT" ? "ORDERS.TXT" : "orders.txt"),
                is_two_files ? std::string(SAMPLE_DATA) : std::string(SAMPLE_DEFINITION) + SAMPLE_DATA);
      EXPECT_EQ(read("orders.def"), is_two_files ? SAMPLE_DEFINITION : "earlier definition");
    }
  }
}

// A drive keeps its own current directory, for the first letter as for
// the last, in what a message names and where the outputs go.
TEST_F(Run, CompletesAPathOnAnyDriveWithItsOwnDirectory) {
  // Neither drive is the current one, so each path below must be completed from the directory of
  // the drive that was typed. The drive letter keeps its typed case in the messages.
  drives_.add_drive('A', "FLOPPY");
  drives_.add_drive('Z', "DATA\\SUB");
  drives_.write_file('Z', "DATA/SUB/t.dbf", sample_table().bytes());
  drives_.write_file('A', "FLOPPY/t.dbf", sample_table().bytes());
  const struct {
    const char* argument;
    const char* console;
  } missing[] = {
      {"z:missing", "Can't open file z:\\DATA\\SUB\\missing.dbf"},
      {"Z:missing", "Can't open file Z:\\DATA\\SUB\\missing.dbf"},
      {"a:missing", "Can't open file a:\\FLOPPY\\missing.dbf"},
      {"A:missing", "Can't open file A:\\FLOPPY\\missing.dbf"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.argument);
    drives_.clear_console();
    EXPECT_EQ(run_with({c.argument}), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), c.console);
  }
  EXPECT_EQ(run_with({"z:t", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives_.read_text_file('Z', "DATA/SUB/t.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(drives_.read_text_file('Z', "DATA/SUB/t.txt"), SAMPLE_DATA);
  EXPECT_EQ(run_with({"A:t"}), EXIT_DONE);
  EXPECT_EQ(drives_.read_text_file('A', "FLOPPY/t.txt"), std::string(SAMPLE_DEFINITION) + SAMPLE_DATA);
  // WORK stays empty: the outputs went beside their tables on the other drives.
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

// A table typed from the root is the root's, never the one of that name in
// the current directory.
TEST_F(Run, ReadsATableTypedFromTheRoot) {
  // The sample lies in the root and a different table of the same name in WORK. Picking the wrong
  // one changes the console text, and outputs put in the wrong place show in the listing of WORK.
  drives_.write_file('C', "t.dbf", sample_table().bytes());
  write("t.dbf", TEST_TABLE().field("A", 'C', 1).record("x").bytes());
  for (const char* argument : {"\\t", "/t.dbf", "C:\\t"}) {
    SCOPED_TRACE(argument);
    // Outputs left by the round before would let a run that writes nothing pass the comparisons.
    // In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(drives_.host_path_on('C', "t.def"));
    std::filesystem::remove(drives_.host_path_on('C', "t.txt"));
    drives_.clear_console();
    EXPECT_EQ(run_with({argument, "-2"}), EXIT_DONE);
    EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
    EXPECT_EQ(drives_.read_text_file('C', "t.def"), SAMPLE_DEFINITION);
    EXPECT_EQ(drives_.read_text_file('C', "t.txt"), SAMPLE_DATA);
    EXPECT_EQ(work_files(), std::vector<std::string>{"t.dbf"});
  }
}

// A table found by its cut gives the outputs its cut name, whose paths fit
// however long the typed name was.
TEST_F(Run, NamesTheOutputsOfATableFoundByItsCutByTheCut) {
  VIRTUAL_DRIVES w5;
  w5.add_drive('C', "W5");
  const std::string name_70 = std::string(70, 'n');
  struct CASE {
    const char* what;
    const char* table;
    std::string argument;
    std::vector<std::string> outputs;
  } cases[] = {
      // The typed text and ".txt" make 80 characters, the whole path 86.
      {"76 letters", "aaaaaaaa.dbf", std::string(76, 'a'), {"aaaaaaaa.txt"}},
      {"76 letters, two files", "aaaaaaaa.dbf", std::string(76, 'a'), {"aaaaaaaa.def", "aaaaaaaa.txt"}},
      {"an extension that grows to 80", "nnnnnnnn.d", "C:\\W5\\" + name_70 + ".d", {"nnnnnnnn.txt"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(w5.host_path_on('C', "W5"));
    w5.write_file('C', std::string("W5/") + c.table, sample_table().bytes());
    w5.clear_console();
    std::vector<std::string> arguments = {c.argument};
    // The number of outputs expected decides whether the run is asked for two files.
    if (c.outputs.size() == 2) arguments.push_back("-2");
    EXPECT_EQ(run_with(arguments), EXIT_DONE);
    EXPECT_EQ(w5.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
    if (c.outputs.size() == 2) {
      EXPECT_EQ(w5.read_text_file('C', "W5/" + c.outputs[0]), SAMPLE_DEFINITION);
      EXPECT_EQ(w5.read_text_file('C', "W5/" + c.outputs[1]), SAMPLE_DATA);
    } else {
      EXPECT_EQ(w5.read_text_file('C', "W5/" + c.outputs[0]), std::string(SAMPLE_DEFINITION) + SAMPLE_DATA);
    }
  }
}

// An argument that makes no full path is named as typed, with why: too
// long as a whole, or a directory part of more than 65 characters (its
// separators included), whether a file is there or not. 65 are a path.
TEST_F(Run, NamesAnArgumentThatMakesNoFullPathWithWhy) {
  const std::string folder_62 = std::string(59, 'f') + "/ab";
  const std::string folder_63 = folder_62 + "c";
  write(folder_62 + "/t.dbf", sample_table().bytes());
  write(folder_63 + "/t.dbf", sample_table().bytes());
  const std::string too_long = ": the path is longer than 79 characters";
  const std::string directory_too_long = ": the directory is longer than 65 characters";
  struct CASE {
    std::string argument;
    std::string reason;
  } cases[] = {
      {std::string(90, 'x') + ".dbf", too_long},
      // Directories of 66 characters.
      {"./" + folder_63 + "/t.dbf", directory_too_long},
      {"./" + folder_63 + "/missing", directory_too_long},
      {"C:\\" + std::string(60, 'g') + "\\abc\\t", directory_too_long},
      {"C:" + std::string(61, 'g') + "\\abc\\t", directory_too_long},
      // A drive of more than a letter has no reason of its own.
      {"abc:t", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    drives_.clear_console();
    EXPECT_EQ(run_with({c.argument, "-2"}), EXIT_FILE_FAILED);
    // The argument appears exactly as typed, without a default extension, since there is no
    // completed path to show. For abc:t neither length is exceeded, so no reason is found and the
    // message ends with the name.
    EXPECT_EQ(drives_.console(), "Can't open file " + c.argument + c.reason);
  }
  // Both folders lie under the same one of 59 letters, so a single entry is expected.
  EXPECT_EQ(work_files(), std::vector<std::string>{std::string(59, 'f')});
  drives_.clear_console();
  EXPECT_EQ(run_with({"./" + folder_62 + "/t", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2\n\n");
  EXPECT_EQ(read(folder_62 + "/t.def"), SAMPLE_DEFINITION);
  EXPECT_EQ(read(folder_62 + "/t.txt"), SAMPLE_DATA);
}

TEST_F(Run, RefusesATableShorterThanItsHeader) {
  std::string bytes = sample_table().bytes();
  // From an empty file up to 31 bytes, one short of the 32 a header needs. The message comes
  // alone, because there are no header figures to report yet.
  for (size_t length : {0, 1, 12, 31}) {
    SCOPED_TRACE(length);
    write("data.dbf", cut(bytes, length));
    drives_.clear_console();
    EXPECT_EQ(run_with({"data", "-2"}), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(),
              "Can't read file C:\\WORK\\data.dbf: shorter than the 32-byte header of a dBASE table");
    EXPECT_EQ(work_files(), std::vector<std::string>{"data.dbf"});
  }
}

TEST_F(Run, NeverWritesOverTheTable) {
  const std::string bytes = sample_table().bytes();
  struct CASE {
    std::vector<std::string> arguments;
    const char* table;
    const char* refused;
  };
  const CASE cases[] = {
      {{"data.txt"}, "data.txt", "data.txt"},
      {{"data.txt", "-2"}, "data.txt", "data.txt"},
      {{"data.def", "-2"}, "data.def", "data.def"},
      {{"DATA.TXT"}, "data.txt", "DATA.txt"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    write(c.table, bytes);
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + "\nCan't write file C:\\WORK\\" + c.refused +
                                     ": it is the table being converted");
    // Compared as raw bytes, so a table merely opened for writing and thereby emptied would be
    // noticed. The check has to come before the output is opened.
    EXPECT_EQ(drives_.read_file('C', std::string("WORK/") + c.table), bytes);
    EXPECT_EQ(work_files(), std::vector<std::string>{c.table});
  }
}

TEST_F(Run, KnowsTheTableUnderAnotherName) {
  const std::string bytes = sample_table().bytes();
  write("data.dbf", bytes);
  SKIP_UNLESS_POSIX("symbolic links");
  // The two names have nothing in common but the file behind them, so comparing paths would not
  // reveal the clash. Writing to data.txt would go through the link and destroy the table.
  std::filesystem::create_symlink(host("data.dbf"), host("data.txt"));
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(),
            std::string(SAMPLE_HEADER_REPORT) + "\nCan't write file C:\\WORK\\data.txt: it is the table being converted");
  EXPECT_EQ(drives_.read_file('C', "WORK/data.dbf"), bytes);
}

TEST_F(Run, ReportsAnOutputThatCannotBeOpened) {
  write("data.dbf", sample_table().bytes());
  // A directory holds the output's name, so the file cannot be created although the path is fine.
  std::filesystem::create_directories(host("data.txt"));
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(),
            std::string(SAMPLE_HEADER_REPORT) + "Can't open file C:\\WORK\\data.txt: it is a directory");

  // With the first obstacle gone data.txt could be written, so the next run can fail only over the
  // definition.
  std::filesystem::remove(host("data.txt"));
  std::filesystem::create_directories(host("data.def"));
  drives_.clear_console();
  EXPECT_EQ(run_with({"data", "-2"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(),
            std::string(SAMPLE_HEADER_REPORT) + "Can't open file C:\\WORK\\data.def: it is a directory");
  // No data.txt remains either: a two-file run that cannot have its definition leaves no half
  // result behind.
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.def"}));
}

TEST_F(Run, ReportsAnOutputThatCannotBeWritten) {
  struct CASE {
    std::vector<std::string> arguments;
    const char* full;
  };
  const CASE cases[] = {{{"data"}, "data.txt"}, {{"data", "-2"}, "data.txt"}, {{"data", "-2"}, "data.def"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + c.full);
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    write("data.dbf", sample_table().bytes());
    SKIP_UNLESS_POSIX("/dev/full");
    // On Linux /dev/full can be opened but refuses writes as if the disk were full. The failure
    // therefore shows only after the outputs were opened, which is why both reports and the record
    // counter come before the message.
    std::filesystem::create_symlink("/dev/full", host(c.full));
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
    // The two closing line ends of a finished run are absent; the error takes their place.
    EXPECT_EQ(drives_.console(), std::string(SAMPLE_HEADER_REPORT) + SAMPLE_FIELD_REPORT + "\r0\r1\r2" +
                                     "\nCan't write file C:\\WORK\\" + c.full);
  }
}

// Whole records that are present are still converted and the outputs kept, but the exit code says
// the file failed, so a caller can tell this from a complete conversion.
TEST_F(Run, ConvertsWhatALyingHeaderHoldsAndSaysSo) {
  TEST_TABLE table;
  table.field("A", 'C', 3).record("abc").record("def").record("ghi");
  const char* const definition = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: A s 3\n";
  struct CASE {
    const char* what;
    std::string bytes;
    const char* data;
    const char* console_end;
  };
  // One field of 3 gives a header of 65 bytes and records of 4. Cut at 65 + 11, the file holds two
  // whole records and three bytes of the third, which is dropped. A record length of 0 allows no
  // record at all, so the data is empty, and the count of four billion must not keep the loop
  // running past the file.
  const CASE cases[] = {
      {"four billion records", TEST_TABLE(table).record_count(0xFFFFFFFF).bytes(), "\f\nabc\n\f\ndef\n\f\nghi\n",
       "\r0\r1\r2\n Warning: converted 3 of 4294967295 records; the file holds no more whole records\n\n"},
      {"last record cut", cut(TEST_TABLE(table).end_marker(false).bytes(), 65 + 11), "\f\nabc\n\f\ndef\n",
       "\r0\r1\n Warning: converted 2 of 3 records; the file holds no more whole records\n\n"},
      {"record length 0", TEST_TABLE(table).record_length(0).bytes(), "",
       "\n Warning: converted 0 of 3 records; the file holds no more whole records\n\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.dbf", c.bytes);
    drives_.clear_console();
    EXPECT_EQ(run_with({"t"}), EXIT_FILE_FAILED);
    EXPECT_EQ(read("t.txt"), std::string(definition) + c.data);
    std::string console = drives_.console();
    // Only the end of the console is compared, because the figures of the header report differ
    // from case to case.
    std::string tail = "\n Name: A             Type: C Length:   3 Decimal: 0\n" + std::string(c.console_end);
    // Stops here if the console is too short; the subtraction below would otherwise wrap round to
    // a huge position.
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
  }
}

TEST_F(Run, ConvertsLevel7TablesAndLongCharacterFields) {
  std::string note(300, 'n');
  // Marking the first and last character makes a value that is shifted, trimmed or cut short
  // visible among 300 equal letters.
  note[0] = ' ';
  note[299] = '.';
  const std::string heading = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n";
  struct CASE {
    const char* what;
    TEST_TABLE table;
    std::string console;
    std::string definition;
    std::string data;
  };
  // A C field may keep the high part of its length in the decimals: 44 + 1 * 256 = 300. The record
  // length decides which reading holds: 1 + 300 + 3 = 304 means the long one, 1 + 44 + 3 = 48 the
  // plain one. Level 7 has a first part of 68 bytes and fields of 48, so three fields make 68 +
  // 144 + 1 = 213. A name of 20 characters overruns its column and touches the next word.
  const CASE cases[] = {
      {"level 7 table with a 20-character name",
       TEST_TABLE()
           .version(0x8C)
           .level7()
           .field("CUSTOMER_FIRST_NAME1", 'C', 20)
           .field("AMOUNT", 'N', 8, 2)
           .field("NOTES", 'M', 10)
           .record(std::string("Annabel Lee         ") + " 1234.50" + "         1")
           .record(std::string("Bo                  ") + "   -1.00" + "          ", '*'),
       "\n Number of records: 2\n Header length: 213\n Record length: 39\n Number of fields: 3"
       "\n Name: CUSTOMER_FIRST_NAME1Type: C Length:  20 Decimal: 0"
       "\n Name: AMOUNT        Type: N Length:   8 Decimal: 2"
       "\n Name: NOTES         Type: M Length:  10 Decimal: 0"
       "\n\r0\r1\n\n",
       "field: CUSTOMER_FIRST_NAME1 s 20\nfield: AMOUNT F \nfield: NOTES m \n",
       "\f\nAnnabel Lee         \n 1234.50\n\f\nBo                  \n   -1.00\n"},
      {"C of 300 stored as 44/1, record length of the long reading",
       TEST_TABLE().field("NOTE", 'C', 44, 1).field("QTY", 'N', 3).record_length(304).record(note + " 42"),
       "\n Number of records: 1\n Header length: 97\n Record length: 304\n Number of fields: 2"
       "\n Name: NOTE          Type: C Length: 300 Decimal: 1"
       "\n Name: QTY           Type: N Length:   3 Decimal: 0"
       "\n\r0\n\n",
       "field: NOTE s 300\nfield: QTY i \n",
       "\f\n" + note + "\n 42\n"},
      {"C stored as 44/1, record length of the plain reading",
       TEST_TABLE().field("NOTE", 'C', 44, 1).field("QTY", 'N', 3).record(note.substr(0, 44) + " 42"),
       "\n Number of records: 1\n Header length: 97\n Record length: 48\n Number of fields: 2"
       "\n Name: NOTE          Type: C Length:  44 Decimal: 1"
       "\n Name: QTY           Type: N Length:   3 Decimal: 0"
       "\n\r0\n\n",
       "field: NOTE s 44\nfield: QTY i \n",
       "\f\n" + note.substr(0, 44) + "\n 42\n"},
      {"version 0x04 in the dBASE III layout",
       TEST_TABLE()
           .version(0x04)
           .field("NAME", 'C', 10)
           .field("AGE", 'N', 3)
           .field("SINCE", 'D', 8)
           .record(std::string("Ann       ") + " 42" + "20240102"),
       "\n Number of records: 1\n Header length: 129\n Record length: 22\n Number of fields: 3"
       "\n Name: NAME          Type: C Length:  10 Decimal: 0"
       "\n Name: AGE           Type: N Length:   3 Decimal: 0"
       "\n Name: SINCE         Type: D Length:   8 Decimal: 0"
       "\n\r0\n\n",
       "field: NAME s 10\nfield: AGE i \nfield: SINCE d \n",
       "\f\nAnn       \n 42\n2024/01/02\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.dbf", c.table.bytes());
    drives_.clear_console();
    EXPECT_EQ(run_with({"t"}), EXIT_DONE);
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ(read("t.txt"), heading + c.definition + c.data);
    // The same table again in two files, over the t.txt of the run before, so the data must now
    // stand there without the definition.
    EXPECT_EQ(run_with({"t", "-2"}), EXIT_DONE);
    EXPECT_EQ(read("t.def"), heading + c.definition);
    EXPECT_EQ(read("t.txt"), c.data);
  }
}

TEST_F(Run, ConvertsALevel7TableOfTheCorpus) {
  const std::filesystem::path table =
      std::filesystem::path(KESTRAVO_SOURCE_DIR) / ".." / "shared" / "corpus" / "php-xbase" / "dBaseVII.dbf";
  if (!std::filesystem::is_regular_file(table)) GTEST_SKIP() << "no corpus beside the project";
  // Read as binary, since a text stream could change line end bytes on some hosts and so damage
  // the table.
  std::ifstream in(table, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  write("t.dbf", bytes.str());
  EXPECT_EQ(run_with({"t", "-2"}), EXIT_DONE);
  // Twelve fields of level 7 give 68 + 12 * 48 + 1 = 645. The widths add up to 125, and the
  // deletion mark makes 126.
  EXPECT_EQ(drives_.console(),
            "\n Number of records: 3\n Header length: 645\n Record length: 126\n Number of fields: 12"
            "\n Name: NAME          Type: C Length:  20 Decimal: 0"
            "\n Name: BIRTHDAY      Type: D Length:   8 Decimal: 0"
            "\n Name: IS_MAN        Type: L Length:   1 Decimal: 0"
            "\n Name: BIO           Type: M Length:  10 Decimal: 0"
            "\n Name: MONEY         Type: N Length:  20 Decimal: 4"
            "\n Name: IMAGE         Type: M Length:  10 Decimal: 0"
            "\n Name: AUTO_INC      Type: + Length:   4 Decimal: 0"
            "\n Name: INTEGER       Type: I Length:   4 Decimal: 0"
            "\n Name: LARGE_INT     Type: N Length:  20 Decimal: 0"
            "\n Name: DATETIME      Type: @ Length:   8 Decimal: 0"
            "\n Name: BLOB          Type: B Length:  10 Decimal: 0"
            "\n Name: DBASE_OLE     Type: G Length:  10 Decimal: 0"
            "\n\r0\r1\r2\n\n");
  // The types +, I, @, B and G appear in the console list but have no line here. LARGE_INT has no
  // decimals and still becomes F, unlike the short whole numbers of the other tables.
  EXPECT_EQ(read("t.def"),
            "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n"
            "field: NAME s 20\nfield: BIRTHDAY d \nfield: IS_MAN c \nfield: BIO m \nfield: MONEY F \n"
            "field: IMAGE m \nfield: LARGE_INT F \n");
  // Five values for each record: the memo fields BIO and IMAGE are in the definition but give no
  // data line, as with NOTES in the sample table.
  EXPECT_EQ(read("t.txt"),
            "\f\nGroot               \n1960/11/01\nF\n             12.1235\n                   4\n"
            "\f\nRocket Raccoon      \n1976/06/01\nF\n            325.3200\n                   5\n"
            "\f\nStar-Lord           \n1976/01/01\nT\n              0.0000\n                   6\n");
}

}  // namespace
