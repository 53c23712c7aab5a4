#include "lib/path_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/double_byte_rule.h"
#include "platform/virtual_drives.h"

namespace {

struct SPLIT {
  std::string drive, directory, name, extension;
  uint16_t flags;
};

// Splits into areas of exactly the rooms, each on the heap of its own so
// that a write past its room is caught.
SPLIT split(const char* text) {
  std::vector<char> drive(DRIVE_ROOM, '#'), directory(DIRECTORY_ROOM, '#'), name(NAME_ROOM, '#'),
      extension(EXTENSION_ROOM, '#');
  uint16_t flags = split_path(text, drive.data(), directory.data(), name.data(), extension.data());
  return {drive.data(), directory.data(), name.data(), extension.data(), flags};
}

void expect_split(const char* text, const SPLIT& expected) {
  SPLIT got = split(text);
  EXPECT_EQ(got.drive, expected.drive);
  EXPECT_EQ(got.directory, expected.directory);
  EXPECT_EQ(got.name, expected.name);
  EXPECT_EQ(got.extension, expected.extension);
  EXPECT_EQ(got.flags, expected.flags);
}

class PathSplitTest : public ::testing::Test {
 protected:
  PathSplitTest() {
    drives.add_drive('C', "WORK");
    drives.add_drive('D', "DB");
    drives.make_current('C');
  }
  // No library message is shown on the way.
  void TearDown() override { EXPECT_EQ(drives.console(), ""); }

