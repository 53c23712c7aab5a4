// The Windows outputs beyond what both hosts share: a commit that takes no
// memory while it holds the record, an earlier file that another program
// opens or makes read-only while the outputs commit, and the places and
// paths the outputs are known by.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_host.h"
#include "platform/virtual_drives.h"
#include "platform/windows/code_page.h"

namespace {

// Counts the allocations of operator new while is_counting is set. This
// operator new, with its delete, stands for the run-time's in the whole
// test binary of Windows, and otherwise does as that one does.
std::atomic<bool> is_counting{false};
std::atomic<int> allocations{0};

}  // namespace

// The counting operator new takes its blocks from malloc and operator
// delete gives them back with free, which is sound; the compiler, seeing
// both inlined, takes the pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (is_counting) ++allocations;
  for (;;) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;

class WindowsOutput : public ::testing::Test {
 protected:
  WindowsOutput() { drives_.add_drive('C', "WORK"); }

  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }
  std::unique_ptr<OUTPUT_FILE> open(const std::string& name) {
    return drives_.open_output(("C:\\WORK\\" + name).c_str());
  }
  // Opens, writes and closes an output.
  std::unique_ptr<OUTPUT_FILE> written(const std::string& name, const std::string& bytes) {
    std::unique_ptr<OUTPUT_FILE> output = open(name);
    if (!output) return nullptr;
    output->stream().write(bytes.data(), bytes.size());
    return output->close() ? std::move(output) : nullptr;
  }
  std::vector<std::string> work_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host(""))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string windows_path(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  VIRTUAL_DRIVES drives_;
};

// The commit holds the record that the control handler removes the
// unfinished outputs by; memory that ran out in it would end the run
// through that handler, which waits for the record: so the commit takes
// none, with earlier files to keep and without.
TEST_F(WindowsOutput, CommitsWithoutTakingMemory) {
  for (bool has_earlier : {false, true}) {
    SCOPED_TRACE(has_earlier ? "over earlier files" : "new files");
    if (has_earlier) {
      write("a rather long name of the data output.txt", "earlier data");
      write("a rather long name of the data output.def", "earlier definition");
    }
    std::unique_ptr<OUTPUT_FILE> data = written("a rather long name of the data output.txt", "data");
    std::unique_ptr<OUTPUT_FILE> definition = written("a rather long name of the data output.def", "definition");
    ASSERT_TRUE(data && definition);
    allocations = 0;
    is_counting = true;
    OUTPUT_FILE* failed = commit_outputs({data.get(), definition.get()});
    is_counting = false;
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(read("a rather long name of the data output.txt"), "data");
    EXPECT_EQ(read("a rather long name of the data output.def"), "definition");
    EXPECT_EQ(work_files(), (std::vector<std::string>{"a rather long name of the data output.def",
                                                       "a rather long name of the data output.txt"}));
  }
}

// Another program that keeps opening the earlier data output for a moment,
// without letting it be deleted, while the outputs commit (an open that
// comes between the hold of the earlier file and its replacement fails
// the commit and holds the kept name): whether a commit takes place or
// fails, no name of the earlier file is left beside the outputs, and the
// outputs hold their new texts or their earlier ones.
TEST_F(WindowsOutput, LeavesNoKeptNameWhileAnotherProgramOpensTheEarlierFile) {
  std::atomic<bool> is_done{false};
  std::wstring path = extended_path(windows_path(host("data.txt")));
  std::thread opener([&] {
    while (!is_done) {
      HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        Sleep(1);
        CloseHandle(handle);
      }
      Sleep(1);
    }
  });
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    write("data.txt", "earlier data");
    write("data.def", "earlier definition");
    // The open refuses the earlier file while the other program has it.
    std::unique_ptr<OUTPUT_FILE> data;
    for (int tries = 0; tries < 100 && !data; ++tries) data = written("data.txt", "data");
    std::unique_ptr<OUTPUT_FILE> definition = written("data.def", "definition");
    if (!data || !definition) {
      ADD_FAILURE() << "the outputs did not open";
      break;
    }
    OUTPUT_FILE* failed = commit_outputs({data.get(), definition.get()});
    data.reset();
    definition.reset();
    EXPECT_EQ(read("data.txt"), failed ? "earlier data" : "data");
    EXPECT_EQ(read("data.def"), failed ? "earlier definition" : "definition");
    EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt"}));
  }
  is_done = true;
  opener.join();
}

