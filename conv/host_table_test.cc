// A table of kestravo-tree that vanishes or changes during the run: before
// its worker opens it (removed, or replaced by a FIFO, a link or a folder,
// or its folder by a link)
// and while it is read (it shrinks, grows, is removed or replaced). Each
// gets its reason or the texts of the table as it was opened, and the
// earlier outputs stay unless new ones are whole.
#include "conv/host_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "conv/run.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/platform.h"
#include "platform/test_host.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A table of `records` records of one C field.
std::string table_of(int records) {
  TEST_TABLE table;
  table.field("NAME", 'C', 6);
  for (int index = 0; index < records; ++index) table.record("row" + std::to_string(index) + "  ");
  return table.bytes();
}

// The platform of a worker: no drives, a console that keeps nothing.
class QUIET_PLATFORM : public PLATFORM {
 public:
  QUIET_PLATFORM() : PLATFORM(DRIVE_TABLE()) {}
  void console_write(const char*, size_t) override {}
  void console_flush() override {}
};

// The host access with a change of the test's own made once the table is
// open and its header read, before the first output is opened.
class CHANGING_ACCESS : public HOST_TABLE_ACCESS {
 public:
  CHANGING_ACCESS(const std::string& source, std::function<void()> change)
      : HOST_TABLE_ACCESS(source), change_(std::move(change)) {}
  std::unique_ptr<OUTPUT_FILE> open_output(const std::string& output, std::string* refusal) override {
    if (change_) change_();
    change_ = nullptr;
    return HOST_TABLE_ACCESS::open_output(output, refusal);
  }

 private:
  std::function<void()> change_;
};

class HostTable : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_POSIX("FIFOs and symbolic links");
    std::string pattern = (fs::temp_directory_path() / "kestravo-host-table-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    root_ = pattern;
    previous_ = set_platform(&platform_);
    // The table lies in a folder of SOURCE, here root_.
    fs::create_directories(root_ + "/sub");
    table_ = root_ + "/sub/t.dbf";
    data_ = root_ + "/t.txt";
    write_file(table_, table_of(3));
    write_file(data_, "earlier");
    // The texts of the table of 3 records, as written when nothing changes.
    HOST_TABLE_ACCESS access(root_);
    ASSERT_EQ(convert_host_table(table_, root_ + "/whole.txt", "", ONE_FILE_MODE, access).result,
              TABLE_RESULT::CONVERTED);
    whole_ = read_file(root_ + "/whole.txt");
    ASSERT_FALSE(whole_.empty());
  }
  void TearDown() override {
    if (previous_) set_platform(previous_);
    std::error_code error;
    if (!root_.empty()) fs::remove_all(root_, error);
  }

  std::string root_, table_, data_, whole_;
  QUIET_PLATFORM platform_;
  PLATFORM* previous_ = nullptr;
};

TEST_F(HostTable, RefusesATableGoneOrChangedBeforeItIsOpened) {
  const std::string other = root_ + "/other.dbf";
  write_file(other, table_of(2));
  const struct {
    const char* what;
    std::function<bool()> change;
    std::string reason;
  } cases[] = {
      {"removed", [&] { return fs::remove(table_); }, TABLE_GONE},
      {"a FIFO", [&] { return fs::remove(table_) && make_fifo(table_); }, ": not a regular file"},
      {"a link to a table",
       [&] {
         fs::remove(table_);
         fs::create_symlink(other, table_);
         return true;
       },
       UNFOLLOWED_LINK},
      {"a folder", [&] { return fs::remove(table_) && fs::create_directory(table_); }, ": it is a directory"},
      // Its folder a link to one that holds a table of its name.
      {"in a folder that is a link",
       [&] {
         fs::create_directories(root_ + "/outside");
         fs::copy_file(other, root_ + "/outside/t.dbf");
         fs::remove_all(root_ + "/sub");
         fs::create_directory_symlink(root_ + "/outside", root_ + "/sub");
         return true;
       },
       TABLE_GONE},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(root_ + "/sub");
    fs::create_directories(root_ + "/sub");
    write_file(table_, table_of(3));
    ASSERT_TRUE(test.change());
    HOST_TABLE_ACCESS access(root_);
    TABLE_OUTCOME outcome = convert_host_table(table_, data_, "", ONE_FILE_MODE, access);
    EXPECT_EQ(outcome.result, TABLE_RESULT::REFUSED);
    EXPECT_EQ(outcome.exit_code, EXIT_FILE_FAILED);
    EXPECT_EQ(outcome.failure, "Can't open file " + table_ + test.reason);
    EXPECT_EQ(read_file(data_), "earlier");
  }
}

// A FIFO at the table's name is refused without being opened: a program
// waiting to write into it is not let through.
TEST_F(HostTable, NeverOpensAFifoAtTheTablesName) {
  ASSERT_TRUE(fs::remove(table_) && make_fifo(table_));
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Waits for a reader.
    const int descriptor = ::open(table_.c_str(), O_WRONLY);
    _exit(descriptor >= 0 ? 0 : 1);
  }
  ::usleep(100000);  // the writer in its open
  HOST_TABLE_ACCESS access(root_);
  EXPECT_EQ(convert_host_table(table_, data_, "", ONE_FILE_MODE, access).failure,
            "Can't open file " + table_ + ": not a regular file");
  // A writer let through ends at once.
  ::usleep(200000);
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened";
  ::kill(writer, SIGKILL);
  ::waitpid(writer, &status, 0);
}

TEST_F(HostTable, ConvertsATableAsItWasOpenedOrRefusesOneThatShrank) {
  const std::string records_cut = table_of(3).substr(0, table_of(3).size() - 8);
  std::string grown = table_of(5);
  const struct {
    const char* what;
    std::function<void()> change;
    TABLE_RESULT result;
    std::string failure;
  } cases[] = {
      // The records that were there when it was opened are gone.
      {"shrinks", [&] { ASSERT_EQ(::truncate(table_.c_str(), static_cast<off_t>(records_cut.size())), 0); },
       TABLE_RESULT::REFUSED, "Can't read file " + table_},
      // Written over in place with more records: the header read at the
      // open still counts three.
      {"grows", [&] { write_file(table_, grown); }, TABLE_RESULT::CONVERTED, ""},
      {"is removed", [&] { fs::remove(table_); }, TABLE_RESULT::CONVERTED, ""},
      {"is replaced by a FIFO", [&] { ASSERT_TRUE(fs::remove(table_) && make_fifo(table_)); },
       TABLE_RESULT::CONVERTED, ""},
      {"is replaced by a link",
       [&] {
         fs::remove(table_);
         fs::create_symlink(root_ + "/whole.txt", table_);
       },
       TABLE_RESULT::CONVERTED, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(table_);
    write_file(table_, table_of(3));
    write_file(data_, "earlier");
    CHANGING_ACCESS access(root_, test.change);
    TABLE_OUTCOME outcome = convert_host_table(table_, data_, "", ONE_FILE_MODE, access);
    EXPECT_EQ(outcome.result, test.result);
    EXPECT_EQ(outcome.failure, test.failure);
    if (test.result == TABLE_RESULT::REFUSED) {
      EXPECT_EQ(outcome.exit_code, EXIT_FILE_FAILED);
      EXPECT_EQ(read_file(data_), "earlier");
    } else {
      EXPECT_EQ(outcome.exit_code, EXIT_DONE);
      EXPECT_EQ(outcome.records_converted, 3u);
      EXPECT_EQ(outcome.records_declared, 3u);
      EXPECT_EQ(read_file(data_), whole_);
    }
  }
}

}  // namespace
