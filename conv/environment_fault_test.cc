// Faults of the environment, met through the drive layer: a table that
// cannot be opened or read, outputs that cannot be opened or written or that
// name the table, damaged message files and a trace file that cannot be
// opened. Every case checks the message, the exit code, and that the table
// and the message file are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conv/run.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "lib/qvmall10.h"
#include "platform/host_files.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

using namespace std::string_literals;

// Virtual drives that can refuse what the host refuses: opens in one mode
// (as for a file we may not read, "rb", or a directory we may not write,
// "w", which refuses every output too), the output of one DOS path, and
// every allocation from the heap. An output path can be sent to another
// (a link to /dev/full, to make its writes fail), and the table can shrink
// when the record counter shows a given text.
class FAULTY_DRIVES : public VIRTUAL_DRIVES {
 public:
  std::unique_ptr<STREAM> open_file(const char* dos_path, const char* mode) override {
    if (mode && refused_mode == mode) return nullptr;
    std::unique_ptr<STREAM> stream = VIRTUAL_DRIVES::open_file(dos_path, mode);
    if (stream && closing_path == dos_path) closing_stream = stream.get();
    return stream;
  }
  std::unique_ptr<OUTPUT_FILE> open_output(const char* dos_path, std::string* refusal = nullptr) override {
    if (refused_mode == "w" || refused_output == dos_path) return nullptr;
    if (failing_output == dos_path) return VIRTUAL_DRIVES::open_output(failing_output_target.c_str(), refusal);
    std::unique_ptr<OUTPUT_FILE> output = VIRTUAL_DRIVES::open_output(dos_path, refusal);
    if (output && closing_path == dos_path) closing_stream = &output->stream();
    return output;
  }
  void* heap_allocate(size_t size) override {
    return is_refusing_heap ? nullptr : VIRTUAL_DRIVES::heap_allocate(size);
  }
  void console_write(const char* data, size_t length) override {
    VIRTUAL_DRIVES::console_write(data, length);
    // The counter reaches the console in batches: a write that holds the
    // text is the moment.
    if (!shrink_when.empty() && std::string(data, length).find(shrink_when) != std::string::npos)
      std::filesystem::resize_file(shrinking_table, shrink_to);
    if (closing_stream && !close_when.empty() && std::string(data, length).find(close_when) != std::string::npos) {
      close_behind_the_back(closing_stream);
      closing_stream = nullptr;
    }
  }

  // Closes the host descriptor of a stream without the stream knowing, so
  // that its next read, or its own close, fails. An output's bytes are
  // written first, so only its close fails. The descriptor is found by the
  // identity of the file it holds.
  static void close_behind_the_back(STREAM* stream) {
    stream->flush();
    uint64_t device = 0;
    uint64_t number = 0;
    ASSERT_TRUE(stream->identity(&device, &number));
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
      uint64_t other_device = 0;
      uint64_t other_number = 0;
      if (host_file_identity(descriptor, &other_device, &other_number) && other_device == device &&
          other_number == number) {
        ASSERT_TRUE(host_close(descriptor));
        return;
      }
    }
    FAIL() << "the stream's descriptor was not found";
  }

  std::string refused_mode;
  std::string refused_output;
  std::string failing_output;
  std::string failing_output_target;
  bool is_refusing_heap = false;
  std::string shrink_when;
  std::string shrinking_table;
  size_t shrink_to = 0;
  // The stream opened by this DOS path (the table, or an output) has its
  // descriptor closed when the console shows close_when.
  std::string closing_path;
  std::string close_when;
  STREAM* closing_stream = nullptr;
};

const std::string& small_table() {
  static const std::string bytes =
      TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).record("Ann   7").record("Bob  12", '*').bytes();
  return bytes;
}
const char* const HEADER_REPORT = "\n Number of records: 2\n Header length: 97\n Record length: 8";
const char* const FIELD_REPORT =
    "\n Number of fields: 2"
    "\n Name: NAME          Type: C Length:   4 Decimal: 0"
    "\n Name: QTY           Type: N Length:   3 Decimal: 0\n";
