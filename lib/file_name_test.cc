/*
 * Checks how typed paths become the full paths that files are opened by, using virtual drives in
 * place of the host's. A fixture sets up drives C and D, and small helpers push an argument
 * through set_path, then through a default or replaced extension, and return the completed text.
 * Most tests are tables of such arguments with the expected result; later groups look at the path,
 * directory and extension members themselves and at change_directory. Drive letters, directories
 * and extensions are completed from shared areas and the current drive, so several tests switch
 * drives midway or compare the results of two objects.
 */
#include "lib/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/path_split.h"
#include "platform/double_byte_rule.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

// Drive C current at C:\WORK, D at D:\DB, no drive Q. Every FILE_NAME of a
// test lives inside the fixture, so its strings go back to the heap they
// came from.
class FileNameTest : public ::testing::Test {
 protected:
  FileNameTest() {
    drives.add_drive('C', "WORK");
    drives.add_drive('D', "DB");
    drives.make_current('C');
  }
  // No library message is shown on the way.
  void TearDown() override { EXPECT_EQ(drives.console(), ""); }

  // The full path into a buffer of exactly FULL_PATH_SIZE bytes on the heap,
  // so that a write past it is caught.
  static std::string full_path_of(FILE_NAME& name) {
    // The '#' filling makes a missing terminator show up as stray characters; zeroed memory would
    // hide it.
    std::vector<char> buffer(FULL_PATH_SIZE, '#');
    // The returned pointer must be the buffer passed in, not the shared area. A helper that
    // returns a value can use EXPECT but not ASSERT, which returns without one.
    EXPECT_EQ(name.full_path(buffer.data()), buffer.data());
    return buffer.data();
  }
  // The whole path has no upper length, so it goes into a growing qvSTR; the text is copied out as
  // a std::string before that qvSTR is destroyed.
  static std::string whole_path_of(FILE_NAME& name) {
    qvSTR whole;
    name.whole_path(&whole);
    return whole.text();
  }
  // Path of the table to read: the default extension fills in only when the argument has none, so
  // data gives data.dbf while DATA.XYZ stays as it is.
  static std::string table_path(const std::string& argument) {
    FILE_NAME name;
    name.set_path(argument.c_str());
    name.set_default_extension("dbf");
    return full_path_of(name);
  }
  // Path of an output: replace_extension rewrites the path member itself, so it has to follow
  // set_path, which would overwrite the change.
  static std::string output_path(const std::string& argument, const char* extension) {
    FILE_NAME name;
    name.set_path(argument.c_str());
    name.replace_extension(extension);
    return full_path_of(name);
  }

  VIRTUAL_DRIVES drives;
};

using FileNameFullPath = FileNameTest;

