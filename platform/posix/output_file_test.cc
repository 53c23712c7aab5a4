// The POSIX outputs where another user, or the host, changes the files
// between two steps: the steps of output_steps.h, which only the tests
// define. A case that needs another user runs in a child process as the
// user nobody, root kept as its saved user so that the test can still play
// the other user between the steps.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_process.h"
#include "platform/posix/other_user.h"
#include "platform/posix/output_steps.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

namespace fs = std::filesystem;

// What the test does at a step; nothing when empty.
std::function<int(OUTPUT_STEP, const std::string&)> step_action;

}  // namespace

int output_step(OUTPUT_STEP step, const std::string& path) { return step_action ? step_action(step, path) : 0; }

namespace {

// A temporary name: any name, ".kestravo-unfinished-", six of a-z and 0-9,
// ".tmp".
bool is_temporary_name(const std::string& name) {
  const std::string mark = ".kestravo-unfinished-";
  const size_t random_at = name.size() - 10;
  if (name.size() < mark.size() + 10 || name.compare(random_at - mark.size(), mark.size(), mark) != 0 ||
      name.compare(random_at + 6, 4, ".tmp") != 0)
    return false;
  return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", random_at) == random_at + 6;
}

class PosixOutputFile : public ::testing::Test {
 protected:
  PosixOutputFile() { drives_.add_drive('C', "WORK"); }
  ~PosixOutputFile() override { step_action = nullptr; }

  std::string host(const std::string& name) { return drives_.host_path_on('C', "WORK/" + name); }
  void write(const std::string& name, const std::string& bytes) { drives_.write_file('C', "WORK/" + name, bytes); }
  std::string read(const std::string& name) { return drives_.read_file('C', "WORK/" + name); }
  std::unique_ptr<OUTPUT_FILE> open(const std::string& name) {
    return drives_.open_output(("C:\\WORK\\" + name).c_str());
  }
  static void put(OUTPUT_FILE& output, const std::string& bytes) { output.stream().write(bytes.data(), bytes.size()); }