const char* const DEFINITION = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: NAME s 4\nfield: QTY i \n";
const char* const DATA = "\f\nAnn \n  7\n\f\nBob \n 12\n";

const char* const MESSAGE_LINES = "3340 no memory at %s:%s\n3350 trace file %s cannot be opened (%s)\n3525 no string\n";

class EnvironmentFault : public ::testing::Test {
 protected:
  EnvironmentFault() {
    drives_.add_drive('C', "WORK");
    write("data.dbf", small_table());
    write("error.err", MESSAGE_LINES);
  }

  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_text_file('C', "WORK/" + name); }
  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  // Empties C:\WORK and puts the message file back.
  void restart(const std::string& message_lines = MESSAGE_LINES) {
    std::filesystem::remove_all(host(""));
    std::filesystem::create_directories(host(""));
    write("error.err", message_lines);
  }

  // The names in C:\WORK, sorted.
  std::vector<std::string> work_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host("")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // What C:\WORK holds besides the outputs: for each file its whole bytes,
  // for a link where it points, for a directory its name. Devices behind
  // links are never read.
  std::string inputs(const std::string& table = "data.dbf") {
    std::string snapshot;
    for (const std::string& name : {table, std::string("error.err")}) {
      std::filesystem::path path = host(name);
      std::error_code ignored;
      std::filesystem::file_status status = std::filesystem::symlink_status(path, ignored);
      snapshot += name + ": ";
      if (std::filesystem::is_symlink(status)) snapshot += "link to " + std::filesystem::read_symlink(path).string();
      else if (std::filesystem::is_directory(status)) snapshot += "directory";
      else if (std::filesystem::exists(status)) snapshot += read(name);
      else snapshot += "missing";
      snapshot += "\n";
    }
    return snapshot;
  }

  FAULTY_DRIVES drives_;
};

struct RUN_CASE {
  const char* what;
  std::function<void()> make_fault;
  std::vector<std::string> arguments;
  const char* table;  // the name the table has in C:\WORK
  int exit_code;
  std::string console;
  std::vector<std::string> files_after;
};

