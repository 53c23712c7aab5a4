// The host platform of a system with drive letters of its own (Windows):
// the process's current drive and directories, files opened by DOS path,
// text files with CR LF. Skipped on POSIX, whose host platform is the
// drive table the other tests cover.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/error_codes.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/test_host.h"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_all(STREAM& stream) {
  std::string bytes;
  for (int c = stream.read_byte(); c != STREAM_EOF; c = stream.read_byte()) bytes += static_cast<char>(c);
  return bytes;
}

int drive_of(const fs::path& path) { return std::toupper(static_cast<unsigned char>(path.string()[0])) - 'A'; }

// The directory below the root as DOS gives it: "WORK\SUB", "" for the root.
std::string below_root(const fs::path& path) { return path.string().substr(3); }

// The current directory of a drive as the platform gives it; false as it does.
bool drive_directory(PLATFORM& host, int drive, std::string* directory) {
  char text[300];
  if (!host.drive_directory(drive, text, sizeof text)) return false;
  *directory = text;
  return true;
}

// A fresh directory under the system's temporary directory, the process's
// current drive and directories put back afterwards.
class SystemDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host_is_posix()) GTEST_SKIP() << "tests the system drives of a host with drive letters";
    std::random_device seed;
    directory_ = fs::temp_directory_path() / ("kestravo-system-" + std::to_string(seed() % 1000000000));
    fs::create_directories(directory_ / "SUB");
    // The host platform as main makes it; the rule for the characters of
    // names that it sets, the ANSI code page's, is put back afterwards.
    rule_before_ = set_character_length_rule(nullptr);
    set_character_length_rule(rule_before_);
    std::string error;
    host_ = make_host_platform(&error);
    ASSERT_TRUE(host_) << error;
    start_ = fs::current_path();
    ASSERT_TRUE(drive_directory(*host_, drive_of(directory_), &directory_drive_start_));
  }
  void TearDown() override {
    if (rule_before_) set_character_length_rule(rule_before_);
    if (!host_) return;
    std::string directory_drive = directory_.string().substr(0, 2);
    host_->change_directory((directory_drive + "\\" + directory_drive_start_).c_str());
    host_->select_drive(drive_of(start_));
    host_->change_directory(start_.string().c_str());
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  std::string dos(const std::string& name) { return (directory_ / name).string(); }

  fs::path directory_;
  fs::path start_;
  std::string directory_drive_start_;
  std::unique_ptr<PLATFORM> host_;
  CHARACTER_LENGTH rule_before_ = nullptr;
};

TEST_F(SystemDrives, CurrentDriveAndDirectoryAreTheProcesss) {
  fs::path working = fs::current_path();
  EXPECT_EQ(host_->current_drive(), drive_of(working));
  std::string directory;
  ASSERT_TRUE(drive_directory(*host_, drive_of(working), &directory));
  EXPECT_EQ(directory, below_root(working));
}

TEST_F(SystemDrives, EachDriveKeepsItsOwnDirectory) {
  int drive = drive_of(directory_);
  ASSERT_TRUE(host_->change_directory(dos("SUB").c_str()));
  std::string directory;
  ASSERT_TRUE(drive_directory(*host_, drive, &directory));
  EXPECT_EQ(directory, below_root(directory_ / "SUB"));
  if (drive != drive_of(start_)) {
    // A change on another drive leaves the current drive and its directory.
    EXPECT_EQ(host_->current_drive(), drive_of(start_));
    EXPECT_EQ(fs::current_path(), start_);
    host_->select_drive(drive);
    EXPECT_EQ(host_->current_drive(), drive);
    EXPECT_EQ(fs::current_path(), directory_ / "SUB");
    host_->select_drive(drive_of(start_));
    EXPECT_EQ(fs::current_path(), start_);
  } else {
    EXPECT_EQ(fs::current_path(), directory_ / "SUB");
  }
  // A path with the drive letter alone is relative to that drive's directory.
  write_bytes(directory_ / "SUB" / "data.dbf", "rel");
  std::unique_ptr<STREAM> stream = host_->open_file((directory_.string().substr(0, 2) + "data.dbf").c_str(), "rb");
  ASSERT_TRUE(stream);
  EXPECT_EQ(read_all(*stream), "rel");
  EXPECT_FALSE(host_->change_directory(dos("MISSING").c_str()));
  ASSERT_TRUE(drive_directory(*host_, drive, &directory));
  EXPECT_EQ(directory, below_root(directory_ / "SUB"));
}

