#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/double_byte_rule.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

// The process's working directory as drive C shows it when C is "/".
std::string dos_working_directory() {
  std::string directory = std::filesystem::canonical(std::filesystem::current_path()).string().substr(1);
  for (char& c : directory)
    if (c == '/') c = '\\';
  return directory;
}

// The process's working directory as the host gives it to the drive table.
std::string host_working() {
  std::string working = std::filesystem::canonical(std::filesystem::current_path()).string();
  return working == "/" ? "" : working;
}

struct DriveTableTest : ::testing::Test {
  DriveTableTest() {
    drives.add_drive('C', "WORK\\SUB");
    drives.add_drive('D', "DB");
    drives.make_current('C');
  }
  // The file a DOS path opens for reading, as a path below the drives'
  // temporary root ("C/WORK/data.dbf"), or "" when the open fails.
  std::string opened(const char* dos_path, const char* mode = "rb") {
    std::unique_ptr<STREAM> stream = drives.open_file(dos_path, mode);
    if (!stream) return "";
    std::string host;
    drives.drives().resolve_file(dos_path, mode[0] == 'w', &host);
    return host.substr(drives.host_path_on('C').size() - 1);
  }
  VIRTUAL_DRIVES drives;
};

TEST_F(DriveTableTest, FindsFilesAsDosWould) {
  drives.write_file('C', "WORK/SUB/data.dbf", "x");
  drives.write_file('C', "WORK/Mixed.Dbf", "x");
  drives.write_file('C', "WORK/customers.dbf", "x");
  drives.write_file('C', "WORK/archive2024.dbf", "x");
  drives.write_file('C', "WORK/archive2025.dbf", "x");
  drives.write_file('C', "WORK/readme", "x");
  drives.write_file('D', "DB/stock.dbf", "x");
  drives.add_drive('E');  // its current directory the root
  drives.write_file('E', "SUB/top.dbf", "x");
  struct CASE {
    const char* dos_path;
    const char* host_file;
  } cases[] = {
      {"data.dbf", "C/WORK/SUB/data.dbf"},          // relative to the current directory
      {"DATA.DBF", "C/WORK/SUB/data.dbf"},          // case ignored
      {"c:\\work\\sub\\Data.dbf", "C/WORK/SUB/data.dbf"},
      {"C:/WORK/SUB/data.dbf", "C/WORK/SUB/data.dbf"},  // slashes separate too
      {"..\\mixed.dbf", "C/WORK/Mixed.Dbf"},
      {"\\work\\customer.dbf", "C/WORK/customers.dbf"},  // unique 8.3 form
      {"\\WORK\\CUSTOMER.DBF", "C/WORK/customers.dbf"},
      {"\\work\\readme.", "C/WORK/readme"},             // a trailing dot is no extension
      {"\\..\\..\\work\\.\\sub\\data.dbf", "C/WORK/SUB/data.dbf"},  // ".." stops at the root
      {"d:stock.dbf", "D/DB/stock.dbf"},                // the other drive's own directory
      {"D:\\DB\\STOCK.DBF", "D/DB/stock.dbf"},
      {"e:sub\\top.dbf", "E/SUB/top.dbf"},  // below a current directory that is the root
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.dos_path);
    EXPECT_EQ(opened(c.dos_path), c.host_file);
  }
}

TEST_F(DriveTableTest, RefusesWhatDosWouldNotOpen) {
  drives.write_file('C', "WORK/archive2024.dbf", "x");
  drives.write_file('C', "WORK/archive2025.dbf", "x");
  drives.write_file('C', "WORK/readme", "x");
  drives.write_file('C', "WORK/SUB/data.dbf", "x");
  const char* cases[] = {
      "missing.dbf",              // no such file
      "q:\\data.dbf",             // absent drive
      "c:\\nowhere\\data.dbf",    // missing directory
      "c:\\work\\sub",            // a directory, not a file
      "c:\\work\\archive2.dbf",   // two names share this 8.3 form
      "c:\\work\\",               // no name at all
      "c:\\work\\..",
      "c:\\work\\readme\\archive2024.dbf",    // a file is no directory
      "c:\\work\\readme\\..\\sub\\data.dbf",  // not even to leave
  };
  for (const char* dos_path : cases) {
    SCOPED_TRACE(dos_path);
    EXPECT_EQ(opened(dos_path), "");
  }
}