TEST_F(EnvironmentFault, ReportsEachFaultOfTheTableAndItsOutputs) {
  const std::string header = HEADER_REPORT;
  const std::string whole_report = header + FIELD_REPORT + "\r0\r1";
  const RUN_CASE cases[] = {
      {"the table is a directory",
       [this] {
         std::filesystem::remove(host("data.dbf"));
         std::filesystem::create_directory(host("data.dbf"));
       },
       {"data"}, "data.dbf", EXIT_FILE_FAILED, "Can't open file C:\\WORK\\data.dbf: it is a directory",
       {"data.dbf", "error.err"}},
      // The host refuses to open a file we may not read; the drive layer
      // refuses it here, since permissions do not stop root.
      {"the table may not be read", [this] { drives_.refused_mode = "rb"; }, {"data", "-2"}, "data.dbf",
       EXIT_FILE_FAILED, "Can't open file C:\\WORK\\data.dbf", {"data.dbf", "error.err"}},
      {"the table's directory may not be written", [this] { drives_.refused_mode = "w"; }, {"data"}, "data.dbf",
       EXIT_FILE_FAILED, header + "Can't open file C:\\WORK\\data.txt", {"data.dbf", "error.err"}},
      {"the table's directory may not be written, two files", [this] { drives_.refused_mode = "w"; },
       {"data", "-2"}, "data.dbf", EXIT_FILE_FAILED, header + "Can't open file C:\\WORK\\data.txt",
       {"data.dbf", "error.err"}},
      {"data.txt is /dev/full",
       [this] { std::filesystem::create_symlink("/dev/full", host("data.txt")); },
       {"data"}, "data.dbf", EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.txt",
       {"data.dbf", "data.txt", "error.err"}},
      {"data.txt is /dev/full, two files",
       [this] { std::filesystem::create_symlink("/dev/full", host("data.txt")); },
       {"data", "-2"}, "data.dbf", EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.txt",
       {"data.dbf", "data.txt", "error.err"}},
      {"data.def is /dev/full, two files",
       [this] { std::filesystem::create_symlink("/dev/full", host("data.def")); },
       {"data", "-2"}, "data.dbf", EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.def",
       {"data.dbf", "data.def", "error.err"}},
      {"the output is the table, one file",
       [this] { std::filesystem::rename(host("data.dbf"), host("data.txt")); },
       {"data.txt"}, "data.txt", EXIT_FILE_FAILED,
       header + "\nCan't write file C:\\WORK\\data.txt: it is the table being converted", {"data.txt", "error.err"}},
      {"the definition output is the table, two files",
       [this] { std::filesystem::rename(host("data.dbf"), host("data.def")); },
       {"data.def", "-2"}, "data.def", EXIT_FILE_FAILED,
       header + "\nCan't write file C:\\WORK\\data.def: it is the table being converted", {"data.def", "error.err"}},
      // A device is no table: it is refused before anything is read.
      {"the table is /dev/zero",
       [this] {
         std::filesystem::remove(host("data.dbf"));
         std::filesystem::create_symlink("/dev/zero", host("data.dbf"));
       },
       {"data"}, "data.dbf", EXIT_FILE_FAILED, "Can't open file C:\\WORK\\data.dbf: not a regular file",
       {"data.dbf", "error.err"}},
  };
  for (const RUN_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The device cases need POSIX devices and symbolic links.
    if (!host_is_posix() && std::string(c.what).find(" /dev/") != std::string::npos) continue;
    restart();
    write("data.dbf", small_table());
    drives_.refused_mode.clear();
    c.make_fault();
    const std::string before = inputs(c.table);
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), c.exit_code);
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ(inputs(c.table), before);
    EXPECT_EQ(work_files(), c.files_after);
  }
}

const char* const EARLIER_DATA = "earlier data\n";
const char* const EARLIER_DEFINITION = "earlier definition\n";

