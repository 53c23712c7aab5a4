/*
 * Checks file sizes and length changes on a virtual drive C whose current directory is WORK. The
 * functions under test get DOS names or open streams, while the fixture writes and reads the same
 * files by paths such as WORK/OUT.TXT. The length tests keep writing after the change, because the
 * stream's position decides where the next byte lands.
 */
#include "lib/file_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

class FileUtils : public testing::Test {
 protected:
  void SetUp() override { drives_.add_drive('C', "WORK"); }
  VIRTUAL_DRIVES drives_;
};

TEST_F(FileUtils, FileSizeCountsEveryByte) {
  struct CASE {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"EMPTY.TXT", ""},
      {"FIVE.TXT", "hello"},
      {"LINES.TXT", "a\r\nb\r\n\x1A"},  // text mode changes nothing in the count
      {"ZEROS.BIN", std::string(70000, '\0')},
  };
  // The 70000 zero bytes are more than 16 bits can count (they would wrap to 4464), and a count
  // that stopped at a zero byte would give 0.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    drives_.write_file('C', std::string("WORK/") + c.name, c.bytes);
    EXPECT_EQ(file_size(c.name), static_cast<int32_t>(c.bytes.size()));
  }
  EXPECT_EQ(file_size("C:\\WORK\\FIVE.TXT"), 5);
}

// The largest size a 32-bit count holds is given; one byte more is -1.
// The files are sparse: they take no room on the disk.
TEST_F(FileUtils, FileSizeTakesUpTo2GiBLessOne) {
  const std::string largest = drives_.host_path_on('C', "WORK/LARGEST.BIN");
  const std::string larger = drives_.host_path_on('C', "WORK/LARGER.BIN");
  if (!make_sparse_file(largest, 2147483647u, {{0, "x"}}) || !make_sparse_file(larger, 2147483648u, {{0, "x"}}))
    GTEST_SKIP() << "no sparse files of 2 GiB here";
  EXPECT_EQ(file_size("LARGEST.BIN"), 2147483647);
  EXPECT_EQ(file_size("LARGER.BIN"), -1);
}

TEST_F(FileUtils, FileSizeOfFileThatCannotBeOpenedIsMinusOne) {
  EXPECT_EQ(file_size("MISSING.TXT"), -1);
  EXPECT_EQ(file_size("Q:\\NODRIVE.TXT"), -1);
  EXPECT_EQ(file_size("C:\\WORK"), -1);  // a directory
  EXPECT_EQ(file_size(nullptr), -1);
}

TEST_F(FileUtils, SetFileLengthCutsAndExtendsKeepingThePosition) {
  std::unique_ptr<STREAM> file = platform().open_file("OUT.TXT", "w");
  ASSERT_TRUE(file);
  file->write_text("hello world");
  EXPECT_EQ(set_file_length(file.get(), 5), 0);
  // The file is read while the stream is still open, so the text written before must have reached
  // it by the time the length is set.
  EXPECT_EQ(drives_.read_file('C', "WORK/OUT.TXT"), "hello");
  file->write_text("!");  // the position is still behind "world"
  file->close();
  // The cut leaves 5 bytes and the position at 11, so "!" goes to index 11 and the 6 bytes between
  // read as zeros. The explicit 12 is needed because a string made from the literal alone would
  // end at its first zero.
  EXPECT_EQ(drives_.read_file('C', "WORK/OUT.TXT"), std::string("hello\0\0\0\0\0\0!", 12));

  file = platform().open_file("GROW.TXT", "w");
  ASSERT_TRUE(file);
  file->write_text("abc");
  EXPECT_EQ(set_file_length(file.get(), 8), 0);
  // The position is still 3, so "d" replaces the first added zero and the length stays 8.
  file->write_text("d");
  file->close();
  EXPECT_EQ(drives_.read_file('C', "WORK/GROW.TXT"), std::string("abcd\0\0\0\0", 8));

  // A length of 0 empties the file.
  file = platform().open_file("EMPTIED.TXT", "w");
  ASSERT_TRUE(file);
  file->write_text("gone");
  EXPECT_EQ(set_file_length(file.get(), 0), 0);
  EXPECT_EQ(drives_.read_file('C', "WORK/EMPTIED.TXT"), "");
  file->write_text("!");
  file->close();
  EXPECT_EQ(drives_.read_file('C', "WORK/EMPTIED.TXT"), std::string("\0\0\0\0!", 5));
}

TEST_F(FileUtils, SetFileLengthFailures) {
  drives_.write_file('C', "WORK/IN.TXT", "keep");
  std::unique_ptr<STREAM> reading = platform().open_file("IN.TXT", "r");
  ASSERT_TRUE(reading);
  // The read-only stream is refused by set_length; the null stream and the negative length below
  // are refused before any stream is used.
  EXPECT_EQ(set_file_length(reading.get(), 1), -1);
  EXPECT_EQ(set_file_length(nullptr, 1), -1);
  std::unique_ptr<STREAM> writing = platform().open_file("OUT.TXT", "w");
  ASSERT_TRUE(writing);
  EXPECT_EQ(set_file_length(writing.get(), -1), -1);
  reading->close();
  writing->close();
  EXPECT_EQ(drives_.read_file('C', "WORK/IN.TXT"), "keep");
}

}  // namespace