  VIRTUAL_DRIVES drives;
};

using SplitPath = PathSplitTest;

// In a double-byte code page a trail byte 0x5C is no backslash: 表 is
// 95 5C and ソフト 83 5C 83 74 83 67 in 932, 乗 81 5C in 936, 許 B3 5C and
// 功 A5 5C in 950. Under UTF-8, the rule of POSIX names, such a byte is a
// backslash of its own.
TEST_F(SplitPath, NeverTakesATrailByteForASeparator) {
  struct CASE {
    unsigned code_page;  // 0: the UTF-8 rule
    const char* text;
    SPLIT expected;
  } cases[] = {
      {932, "\x95\x5C", {"", "", "\x95\x5C", "", 4}},
      {932, "\x95\x5C.dbf", {"", "", "\x95\x5C", ".dbf", 6}},
      {932, "\x95\x5C.", {"", "", "\x95\x5C", ".", 6}},
      {932, "\x97\x5C\x92\xE8\x95\x5C.dbf", {"", "", "\x97\x5C\x92\xE8\x95\x5C", ".dbf", 6}},
      {932, "\x83\x5C\x83\x74\x83\x67", {"", "", "\x83\x5C\x83\x74\x83\x67", "", 4}},
      {932, "\x95\x5C\\in", {"", "\x95\x5C\\", "in", "", 12}},
      {932, "c:/\x95\x5C/\x83\x5C\x83\x74\x83\x67.dbf",
       {"c:", "\\\x95\x5C\\", "\x83\x5C\x83\x74\x83\x67", ".dbf", 30}},
      // A one-byte katakana is no lead byte: the backslash after it is one.
      {932, "\xB1\x5C" "data", {"", "\xB1\\", "data", "", 12}},
      {936, "\x81\x5C\\\x81\x5C.dbf", {"", "\x81\x5C\\", "\x81\x5C", ".dbf", 14}},
      {950, "d:\xB3\x5C/\xA5\x5C", {"d:", "\xB3\x5C\\", "\xA5\x5C", "", 28}},
      {0, "\x95\x5C.dbf", {"", "\x95\\", ".dbf", "", 12}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " " << c.text);
    if (c.code_page == 0) {
      expect_split(c.text, c.expected);
    } else {
      DOUBLE_BYTE_RULE rule(c.code_page);
      expect_split(c.text, c.expected);
    }
  }
}

TEST_F(SplitPath, SplitsEveryKindOfPath) {
  struct CASE {
    const char* text;
    SPLIT expected;
  } cases[] = {
      {"data", {"", "", "data", "", 4}},
      {"data.dbf", {"", "", "data", ".dbf", 6}},
      {"c:data", {"c:", "", "data", "", 20}},
      {R"(..\x\data.dbf)", {"", R"(..\x\)", "data", ".dbf", 14}},
      {R"(a:\dir\data.)", {"a:", R"(\dir\)", "data", ".", 30}},
      {R"(C:\WORK\)", {"C:", R"(\WORK\)", "", "", 28}},
      {"c:/db/*.dbf", {"c:", R"(\db\)", "*", ".dbf", 31}},
      {"/db/data.dbf", {"", R"(\db\)", "data", ".dbf", 14}},  // a slash first too
      {"da?a", {"", "", "da?a", "", 5}},
      {"x..y", {"", "", "x", "..y", 6}},
      {"..", {"", "", "..", "", 4}},
      {"c:.", {"c:", "", ".", "", 20}},
      {".dbf", {"", "", ".dbf", "", 4}},
      {"", {"", "", "", "", 4}},
      // Blanks at both ends are ignored, blanks inside stay.
      {"  data.dbf  ", {"", "", "data", ".dbf", 6}},
      {"\t my data.dbf\r\n", {"", "", "my data", ".dbf", 6}},
      // A dot in the directory never opens an extension.
      {R"(c:\db.old\data)", {"c:", R"(\db.old\)", "data", "", 28}},
      {R"(\.\data)", {"", R"(\.\)", "data", "", 12}},
      // Wildcards count in the drive and directory too.
      {"c:/d?/x", {"c:", R"(\d?\)", "x", "", 29}},
      {"?:x", {"?:", "", "x", "", 21}},
      // The drive keeps its case and ends at the first colon.
      {"C:x", {"C:", "", "x", "", 20}},
      {"a:b:c", {"a:", "b:", "c", "", 28}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    expect_split(c.text, c.expected);
  }
}

TEST_F(SplitPath, CutsLongComponentsToTheirRooms) {
  std::string directory_65 = "\\" + std::string(63, 'd') + "\\";
  std::string directory_70 = "\\" + std::string(68, 'e') + "\\";
  struct CASE {
    std::string text;
    SPLIT expected;
    SPLIT_CUTS cuts;
  } cases[] = {
      {"verylongname.dbf", {"", "", "verylong", ".dbf", 6}, {false, false, false, true, false}},
      {"data.dbase", {"", "", "data", ".dba", 6}, {false, false, false, false, true}},
      {"abc:data", {"ab", "", "data", "", 20}, {false, true, false, false, false}},
      {"c:" + directory_65 + "x", {"c:", directory_65, "x", "", 28}, {}},
      {"c:" + directory_70 + "x", {"c:", directory_70.substr(0, 65), "x", "", 28}, {false, false, true, false, false}},
      // A name or an extension is cut before a UTF-8 character that would
      // not fit whole; other bytes are cut one by one.
      {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf", {"", "", "t\xC3\xA2" "bl\xC3\xA9", ".dbf", 6},
       {false, false, false, true, false}},
      {"abcdef\xE2\x82\xAC.dbf", {"", "", "abcdef", ".dbf", 6}, {false, false, false, true, false}},
      {"data.\xC3\xA9\xC3\xA0\xC3\xBC", {"", "", "data", ".\xC3\xA9", 6}, {false, false, false, false, true}},
      {"caf\xE9 cr\xE8me.dbf", {"", "", "caf\xE9 cr\xE8", ".dbf", 6}, {false, false, false, true, false}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    expect_split(c.text.c_str(), c.expected);
    SPLIT_CUTS cuts;
    split_path(c.text.c_str(), nullptr, nullptr, nullptr, nullptr, &cuts);
    EXPECT_EQ(cuts.text, c.cuts.text);
    EXPECT_EQ(cuts.drive, c.cuts.drive);
    EXPECT_EQ(cuts.directory, c.cuts.directory);
    EXPECT_EQ(cuts.name, c.cuts.name);
    EXPECT_EQ(cuts.extension, c.cuts.extension);
  }
}

TEST_F(SplitPath, TakesOnlyTheFirstEightyCharacters) {
  // 80 characters end with "\nam"; the ".dbf" behind them is not seen.
  std::string first_80 = "c:\\" + std::string(73, 'd') + "\\nam";
  ASSERT_EQ(first_80.size(), 80u);
  std::string text = first_80 + ".dbf";
  expect_split(text.c_str(), {"c:", "\\" + std::string(64, 'd'), "nam", "", 28});
  SPLIT_CUTS cuts;
  split_path(text.c_str(), nullptr, nullptr, nullptr, nullptr, &cuts);
  EXPECT_TRUE(cuts.text);
  split_path(first_80.c_str(), nullptr, nullptr, nullptr, nullptr, &cuts);
  EXPECT_FALSE(cuts.text);
}

TEST_F(SplitPath, NullPathEmptiesEveryOutput) {
  char drive[DRIVE_ROOM] = "x:";
  char directory[DIRECTORY_ROOM] = "\\old\\";
  char name[NAME_ROOM] = "old";
  char extension[EXTENSION_ROOM] = ".old";
  EXPECT_EQ(split_path(nullptr, drive, directory, name, extension), 0);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(extension, "");
}

TEST_F(SplitPath, DeliversOnlyTheOutputsGiven) {
  char name[NAME_ROOM];
  EXPECT_EQ(split_path("c:/db/data.dbf", nullptr, nullptr, name, nullptr), 30);
  EXPECT_STREQ(name, "data");
  EXPECT_EQ(split_path("c:/db/data.dbf", nullptr, nullptr, nullptr, nullptr), 30);
}

TEST_F(SplitPath, NeverChangesTheText) {
  char text[] = "  c:/db/../*.dbf  ";
  const std::string before = text;
  split(text);
  EXPECT_EQ(text, before);
}

using CurrentDrive = PathSplitTest;

TEST_F(CurrentDrive, CountsDriveAAsZero) {
  EXPECT_EQ(current_drive(), 2);
  drives.make_current('D');
  EXPECT_EQ(current_drive(), 3);
}

using CurrentDirectory = PathSplitTest;

TEST_F(CurrentDirectory, GivesTheDirectoryOfTheDriveAsked) {
  VIRTUAL_DRIVES at_root;
  at_root.add_drive('C');
  at_root.add_drive('D', "DB\\SUB");
  struct CASE {
    int drive;
    const char* expected;
  } cases[] = {
      {0, "C:\\"},
      {3, "C:\\"},
      {4, "D:\\DB\\SUB"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.drive);
    char buffer[CURRENT_DIRECTORY_ROOM] = "untouched";
    EXPECT_EQ(current_directory(c.drive, buffer), 1);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(CurrentDirectory, FollowsTheCurrentDrive) {
  char buffer[CURRENT_DIRECTORY_ROOM];
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, "C:\\WORK");
  drives.make_current('D');
  ASSERT_EQ(current_directory(0, buffer), 1);
  EXPECT_STREQ(buffer, "D:\\DB");
  ASSERT_EQ(current_directory(3, buffer), 1);
  EXPECT_STREQ(buffer, "C:\\WORK");
}

TEST_F(CurrentDirectory, FailsWithoutTouchingTheBuffer) {
  // "C:\" and 62 characters fill 65 of the 66 bytes; one more is too many.
  VIRTUAL_DRIVES deep;
  deep.add_drive('C', ("AAAAAAAAAA\\" + std::string(51, 'B')).c_str());
  deep.add_drive('D', ("AAAAAAAAAA\\" + std::string(52, 'B')).c_str());
  char buffer[CURRENT_DIRECTORY_ROOM];
  ASSERT_EQ(current_directory(3, buffer), 1);
  EXPECT_EQ(std::strlen(buffer), 65u);

  struct CASE {
    int drive;
    const char* why;
  } cases[] = {
      {4, "66 characters"},
      {17, "absent drive Q"},
      {-1, "no drive"},
      {27, "past Z"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.why);
    char untouched[CURRENT_DIRECTORY_ROOM] = "untouched";
    EXPECT_EQ(current_directory(c.drive, untouched), 0);
    EXPECT_STREQ(untouched, "untouched");
  }
  EXPECT_EQ(current_directory(0, nullptr), 0);
}

using SelectDrive = PathSplitTest;

TEST_F(SelectDrive, MakesAPresentDriveCurrent) {
  EXPECT_EQ(select_drive(3), 1);
  EXPECT_EQ(current_drive(), 3);
  EXPECT_EQ(select_drive(2), 1);
  EXPECT_EQ(current_drive(), 2);
}

TEST_F(SelectDrive, AbsentDriveLeavesTheCurrentOne) {
  for (int drive : {16, 0, -1, 26}) {
    SCOPED_TRACE(drive);
    EXPECT_EQ(select_drive(drive), 0);
    EXPECT_EQ(current_drive(), 2);
  }
}

}  // namespace