// With -2, outputs that are one file (a link or a hard link between them,
// either way, or a link that leads where the other is made) would end as
// one text: refused before any output is opened, and nothing changes.
TEST_F(EnvironmentFault, RefusesTwoOutputsThatAreOneFile) {
  namespace fs = std::filesystem;
  struct CASE {
    const char* what;
    std::function<void()> make_fault;
    std::vector<std::string> files_after;
  };
  const CASE cases[] = {
      {"a hard link between them",
       [this] {
         write("data.txt", EARLIER_DATA);
         fs::create_hard_link(host("data.txt"), host("data.def"));
       },
       {"data.dbf", "data.def", "data.txt", "error.err"}},
      {"data.def a link to data.txt",
       [this] {
         write("data.txt", EARLIER_DATA);
         fs::create_symlink("data.txt", host("data.def"));
       },
       {"data.dbf", "data.def", "data.txt", "error.err"}},
      {"data.txt a link to data.def",
       [this] {
         write("data.def", EARLIER_DATA);
         fs::create_symlink("data.def", host("data.txt"));
       },
       {"data.dbf", "data.def", "data.txt", "error.err"}},
      {"data.def a link to data.txt, which is not there",
       [this] { fs::create_symlink("data.txt", host("data.def")); }, {"data.dbf", "data.def", "error.err"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    if (!host_is_posix() && std::string(c.what).find("a link") != std::string::npos) continue;
    restart();
    write("data.dbf", small_table());
    c.make_fault();
    const std::string earlier = fs::exists(host("data.txt")) ? read("data.txt") : "(none)";
    drives_.clear_console();
    EXPECT_EQ(run_with({"data", "-2"}), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(),
              std::string(HEADER_REPORT) + "\nCan't write file C:\\WORK\\data.def: it is the other output of this run");
    EXPECT_EQ(fs::exists(host("data.txt")) ? read("data.txt") : "(none)", earlier);
    EXPECT_EQ(work_files(), c.files_after);
    // One file, no -2: nothing to refuse.
    EXPECT_EQ(run_with({"data"}), EXIT_DONE);
  }
}

// What a failed run leaves: the earlier outputs exactly as they were, and
// no file of its own.
TEST_F(EnvironmentFault, LeavesTheEarlierOutputsWhenARunFails) {
  const std::string header = HEADER_REPORT;
  const std::string whole_report = header + FIELD_REPORT + "\r0\r1";
  const std::vector<std::string> outputs = {"data.dbf", "data.def", "data.txt", "error.err"};
  const std::vector<std::string> outputs_and_full = {"data.dbf", "data.def", "data.txt", "error.err", "full"};
  auto make_writes_fail = [this](const char* name) {
    std::filesystem::create_symlink("/dev/full", host("full"));
    drives_.failing_output = std::string("C:\\WORK\\") + name;
    drives_.failing_output_target = "C:\\WORK\\full";
  };
  const RUN_CASE cases[] = {
      {"the definition cannot be opened", [this] { drives_.refused_output = "C:\\WORK\\data.def"; },
       {"data", "-2"}, "data.dbf", EXIT_FILE_FAILED, header + "Can't open file C:\\WORK\\data.def", outputs},
      {"the data cannot be opened", [this] { drives_.refused_output = "C:\\WORK\\data.txt"; }, {"data", "-2"},
       "data.dbf", EXIT_FILE_FAILED, header + "Can't open file C:\\WORK\\data.txt", outputs},
      {"the data cannot be written", [&] { make_writes_fail("data.txt"); }, {"data"}, "data.dbf",
       EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.txt", outputs_and_full},
      {"the data cannot be written, two files", [&] { make_writes_fail("data.txt"); }, {"data", "-2"},
       "data.dbf", EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.txt", outputs_and_full},
      {"the definition cannot be written", [&] { make_writes_fail("data.def"); }, {"data", "-2"}, "data.dbf",
       EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.def", outputs_and_full},
  };
  for (const RUN_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The write failures come from /dev/full.
    if (!host_is_posix() && std::string(c.what).find("cannot be written") != std::string::npos) continue;
    restart();
    write("data.dbf", small_table());
    write("data.txt", as_text_file(EARLIER_DATA));
    write("data.def", as_text_file(EARLIER_DEFINITION));
    drives_.refused_output.clear();
    drives_.failing_output.clear();
    c.make_fault();
    const std::string before = inputs(c.table);
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), c.exit_code);
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ(inputs(c.table), before);
    EXPECT_EQ(read("data.txt"), EARLIER_DATA);
    EXPECT_EQ(read("data.def"), EARLIER_DEFINITION);
    EXPECT_EQ(work_files(), c.files_after);
  }
}

// A run that reaches the end of the table replaces the earlier outputs,
// also when the header claims more records than the file holds (the
// warning case, exit code 8).
TEST_F(EnvironmentFault, ReplacesTheEarlierOutputsWhenTheRunEnds) {
  const std::string report = std::string(HEADER_REPORT) + FIELD_REPORT + "\r0\r1";
  const std::string claiming_three =
      TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).record("Ann   7").record("Bob  12", '*').record_count(3).bytes();
  struct CASE {
    const char* what;
    std::string table;
    int exit_code;
    std::string console;
  };
  const CASE cases[] = {
      {"the whole table", small_table(), EXIT_DONE, report + "\n\n"},
      {"fewer records than the header claims", claiming_three, EXIT_FILE_FAILED,
       "\n Number of records: 3" + report.substr(std::string("\n Number of records: 2").size()) +
           "\n Warning: converted 2 of 3 records; the file holds no more whole records\n\n"},
  };
  for (const CASE& c : cases) {
    for (bool is_two_files : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (is_two_files ? ", two files" : ", one file"));
      restart();
      write("data.dbf", c.table);
      write("data.txt", as_text_file(EARLIER_DATA));
      write("data.def", as_text_file(EARLIER_DEFINITION));
      drives_.clear_console();
      EXPECT_EQ(run_with(is_two_files ? std::vector<std::string>{"data", "-2"} : std::vector<std::string>{"data"}),
                c.exit_code);
      EXPECT_EQ(drives_.console(), c.console);
      EXPECT_EQ(read("data.txt"), is_two_files ? std::string(DATA) : std::string(DEFINITION) + DATA);
      EXPECT_EQ(read("data.def"), is_two_files ? DEFINITION : EARLIER_DEFINITION);
      EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.def", "data.txt", "error.err"}));
    }
  }
}

// "\r0\r1..." up to the count.
std::string record_counter(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\r" + std::to_string(i);
  return text;
}

// Checks that the console is the report of a table of `records` records of
// 8 bytes, the record counter and `failure`; gives the records the counter
// showed.
size_t expect_counter_between(const std::string& console, size_t records, const std::string& failure) {
  const std::string report = "\n Number of records: " + std::to_string(records) +
                             "\n Header length: 97\n Record length: 8" + FIELD_REPORT;
  if (console.size() <= report.size() + failure.size()) {
    ADD_FAILURE() << "the console holds no more than the report and the failure: " << console;
    return 0;
  }
  EXPECT_EQ(console.substr(0, report.size()), report);
  EXPECT_EQ(console.substr(console.size() - failure.size()), failure);
  const std::string counter = console.substr(report.size(), console.size() - report.size() - failure.size());
  const size_t shown = static_cast<size_t>(std::count(counter.begin(), counter.end(), '\r'));
  EXPECT_EQ(counter, record_counter(shown));
  return shown;
}

// A table cut short by another program while the run reads it is a read
// failure: no record of zero bytes is written and nothing is replaced. It
// is cut when the console shows a given text: the counter at 10, past what
// the stream has read ahead of a large table, or the field report, after
// the run has counted the records of a small table and before it reads them.
TEST_F(EnvironmentFault, TakesATableThatShrinksWhileReadForAReadFailure) {
  constexpr size_t RECORDS = 3 * STREAM::kBufferSize / 8;
  TEST_TABLE large_table;
  large_table.field("NAME", 'C', 4).field("QTY", 'N', 3);
  for (size_t i = 0; i < RECORDS; ++i) large_table.record("Ann   7");
  struct CASE {
    const char* what;
    std::string bytes;
    size_t records;
    const char* shrink_when;
    size_t shrink_to;
    size_t least_shown;  // records counted on the console before the failure
    size_t most_shown;
  };
  const CASE cases[] = {
      {"a large table, at record 10", large_table.bytes(), RECORDS, "\r10", 97 + 100 * 8, 101, RECORDS - 1},
      {"a small table, before its records", small_table(), 2, " Number of fields: ", 97 + 8, 1, 1},
  };
  const std::string failure = "\nCan't read file C:\\WORK\\data.dbf";
  for (const CASE& c : cases) {
    for (bool is_two_files : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (is_two_files ? ", two files" : ", one file"));
      restart();
      write("data.dbf", c.bytes);
      write("data.txt", as_text_file(EARLIER_DATA));
      write("data.def", as_text_file(EARLIER_DEFINITION));
      drives_.shrink_when = c.shrink_when;
      drives_.shrinking_table = host("data.dbf");
      drives_.shrink_to = c.shrink_to;
      drives_.clear_console();
      EXPECT_EQ(run_with(is_two_files ? std::vector<std::string>{"data", "-2"} : std::vector<std::string>{"data"}),
                EXIT_FILE_FAILED);
      drives_.shrink_when.clear();
      const size_t shown = expect_counter_between(drives_.console(), c.records, failure);
      EXPECT_GE(shown, c.least_shown);
      EXPECT_LE(shown, c.most_shown);
      EXPECT_EQ(read("data.txt"), EARLIER_DATA);
      EXPECT_EQ(read("data.def"), EARLIER_DEFINITION);
      EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.def", "data.txt", "error.err"}));
    }
  }
}

