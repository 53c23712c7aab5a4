#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

namespace fs = std::filesystem;

// A temporary name of data.txt: "data.txt.kestravo-unfinished-", six
// letters or digits, ".tmp".
bool is_temporary_name(const std::string& name) {
  const std::string front = "data.txt.kestravo-unfinished-";
  return name.size() == front.size() + 10 && name.compare(0, front.size(), front) == 0 &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", front.size()) ==
             front.size() + 6 &&
         name.compare(front.size() + 6, 4, ".tmp") == 0;
}

class OutputFile : public ::testing::Test {
 protected:
  OutputFile() { drives_.add_drive('C', "WORK"); }

  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }
  std::unique_ptr<OUTPUT_FILE> open(const char* name = "data.txt") {
    return drives_.open_output((std::string("C:\\WORK\\") + name).c_str());
  }
  static void put(OUTPUT_FILE& output, const std::string& bytes) { output.stream().write(bytes.data(), bytes.size()); }

  // The names in a host directory, sorted; a temporary name shows as
  // "<temporary>" when it has the form of one for data.txt.
  static std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      std::string name = entry.path().filename().string();
      names.push_back(is_temporary_name(name) ? "<temporary>" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> work_files() { return names_in(host("")); }

  static unsigned mode_of(const std::string& path) {
    std::error_code error;
    fs::perms permissions = fs::status(path, error).permissions();
    return error ? 0 : static_cast<unsigned>(permissions) & 07777;
  }

  VIRTUAL_DRIVES drives_;
};

TEST_F(OutputFile, KeepsTheEarlierFileUntilCommitted) {
  write("data.txt", "earlier");
  std::unique_ptr<OUTPUT_FILE> output = open();
  ASSERT_TRUE(output);
  put(*output, "new text");
  ASSERT_TRUE(output->close());
  EXPECT_EQ(read("data.txt"), "earlier");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"<temporary>", "data.txt"}));

  EXPECT_EQ(commit_outputs({output.get()}), nullptr);
  EXPECT_EQ(read("data.txt"), "new text");
  output.reset();
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

TEST_F(OutputFile, RemovesItsTemporaryFileWhenNotCommitted) {
  for (bool has_earlier : {false, true}) {
    SCOPED_TRACE(has_earlier ? "with an earlier file" : "new");
    fs::remove(host("data.txt"));
    if (has_earlier) write("data.txt", "earlier");
    {
      std::unique_ptr<OUTPUT_FILE> output = open();
      ASSERT_TRUE(output);
      put(*output, "cut");
    }
    EXPECT_EQ(work_files(), has_earlier ? std::vector<std::string>{"data.txt"} : std::vector<std::string>{});
    if (has_earlier) {
      EXPECT_EQ(read("data.txt"), "earlier");
    }
  }
}

// Two outputs commit together: when one has failed, neither is renamed.
TEST_F(OutputFile, CommitsNoneWhenOneHasFailed) {
  SKIP_UNLESS_POSIX("/dev/full");
  write("data.txt", "earlier data");
  fs::create_symlink("/dev/full", host("data.def"));
  std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
  std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
  ASSERT_TRUE(data && definition);
  put(*data, "data");
  put(*definition, "definition");
  EXPECT_EQ(commit_outputs({data.get(), nullptr, definition.get()}), definition.get());
  data.reset();
  definition.reset();
  EXPECT_EQ(read("data.txt"), "earlier data");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt"}));
}

// A name that became a directory while the output was written cannot be
// taken: the commit says which output, the one renamed before it gets its
// earlier file back (or goes, when it had none), and no file of the commit
// is left.
TEST_F(OutputFile, CommitsBothOrNeither) {
  for (bool has_earlier : {true, false}) {
    SCOPED_TRACE(has_earlier ? "earlier outputs" : "new outputs");
    fs::remove_all(host("data.def"));
    fs::remove(host("data.txt"));
    if (has_earlier) {
      write("data.txt", "earlier data");
      write("data.def", "earlier definition");
      fs::create_hard_link(host("data.txt"), host("other link"));
    }
    std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
    std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
    ASSERT_TRUE(data && definition);
    put(*data, "data");
    put(*definition, "definition");
    fs::remove(host("data.def"));
    fs::create_directory(host("data.def"));
    EXPECT_EQ(commit_outputs({data.get(), definition.get()}), definition.get());
    data.reset();
    definition.reset();
    EXPECT_TRUE(fs::is_directory(host("data.def")));
    if (has_earlier) {
      EXPECT_EQ(read("data.txt"), "earlier data");
      EXPECT_TRUE(fs::equivalent(host("data.txt"), host("other link"))) << "the earlier file itself is back";
      EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt", "other link"}));
      fs::remove(host("other link"));
    } else {
      EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def"}));
    }
  }
}