TEST_F(DriveTableTest, LooksUpWhatAPathNames) {
  drives.write_file('C', "WORK/SUB/data.dbf", "x");
  drives.write_file('C', "WORK/SUB/customers_2024.dbf", "x");
  drives.write_file('C', "WORK/SUB/customers_2025.dbf", "x");
  drives.write_file('C', "WORK/SUB/vfp9_30_memo.dbf", "x");
  drives.write_file('C', "WORK/SUB/vfp9_30_memo_backup.dbf", "x");
  drives.write_file('C', "WORK/SUB/my data/in blanks.dbf", "x");
  drives.write_file('C', "WORK/projects_2024/a.dbf", "x");
  drives.write_file('C', "WORK/projects_2025/a.dbf", "x");
  drives.write_file('C', "WORK/invoices_2024/a.dbf", "x");
  drives.write_file('C', "WORK/SUB/Twice.dbf", "x");
  drives.write_file('C', "WORK/SUB/twice.dbf", "x");
  drives.write_file('C', "WORK/SUB/Cases/a.dbf", "x");
  drives.write_file('C', "WORK/SUB/cases/a.dbf", "x");
  struct CASE {
    const char* dos_path;
    NAME_RULE rule;
    FILE_LOOKUP::RESULT result;
    const char* host_file;  // below the drives' root, for a found file
    int match_count;
  } cases[] = {
      {"data.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/data.dbf", 0},
      {"DATA.DBF", NAME_RULE::WHOLE_NAME, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/data.dbf", 0},
      // The whole name is found even where its short form is shared.
      {"customers_2024.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/customers_2024.dbf", 0},
      {"Vfp9_30_Memo.dbf", NAME_RULE::WHOLE_NAME, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/vfp9_30_memo.dbf", 0},
      {"customer.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::AMBIGUOUS, "", 2},
      {"vfp9_30_.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::AMBIGUOUS, "", 2},
      // The whole-name rule never takes a short form.
      {"customer.dbf", NAME_RULE::WHOLE_NAME, FILE_LOOKUP::MISSING, "", 0},
      {"customers_2026.dbf", NAME_RULE::WHOLE_NAME, FILE_LOOKUP::MISSING, "", 0},
      // A longer name no file has never finds one by the short form.
      {"customers_2026.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::MISSING, "", 0},
      {"\\work\\invoices_2026\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::MISSING, "", 0},
      {"\\work\\invoices\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE, "C/WORK/invoices_2024/a.dbf", 0},
      // Blanks belong to host names.
      {"my data\\in blanks.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE,
       "C/WORK/SUB/my data/in blanks.dbf", 0},
      // A directory found only by a shared short form.
      {"\\work\\projects\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::AMBIGUOUS, "", 2},
      {"\\work\\projects_2025\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE,
       "C/WORK/projects_2025/a.dbf", 0},
      {"c:\\work\\sub", NAME_RULE::FOR_READING, FILE_LOOKUP::MISSING, "", 0},
      {"q:data.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::MISSING, "", 0},
      // For writing a missing name is made as given.
      {"new.txt", NAME_RULE::FOR_WRITING, FILE_LOOKUP::OTHER_FILE, "C/WORK/SUB/new.txt", 0},
      {"customer.txt", NAME_RULE::FOR_WRITING, FILE_LOOKUP::OTHER_FILE, "C/WORK/SUB/customer.txt", 0},
  };
  const size_t root_length = drives.host_path_on('C').size() - 1;
  auto check = [&](const CASE& c) {
    SCOPED_TRACE(c.dos_path);
    FILE_LOOKUP lookup = drives.look_up_file(c.dos_path, c.rule);
    EXPECT_EQ(lookup.result, c.result);
    EXPECT_EQ(lookup.host_path.empty() ? "" : lookup.host_path.substr(root_length), c.host_file);
    EXPECT_EQ(lookup.match_count, c.match_count);
  };
  for (const CASE& c : cases) check(c);
  const CASE case_variant_cases[] = {
      // Names only in other cases, several of them: none is taken, to read
      // or to write, a file or a directory.
      {"TWICE.DBF", NAME_RULE::FOR_READING, FILE_LOOKUP::CASE_AMBIGUOUS, "", 2},
      {"TWICE.DBF", NAME_RULE::WHOLE_NAME, FILE_LOOKUP::CASE_AMBIGUOUS, "", 2},
      {"TWICE.DBF", NAME_RULE::FOR_WRITING, FILE_LOOKUP::CASE_AMBIGUOUS, "", 2},
      {"twice.dbf", NAME_RULE::FOR_WRITING, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/twice.dbf", 0},
      {"CASES\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::CASE_AMBIGUOUS, "", 2},
      {"Cases\\a.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::REGULAR_FILE, "C/WORK/SUB/Cases/a.dbf", 0},
  };
  if (holds_case_variants(drives.host_path_on('C', "WORK/SUB")))
    for (const CASE& c : case_variant_cases) check(c);

  SKIP_UNLESS_POSIX("FIFOs, devices and links");
  ASSERT_TRUE(make_fifo(drives.host_path_on('C', "WORK/SUB/pipe.dbf")));
  std::filesystem::create_symlink("/dev/null", drives.host_path_on('C', "WORK/SUB/device.dbf"));
  std::filesystem::create_symlink("nowhere", drives.host_path_on('C', "WORK/SUB/dangling.dbf"));
  const CASE posix_cases[] = {
      {"pipe.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::OTHER_FILE, "C/WORK/SUB/pipe.dbf", 0},
      {"device.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::OTHER_FILE, "C/WORK/SUB/device.dbf", 0},
      {"dangling.dbf", NAME_RULE::FOR_READING, FILE_LOOKUP::MISSING, "", 0},
  };
  for (const CASE& c : posix_cases) check(c);
}

// A file found by its exact name tells its case twin: the first in byte
// order of the other regular files whose names are the same without case.
// What is no regular file is no twin; a name found without case has none.
TEST_F(DriveTableTest, TellsTheCaseTwinOfAFileFoundByItsExactName) {
  SKIP_UNLESS_CASE_VARIANTS(drives.host_path_on('C', "WORK/SUB"));
  for (const char* name : {"orders.dbf", "ORDERS.DBF", "Orders.dbf", "lone.dbf", "twin/t.dbf", "Twin/t.dbf",
                           "DIR/ORDERS.DBF/x", "DIR/Orders.dbf", "DIR/orders.dbf"})
    drives.write_file('C', std::string("WORK/SUB/") + name, "x");
  std::filesystem::create_directory(drives.host_path_on('C', "WORK/SUB/LONE.DBF"));
  struct CASE {
    const char* dos_path;
    NAME_RULE rule;
    const char* case_twin;
  } cases[] = {
      {"orders.dbf", NAME_RULE::FOR_READING, "ORDERS.DBF"},
      {"ORDERS.DBF", NAME_RULE::WHOLE_NAME, "Orders.dbf"},
      {"Orders.dbf", NAME_RULE::FOR_WRITING, "ORDERS.DBF"},
      {"ORDERS.dbf", NAME_RULE::FOR_READING, ""},  // three in other cases
      {"lone.dbf", NAME_RULE::FOR_READING, ""},    // beside a directory of the name
      {"Lone.dbf", NAME_RULE::FOR_READING, ""},    // found without case
      {"twin\\t.dbf", NAME_RULE::FOR_READING, ""},  // twins of a directory do not count
      {"DIR\\orders.dbf", NAME_RULE::FOR_READING, "Orders.dbf"},  // past the directory ORDERS.DBF
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.dos_path);
    EXPECT_EQ(drives.look_up_file(c.dos_path, c.rule).case_twin, c.case_twin);
  }
  SKIP_UNLESS_POSIX("FIFOs and links");
  ASSERT_TRUE(make_fifo(drives.host_path_on('C', "WORK/SUB/LONE.dbf")));
  std::filesystem::create_symlink("nowhere", drives.host_path_on('C', "WORK/SUB/lonE.dbf"));
  std::filesystem::create_symlink("orders.dbf", drives.host_path_on('C', "WORK/SUB/Lone.DBF"));
  EXPECT_EQ(drives.look_up_file("lone.dbf", NAME_RULE::FOR_READING).case_twin, "Lone.DBF");
}

// Under a double-byte rule the trail byte 0x5C of 表 (95 5C in 932) is
// part of a name: a folder of that name is entered, and a file in it found,
// never taken for a separator. POSIX names hold those bytes as they are.
TEST_F(DriveTableTest, FindsDoubleByteNamesWhoseTrailByteIsABackslash) {
  SKIP_UNLESS_POSIX("host names of the bytes of another code page");
  DOUBLE_BYTE_RULE rule(932);
  drives.write_file('C', "WORK/SUB/\x95\x5C/in.dbf", "x");
  drives.write_file('C', "WORK/SUB/\x95\x5C.dbf", "x");
  EXPECT_EQ(opened("\x95\x5C\\in.dbf"), "C/WORK/SUB/\x95\x5C/in.dbf");
  EXPECT_EQ(opened("c:\\work\\sub\\\x95\x5C\\IN.DBF"), "C/WORK/SUB/\x95\x5C/in.dbf");
  EXPECT_EQ(opened("\x95\x5C.dbf"), "C/WORK/SUB/\x95\x5C.dbf");
  EXPECT_TRUE(drives.change_directory("\x95\x5C"));
  EXPECT_EQ(opened("in.dbf"), "C/WORK/SUB/\x95\x5C/in.dbf");
}

TEST_F(DriveTableTest, FollowsSymbolicLinksOutOfADrive) {
  SKIP_UNLESS_POSIX("symbolic links");
  drives.write_file('D', "DB/outside/table.dbf", "x");
  std::filesystem::create_symlink(drives.host_path_on('D', "DB/outside"), drives.host_path_on('C', "WORK/SUB/link"));
  // The host path goes through the link; the file is the one outside.
  EXPECT_EQ(opened("link\\table.dbf"), "C/WORK/SUB/link/table.dbf");
  EXPECT_EQ(std::filesystem::canonical(drives.host_path_on('C', "WORK/SUB/link/table.dbf")),
            std::filesystem::canonical(drives.host_path_on('D', "DB/outside/table.dbf")));
}

// Opening waits for nothing: a FIFO without a writer is refused at once.
// The child has a time limit, so that a wait would fail instead of hang.
TEST_F(DriveTableTest, RefusesToReadWhatIsNoRegularFile) {
  SKIP_UNLESS_POSIX("FIFOs and devices");
  ASSERT_TRUE(make_fifo(drives.host_path_on('C', "WORK/SUB/pipe.dbf")));
  std::filesystem::create_symlink("/dev/zero", drives.host_path_on('C', "WORK/SUB/zero.dbf"));
  EXPECT_EXIT(
      {
        limit_process_time(20);
        bool is_refused = !drives.open_file("pipe.dbf", "rb") && !drives.open_file("PIPE.DBF", "r") &&
                          !drives.open_file("zero.dbf", "rb");
        std::_Exit(is_refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A regular file reads as before, the descriptor blocking again.
  drives.write_file('C', "WORK/SUB/data.dbf", "abc");
  std::unique_ptr<STREAM> stream = drives.open_file("data.dbf", "rb");
  ASSERT_NE(stream, nullptr);
  char bytes[4] = {};
  EXPECT_EQ(stream->read_block(bytes, 4), 3u);
  EXPECT_STREQ(bytes, "abc");
}

TEST_F(DriveTableTest, WritingReusesANameOrCreatesItAsGiven) {
  drives.write_file('C', "WORK/SUB/data.txt", "old");
  drives.write_file('C', "WORK/SUB/customers.dbf", "keep");
  EXPECT_EQ(opened("DATA.TXT", "w"), "C/WORK/SUB/data.txt");
  EXPECT_EQ(drives.read_file('C', "WORK/SUB/data.txt"), "");  // emptied
  // The short form is never used for writing: a new file is made.
  EXPECT_EQ(opened("CUSTOMER.DBF", "w"), "C/WORK/SUB/CUSTOMER.DBF");
  EXPECT_EQ(drives.read_file('C', "WORK/SUB/customers.dbf"), "keep");
  EXPECT_EQ(opened("c:\\work\\sub", "w"), "");
  EXPECT_EQ(opened("c:\\nowhere\\x.txt", "w"), "");
  EXPECT_EQ(opened("q:x.txt", "w"), "");
}

// A run looks up the table, its outputs and their checks one after the
// other: a directory is entered by the host name it was first found by,
// until that name is no directory.
TEST_F(DriveTableTest, EntersADirectoryByTheNameItWasFirstFoundBy) {
  SKIP_UNLESS_CASE_VARIANTS(drives.host_path_on('C'));
  drives.write_file('C', "Archive/a.dbf", "x");
  EXPECT_EQ(opened("C:\\ARCHIVE\\A.DBF"), "C/Archive/a.dbf");
  drives.write_file('C', "ARCHIVE/a.dbf", "x");
  EXPECT_EQ(opened("C:\\ARCHIVE\\A.DBF"), "C/Archive/a.dbf");
  EXPECT_EQ(opened("c:\\archive\\a.dbf"), "");  // typed anew: two names in other cases
  std::filesystem::remove_all(drives.host_path_on('C', "Archive"));
  EXPECT_EQ(opened("C:\\ARCHIVE\\A.DBF"), "C/ARCHIVE/a.dbf");
}

TEST_F(DriveTableTest, EachDriveKeepsItsOwnDirectory) {
  char directory[66];
  ASSERT_TRUE(drives.drive_directory(2, directory, sizeof directory));
  EXPECT_STREQ(directory, "WORK\\SUB");
  ASSERT_TRUE(drives.drive_directory(3, directory, sizeof directory));
  EXPECT_STREQ(directory, "DB");
  EXPECT_FALSE(drives.drive_directory(16, directory, sizeof directory));  // Q

  std::filesystem::create_directories(drives.host_path_on('D', "DB/Old"));
  EXPECT_TRUE(drives.change_directory("d:old"));  // relative, found without case
  EXPECT_EQ(drives.current_drive(), 2);            // the current drive stays
  ASSERT_TRUE(drives.drive_directory(3, directory, sizeof directory));
  EXPECT_STREQ(directory, "DB\\Old");
  std::strcpy(directory, "kept");  // no room for it: left as it was
  EXPECT_FALSE(drives.drive_directory(3, directory, 6));
  EXPECT_STREQ(directory, "kept");
  ASSERT_TRUE(drives.drive_directory(3, directory, 7));
  EXPECT_STREQ(directory, "DB\\Old");
  EXPECT_TRUE(drives.change_directory("D:..\\..\\.."));  // never above the root
  ASSERT_TRUE(drives.drive_directory(3, directory, sizeof directory));
  EXPECT_STREQ(directory, "");
  EXPECT_TRUE(drives.change_directory("\\"));
  ASSERT_TRUE(drives.drive_directory(2, directory, sizeof directory));
  EXPECT_STREQ(directory, "");

  EXPECT_FALSE(drives.change_directory("c:\\missing"));
  EXPECT_FALSE(drives.change_directory("q:\\"));
  EXPECT_FALSE(drives.change_directory(""));

  drives.select_drive(16);  // absent: nothing changes
  EXPECT_EQ(drives.current_drive(), 2);
  drives.select_drive(3);
  EXPECT_EQ(drives.current_drive(), 3);
}

TEST(DriveSetting, MapsTheListedDrives) {
  SKIP_UNLESS_POSIX("the setting maps drives onto POSIX directories");
  VIRTUAL_DRIVES scratch;
  scratch.add_drive('X');
  std::string root = scratch.host_path_on('X');
  DRIVE_TABLE table;
  std::string error;
  ASSERT_TRUE(DRIVE_TABLE::from_setting(("e=" + root + ";C=/").c_str(), host_working(), &table, &error)) << error;
  EXPECT_TRUE(table.has_drive(4));
  EXPECT_TRUE(table.has_drive(2));
  EXPECT_FALSE(table.has_drive(3));
  // The working directory lies below "/" only, so C is current there.
  EXPECT_EQ(table.current(), 2);
  std::string directory;
  ASSERT_TRUE(table.directory(2, &directory));
  EXPECT_EQ(directory, dos_working_directory());
  ASSERT_TRUE(table.directory(4, &directory));
  EXPECT_EQ(directory, "");

  // A drive whose root holds no working directory starts at its root and
  // is current when it is the first listed and none holds it.
  ASSERT_TRUE(DRIVE_TABLE::from_setting(("D=" + root).c_str(), host_working(), &table, &error)) << error;
  EXPECT_EQ(table.current(), 3);
}

// The current drive is the one whose root holds the working directory,
// the deepest of those that do, with the rest of the working directory as
// its directory; a root that is only the start of the working directory's
// text (data against database) does not hold it. With none holding it, the
// first listed is current, at its root.
TEST(DriveSetting, MakesTheDeepestRootHoldingTheWorkingDirectoryCurrent) {
  SKIP_UNLESS_POSIX("the setting maps drives onto POSIX directories");
  VIRTUAL_DRIVES scratch;
  scratch.add_drive('X', "w\\sub");
  std::filesystem::create_directories(scratch.host_path_on('X', "x/data"));
  std::filesystem::create_directories(scratch.host_path_on('X', "x/database/deep"));
  const std::string root = std::filesystem::canonical(scratch.host_path_on('X')).string();
  struct CASE {
    std::string setting;
    std::string working;  // below root
    int current;
    const char* directory;
  };
  const CASE cases[] = {
      {"C=/;D=" + root + "/w", "/w/sub", 3, "sub"},
      {"D=" + root + "/w;C=/", "/w/sub", 3, "sub"},
      {"C=/;E=" + root + "/w;D=" + root, "/w/sub", 4, "sub"},
      {"C=/;D=" + root + "/w", "/w", 3, ""},
      {"E=" + root + "/x/data;D=" + root + "/x", "/x/database/deep", 3, "database\\deep"},
      {"E=" + root + "/x/data;C=/", "/x/database", 2, nullptr},
      {"E=" + root + "/x/data;D=" + root + "/w", "/x/database", 4, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.setting + " at " + c.working);
    DRIVE_TABLE table;
    std::string error;
    ASSERT_TRUE(DRIVE_TABLE::from_setting(c.setting.c_str(), root + c.working, &table, &error)) << error;
    EXPECT_EQ(table.current(), c.current);
    std::string directory;
    ASSERT_TRUE(table.directory(c.current, &directory));
    // C is "/", which holds everything: its directory is the whole path.
    std::string expected = c.directory ? c.directory : (root + c.working).substr(1);
    for (char& ch : expected)
      if (ch == '/') ch = '\\';
    EXPECT_EQ(directory, expected);
  }
}

TEST(DriveSetting, TakesTheWorkingDirectoryWithItsBlanks) {
  SKIP_UNLESS_POSIX("the setting maps drives onto POSIX directories");
  VIRTUAL_DRIVES scratch;
  scratch.add_drive('X', "my data\\sub dir");
  std::string root = scratch.host_path_on('X');
  DRIVE_TABLE table;
  std::string error;
  ASSERT_TRUE(DRIVE_TABLE::from_setting(("D=" + root).c_str(), root + "/my data/sub dir", &table, &error)) << error;
  EXPECT_EQ(table.current(), 3);
  std::string directory;
  ASSERT_TRUE(table.directory(3, &directory));
  EXPECT_EQ(directory, "my data\\sub dir");
  table = DRIVE_TABLE::host_default(root + "/my data");
  ASSERT_TRUE(table.directory(2, &directory));
  std::string expected = root.substr(1) + "/my data";
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(directory, expected);
}

TEST(DriveSetting, RefusesAMalformedValue) {
  const char* cases[] = {"", ";", "C", "C=", "C=relative/dir", "1=/", "CD=/", "C:/", "C=/no/such/directory/here",
                         "C=/;c=/", "C=/;junk"};
  for (const char* setting : cases) {
    SCOPED_TRACE(setting);
    DRIVE_TABLE table;
    std::string error;
    EXPECT_FALSE(DRIVE_TABLE::from_setting(setting, host_working(), &table, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DriveSetting, NoConfigurationMakesCTheHostRoot) {
  SKIP_UNLESS_POSIX("C is the root of a POSIX host");
  DRIVE_TABLE table = DRIVE_TABLE::host_default(host_working());
  EXPECT_EQ(table.current(), 2);
  for (int drive = 0; drive < DRIVE_COUNT; ++drive) EXPECT_EQ(table.has_drive(drive), drive == 2);
  std::string directory;
  ASSERT_TRUE(table.directory(2, &directory));
  EXPECT_EQ(directory, dos_working_directory());
}

}  // namespace