// An output whose close fails (a full quota or a network file system
// reports its last error there) is not committed: "Can't write file", the
// earlier outputs stay, and the run ends with 8.
TEST_F(EnvironmentFault, RefusesAnOutputWhoseCloseFails) {
  struct CASE {
    const char* what;
    std::vector<std::string> arguments;
    const char* output;
  };
  const CASE cases[] = {
      {"the data, one file", {"data"}, "data.txt"},
      {"the data, two files", {"data", "-2"}, "data.txt"},
      {"the definition, two files", {"data", "-2"}, "data.def"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    write("data.dbf", small_table());
    write("data.txt", as_text_file(EARLIER_DATA));
    write("data.def", as_text_file(EARLIER_DEFINITION));
    drives_.closing_path = std::string("C:\\WORK\\") + c.output;
    drives_.close_when = "\r0\r1";
    drives_.clear_console();
    EXPECT_EQ(run_with(c.arguments), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.closing_stream, nullptr) << "the output was not closed behind its back";
    EXPECT_EQ(drives_.console(), std::string(HEADER_REPORT) + FIELD_REPORT + "\r0\r1\nCan't write file C:\\WORK\\" + c.output);
    EXPECT_EQ(read("data.txt"), EARLIER_DATA);
    EXPECT_EQ(read("data.def"), EARLIER_DEFINITION);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.def", "data.txt", "error.err"}));
  }
  drives_.closing_path.clear();
}

// A read of the table that fails in the middle of the records ends the
// record loop at that record: the counter shows the records before it and
// no more, the run says "Can't read file" and commits nothing.
TEST_F(EnvironmentFault, StopsTheRecordsAtAFailedReadOfTheTable) {
  constexpr size_t RECORDS = 3 * STREAM::kBufferSize / 8;
  TEST_TABLE large_table;
  large_table.field("NAME", 'C', 4).field("QTY", 'N', 3);
  for (size_t i = 0; i < RECORDS; ++i) large_table.record("Ann   7");
  write("data.dbf", large_table.bytes());
  write("data.txt", as_text_file(EARLIER_DATA));
  drives_.closing_path = "C:\\WORK\\data.dbf";
  drives_.close_when = "\r10";
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.closing_stream, nullptr) << "the table was not closed behind its back";
  drives_.closing_path.clear();
  // The records converted are those the table's buffer held when its
  // descriptor went: the first read fills the buffer, so fewer than the
  // bytes of one buffer.
  const size_t shown = expect_counter_between(drives_.console(), RECORDS, "\nCan't read file C:\\WORK\\data.dbf");
  EXPECT_GT(shown, 10u);
  EXPECT_LE(shown, (STREAM::kBufferSize + STREAM::kBufferAlignment) / 8);
  EXPECT_EQ(read("data.txt"), EARLIER_DATA);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.txt", "error.err"}));
}