TEST_F(SystemDrives, FindsNamesWithoutCaseAndByTheirUniqueShortForm) {
  write_bytes(directory_ / "Customer.Dbf", "customers");
  write_bytes(directory_ / "verylongname.dbf", "long");
  write_bytes(directory_ / "archive2024.dbf", "x");
  write_bytes(directory_ / "archive2025.dbf", "x");
  struct CASE {
    const char* name;
    const char* bytes;  // null: not opened
  } cases[] = {
      {"CUSTOMER.DBF", "customers"}, {"customer.dbf", "customers"}, {"sub\\..\\Customer.Dbf", "customers"},
      {"VERYLONG.DBF", "long"},      {"verylong.dbf", "long"},      {"archive2.dbf", nullptr},
      {"missing.dbf", nullptr},      {"SUB", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<STREAM> stream = host_->open_file(dos(c.name).c_str(), "rb");
    if (!c.bytes) {
      EXPECT_FALSE(stream);
      continue;
    }
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_all(*stream), c.bytes);
  }
  // The whole-name rule takes no short form; an ambiguous one says so.
  EXPECT_EQ(host_->look_up_file(dos("verylongname.dbf").c_str(), NAME_RULE::WHOLE_NAME).result,
            FILE_LOOKUP::REGULAR_FILE);
  EXPECT_EQ(host_->look_up_file(dos("verylong.dbf").c_str(), NAME_RULE::WHOLE_NAME).result, FILE_LOOKUP::MISSING);
  FILE_LOOKUP shared = host_->look_up_file(dos("archive2.dbf").c_str(), NAME_RULE::FOR_READING);
  EXPECT_EQ(shared.result, FILE_LOOKUP::AMBIGUOUS);
  EXPECT_EQ(shared.match_count, 2);

  std::unique_ptr<STREAM> table = host_->open_file(dos("customer.dbf").c_str(), "rb");
  ASSERT_TRUE(table);
  EXPECT_TRUE(host_->is_same_file(*table, dos("CUSTOMER.DBF").c_str()));
  EXPECT_FALSE(host_->is_same_file(*table, dos("verylongname.dbf").c_str()));
  EXPECT_FALSE(host_->is_same_file(*table, dos("customer.txt").c_str()));
}

TEST_F(SystemDrives, WritesAndReadsTextFilesWithCrLf) {
  std::unique_ptr<STREAM> out = host_->open_file(dos("OUT.TXT").c_str(), "w");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->write_text("Class:  CONV\n\f\nAnn \n"));
  EXPECT_TRUE(out->close());
  EXPECT_EQ(read_bytes(directory_ / "OUT.TXT"), "Class:  CONV\r\n\f\r\nAnn \r\n");

  std::unique_ptr<STREAM> text = host_->open_file(dos("out.txt").c_str(), "r");
  ASSERT_TRUE(text);
  EXPECT_EQ(read_all(*text), "Class:  CONV\n\f\nAnn \n");
  std::unique_ptr<STREAM> binary = host_->open_file(dos("out.txt").c_str(), "rb");
  ASSERT_TRUE(binary);
  EXPECT_EQ(read_all(*binary), "Class:  CONV\r\n\f\r\nAnn \r\n");

  // Writing reuses the name the file has.
  out = host_->open_file(dos("Out.Txt").c_str(), "w");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->close());
  EXPECT_EQ(read_bytes(directory_ / "OUT.TXT"), "");
  EXPECT_FALSE(host_->open_file(dos("SUB").c_str(), "w"));
  EXPECT_FALSE(host_->open_file(dos("MISSING\\OUT.TXT").c_str(), "w"));
}

TEST_F(SystemDrives, WritesOutputsWholeAsTextFiles) {
  write_bytes(directory_ / "DATA.TXT", "earlier");
  std::unique_ptr<OUTPUT_FILE> output = host_->open_output(dos("data.txt").c_str());
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->stream().write_text("field: NAME s 4\n\f\nAnn \n"));
  EXPECT_EQ(read_bytes(directory_ / "DATA.TXT"), "earlier");
  EXPECT_EQ(commit_outputs({output.get()}), nullptr);
  EXPECT_EQ(read_bytes(directory_ / "DATA.TXT"), "field: NAME s 4\r\n\f\r\nAnn \r\n");
  {
    std::unique_ptr<OUTPUT_FILE> unfinished = host_->open_output(dos("other.txt").c_str());
    ASSERT_TRUE(unfinished);
    EXPECT_TRUE(unfinished->stream().write_text("cut"));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATA.TXT", "SUB"}));
  EXPECT_FALSE(host_->open_output(dos("SUB").c_str()));
  EXPECT_FALSE(host_->open_output(dos("MISSING\\data.txt").c_str()));
}