// An output that keeps nothing (the last one) and fails to take its name,
// its temporary file gone: the earlier file at the name stays.
TEST_F(OutputFile, KeepsTheEarlierFileWhenTheOnlyOutputFailsToTakeItsName) {
  write("data.txt", "earlier data");
  std::unique_ptr<OUTPUT_FILE> output = open();
  ASSERT_TRUE(output);
  put(*output, "data");
  ASSERT_TRUE(output->close());
  for (const auto& entry : fs::directory_iterator(host("")))
    if (entry.path().filename().string() != "data.txt") fs::remove(entry.path());
  EXPECT_EQ(commit_outputs({output.get()}), output.get());
  EXPECT_EQ(output->kept_name_left(), nullptr);
  output.reset();
  EXPECT_EQ(read("data.txt"), "earlier data");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

// Another program opens an earlier output while the run converts, without
// letting it be deleted (as an editor does): the commit fails at that
// output, both earlier files stay whole, and once the outputs are gone no
// name of the commit is left, while the file is still held.
TEST_F(OutputFile, LeavesNoNameWhenAnEarlierFileHeldOpenFailsTheCommit) {
  if (host_is_posix()) GTEST_SKIP() << "a POSIX host replaces a file that is held open";
  for (const char* held : {"data.txt", "data.def"}) {
    SCOPED_TRACE(held);
    write("data.txt", "earlier data");
    write("data.def", "earlier definition");
    std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
    std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
    ASSERT_TRUE(data && definition);
    put(*data, "data");
    put(*definition, "definition");
    {
      std::ifstream holder(host(held), std::ios::binary);
      ASSERT_TRUE(holder.is_open());
      OUTPUT_FILE* failing = std::string(held) == "data.txt" ? data.get() : definition.get();
      EXPECT_EQ(commit_outputs({data.get(), definition.get()}), failing);
      data.reset();
      definition.reset();
      EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt"}));
    }
    EXPECT_EQ(read("data.txt"), "earlier data");
    EXPECT_EQ(read("data.def"), "earlier definition");
  }
}

// Both taken: the earlier files are gone (but for their other links), no
// file of the commit is left.
TEST_F(OutputFile, CommitsBothOverTheEarlierFiles) {
  write("data.txt", "earlier data");
  write("data.def", "earlier definition");
  fs::create_hard_link(host("data.def"), host("other link"));
  std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
  std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
  ASSERT_TRUE(data && definition);
  put(*data, "data");
  put(*definition, "definition");
  EXPECT_EQ(commit_outputs({data.get(), definition.get()}), nullptr);
  data.reset();
  definition.reset();
  EXPECT_EQ(read("data.txt"), "data");
  EXPECT_EQ(read("data.def"), "definition");
  EXPECT_EQ(read("other link"), "earlier definition");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.def", "data.txt", "other link"}));
}

TEST_F(OutputFile, KeepsThePermissionBitsOfTheFileItReplaces) {
  SKIP_UNLESS_POSIX("permission bits and the umask");
  struct CASE {
    int earlier_mode;  // -1: no earlier file
    unsigned umask_bits;
    unsigned mode_after;
  };
  const CASE cases[] = {
      {-1, 022, 0644}, {-1, 077, 0600}, {0640, 022, 0640}, {0604, 077, 0604}, {0666, 022, 0666}, {0755, 0, 0755},
      // Never the set-user-ID, set-group-ID and sticky bits.
      {04755, 022, 0755}, {07775, 0, 0775},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.earlier_mode) + " with umask " + std::to_string(c.umask_bits));
    fs::remove(host("data.txt"));
    if (c.earlier_mode >= 0) {
      write("data.txt", "earlier");
      fs::permissions(host("data.txt"), static_cast<fs::perms>(c.earlier_mode), fs::perm_options::replace);
    }
    unsigned previous_umask = set_umask(c.umask_bits);
    std::unique_ptr<OUTPUT_FILE> output = open();
    set_umask(previous_umask);
    ASSERT_TRUE(output);
    put(*output, "new");
    EXPECT_EQ(commit_outputs({output.get()}), nullptr);
    EXPECT_EQ(mode_of(host("data.txt")), c.mode_after);
    EXPECT_EQ(read("data.txt"), "new");
  }
}