// The host's own refusals, by permission bits. Root is not stopped by them
// (the drive layer makes the same faults in the test above).
TEST_F(EnvironmentFault, HostPermissionsRefuseTheTableAndTheOutputs) {
  SKIP_UNLESS_POSIX("permission bits");
  if (host_ignores_permissions()) GTEST_SKIP() << "permission bits do not stop root";
  namespace fs = std::filesystem;
  const std::string before = inputs();

  fs::permissions(host("data.dbf"), fs::perms::none);
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), "Can't open file C:\\WORK\\data.dbf");
  fs::permissions(host("data.dbf"), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(host(""), fs::perms::owner_read | fs::perms::owner_exec);
  drives_.clear_console();
  EXPECT_EQ(run_with({"data", "-2"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), std::string(HEADER_REPORT) + "Can't open file C:\\WORK\\data.txt");
  fs::permissions(host(""), fs::perms::owner_all);

  EXPECT_EQ(inputs(), before);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "error.err"}));
}

// A table that opens but whose first read fails (/proc/self/mem has no
// page at 0) is refused as unreadable, not as a table that ends inside
// its header.
TEST_F(EnvironmentFault, RefusesATableThatCannotBeRead) {
  SKIP_UNLESS_POSIX("/proc/self/mem");
  {
    std::ifstream probe("/proc/self/mem", std::ios::binary);
    if (!probe || probe.get() != std::char_traits<char>::eof()) GTEST_SKIP() << "no /proc/self/mem to fail a read";
  }
  std::filesystem::remove(host("data.dbf"));
  std::filesystem::create_symlink("/proc/self/mem", host("data.dbf"));
  const std::string before = inputs();
  EXPECT_EQ(run_with({"data"}), EXIT_FILE_FAILED);
  EXPECT_EQ(drives_.console(), "Can't read file C:\\WORK\\data.dbf");
  EXPECT_EQ(inputs(), before);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "error.err"}));
}

