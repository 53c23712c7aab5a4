// Faults of the environment, met through the drive layer: a table that
// cannot be opened or read, outputs that cannot be opened or written or that
// name the table, damaged message files and a trace file that cannot be
// opened. Every case checks the message, the exit code, and that the table
// and the message file are left as they were.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "platform/virtual_drives.h"

namespace {

using namespace std::string_literals;

// Virtual drives that can refuse what the host refuses: opens in one mode
// (as for a file we may not read, "rb", or a directory we may not write,
// "w"), and every allocation from the heap.
class FAULTY_DRIVES : public VIRTUAL_DRIVES {
 public:
  std::unique_ptr<STREAM> open_file(const char* dos_path, const char* mode) override {
    if (mode && refused_mode == mode) return nullptr;
    return VIRTUAL_DRIVES::open_file(dos_path, mode);
  }
  void* heap_allocate(size_t size) override {
    return is_refusing_heap ? nullptr : VIRTUAL_DRIVES::heap_allocate(size);
  }

  std::string refused_mode;
  bool is_refusing_heap = false;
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
  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }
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
       {"data"}, "data.dbf", EXIT_FILE_FAILED, "Can't open file C:\\WORK\\data.dbf", {"data.dbf", "error.err"}},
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
       {"data.dbf", "data.def", "data.txt", "error.err"}},
      {"data.def is /dev/full, two files",
       [this] { std::filesystem::create_symlink("/dev/full", host("data.def")); },
       {"data", "-2"}, "data.dbf", EXIT_FILE_FAILED, whole_report + "\nCan't write file C:\\WORK\\data.def",
       {"data.dbf", "data.def", "data.txt", "error.err"}},
      {"the output is the table, one file",
       [this] { std::filesystem::rename(host("data.dbf"), host("data.txt")); },
       {"data.txt"}, "data.txt", EXIT_FILE_FAILED,
       header + "\nCan't write file C:\\WORK\\data.txt: it is the table being converted", {"data.txt", "error.err"}},
      {"the definition output is the table, two files",
       [this] { std::filesystem::rename(host("data.dbf"), host("data.def")); },
       {"data.def", "-2"}, "data.def", EXIT_FILE_FAILED,
       header + "\nCan't write file C:\\WORK\\data.def: it is the table being converted", {"data.def", "error.err"}},
      // An endless device: its header of zero bytes holds no field and no
      // record, so the run ends at once.
      {"the table is /dev/zero",
       [this] {
         std::filesystem::remove(host("data.dbf"));
         std::filesystem::create_symlink("/dev/zero", host("data.dbf"));
       },
       {"data"}, "data.dbf", EXIT_DONE,
       "\n Number of records: 0\n Header length: 0\n Record length: 0\n Number of fields: 0\n\n\n",
       {"data.dbf", "data.txt", "error.err"}},
  };
  for (const RUN_CASE& c : cases) {
    SCOPED_TRACE(c.what);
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

// The host's own refusals, by permission bits. Root is not stopped by them
// (the drive layer makes the same faults in the test above).
TEST_F(EnvironmentFault, HostPermissionsRefuseTheTableAndTheOutputs) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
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
       "3340 \x01\x02\x7F\x80\xFE\xFF\x1A"s + " at %s:%s\0 after the zero %s\n"s + "\xFF\xFE"s + "3525\x01\n"s,
       "\r3340 \x01\x02\x7F\x80\xFE\xFF\x1A"s + " at qvstr18:10\n"s + "\r\xFF\xFE"s + "3525\x01\n\n"s},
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