// A symbolic link to a regular file stays: the file it leads to is
// replaced, from a temporary file beside that file. A dangling link gets
// the file it points to.
TEST_F(OutputFile, ReplacesTheFileALinkLeadsTo) {
  SKIP_UNLESS_POSIX("symbolic links");
  fs::create_directories(host("shared"));
  for (bool has_target : {true, false}) {
    SCOPED_TRACE(has_target ? "link to a file" : "dangling link");
    fs::remove(host("data.txt"));
    fs::remove(host("shared/data.txt"));
    if (has_target) write("shared/data.txt", "earlier");
    fs::create_symlink("shared/data.txt", host("data.txt"));
    std::unique_ptr<OUTPUT_FILE> output = open();
    ASSERT_TRUE(output);
    put(*output, "new");
    EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt", "shared"}));
    const std::vector<std::string> beside_target =
        has_target ? std::vector<std::string>{"<temporary>", "data.txt"} : std::vector<std::string>{"<temporary>"};
    EXPECT_EQ(names_in(host("shared")), beside_target);
    if (has_target) {
      EXPECT_EQ(read("shared/data.txt"), "earlier");
    }
    EXPECT_EQ(commit_outputs({output.get()}), nullptr);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(host("data.txt"))));
    EXPECT_EQ(fs::read_symlink(host("data.txt")), "shared/data.txt");
    EXPECT_EQ(read("shared/data.txt"), "new");
    EXPECT_EQ(names_in(host("shared")), (std::vector<std::string>{"data.txt"}));
  }
}

TEST_F(OutputFile, WritesDevicesAndFifosDirectly) {
  SKIP_UNLESS_POSIX("devices behind links and FIFOs");
  fs::create_symlink("/dev/null", host("data.txt"));
  std::unique_ptr<OUTPUT_FILE> output = open();
  ASSERT_TRUE(output);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
  put(*output, "gone");
  EXPECT_EQ(commit_outputs({output.get()}), nullptr);
  output.reset();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(host("data.txt"))));
  fs::remove(host("data.txt"));

  ASSERT_TRUE(make_fifo(host("data.txt")));
  int reader = open_fifo_reader(host("data.txt"));
  ASSERT_GE(reader, 0);
  output = open();
  ASSERT_TRUE(output);
  put(*output, "through the pipe");
  EXPECT_EQ(commit_outputs({output.get()}), nullptr);
  output.reset();
  EXPECT_EQ(read_and_close(reader, 64), "through the pipe");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

// A FIFO nobody reads fails at once rather than waiting for a reader.
TEST_F(OutputFile, RefusesWhatItCannotWrite) {
  fs::create_directory(host("data.txt"));
  EXPECT_FALSE(open());
  fs::remove(host("data.txt"));

  EXPECT_FALSE(open("MISSING\\data.txt"));
  EXPECT_EQ(work_files(), std::vector<std::string>{});

  SKIP_UNLESS_POSIX("FIFOs and links");
  ASSERT_TRUE(make_fifo(host("data.txt")));
  EXPECT_FALSE(open());
  fs::remove(host("data.txt"));

  fs::create_symlink("data.txt", host("data.txt"));
  EXPECT_FALSE(open()) << "a link to itself";
  fs::remove(host("data.txt"));
  EXPECT_EQ(work_files(), std::vector<std::string>{});
}

TEST_F(OutputFile, RefusesAnEarlierFileItMayNotWrite) {
  if (host_ignores_permissions()) GTEST_SKIP() << "permission bits do not stop root";
  write("data.txt", "earlier");
  fs::permissions(host("data.txt"), fs::perms(0444), fs::perm_options::replace);
  EXPECT_FALSE(open());
  EXPECT_EQ(read("data.txt"), "earlier");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

// Outputs of one name open at once (as of two runs) never share a
// temporary file; the last one committed is the one that stays.
TEST_F(OutputFile, GivesEachOutputItsOwnTemporaryFile) {
  write("data.txt", "earlier");
  std::unique_ptr<OUTPUT_FILE> first = open();
  std::unique_ptr<OUTPUT_FILE> second = open();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(work_files(), (std::vector<std::string>{"<temporary>", "<temporary>", "data.txt"}));
  put(*first, "first, and longer than the second");
  put(*second, "second");
  EXPECT_EQ(commit_outputs({second.get()}), nullptr);
  EXPECT_EQ(commit_outputs({first.get()}), nullptr);
  first.reset();
  second.reset();
  EXPECT_EQ(read("data.txt"), "first, and longer than the second");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

// The process exit removes what is not committed, though no destructor
// runs then.
TEST_F(OutputFile, LeavesNoTemporaryFileAtTheProcessExit) {
  write("data.txt", "earlier");
  EXPECT_EXIT(
      {
        std::unique_ptr<OUTPUT_FILE> output = open();
        put(*output, "cut");
        output->stream().flush();
        drives_.exit(8);
      },
      testing::ExitedWithCode(8), "");
  SKIP_UNLESS_POSIX("a dying process that is forked shares the fixture's drives");
  EXPECT_EQ(read("data.txt"), "earlier");
  EXPECT_EQ(work_files(), (std::vector<std::string>{"data.txt"}));
}

}  // namespace
