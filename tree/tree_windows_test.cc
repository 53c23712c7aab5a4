// kestravo-tree.exe run end to end on trees built in the test, on Windows
// (and under Wine): a mixed tree with blanks, a leading dash, folders 20
// levels deep and a table path beyond 260 characters, case twins that the
// folders of Windows cannot tell apart, a name the code page cannot spell,
// -j 1 against -j 4, and TARGET or the report inside SOURCE however the
// path spells it. Each converted table's texts are kestravo.exe's own for
// it; SOURCE is compared name by name, byte by byte and time stamp by time
// stamp before and after. Files are made and read by the wide calls on
// extended-length paths, which no length stops.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conv/test_table.h"
#include "platform/host_folders.h"
#include "platform/test_host.h"
#include "platform/windows/code_page.h"

namespace {

// A host path of the ANSI code page as the wide calls take it at any
// length.
std::wstring extended(const std::string& path) {
  std::wstring wide = wide_text(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + wide;
}

void make_folders(const std::string& path) {
  for (size_t at = path.find_first_of("/\\", 3); at != std::string::npos; at = path.find_first_of("/\\", at + 1))
    CreateDirectoryW(extended(path.substr(0, at)).c_str(), nullptr);
  CreateDirectoryW(extended(path).c_str(), nullptr);
}

// Writes a file, its folders made; with exact_case, a name that differs
// only in case from a file there is a new file of its own where the
// system keeps both (a folder that tells case apart). False when it
// cannot be made.
bool write_file(const std::string& path, const std::string& bytes, bool exact_case = false) {
  make_folders(path.substr(0, path.find_last_of('/')));
  HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, exact_case ? CREATE_NEW : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | (exact_case ? FILE_FLAG_POSIX_SEMANTICS : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool is_written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
  CloseHandle(file);
  return is_written;
}

std::string read_file(const std::string& path) {
  HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Every entry below a folder: its attributes, write time and bytes, by
// path. A file's name in UTF-16 is kept apart from the code page's.
std::map<std::wstring, std::string> snapshot(const std::string& folder, const std::wstring& below = L"") {
  std::map<std::wstring, std::string> entries;
  WIN32_FIND_DATAW found;
  std::wstring at = extended(folder) + (below.empty() ? L"" : L"\\" + below);
  HANDLE listing = FindFirstFileW((at + L"\\*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = below.empty() ? name : below + L"\\" + name;
    std::string what = std::to_string(found.dwFileAttributes) + " " + std::to_string(found.ftLastWriteTime.dwLowDateTime) +
                       " " + std::to_string(found.ftLastWriteTime.dwHighDateTime);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::map<std::wstring, std::string> inner = snapshot(folder, path);
      entries.insert(inner.begin(), inner.end());
    } else {
      HANDLE file = CreateFileW((at + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
      char buffer[4096];
      DWORD got = 0;
      while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        what.append(buffer, got);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    entries[path] = what;
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return entries;
}

// The files below a folder, by path with '/', in the code page.
std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : snapshot(folder)) {
    std::string name;
    if (!ansi_text(entry.first.c_str(), &name)) name = "<unspellable>";
    std::replace(name.begin(), name.end(), '\\', '/');
    if (entry.second.rfind(std::to_string(FILE_ATTRIBUTE_DIRECTORY) + " ", 0) != 0) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What a program run gave.
struct RUN {
  int exit_code = -1;
  std::string output;
  std::string errors;
};

// Runs a program beside the test binary in the folder, as
// run_named_program_in does.
RUN run_program(const std::string& program, const std::string& folder, const std::vector<std::string>& arguments) {
  RUN run;
  run.exit_code = run_named_program_in(program, folder, arguments, &run.output, &run.errors);
  return run;
}

volatile LONG ctrl_c_seen = 0;

BOOL WINAPI note_ctrl_c(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  InterlockedExchange(&ctrl_c_seen, 1);
  return TRUE;
}

// What interrupt_tree gives when the run ended before is_held() was true,
// so that no Ctrl-C was sent.
constexpr int ENDED_BEFORE_HELD = -3;

// Runs kestravo-tree.exe as run_program does, with a console of the
// test's own that only it (and its workers) share; once is_held() is true,
// or after a minute, sends Ctrl-C to that console. The exit code;
// CTRL_C_NOT_DELIVERED when the test's own handler never saw the event
// (Wine cannot always deliver it), ENDED_BEFORE_HELD, -1 when the program
// did not end.
int interrupt_tree(const std::string& folder, const std::vector<std::string>& arguments,
                   const std::function<bool()>& is_held) {
  CONSOLE_EVENT_TURN turn;
  FreeConsole();
  if (!AllocConsole()) return CTRL_C_NOT_DELIVERED;
  SetConsoleCtrlHandler(note_ctrl_c, TRUE);
  InterlockedExchange(&ctrl_c_seen, 0);
  int code = -1;
  std::atomic<bool> has_ended{false};
  std::thread run([&] {
    code = run_program("kestravo-tree.exe", folder, arguments).exit_code;
    has_ended = true;
  });
  // By the clock, not by the pauses: under load each look at the files
  // takes longer than the pause after it.
  const ULONGLONG start = GetTickCount64();
  bool is_ready = false;
  while (!(is_ready = is_held()) && !has_ended && GetTickCount64() - start < 60000) Sleep(5);
  const bool has_ended_first = !is_ready && has_ended;
  if (!has_ended_first && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    for (int waited = 0; !ctrl_c_seen && waited < 10000; waited += 10) Sleep(10);
  const bool is_delivered = ctrl_c_seen != 0;
  run.join();
  SetConsoleCtrlHandler(note_ctrl_c, FALSE);
  FreeConsole();
  if (has_ended_first) return ENDED_BEFORE_HELD;
  return is_delivered ? code : CTRL_C_NOT_DELIVERED;
}

// A small table of `records` records of one C and one N field; with fewer
// record bytes than declared when `records_there` is lower.
std::string table_of(int records, int records_there = -1) {
  TEST_TABLE table;
  table.field("NAME", 'C', 8).field("AMOUNT", 'N', 6, 2);
  for (int index = 0; index < records; ++index) {
    std::string name = "row" + std::to_string(index);
    name.resize(8, ' ');
    table.record(name + "  1.25");
  }
  std::string bytes = table.bytes();
  if (records_there >= 0) bytes.resize(static_cast<size_t>(table.natural_header_length() + records_there * 15));
  return bytes;
}

// The errors but for the summary's time.
std::string without_time(const std::string& errors) {
  size_t at = errors.find("kestravo-tree: time: ");
  return at == std::string::npos ? errors : errors.substr(0, at);
}

// The text with CR LF for each line end, as the report and standard
// error are written on Windows.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A line of the report.
std::string line(const std::string& path, const std::string& outputs, const std::string& rest) {
  return path + "\t" + outputs + "\t" + rest + "\r\n";
}

class TreeOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host_is_posix()) GTEST_SKIP() << "the POSIX host is tested in Tree";
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    root_ = std::string(temporary) + "kestravo-tree-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    std::replace(root_.begin(), root_.end(), '\\', '/');
    make_folders(root_);
  }
  void TearDown() override {
    if (!root_.empty()) remove_below(extended(root_));
  }
  static void remove_below(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_below(folder + L"\\" + name);
        else
          DeleteFileW((folder + L"\\" + name).c_str());
      } while (FindNextFileW(listing, &found));
      FindClose(listing);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  RUN tree(const std::vector<std::string>& arguments) { return run_program("kestravo-tree.exe", root_, arguments); }

  // kestravo.exe's texts for the table in the mode, as t.txt and t.def.
  std::pair<std::string, std::string> reference(const std::string& bytes, int mode) {
    const std::string folder = path("reference");
    remove_below(extended(folder));
    write_file(folder + "/t.dbf", bytes);
    run_program("kestravo.exe", folder, {"t.dbf", mode == 2 ? "-2" : "-1"});
    return {read_file(folder + "/t.txt"), read_file(folder + "/t.def")};
  }

  std::string root_;
};

TEST_F(TreeOnWindows, ConvertsAMixedTreeAsKestravoDoes) {
  const std::string source = path("archive");
  std::string deep;
  for (int level = 0; level < 20; ++level) deep += "level" + std::to_string(level) + "/";
  const std::string long_folder = std::string(200, 'L') + "/";
  const std::map<std::string, std::string> tables = {
      {"ORDERS.DBF", table_of(3)},
      {"stock.dbf", table_of(0)},
      {"short.dbf", table_of(5, 2)},
      {"with blank/cut header.dbf", table_of(1).substr(0, 40)},
      {"notes.dbf", "these are no table"},
      {"-dash.dbf", table_of(1)},
      {deep + "far.dbf", table_of(2)},
      {deep + long_folder + "wide.dbf", table_of(1)},
  };
  for (const auto& table : tables) ASSERT_TRUE(write_file(source + "/" + table.first, table.second)) << table.first;
  ASSERT_GT((source + "/" + deep + long_folder + "wide.dbf").size(), 260u);
  write_file(source + "/readme.txt", "not named as a table");
  const auto before = snapshot(source);

  RUN run = tree({"-2", "-j", "3", "-r", "report.tsv", "archive", "out"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "");
  const std::string expected_report =
      line("-dash.dbf", "-dash.txt;-dash.def", "converted\t0\t1\t1\t\t") +
      line("ORDERS.DBF", "ORDERS.txt;ORDERS.def", "converted\t0\t3\t3\t\t") +
      line(deep + long_folder + "wide.dbf", deep + long_folder + "wide.txt;" + deep + long_folder + "wide.def",
           "converted\t0\t1\t1\t\t") +
      line(deep + "far.dbf", deep + "far.txt;" + deep + "far.def", "converted\t0\t2\t2\t\t") +
      line("notes.dbf", "notes.txt;notes.def",
           "refused\t8\t0\t0\t\tCan't read file archive/notes.dbf: shorter than the 32-byte header of a dBASE table") +
      line("short.dbf", "short.txt;short.def", "short\t8\t2\t5\t\t") +
      line("stock.dbf", "stock.txt;stock.def", "converted\t0\t0\t0\t\t") +
      line("with blank/cut header.dbf", "with blank/cut header.txt;with blank/cut header.def",
           "refused\t8\t0\t1\t\tCan't read file archive/with blank/cut header.dbf: it ends inside its header");
  EXPECT_EQ(read_file(path("report.tsv")), expected_report);
  EXPECT_EQ(without_time(run.errors),
            crlf("kestravo-tree: Can't read file archive/notes.dbf: shorter than the 32-byte header of a dBASE table\n"
                 "kestravo-tree: short.dbf: converted 2 of 5 records\n"
                 "kestravo-tree: Can't read file archive/with blank/cut header.dbf: it ends inside its header\n"
                 "kestravo-tree: 8 tables: 5 converted, 1 short, 2 refused\n"
                 "kestravo-tree: fields left out: 0\n"
                 "kestravo-tree: memo fields not converted: 0\n"));

  std::vector<std::string> expected_files;
  for (const auto& table : tables) {
    SCOPED_TRACE(table.first);
    if (table.first == "notes.dbf" || table.first == "with blank/cut header.dbf") continue;
    const auto expected = reference(table.second, 2);
    const std::string stem = table.first.substr(0, table.first.size() - 4);
    EXPECT_EQ(read_file(path("out/" + stem + ".txt")), expected.first);
    EXPECT_EQ(read_file(path("out/" + stem + ".def")), expected.second);
    expected_files.push_back(stem + ".def");
    expected_files.push_back(stem + ".txt");
  }
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(files_below(path("out")), expected_files);
  EXPECT_EQ(snapshot(source), before);

  // Again over the same trees: the same result.
  RUN again = tree({"-2", "-j", "3", "-r", "report.tsv", "archive", "out"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(read_file(path("report.tsv")), expected_report);
  EXPECT_EQ(without_time(again.errors), without_time(run.errors));
  EXPECT_EQ(files_below(path("out")), expected_files);
  EXPECT_EQ(snapshot(source), before);
}

// Two tables whose names differ only in case would write one output on a
// folder of Windows: the later in path order is refused, naming the other.
TEST_F(TreeOnWindows, RefusesTheLaterCaseTwinNamingTheOther) {
  const std::string source = path("archive");
  ASSERT_TRUE(write_file(source + "/twins/a.dbf", table_of(1)));
  if (!write_file(source + "/twins/a.DBF", table_of(2), true) || snapshot(source).size() != 3)
    GTEST_SKIP() << "the folder keeps no two names that differ only in case (Wine matches every name without case)";
  RUN run = tree({"-1", "-r", "report.tsv", "archive", "out"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(read_file(path("report.tsv")),
            line("twins/a.DBF", "twins/a.txt", "converted\t0\t2\t2\t\t") +
                line("twins/a.dbf", "twins/a.txt",
                     "refused\t-\t0\t0\t\tCan't write file out/twins/a.txt: it is the output of archive/twins/a.DBF "
                     "too"));
  EXPECT_EQ(read_file(path("out/twins/a.txt")), reference(table_of(2), 1).first);
}

TEST_F(TreeOnWindows, GivesTheSameTextsReportAndCodeForOneWorkerAndFour) {
  const std::string source = path("archive");
  for (int index = 0; index < 24; ++index)
    write_file(source + "/f" + std::to_string(index % 5) + "/t" + std::to_string(index) + ".dbf",
               index % 9 == 4 ? table_of(4, 1) : index % 11 == 3 ? "no table" : table_of(index));
  const auto before = snapshot(source);
  RUN one = tree({"-j", "1", "-r", "one.tsv", "archive", "one"});
  RUN four = tree({"--jobs=4", "--report=four.tsv", "archive", "four"});
  EXPECT_EQ(one.exit_code, 3);
  EXPECT_EQ(four.exit_code, 3);
  std::string report = read_file(path("one.tsv"));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 24);
  EXPECT_EQ(report, read_file(path("four.tsv")));
  EXPECT_EQ(without_time(one.errors), without_time(four.errors));
  const std::vector<std::string> files = files_below(path("one"));
  EXPECT_EQ(files.size(), 24u - 2u);
  EXPECT_EQ(files, files_below(path("four")));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(read_file(path("one/" + file)), read_file(path("four/" + file)));
  }
  EXPECT_EQ(snapshot(source), before);
}

// TARGET or the report at SOURCE or inside it, spelt with backslashes, a
// drive, "." or "..", is refused before anything is made.
TEST_F(TreeOnWindows, RefusesTargetOrReportInsideSource) {
  const std::string source = path("archive");
  write_file(source + "/a.dbf", table_of(1));
  std::string windows_root = root_;
  std::replace(windows_root.begin(), windows_root.end(), '/', '\\');
  const auto before = snapshot(source);
  for (const std::string& target :
       {std::string("archive"), std::string("archive\\out"), std::string("archive/./x\\y"),
        std::string("other\\..\\archive\\x"), windows_root + "\\archive\\deep\\er", std::string("ARCHIVE\\x")}) {
    SCOPED_TRACE(target);
    RUN run = tree({"archive", target});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.errors, "kestravo-tree: TARGET " + target + " is SOURCE or inside it\r\n");
    EXPECT_EQ(snapshot(source), before);
  }
  RUN run = tree({"-r", "archive\\report.tsv", windows_root + "\\archive", "out"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.errors, "kestravo-tree: the report archive\\report.tsv is inside SOURCE\r\n");
  EXPECT_EQ(snapshot(source), before);
  EXPECT_EQ(files_below(root_), (std::vector<std::string>{"archive/a.dbf"}));
}

// A name the ANSI code page cannot spell is reached by the 8.3 alias the
// volume keeps for it, and its outputs are named by that alias.
TEST_F(TreeOnWindows, ConvertsATableWhoseNameTheCodePageCannotSpell) {
  if (ansi_code_page() != 1252)
    GTEST_SKIP() << "runs under code page 1252 (ctest's code_page_1252 run), not " << ansi_code_page();
  if (!write_utf8_named_file(path("archive/ΑΒΓ.dbf"), table_of(2)))
    GTEST_SKIP() << "the host cannot make the name ΑΒΓ.dbf (Wine needs a UTF-8 locale)";
  const std::string alias = short_name_of(path("archive/ΑΒΓ.dbf"));
  if (alias.empty()) GTEST_SKIP() << "the volume keeps no 8.3 names";
  const auto before = snapshot(path("archive"));
  RUN run = tree({"-r", "report.tsv", "archive", "out"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string stem = alias.substr(0, alias.rfind('.'));
  EXPECT_EQ(read_file(path("report.tsv")), line(alias, stem + ".txt", "converted\t0\t2\t2\t\t"));
  EXPECT_EQ(read_file(path("out/" + stem + ".txt")), reference(table_of(2), 1).first);
  EXPECT_EQ(snapshot(path("archive")), before);
}

// Ctrl-C ends the run and every worker: the tables being converted leave
// no unfinished file, those finished before stay finished, SOURCE is
// untouched, and the exit code is the system's for Ctrl-C.
TEST_F(TreeOnWindows, CtrlCLeavesNoUnfinishedFile) {
  const std::string source = path("archive");
  TEST_TABLE big = TEST_TABLE().field("NAME", 'C', 4);
  // Tables that take a while each, so that Ctrl-C comes while some are
  // being written.
  for (int record = 0; record < 1000000; ++record) big.record("Ann ");
  const std::string big_bytes = big.bytes();
  for (const char* name : {"a/big.dbf", "b/big.dbf", "c/big.dbf", "d/big.dbf"})
    write_file(source + "/" + name, big_bytes);
  write_file(source + "/0/first.dbf", table_of(1));
  const auto before = snapshot(source);
  auto is_held = [this] {
    for (const std::string& file : files_below(path("out")))
      if (file.find(".kestravo-unfinished-") != std::string::npos) return true;
    return false;
  };
  // A run that ends before any table is seen unfinished is run again.
  int code = ENDED_BEFORE_HELD;
  for (int attempt = 0; attempt < 3 && code == ENDED_BEFORE_HELD; ++attempt) {
    remove_below(extended(path("out")));
    code = interrupt_tree(root_, {"-j", "2", "archive", "out"}, is_held);
  }
  if (code == ENDED_BEFORE_HELD) GTEST_SKIP() << "each run ended before a table was seen unfinished";
  if (code == CTRL_C_NOT_DELIVERED) GTEST_SKIP() << "Wine did not deliver Ctrl-C to this console";
  EXPECT_EQ(static_cast<unsigned>(code), 0xC000013Au);
  for (const std::string& file : files_below(path("out")))
    EXPECT_EQ(file.find(".kestravo-unfinished-"), std::string::npos) << file;
  const std::string first = read_file(path("out/0/first.txt"));
  EXPECT_TRUE(first == "<none>" || first == reference(table_of(1), 1).first);
  EXPECT_EQ(snapshot(source), before);
}

// The folders as kestravo-tree walks them: each entry with its kind and a
// file's size; a missing folder and a file refused with why, the entries
// given before left alone; folders made at any depth, a file in the way
// refused.
TEST_F(TreeOnWindows, ListsAndMakesFoldersAtAnyLength) {
  const std::string deep = path(std::string(200, 'd') + "/" + std::string(100, 'e'));
  std::string reason;
  ASSERT_TRUE(host_make_folder(path(std::string(200, 'd')), &reason)) << reason;
  ASSERT_TRUE(host_make_folder(deep, &reason)) << reason;
  EXPECT_TRUE(host_make_folder(deep, &reason)) << "a folder there already is made";
  write_file(deep + "/t.dbf", "12345");
  make_folders(deep + "/sub");
  std::vector<FOLDER_ENTRY> entries;
  ASSERT_TRUE(host_read_folder(deep, &entries, &reason)) << reason;
  std::sort(entries.begin(), entries.end(),
            [](const FOLDER_ENTRY& one, const FOLDER_ENTRY& other) { return one.name < other.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "sub");
  EXPECT_EQ(entries[0].kind, FOLDER_ENTRY::FOLDER);
  EXPECT_EQ(entries[1].name, "t.dbf");
  EXPECT_EQ(entries[1].kind, FOLDER_ENTRY::REGULAR_FILE);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(host_folder_entry_kind(deep + "/t.dbf"), FOLDER_ENTRY::REGULAR_FILE);
  EXPECT_EQ(host_folder_entry_kind(deep + "/none"), FOLDER_ENTRY::NONE);
  for (const auto& refused : {std::make_pair(deep + "/none", std::string("No such file or directory")),
                              std::make_pair(deep + "/t.dbf", std::string("Not a directory"))}) {
    SCOPED_TRACE(refused.first);
    std::string why;
    EXPECT_FALSE(host_read_folder(refused.first, &entries, &why));
    EXPECT_EQ(why, refused.second);
    EXPECT_EQ(entries.size(), 2u);
  }
  std::string why;
  EXPECT_FALSE(host_make_folder(deep + "/t.dbf", &why));
  EXPECT_EQ(why, "a file that is no folder has its name");
  EXPECT_TRUE(host_remove_folder(deep + "/sub"));
  EXPECT_EQ(host_folder_entry_kind(deep + "/sub"), FOLDER_ENTRY::NONE);
}

}  // namespace