  // The names in a directory below C:\WORK, sorted; any temporary name
  // shows as "<temporary>".
  std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host(directory))) {
      std::string name = entry.path().filename().string();
      names.push_back(is_temporary_name(name) ? "<temporary>" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  ino_t inode_of(const std::string& name) {
    struct stat status;
    return ::lstat(host(name).c_str(), &status) == 0 ? status.st_ino : 0;
  }
  // Opens C:\WORK to the user nobody, and only the test's own directories
  // above it; false, with the reason, when one further up keeps that user
  // out.
  bool open_the_way(std::string* reason) {
    return open_to_other_user(host(""), fs::path(drives_.host_path_on('C')).parent_path().string(), reason);
  }

  VIRTUAL_DRIVES drives_;
};

#define OPEN_THE_WAY_OR_SKIP() \
  if (std::string reason; !open_the_way(&reason)) GTEST_SKIP() << reason

// Root for a moment, in a child of as_other_user: what the other user does.
void as_root(const std::function<void()>& what) {
  uid_t user = ::geteuid();
  if (::seteuid(0) != 0) return;
  what();
  if (::seteuid(user) != 0) ::_exit(101);
}

// What the child tells: the output opened, written and committed, or why not.
enum : int { COMMITTED = 0, REFUSED = 1, NOT_COMMITTED = 2 };

// The links an output's name leads through are followed, and the open then
// reaches what they lead to: when another file is there by then (the link
// changed between the two steps), the output is refused, and neither file
// changes.
TEST_F(PosixOutputFile, RefusesWhatALinkLeadsToWhenItChangedAfterItWasFollowed) {
  struct CASE {
    const char* what;
    std::function<void(const std::string&)> swap;
  };
  const CASE cases[] = {
      {"the link now leads to another file",
       [&](const std::string& link) {
         fs::remove(link);
         fs::create_symlink("b.txt", link);
       }},
      {"the link now dangles",
       [&](const std::string& link) {
         fs::remove(link);
         fs::create_symlink("missing.txt", link);
       }},
      {"a file is at the name now",
       [&](const std::string& link) {
         fs::remove(link);
         write("data.txt", "planted");
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(host("data.txt"));
    write("a.txt", "earlier a");
    write("b.txt", "earlier b");
    fs::permissions(host("a.txt"), fs::perms(0600), fs::perm_options::replace);
    fs::permissions(host("b.txt"), fs::perms(0644), fs::perm_options::replace);
    fs::create_symlink("a.txt", host("data.txt"));
    step_action = [&](OUTPUT_STEP step, const std::string& path) {
      if (step == OUTPUT_STEP::TARGET_FOUND) c.swap(path);
      return 0;
    };
    EXPECT_FALSE(open("data.txt"));
    step_action = nullptr;
    EXPECT_EQ(read("a.txt"), "earlier a");
    EXPECT_EQ(read("b.txt"), "earlier b");
    EXPECT_EQ(names_in(""), (std::vector<std::string>{"a.txt", "b.txt", "data.txt"}));
  }
}

// A volume without hard links keeps the earlier file by moving it away;
// when a later output then cannot take its name, the earlier file comes
// back, the same file. A kept name another file has already is passed
// over for a new one, and that file stays.
TEST_F(PosixOutputFile, PutsBackAnEarlierFileKeptWithoutAHardLink) {
  struct CASE {
    const char* what;
    int link_error;   // what the link fails with
    int link_fails;   // how many times; -1 always
    bool is_refused;  // a directory at data.def stops the commit
    bool is_kept_name_taken;  // a file is planted at the first kept name
  };
  const CASE cases[] = {
      {"no hard links, the commit refused", EPERM, -1, true, false},
      {"no hard links", EPERM, -1, false, false},
      {"no hard links, the kept name taken", EPERM, -1, false, true},
      {"no hard links, the kept name taken, the commit refused", EPERM, -1, true, true},
      {"the kept names taken three times", EEXIST, 3, false, false},
      {"the kept names taken three times, the commit refused", EEXIST, 3, true, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("data.def"));
    write("data.txt", "earlier data");
    write("data.def", "earlier definition");
    const ino_t earlier_data = inode_of("data.txt");
    std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
    std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
    ASSERT_TRUE(data && definition);
    put(*data, "data");
    put(*definition, "definition");
    if (c.is_refused) {
      fs::remove(host("data.def"));
      fs::create_directory(host("data.def"));
    }
    int links_tried = 0;
    std::string planted;
    step_action = [&](OUTPUT_STEP step, const std::string& path) {
      if (step != OUTPUT_STEP::LINKING_EARLIER) return 0;
      if (c.is_kept_name_taken && planted.empty()) {
        planted = fs::path(path).filename().string();
        write(planted, "planted");
      }
      ++links_tried;
      return c.link_fails < 0 || links_tried <= c.link_fails ? c.link_error : 0;
    };
    EXPECT_EQ(commit_outputs({data.get(), definition.get()}), c.is_refused ? definition.get() : nullptr);
    step_action = nullptr;
    data.reset();
    definition.reset();
    EXPECT_GE(links_tried, 1);
    if (c.is_refused) {
      EXPECT_EQ(read("data.txt"), "earlier data");
      EXPECT_EQ(inode_of("data.txt"), earlier_data) << "the earlier file itself is back";
      EXPECT_TRUE(fs::is_directory(host("data.def")));
    } else {
      EXPECT_EQ(read("data.txt"), "data");
      EXPECT_EQ(read("data.def"), "definition");
    }
    if (c.is_kept_name_taken) {
      EXPECT_EQ(read(planted), "planted");
      fs::remove(host(planted));
    }
    EXPECT_EQ(names_in(""), (std::vector<std::string>{"data.def", "data.txt"}));
  }
}

// A signal that ends a run, come while the outputs take their names, is
// held off until both have them: the run then ends by it, with the new
// texts at both names and no temporary name left.
TEST_F(PosixOutputFile, EndsByASignalOfTheCommitOnceBothOutputsHaveTheirNames) {
  write("data.txt", "earlier data");
  write("data.def", "earlier definition");
  EXPECT_EXIT(
      {
        prepare_host_process();
        std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
        std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
        if (!data || !definition) std::_Exit(2);
        put(*data, "data");
        put(*definition, "definition");
        step_action = [](OUTPUT_STEP step, const std::string&) {
          if (step == OUTPUT_STEP::LINKING_EARLIER) ::raise(SIGTERM);
          return 0;
        };
        std::_Exit(commit_outputs({data.get(), definition.get()}) ? 3 : 4);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(read("data.txt"), "data");
  EXPECT_EQ(read("data.def"), "definition");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"data.def", "data.txt"}));
}

// An earlier output the user may write, but may not replace (in a sticky
// directory, another user's file): written in place, the same file, its
// longer earlier text gone whole. The user's own earlier file there is
// replaced by a rename: a new file. A link the directory's owner made
// there is followed, as the kernel follows it.
TEST_F(PosixOutputFile, WritesInPlaceOnlyWhatItMayNotReplace) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  OPEN_THE_WAY_OR_SKIP();
  struct CASE {
    const char* what;
    uid_t directory_owner;
    uid_t file_owner;
    bool is_link_of_directory_owner;  // data.txt a link to target.txt, made by the directory's owner
    bool is_in_place;
  };
  const CASE cases[] = {
      {"another user's file", 0, 0, false, true},
      {"the user's own file", 0, nobody->pw_uid, false, false},
      {"another user's file through the directory owner's link", 0, 0, true, true},
      {"the user's own file in a directory of the user", nobody->pw_uid, nobody->pw_uid, false, false},
  };
  const std::string earlier = "an earlier text, much longer than the new one\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("SHARED"));
    fs::create_directory(host("SHARED"));
    const std::string file = c.is_link_of_directory_owner ? "SHARED/target.txt" : "SHARED/data.txt";
    write(file, earlier);
    ASSERT_EQ(::chown(host(file).c_str(), c.file_owner, c.file_owner ? nobody->pw_gid : 0), 0);
    fs::permissions(host(file), fs::perms(0666), fs::perm_options::replace);
    if (c.is_link_of_directory_owner) {
      fs::create_symlink("target.txt", host("SHARED/data.txt"));
      ASSERT_EQ(::lchown(host("SHARED/data.txt").c_str(), c.directory_owner, 0), 0);
    }
    ASSERT_EQ(::chown(host("SHARED").c_str(), c.directory_owner, 0), 0);
    fs::permissions(host("SHARED"), fs::perms(01777), fs::perm_options::replace);
    const ino_t before = inode_of(file);
    int told = as_other_user([&] {
      std::unique_ptr<OUTPUT_FILE> output = open("SHARED\\data.txt");
      if (!output) return int{REFUSED};
      put(*output, "new\n");
      return commit_outputs({output.get()}) ? int{NOT_COMMITTED} : int{COMMITTED};
    });
    EXPECT_EQ(told, COMMITTED);
    EXPECT_EQ(read(file), "new\n");
    if (c.is_in_place) {
      EXPECT_EQ(inode_of(file), before);
    } else {
      EXPECT_NE(inode_of(file), before);
    }
    const std::vector<std::string> names = c.is_link_of_directory_owner
                                               ? std::vector<std::string>{"data.txt", "target.txt"}
                                               : std::vector<std::string>{"data.txt"};
    EXPECT_EQ(names_in("SHARED"), names);
  }
}