// The two outputs of a run take their names together or not at all: when
// the second cannot, the first gives its name back to what it held.
TEST_F(SystemDrives, CommitsBothOutputsOrNeither) {
  struct CASE {
    const char* what;
    bool has_earlier_data;
    bool is_definition_held;  // else a directory takes its name
  } cases[] = {
      {"both earlier, the definition held open", true, true},
      {"the data earlier, a directory made", true, false},
      {"no earlier file, a directory made", false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"data.txt", "data.def"}) fs::remove_all(directory_ / name);
    if (c.has_earlier_data) write_bytes(directory_ / "data.txt", "earlier data\r\n");
    if (c.is_definition_held) write_bytes(directory_ / "data.def", "earlier definition\r\n");
    std::unique_ptr<OUTPUT_FILE> data = host_->open_output(dos("data.txt").c_str());
    std::unique_ptr<OUTPUT_FILE> definition = host_->open_output(dos("data.def").c_str());
    ASSERT_TRUE(data && definition);
    EXPECT_TRUE(data->stream().write_text("data\n"));
    EXPECT_TRUE(definition->stream().write_text("definition\n"));
    {
      std::ifstream holder;  // shares reading and writing, not deletion
      if (c.is_definition_held) holder.open(directory_ / "data.def", std::ios::binary);
      else fs::create_directory(directory_ / "data.def");
      EXPECT_EQ(commit_outputs({data.get(), definition.get()}), definition.get());
    }
    data.reset();
    definition.reset();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"SUB", "data.def"};
    if (c.has_earlier_data) expected.push_back("data.txt");
    EXPECT_EQ(names, expected);
    if (c.has_earlier_data) {
      EXPECT_EQ(read_bytes(directory_ / "data.txt"), "earlier data\r\n");
    }
    if (c.is_definition_held) {
      EXPECT_EQ(read_bytes(directory_ / "data.def"), "earlier definition\r\n");
    }
  }
}

// An earlier output that another program holds open cannot be replaced,
// and is refused when the output is opened, before anything is written.
TEST_F(SystemDrives, RefusesAnEarlierOutputHeldOpen) {
  write_bytes(directory_ / "data.txt", "earlier");
  {
    std::ifstream holder(directory_ / "data.txt", std::ios::binary);
    EXPECT_FALSE(host_->open_output(dos("data.txt").c_str()));
  }
  EXPECT_TRUE(host_->open_output(dos("data.txt").c_str()));
  EXPECT_EQ(read_bytes(directory_ / "data.txt"), "earlier");
}

TEST_F(SystemDrives, AnAbsentDriveIsNeverCurrent) {
  int absent = -1;
  for (int drive = 25; drive >= 0 && absent < 0; --drive)
    if (!fs::exists(std::string(1, static_cast<char>('A' + drive)) + ":\\")) absent = drive;
  if (absent < 0) GTEST_SKIP() << "every drive letter is taken";
  std::string letter(1, static_cast<char>('A' + absent));
  int current = host_->current_drive();
  host_->select_drive(absent);
  EXPECT_EQ(host_->current_drive(), current);
  std::string directory = "kept";
  EXPECT_FALSE(drive_directory(*host_, absent, &directory));
  EXPECT_EQ(directory, "kept");
  EXPECT_FALSE(host_->change_directory((letter + ":\\").c_str()));
  EXPECT_FALSE(host_->open_file((letter + ":\\data.dbf").c_str(), "rb"));
  EXPECT_FALSE(host_->open_file((letter + ":data.txt").c_str(), "w"));
}

// A host call that finds no memory ends the run as the library ends on
// no memory, exit code 12, also where no handler of operator new is set;
// never through an exception that nothing catches.
TEST(HostMemory, RanOutEndsWithTheLibrarysCodeWithoutAHandler) {
  EXPECT_EXIT(
      {
        std::set_new_handler(nullptr);
        host_memory_ran_out();
      },
      testing::ExitedWithCode(EXIT_LIBRARY_FATAL), "");
}

}  // namespace