// An earlier output made read-only after the open, before the commit,
// cannot be replaced: the commit fails before it makes a second name of
// it, which could not be removed, and both earlier files stay as they
// were, the read-only one read-only.
TEST_F(WindowsOutput, RefusesAnEarlierFileMadeReadOnlyDuringTheRun) {
  write("data.txt", "earlier data");
  write("data.def", "earlier definition");
  std::unique_ptr<OUTPUT_FILE> data = written("data.txt", "data");
  std::unique_ptr<OUTPUT_FILE> definition = written("data.def", "definition");
  ASSERT_TRUE(data && definition);
  std::wstring path = extended_path(windows_path(host("data.txt")));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(commit_outputs({data.get(), definition.get()}), data.get());
  data.reset();
  definition.reset();
  EXPECT_EQ(read("data.txt"), "earlier data");
  EXPECT_EQ(read("data.def"), "earlier definition");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt"}));
  EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The record of unfinished files has a place for eight outputs at once:
// a ninth open is refused and makes no file, until a place is free again.
TEST_F(WindowsOutput, OpensNoMoreOutputsThanTheRecordHolds) {
  std::vector<std::unique_ptr<OUTPUT_FILE>> outputs;
  for (int i = 0; i < 8; ++i) {
    outputs.push_back(open("data" + std::to_string(i) + ".txt"));
    ASSERT_TRUE(outputs.back());
  }
  EXPECT_EQ(open("data8.txt"), nullptr);
  EXPECT_EQ(work_files().size(), 8u);
  outputs.pop_back();
  EXPECT_NE(open("data8.txt"), nullptr);
  outputs.clear();
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

// What removes the unfinished outputs on the way out takes each one's
// temporary file away.
TEST_F(WindowsOutput, RemovesTheUnfinishedOutputsOnTheWayOut) {
  std::unique_ptr<OUTPUT_FILE> output = written("data.txt", "text");
  ASSERT_TRUE(output);
  ASSERT_EQ(work_files().size(), 1u);
  remove_unfinished_outputs();
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

// The handlers of the ending events run beside the program's thread: once
// one has removed the unfinished outputs, the program makes no other.
TEST_F(WindowsOutput, MakesNoOutputOnceAnEndingHandlerRemovedThem) {
  EXPECT_EXIT(
      {
        std::unique_ptr<OUTPUT_FILE> first = open("first.txt");
        if (!first) ExitProcess(2);
        std::thread ending([this] {
          remove_unfinished_outputs_and_hold();
          Sleep(500);
          for (const std::string& name : work_files())
            if (name.rfind("second.txt", 0) == 0) ExitProcess(9);
          ExitProcess(7);
        });
        Sleep(100);
        // Waits for the record until the process ends.
        std::unique_ptr<OUTPUT_FILE> second = open("second.txt");
        ExitProcess(second ? 9 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

// Two outputs not there yet are one place when the system would take
// their names for one: without case, in one folder however its name is
// cased, there or not.
TEST_F(WindowsOutput, TakesNamesWithoutCaseForOnePlace) {
  std::string work = windows_path(host(""));
  if (work.back() != '\\') work += '\\';
  struct CASE {
    std::string target, other_target;
    bool is_same;
  } cases[] = {
      {work + "data.txt", work + "DATA.Txt", true},
      {work + "data.txt", work + "data.def", false},
      {work + "missing\\data.txt", work + "MISSING\\Data.txt", true},
      {work + "missing\\data.txt", work + "other\\data.txt", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.target + " and " + c.other_target);
    EXPECT_EQ(is_same_output_place(c.target, c.other_target), c.is_same);
  }
}

// The outputs reach their files by the extended-length form of the path,
// which the system does not cut at 259 characters (Wine never does: the
// form is checked as it is built).
TEST(ExtendedPath, NamesAbsolutePathsInTheExtendedForm) {
  struct CASE {
    std::string path;
    std::wstring extended;
  } cases[] = {
      {"C:\\WORK\\data.txt", L"\\\\?\\C:\\WORK\\data.txt"},
      {"C:/WORK/sub/data.txt", L"\\\\?\\C:\\WORK\\sub\\data.txt"},
      {"\\\\server\\share\\data.txt", L"\\\\?\\UNC\\server\\share\\data.txt"},
      {"\\\\?\\C:\\WORK\\data.txt", L"\\\\?\\C:\\WORK\\data.txt"},
      {"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(extended_path(c.path) == c.extended);
  }
  // A relative path is made absolute, so that it too passes 260 characters.
  for (const char* relative : {"data.txt", "C:data.txt"}) {
    SCOPED_TRACE(relative);
    std::wstring extended = extended_path(relative);
    EXPECT_EQ(extended.rfind(L"\\\\?\\", 0), 0u);
    EXPECT_EQ(extended.size() - extended.rfind(L"\\data.txt"), 9u);
  }
}

// A name is given in the code page only when each of its characters has a
// place there: never a default character or a look-alike.
TEST(AnsiText, RefusesCharactersTheCodePageCannotHold) {
  std::string text = "kept";
  EXPECT_FALSE(ansi_text(L"a\xD800z", &text));  // half a UTF-16 pair: in no code page
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ansi_text(L"data 2024.txt", &text));
  EXPECT_EQ(text, "data 2024.txt");
  if (ansi_code_page() == 1252) {
    EXPECT_FALSE(ansi_text(L"\x0391\x0392\x0393.dbf", &text));  // ΑΒΓ
    EXPECT_FALSE(ansi_text(L"\x0141odz", &text));              // Ł, which best fit gives as L
    EXPECT_TRUE(ansi_text(L"caf\x00E9", &text));               // é
    EXPECT_EQ(text, "caf\xE9");
  }
}

}  // namespace