TEST_F(FileNameFullPath, CompletesTheConvertersPaths) {
  struct CASE {
    const char* argument;
    const char* table;
    const char* data;
    const char* definition;
  } cases[] = {
      {"data", R"(C:\WORK\data.dbf)", R"(C:\WORK\data.txt)", R"(C:\WORK\data.def)"},
      {"data.dbf", R"(C:\WORK\data.dbf)", R"(C:\WORK\data.txt)", R"(C:\WORK\data.def)"},
      {"DATA.XYZ", R"(C:\WORK\DATA.XYZ)", R"(C:\WORK\DATA.txt)", R"(C:\WORK\DATA.def)"},
      {"c:data", R"(c:\WORK\data.dbf)", R"(c:\WORK\data.txt)", R"(c:\WORK\data.def)"},
      {"d:data", R"(d:\DB\data.dbf)", R"(d:\DB\data.txt)", R"(d:\DB\data.def)"},
      {R"(..\x\data.dbf)", R"(C:..\x\data.dbf)", R"(C:..\x\data.txt)", R"(C:..\x\data.def)"},
      {R"(a:\dir\data.)", R"(a:\dir\data.)", R"(a:\dir\data.txt)", R"(a:\dir\data.def)"},
      {"sub/data", R"(C:sub\data.dbf)", R"(C:sub\data.txt)", R"(C:sub\data.def)"},
      {"q:data", R"(q:.\data.dbf)", R"(q:.\data.txt)", R"(q:.\data.def)"},
      {"  data  ", R"(C:\WORK\data.dbf)", R"(C:\WORK\data.txt)", R"(C:\WORK\data.def)"},
      // Further cases: DOS cuts a long name to eight characters, the drive
      // named keeps its case, a directory from the root stays.
      {"verylongname", R"(C:\WORK\verylong.dbf)", R"(C:\WORK\verylong.txt)", R"(C:\WORK\verylong.def)"},
      {R"(D:\other\data)", R"(D:\other\data.dbf)", R"(D:\other\data.txt)", R"(D:\other\data.def)"},
      {R"(..\data)", R"(C:..\data.dbf)", R"(C:..\data.txt)", R"(C:..\data.def)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(table_path(c.argument), c.table);
    EXPECT_EQ(output_path(c.argument, "txt"), c.data);
    EXPECT_EQ(output_path(c.argument, "def"), c.definition);
  }
}

TEST_F(FileNameFullPath, KeepsTheBlanksOfTheDirectoriesThePlatformReports) {
  // No Windows name ends in a blank.
  const std::string trailing = host_is_posix() ? " " : "";
  // While this second set of drives lives, it answers in place of the fixture's, so C and D have
  // other directories here.
  VIRTUAL_DRIVES blanks;
  blanks.add_drive('C', "home\\ann\\my data");
  // Two blanks in a row show that blanks are neither removed nor merged into one.
  blanks.add_drive('D', ("DB\\two  blanks" + trailing).c_str());
  blanks.make_current('C');
  struct CASE {
    std::string argument;
    std::string table;
    std::string data;
  } cases[] = {
      {"customer", R"(C:\home\ann\my data\customer.dbf)", R"(C:\home\ann\my data\customer.txt)"},
      {"c:customer", R"(c:\home\ann\my data\customer.dbf)", R"(c:\home\ann\my data\customer.txt)"},
      {"d:stock", R"(d:\DB\two  blanks)" + trailing + R"(\stock.dbf)", R"(d:\DB\two  blanks)" + trailing + R"(\stock.txt)"},
      // Blanks the user types stay where they are in the path.
      {" my table ", R"(C:\home\ann\my data\my table.dbf)", R"(C:\home\ann\my data\my table.txt)"},
      {R"(\x y\data)", R"(C:\x y\data.dbf)", R"(C:\x y\data.txt)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(table_path(c.argument), c.table);
    EXPECT_EQ(output_path(c.argument, "txt"), c.data);
  }
  // Reads the current directory without going through set_path; this way must keep the blanks too,
  // unlike set_directory, which removes them.
  FILE_NAME name;
  name.set_directory_to_current();
  EXPECT_STREQ(name.directory.text(), R"(C:\home\ann\my data\)");
}

TEST_F(FileNameFullPath, CutsTheNameBeforeAUtf8CharacterThatWouldNotFit) {
  // Limits count bytes, but a cut falls between characters. In the first name t, â, b, l and é
  // take 7 bytes, and the next character needs 2, so the name stops at 7 of its 8. In the second,
  // four é fill 8 bytes, and the dot with the three-byte euro sign fills the 4 of the extension.
  // The literals are split before "bl" because b is a hex digit and would otherwise join the
  // escape.
  struct CASE {
    const char* argument;
    const char* table;
    const char* data;
  } cases[] = {
      {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC", "C:\\WORK\\t\xC3\xA2" "bl\xC3\xA9.dbf",
       "C:\\WORK\\t\xC3\xA2" "bl\xC3\xA9.txt"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.\xE2\x82\xAC\xC3\xA9",
       "C:\\WORK\\\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.\xE2\x82\xAC", "C:\\WORK\\\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt"},
      // Not UTF-8: cut as bytes.
      {"caf\xE9 cr\xE8me", "C:\\WORK\\caf\xE9 cr\xE8.dbf", "C:\\WORK\\caf\xE9 cr\xE8.txt"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(table_path(c.argument), c.table);
    EXPECT_EQ(output_path(c.argument, "txt"), c.data);
  }
}

TEST_F(FileNameFullPath, GivesTheWholeNameAsTyped) {
  // The name comes from the path member, not from the split areas, so neither the 8 nor the 3
  // character limit applies: data.dbase stays whole. Drive and directory still come from the
  // composition, which is why sub/ turns into C:sub\.
  struct CASE {
    const char* argument;
    const char* whole_table;
    const char* whole_data;
  } cases[] = {
      {"customers_2024", R"(C:\WORK\customers_2024.dbf)", R"(C:\WORK\customers_2024.txt)"},
      {"customers_2024.dbf", R"(C:\WORK\customers_2024.dbf)", R"(C:\WORK\customers_2024.txt)"},
      {"data.dbase", R"(C:\WORK\data.dbase)", R"(C:\WORK\data.txt)"},
      {"data", R"(C:\WORK\data.dbf)", R"(C:\WORK\data.txt)"},
      {"d:vfp9_30_memo.dbf", R"(d:\DB\vfp9_30_memo.dbf)", R"(d:\DB\vfp9_30_memo.txt)"},
      {R"(..\x\long name here.)", R"(C:..\x\long name here.)", R"(C:..\x\long name here.txt)"},
      {"  sub/customers_2024  ", R"(C:sub\customers_2024.dbf)", R"(C:sub\customers_2024.txt)"},
      {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC", "C:\\WORK\\t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf",
       "C:\\WORK\\t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.txt"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    FILE_NAME table;
    table.set_path(c.argument);
    table.set_default_extension("dbf");
    EXPECT_EQ(whole_path_of(table), c.whole_table);
    FILE_NAME data;
    data.set_path(c.argument);
    // The replacement works on the text as typed, so the long name is still whole when whole_path
    // reads it.
    data.replace_extension("txt");
    EXPECT_EQ(whole_path_of(data), c.whole_data);
  }
}

// Names of code page 932 whose trail byte is 0x5C (表 95 5C, 予定表
// 97 5C 92 E8 95 5C) complete, and take the outputs' extensions, whole.
TEST_F(FileNameFullPath, KeepsDoubleByteNamesWhole) {
  // Sets code page 932 for this test. Without it the byte 5C inside a character would be taken for
  // a backslash and would split the name in two.
  DOUBLE_BYTE_RULE rule(932);
  // In the third row the first 5C belongs to the character and the second is a real separator, so
  // the directory is 95 5C 5C. In the last row the first 8 of 10 bytes hold exactly four
  // characters, so the cut splits none.
  struct CASE {
    const char* argument;
    const char* table;
    const char* data;
    const char* whole_table;
  } cases[] = {
      {"\x95\x5C", "C:\\WORK\\\x95\x5C.dbf", "C:\\WORK\\\x95\x5C.txt", "C:\\WORK\\\x95\x5C.dbf"},
      {"\x95\x5C.dbf", "C:\\WORK\\\x95\x5C.dbf", "C:\\WORK\\\x95\x5C.txt", "C:\\WORK\\\x95\x5C.dbf"},
      {"\x95\x5C\\in", "C:\x95\x5C\\in.dbf", "C:\x95\x5C\\in.txt", "C:\x95\x5C\\in.dbf"},
      // Ten bytes: cut to eight before a character, whole as typed.
      {"\x97\x5C\x92\xE8\x95\x5C\x97\x5C\x92\xE8", "C:\\WORK\\\x97\x5C\x92\xE8\x95\x5C\x97\x5C.dbf",
       "C:\\WORK\\\x97\x5C\x92\xE8\x95\x5C\x97\x5C.txt", "C:\\WORK\\\x97\x5C\x92\xE8\x95\x5C\x97\x5C\x92\xE8.dbf"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(table_path(c.argument), c.table);
    EXPECT_EQ(output_path(c.argument, "txt"), c.data);
    FILE_NAME table;
    table.set_path(c.argument);
    table.set_default_extension("dbf");
    EXPECT_EQ(whole_path_of(table), c.whole_table);
    FILE_NAME without_extension;
    without_extension.set_path(c.argument);
    without_extension.remove_extension();
    // rfind gives npos for an argument without .dbf, and substr then returns all of it, so one
    // expectation covers both the names that lose an extension and those that stay unchanged.
    EXPECT_EQ(std::string(without_extension.path.text()), std::string(c.argument).substr(0, std::string(c.argument).rfind(".dbf")));
  }
}

TEST_F(FileNameFullPath, GivesTheWholeNamePastTheLimitOfAFullPath) {
  // The whole path has any length, so that a name a file has is told from
  // its cut; what cannot make a full path for another reason makes none.
  std::string directory = "c:\\" + std::string(50, 'd') + "\\";
  // The directory text has 3 + 50 + 1 = 54 characters; 21 for the name and 4 for the extension
  // make 79, the longest full path.
  std::string fits = directory + std::string(21, 'n') + ".dbf";
  ASSERT_EQ(fits.size(), 79u);
  FILE_NAME name;
  name.set_path(fits.c_str());
  EXPECT_EQ(whole_path_of(name), fits);
  name.set_path((directory + std::string(22, 'n')).c_str());  // .dbf makes 80
  // set_path leaves the default extension alone, so this one also serves the paths set further
  // down.
  name.set_default_extension("dbf");
  EXPECT_EQ(whole_path_of(name), directory + std::string(22, 'n') + ".dbf");
  // The same object still has a full path, since there the name is cut to eight: 54 + 8 + 4 = 66
  // characters.
  EXPECT_EQ(full_path_of(name), directory + "nnnnnnnn.dbf");
  name.set_path((directory + std::string(25, 'n')).c_str());  // the text itself has 79
  EXPECT_EQ(whole_path_of(name), directory + std::string(25, 'n') + ".dbf");
  // These 94 characters are too long as a typed path, which empties even the whole path.
  name.set_path((std::string(90, 'x') + ".dbf").c_str());
  EXPECT_EQ(whole_path_of(name), "");
  // The text is only 73 characters long, but its directory has 70 where 65 fit, so the cut
  // directory is the reason for the empty result.
  name.set_path(("c:\\" + std::string(68, 'e') + "\\x").c_str());
  EXPECT_EQ(whole_path_of(name), "");
}

TEST_F(FileNameFullPath, CompletesFromTheRoot) {
  // At the root the directory already ends in its backslash, and a second one must not appear
  // before the name.
  VIRTUAL_DRIVES at_root;
  at_root.add_drive('C');
  EXPECT_EQ(table_path("data"), R"(C:\data.dbf)");
  EXPECT_EQ(output_path("data.dbf", "txt"), R"(C:\data.txt)");
}

TEST_F(FileNameFullPath, FillsTheWholeAreaWhenEveryComponentIsFull) {
  // Drive 2, directory 65, name 8 and extension 4: 79 characters.
  std::string directory = "\\" + std::string(63, 'd') + "\\";
  std::string argument = "c:" + directory + "abcdefgh.dbf";
  EXPECT_EQ(table_path(argument), argument);
  // With ten blanks at each end the text has 99 characters; it passes because the ends are
  // stripped before the length is judged.
  EXPECT_EQ(table_path("          " + argument + "          "), argument);
  EXPECT_EQ(output_path(argument, "txt"), "c:" + directory + "abcdefgh.txt");
}

TEST_F(FileNameFullPath, RefusesWhatItCannotCompleteWhole) {
  // In the fourth row the first 65 characters, 1 + 30 + 1 + 32 + 1, end right at a backslash. The
  // cut directory looks complete, so only the cut reported by split_path tells that a part is
  // gone. A default extension is measured with its dot: .dbas has 5 characters where 4 fit.
  struct CASE {
    const char* why;
    std::string argument;
    const char* default_extension;
  } cases[] = {
      {"80 characters", "c:\\dir\\" + std::string(73, 'n'), "dbf"},
      {"200 characters", std::string(196, 'd') + ".dbf", "dbf"},
      {"directory beyond 65 characters", "c:\\" + std::string(68, 'e') + "\\x", "dbf"},
      {"directory cut at a backslash",
       "\\" + std::string(30, 'a') + "\\" + std::string(32, 'b') + "\\" + std::string(8, 'c') + "\\x", "dbf"},
      {"drive beyond 2 characters", "abc:data", "dbf"},
      {"default extension of 5 characters with its dot", "data", "dbas"},
      {"default extension of 5 characters", "data", "dbase"},
      {"default extension of 20 characters", "data", "abcdefghijklmnopqrst"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.why);
    FILE_NAME name;
    name.set_path(c.argument.c_str());
    name.set_default_extension(c.default_extension);
    std::string result = full_path_of(name);
    EXPECT_EQ(result, "");
    // The empty text has to fail for reading and for writing alike, so that a refused path neither
    // opens nor creates a file under a shortened name.
    EXPECT_EQ(platform().open_file(result.c_str(), "rb"), nullptr);
    EXPECT_EQ(platform().open_file(result.c_str(), "w"), nullptr);
  }
}

TEST_F(FileNameFullPath, LongDefaultExtensionIsUnusedWhenThePathHasOne) {
  FILE_NAME name;
  name.set_path("data.dbf");
  // The length of the default extension is checked only when it is needed; here .dbase is too long
  // but plays no part.
  name.set_default_extension("dbase");
  EXPECT_EQ(full_path_of(name), R"(C:\WORK\data.dbf)");
}

TEST_F(FileNameFullPath, KeepsATooLongTextTooLong) {
  // Blanks do not count; the text is kept as its first 80 characters, and
  // no change of extension makes it a path.
  std::string text = "c:\\dir\\a.b" + std::string(90, 'x') + ".dbf";
  FILE_NAME name;
  name.set_path(("   " + text).c_str());
  EXPECT_EQ(std::string(name.path.text()), text.substr(0, 80));
  // The kept 80 characters contain a dot, in a.b. Without the length check in replace_extension
  // the text would be cut there and become c:\dir\a.txt, a valid path to a different file.
  name.replace_extension("txt");
  EXPECT_EQ(std::string(name.path.text()), text.substr(0, 80));
  name.remove_extension();
  EXPECT_EQ(std::string(name.path.text()), text.substr(0, 80));
  EXPECT_EQ(full_path_of(name), "");
}

TEST_F(FileNameFullPath, RefusesATooLongTextWhateverItsLastCharacters) {
  // 79 characters are a path; one more character, white space or not,
  // makes the text too long, and nothing of it is dropped unseen.
  std::string path_79 = "c:\\" + std::string(60, 'd') + "\\" + std::string(12, 'n') + ".db";
  // The sum is 3 + 60 + 1 + 12 + 3; the tails below mean something only if this is exactly 79.
  ASSERT_EQ(path_79.size(), 79u);
  EXPECT_EQ(table_path(path_79), "c:\\" + std::string(60, 'd') + "\\nnnnnnnn.db");
  // For " junk" and the tabs the 80th character is white space. If the ends were stripped again
  // after the cut, 79 characters would remain and pass as a path.
  for (const std::string& tail : {std::string(" junk"), std::string("x"), std::string("\t\tx")}) {
    SCOPED_TRACE("79 characters and \"" + tail + "\"");
    FILE_NAME name;
    name.set_path((path_79 + tail).c_str());
    EXPECT_EQ(std::string(name.path.text()), (path_79 + tail).substr(0, 80));
    EXPECT_EQ(full_path_of(name), "");
    EXPECT_EQ(whole_path_of(name), "");
  }
  // White space at the ends is no part of the text.
  EXPECT_EQ(table_path(" \t" + path_79 + "   \r\n"), "c:\\" + std::string(60, 'd') + "\\nnnnnnnn.db");
}

TEST_F(FileNameFullPath, UsesTheCurrentDriveOfAFreshObject) {
  FILE_NAME name;
  // A fresh object has an empty directory member, so both drive and directory are read from the
  // platform at each completion. The letter is then built from the drive number in lower case, and
  // the same object follows the switch to D.
  EXPECT_EQ(full_path_of(name), R"(c:\WORK\)");
  drives.make_current('D');
  EXPECT_EQ(full_path_of(name), R"(d:\DB\)");
}

TEST_F(FileNameFullPath, DeepWorkingDirectoryStaysRelative) {
  // "C:\" and 66 characters are more than current_directory gives; the path
  // is then taken from the drive's current directory and still opens.
  std::string deep = std::string(30, 'a') + "\\" + std::string(35, 'b');
  VIRTUAL_DRIVES deep_drives;
  deep_drives.add_drive('C', deep.c_str());
  deep_drives.write_file('C', std::string(30, 'a') + "/" + std::string(35, 'b') + "/data.dbf", "table");
  std::string path = table_path("data");
  EXPECT_EQ(path, R"(c:.\data.dbf)");
  EXPECT_NE(platform().open_file(path.c_str(), "rb"), nullptr);
}

TEST_F(FileNameFullPath, SharesOneAreaBetweenObjects) {
  FILE_NAME table;
  table.set_path("data");
  table.set_default_extension("dbf");
  FILE_NAME data;
  data.set_path("d:data");
  data.replace_extension("txt");
  // Without a buffer the result lies in the area shared by all objects and lasts until the next
  // such call. The same pointer reads C:\WORK\data.dbf, then d:\DB\data.txt, then C: once
  // full_drive has written there.
  char* first = table.full_path();
  EXPECT_STREQ(first, R"(C:\WORK\data.dbf)");
  char* second = data.full_path();
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, R"(d:\DB\data.txt)");
  EXPECT_STREQ(table.full_drive(), "C:");
  EXPECT_STREQ(first, "C:");
}

TEST_F(FileNameFullPath, GivesTheDriveAlone) {
  // The drive is completed without asking whether it exists, so q:data gives q:. A drive longer
  // than two characters gives the empty text.
  struct CASE {
    const char* argument;
    const char* drive;
  } cases[] = {
      {"d:data", "d:"},
      {"data", "C:"},
      {"q:data", "q:"},
      {R"(\x\data)", "C:"},
      {"abc:data", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    FILE_NAME name;
    name.set_path(c.argument);
    // Two '#' and the terminator fill the 3 bytes exactly, so an empty result shows that the
    // function wrote its own terminator.
    char drive[DRIVE_ROOM] = "##";
    EXPECT_EQ(name.full_drive(drive), drive);
    EXPECT_STREQ(drive, c.drive);
  }
  FILE_NAME fresh;
  EXPECT_STREQ(fresh.full_drive(), "c:");
}

using FileNameSetPath = FileNameTest;

TEST_F(FileNameSetPath, TakesTheDirectoryOfTheDriveNamed) {
  struct CASE {
    const char* text;
    const char* path;
    const char* directory;
  } cases[] = {
      {"data", "data", R"(C:\WORK\)"},
      {" \td:data \r\n", "d:data", R"(D:\DB\)"},
      {R"(d:\x\data)", R"(d:\x\data)", R"(D:\DB\)"},
      {"q:data", "q:data", R"(.\)"},
      {R"(q:\x\data)", R"(q:\x\data)", R"(\x\)"},
      {"q:/x/data", "q:/x/data", R"(\x\)"},
      {"", "", R"(C:\WORK\)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    FILE_NAME name;
    name.set_path(c.text);
    EXPECT_STREQ(name.path.text(), c.path);
    EXPECT_STREQ(name.directory.text(), c.directory);
  }
}

TEST_F(FileNameSetPath, KeepsTheDefaultExtensionAndReplacesTheRest) {
  FILE_NAME name;
  name.set_default_extension("dbf");
  name.set_path("d:first");
  name.set_path("second");
  EXPECT_STREQ(name.path.text(), "second");
  EXPECT_STREQ(name.directory.text(), R"(C:\WORK\)");
  EXPECT_STREQ(name.extension.text(), ".dbf");
  EXPECT_EQ(full_path_of(name), R"(C:\WORK\second.dbf)");
}

TEST_F(FileNameSetPath, StartsEmpty) {
  FILE_NAME name;
  // EXPECT_STREQ tells a null pointer from an empty text, so this also checks that the members
  // hold a string from the start.
  EXPECT_STREQ(name.path.text(), "");
  EXPECT_STREQ(name.directory.text(), "");
  EXPECT_STREQ(name.extension.text(), "");
}

TEST_F(FileNameSetPath, SetsTheDirectoryWithATrailingBackslash) {
  struct CASE {
    const char* text;
    const char* directory;
  } cases[] = {
      {R"(C:\WORK)", R"(C:\WORK\)"},
      {R"(C:\)", R"(C:\)"},
      {R"( C:\MY DIR )", R"(C:\MYDIR\)"},
      {nullptr, R"(.\)"},
      {"", R"(.\)"},
      {"   ", R"(.\)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    FILE_NAME name;
    name.set_directory(c.text);
    EXPECT_STREQ(name.directory.text(), c.directory);
  }
  // 表 (95 5C in code page 932) ends in a trail byte, no backslash.
  DOUBLE_BYTE_RULE rule(932);
  FILE_NAME name;
  name.set_directory("C:\\WORK\\\x95\x5C");
  EXPECT_STREQ(name.directory.text(), "C:\\WORK\\\x95\x5C\\");
  name.set_path("t");
  // set_path has just replaced the directory with the current one, so a directory of one's own
  // must be set after the path.
  name.set_directory("C:\\WORK\\\x95\x5C");
  EXPECT_EQ(full_path_of(name), "C:\\WORK\\\x95\x5C\\t");
}

TEST_F(FileNameSetPath, SetsTheDirectoryToTheCurrentOne) {
  FILE_NAME name;
  name.set_directory_to_current();
  EXPECT_STREQ(name.directory.text(), R"(C:\WORK\)");
  drives.make_current('D');
  // The member is a copy taken at the call; it does not follow a change of drive until it is set
  // again.
  name.set_directory_to_current();
  EXPECT_STREQ(name.directory.text(), R"(D:\DB\)");
}

TEST_F(FileNameSetPath, CompletesWithASetDirectory) {
  FILE_NAME name;
  name.set_path("data");
  name.set_directory(R"(D:\OTHER)");
  name.set_default_extension("dbf");
  EXPECT_EQ(full_path_of(name), R"(D:\OTHER\data.dbf)");
  name.set_directory((R"(D:\)" + std::string(70, 'o')).c_str());
  // The directory part is 72 characters with its backslashes, more than the 65 that fit, so the
  // path is refused instead of completed with a cut directory.
  EXPECT_EQ(full_path_of(name), "");
  // Past 80 characters a directory completes no path, though its first 80
  // hold a directory that fits (D:\DB\ and a name).
  name.set_directory((R"(D:\DB\)" + std::string(80, 'o')).c_str());
  EXPECT_EQ(full_path_of(name), "");
}

using FileNameExtension = FileNameTest;

TEST_F(FileNameExtension, SetsTheDefaultExtension) {
  // A dot is put in front and the first pair of dots made one: .dbf becomes ..dbf and then .dbf,
  // while ..dbf becomes ...dbf and ends as ..dbf.
  struct CASE {
    const char* text;
    const char* extension;
  } cases[] = {
      {"dbf", ".dbf"}, {".dbf", ".dbf"}, {"", "."}, {nullptr, "."}, {"..dbf", "..dbf"}, {" d b f ", ".dbf"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    FILE_NAME name;
    name.set_default_extension(c.text);
    EXPECT_STREQ(name.extension.text(), c.extension);
  }
}

TEST_F(FileNameExtension, ReplacesThePathsOwnExtension) {
  // The text goes in after the dot unchanged, so .txt gives two dots and blanks stay. In ..\data
  // the last dot belongs to the directory; cutting there would give ..txt, so a dot is appended
  // unless the split found an extension.
  struct CASE {
    const char* path;
    const char* text;
    const char* result;
  } cases[] = {
      {"data.dbf", "txt", "data.txt"},
      {"data.dbf", ".txt", "data..txt"},
      {"data", "txt", "data.txt"},
      {R"(..\data)", "txt", R"(..\data.txt)"},
      {"sub/data", "txt", "sub/data.txt"},
      {"data.", "txt", "data.txt"},
      {"data", nullptr, "data."},
      {"data.dbf", nullptr, "data."},
      {"data.dbf", " t x t", "data. t x t"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + (c.text ? c.text : "null"));
    FILE_NAME name;
    name.set_default_extension("dbf");
    name.set_path(c.path);
    name.replace_extension(c.text);
    EXPECT_STREQ(name.path.text(), c.result);
    EXPECT_STREQ(name.extension.text(), ".dbf");
  }
}

TEST_F(FileNameExtension, RemovesThePathsOwnExtension) {
  // In c:\db.old\data the last dot is in the directory. Cutting at it without asking the split for
  // an extension would leave c:\db.
  struct CASE {
    const char* path;
    const char* result;
  } cases[] = {
      {"data.dbf", "data"},
      {R"(a:\dir\data.)", R"(a:\dir\data)"},
      {R"(..\data)", R"(..\data)"},
      {R"(c:\db.old\data)", R"(c:\db.old\data)"},
      {"data", "data"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    FILE_NAME name;
    name.set_path(c.path);
    name.remove_extension();
    EXPECT_STREQ(name.path.text(), c.result);
  }
}

using ChangeDirectory = FileNameTest;

TEST_F(ChangeDirectory, ChangesDriveAndDirectory) {
  // Writing a file creates the directory SUB that the test changes to.
  drives.write_file('D', "DB/SUB/keep", "");
  char text[] = R"(d:\db\sub)";
  EXPECT_EQ(change_directory(text), 1);
  // The argument is writable because an empty text receives the current directory; a text with
  // content must come back unchanged.
  EXPECT_STREQ(text, R"(d:\db\sub)");
  EXPECT_EQ(current_drive(), 3);
  char buffer[CURRENT_DIRECTORY_ROOM];
  // Here 0 stands for the current drive and drives count from 1, unlike current_drive, where 0 is
  // A.
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, R"(D:\DB\SUB)");
}

TEST_F(ChangeDirectory, ChangesOnTheCurrentDriveWithoutADriveLetter) {
  drives.write_file('C', "WORK/SUB/keep", "");
  // With no drive in the text, the drive is completed from the current one, so selecting it
  // changes nothing and only the directory moves.
  char text[] = "sub";
  EXPECT_EQ(change_directory(text), 1);
  char buffer[CURRENT_DIRECTORY_ROOM];
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, R"(C:\WORK\SUB)");
}

TEST_F(ChangeDirectory, ReadsTheCurrentDirectoryIntoAnEmptyText) {
  char text[CURRENT_DIRECTORY_ROOM] = "";
  EXPECT_EQ(change_directory(text), 1);
  EXPECT_STREQ(text, R"(C:\WORK)");
}

TEST_F(ChangeDirectory, FailsOnAnAbsentDriveAndChangesNothing) {
  char text[] = R"(q:\x)";
  // Selecting the drive fails before any directory is changed, so both stay as they were.
  EXPECT_EQ(change_directory(text), 0);
  EXPECT_EQ(current_drive(), 2);
  char buffer[CURRENT_DIRECTORY_ROOM];
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, R"(C:\WORK)");
}

TEST_F(ChangeDirectory, KeepsTheNewDriveWhenTheDirectoryIsMissing) {
  char text[] = R"(d:\missing)";
  EXPECT_EQ(change_directory(text), 0);
  // The drive is selected first and not restored when the directory change fails, so a caller that
  // needs the old drive has to select it again.
  EXPECT_EQ(current_drive(), 3);
  char buffer[CURRENT_DIRECTORY_ROOM];
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, R"(D:\DB)");
}

TEST_F(ChangeDirectory, EmptyTextStaysEmptyWhenTheDirectoryCannotBeRead) {
  VIRTUAL_DRIVES deep;
  deep.add_drive('C', (std::string(30, 'a') + "\\" + std::string(35, 'b')).c_str());
  char text[CURRENT_DIRECTORY_ROOM] = "";
  EXPECT_EQ(change_directory(text), 0);
  // Completing a path relies on this: the failed read leaves an empty text, which is then stored
  // as .\.
  EXPECT_STREQ(text, "");
}

TEST_F(ChangeDirectory, FailsOnADriveTooLongToName) {
  char text[] = R"(dd:\db)";
  // full_drive gives the empty text for dd:, and the call stops there. Going by the first letter
  // alone would have switched to drive D.
  EXPECT_EQ(change_directory(text), 0);
  EXPECT_EQ(current_drive(), 2);
}

}  // namespace