// An earlier output in a directory the user may not change is written in
// place: the same file, its longer earlier text gone whole. Root, whom no
// directory stops, tries it as the user nobody.
TEST_F(PosixOutputFile, WritesInPlaceWhereTheDirectoryIsNotTheUsers) {
  const bool is_root = ::geteuid() == 0;
  if (is_root && !other_user()) GTEST_SKIP() << "root needs the user nobody, whom the directory stops";
  if (is_root) {
    OPEN_THE_WAY_OR_SKIP();
  }
  fs::create_directory(host("LOCKED"));
  write("LOCKED/data.txt", "an earlier text, much longer than the new one\n");
  fs::permissions(host("LOCKED/data.txt"), fs::perms(0666), fs::perm_options::replace);
  fs::permissions(host("LOCKED"), fs::perms(0555), fs::perm_options::replace);
  const ino_t before = inode_of("LOCKED/data.txt");
  auto convert = [&] {
    std::unique_ptr<OUTPUT_FILE> output = open("LOCKED\\data.txt");
    if (!output) return int{REFUSED};
    put(*output, "new\n");
    return commit_outputs({output.get()}) ? int{NOT_COMMITTED} : int{COMMITTED};
  };
  EXPECT_EQ(is_root ? as_other_user(convert) : convert(), COMMITTED);
  EXPECT_EQ(read("LOCKED/data.txt"), "new\n");
  EXPECT_EQ(inode_of("LOCKED/data.txt"), before);
  EXPECT_EQ(names_in("LOCKED"), std::vector<std::string>{"data.txt"});
}