// With no memory left the first string of the run fails: the tracked
// allocation reports 3340 with its source position, the string 3525, and
// the run ends with 12 before any file is opened. What those two messages
// look like depends on the message file.
TEST_F(EnvironmentFault, ShowsLibraryMessagesFromAnyMessageFile) {
  std::ifstream shipped_file(KESTRAVO_SOURCE_DIR "/error.err", std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(shipped_file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(shipped.empty());
  struct MESSAGE_CASE {
    const char* what;
    bool is_present;
    std::string lines;
    std::string console;
  };
  const MESSAGE_CASE cases[] = {
      {"the shipped message file", true, shipped,
       "\r3340 Memory: no room for a new block, asked for in qvstr18 at line 10. Free some memory and run the "
       "program again.\n\n"
       "\r3525 String: no memory for a new string. The program stops; free some memory and run it again.\n\n"},
      {"missing", false, "", "\rERROR 3340\n\rERROR 3525\n"},
      {"empty", true, "", "\rERROR 3340\n\rERROR 3525\n"},
      {"a 250-character line with the number at its end", true,
       std::string(237, 'x') + "3340 at %s:%s\n3525 no string\n",
       "\r" + std::string(38, 'x') + "3340 at qvstr18:10\n\n\r3525 no string\n\n"},
      {"a 250-character line with the number across its 199th character", true,
       std::string(197, 'x') + "3340" + std::string(49, 'y') + "\n3525 no string\n",
       "\rERROR 3340\n\r3525 no string\n\n"},
      {"no final line end", true, "3340 no memory at %s:%s\n3525 no string",
       "\r3340 no memory at qvstr18:10\n\n\r3525 no string\n"},
      {"DOS line ends", true, "3340 no memory at %s:%s\r\n3525 no string\r\n",
       "\r3340 no memory at qvstr18:10\n\n\r3525 no string\n\n"},
      {"%n", true, "3340 %n at %s:%s\n3525 %n\n", "\r3340 %n at qvstr18:10\n\n\r3525 %n\n\n"},
      {"%999999s", true, "3340 %999999s at %s\n3525 %999999s\n",
       "\rQVMESS: ERROR! Message too long.\n\r3525 %999999s\n\n"},
      {"%s%s%s%s%s%s%s", true, "3340 %s%s%s%s%s%s%s\n3525 %s%s%s%s%s%s%s\n",
       "\r3340 qvstr1810%s%s%s%s%s\n\n\r3525 %s%s%s%s%s%s%s\n\n"},
      {"binary bytes, a zero byte among them", true,
       "3340 \x01\x02\x7F\x80\xFE\xFF\x1B"s + " at %s:%s\0 after the zero %s\n"s + "\xFF\xFE"s + "3525\x01\n"s,
       "\r3340 \x01\x02\x7F\x80\xFE\xFF\x1B"s + " at qvstr18:10\n"s + "\r\xFF\xFE"s + "3525\x01\n\n"s},
      // A Ctrl-Z ends the file, as DOS text mode reads it.
      {"a Ctrl-Z before the second line", true, "3340 no memory at %s:%s\n\x1A" "3525 no string\n",
       "\r3340 no memory at qvstr18:10\n\n\rERROR 3525\n"},
  };
  for (const MESSAGE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    restart(c.lines);
    if (!c.is_present) std::filesystem::remove(host("error.err"));
    write("data.dbf", small_table());
    const std::string before = inputs();
    EXPECT_EXIT(
        {
          drives_.is_refusing_heap = true;
          run_with({"data"});
        },
        testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq(c.console));
    EXPECT_EQ(inputs(), before);
    EXPECT_EQ(work_files(), c.is_present ? (std::vector<std::string>{"data.dbf", "error.err"})
                                         : std::vector<std::string>{"data.dbf"});
  }
}

// A message file that is no regular file counts as missing, and is never
// waited on: each run has a time limit, so that a wait fails the test
// instead of hanging it.
TEST_F(EnvironmentFault, TakesAMessageFileThatIsNoRegularFileAsMissing) {
  SKIP_UNLESS_POSIX("FIFOs, pipes and devices behind links");
  struct FAULT_CASE {
    const char* what;
    std::function<void()> make_fault;  // run in the child, which holds a pipe's ends
  };
  const FAULT_CASE cases[] = {
      {"a FIFO", [this] { ASSERT_TRUE(make_fifo(host("error.err"))); }},
      {"a link to a pipe",
       [this] {
         std::string read_end = pipe_read_end_path();
         ASSERT_NE(read_end, "");
         std::filesystem::create_symlink(read_end, host("error.err"));
       }},
      {"a link to a device", [this] { std::filesystem::create_symlink("/dev/zero", host("error.err")); }},
  };
  for (const FAULT_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::filesystem::remove(host("error.err"));
    write("data.dbf", small_table());
    EXPECT_EXIT(
        {
          limit_process_time(20);
          c.make_fault();
          drives_.is_refusing_heap = true;
          run_with({"data"});
        },
        testing::ExitedWithCode(EXIT_LIBRARY_FATAL), testing::Eq("\rERROR 3340\n\rERROR 3525\n"));
    EXPECT_EQ(read("data.dbf"), small_table());
  }
}

// Switches the allocation trace off again however a test ends.
struct TRACE_OFF_AT_END {
  ~TRACE_OFF_AT_END() { trace_switch(0, nullptr); }
};

// A trace file that cannot be opened is reported with its name, and the
// run goes on without a trace: the conversion ends with 0 and writes only
// its own outputs.
TEST_F(EnvironmentFault, GoesOnWhenTheTraceFileCannotBeOpened) {
  struct TRACE_CASE {
    const char* what;
    const char* name;
  };
  const TRACE_CASE cases[] = {
      {"in a missing directory", "C:\\WORK\\MISSING\\TRACE.LOG"},
      {"on a missing drive", "Q:\\TRACE.LOG"},
      {"named like a directory", "C:\\WORK"},
  };
  for (const TRACE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    write("data.dbf", small_table());
    const std::string before = inputs();
    TRACE_OFF_AT_END trace_off;
    drives_.clear_console();
    trace_switch(1, c.name);
    EXPECT_EQ(drives_.console(), std::string("\r3350 trace file ") + c.name + " cannot be opened (0)\n\n");

    drives_.clear_console();
    EXPECT_EQ(run_with({"data"}), EXIT_DONE);
    EXPECT_EQ(drives_.console(), std::string(HEADER_REPORT) + FIELD_REPORT + "\r0\r1\n\n");
    EXPECT_EQ(read("data.txt"), std::string(DEFINITION) + DATA);
    EXPECT_EQ(inputs(), before);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"data.dbf", "data.txt", "error.err"}));
  }
}

}  // namespace