// Between the examination of a file to be written in place and its open,
// the other user swaps the name: for a link to a file of the user's own,
// for a second link of that file, for a FIFO. The output is refused, and
// no file but the one examined is emptied.
TEST_F(PosixOutputFile, WritesInPlaceNoFileButTheOneExamined) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  OPEN_THE_WAY_OR_SKIP();
  const std::string own_text = "the user's own file, which no run of the user's may empty\n";
  struct CASE {
    const char* what;
    std::function<void(const std::string& name, const std::string& own)> swap;
  };
  const CASE cases[] = {
      {"a link to the user's file",
       [](const std::string& name, const std::string& own) {
         fs::remove(name);
         fs::create_symlink(own, name);
       }},
      {"a second link of the user's file",
       [](const std::string& name, const std::string& own) {
         fs::remove(name);
         fs::create_hard_link(own, name);
       }},
      {"a FIFO",
       [](const std::string& name, const std::string&) {
         fs::remove(name);
         make_fifo(name);
         fs::permissions(name, fs::perms(0666), fs::perm_options::replace);
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("SHARED"));
    fs::remove_all(host("OWN"));
    fs::create_directory(host("SHARED"));
    fs::create_directory(host("OWN"));
    write("SHARED/data.txt", "earlier text of the other user\n");
    fs::permissions(host("SHARED/data.txt"), fs::perms(0666), fs::perm_options::replace);
    fs::permissions(host("SHARED"), fs::perms(01777), fs::perm_options::replace);
    write("OWN/own.txt", own_text);
    ASSERT_EQ(::chown(host("OWN").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(host("OWN/own.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::permissions(host("OWN/own.txt"), fs::perms(0600), fs::perm_options::replace);
    const std::string name = host("SHARED/data.txt");
    const std::string own = host("OWN/own.txt");
    int told = as_other_user([&] {
      bool is_swapped = false;
      step_action = [&](OUTPUT_STEP step, const std::string& path) {
        if (step == OUTPUT_STEP::IN_PLACE_EXAMINED && path == name) {
          as_root([&] { c.swap(name, own); });
          is_swapped = true;
        }
        return 0;
      };
      std::unique_ptr<OUTPUT_FILE> output = open("SHARED\\data.txt");
      if (!is_swapped) return int{NOT_COMMITTED};
      if (!output) return int{REFUSED};
      put(*output, "new\n");
      commit_outputs({output.get()});
      return int{COMMITTED};
    });
    EXPECT_EQ(told, REFUSED);
    EXPECT_EQ(read("OWN/own.txt"), own_text);
    EXPECT_EQ(names_in("SHARED"), std::vector<std::string>{"data.txt"});
  }
}

}  // namespace
