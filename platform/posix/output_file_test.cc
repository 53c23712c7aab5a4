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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
  // Makes C:\WORK\SHARED afresh: a sticky directory of `owner` that every
  // user may write, as the host's directory of temporary files is.
  void make_shared_directory(uid_t owner) {
    fs::remove_all(host("SHARED"));
    fs::create_directory(host("SHARED"));
    EXPECT_EQ(::chown(host("SHARED").c_str(), owner, 0), 0);
    fs::permissions(host("SHARED"), fs::perms(01777), fs::perm_options::replace);
  }
  // Writes a file below C:\WORK of `owner` and `group` that every user may
  // write.
  void write_for_everyone(const std::string& name, const std::string& bytes, uid_t owner, gid_t group) {
    write(name, bytes);
    EXPECT_EQ(::chown(host(name).c_str(), owner, group), 0);
    fs::permissions(host(name), fs::perms(0666), fs::perm_options::replace);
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

// The descriptor the next open gets: the lowest one not open.
int lowest_free_descriptor() {
  int descriptor = ::dup(STDERR_FILENO);
  if (descriptor >= 0) ::close(descriptor);
  return descriptor;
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

// A volume without hard links keeps the earlier file by moving it away,
// by the rename that never replaces or, where the kernel or the file
// system refuses that rename, over an empty file of the run's own made at
// the kept name. When a later output then cannot take its name, the
// earlier file comes back, the same file. A kept name another file has
// already is passed over for a new one, and that file stays.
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
    // What the rename that never replaces fails with: nothing; EINVAL, as
    // NFS refuses it; ENOSYS, as a kernel without it.
    for (int move_error : {0, EINVAL, ENOSYS}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(move_error);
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
        if (step == OUTPUT_STEP::MOVING_EARLIER) return move_error;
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
      EXPECT_EQ(data->kept_name_left(), nullptr);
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
// longer earlier text gone whole. The user's own earlier file there, and
// any file in a sticky directory of the user's, is replaced by a rename: a
// new file. A link the directory's owner made there is followed, as the
// kernel follows it.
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
      {"another user's file in a directory of the user", nobody->pw_uid, 0, false, false},
  };
  const std::string earlier = "an earlier text, much longer than the new one\n";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    make_shared_directory(c.directory_owner);
    const std::string file = c.is_link_of_directory_owner ? "SHARED/target.txt" : "SHARED/data.txt";
    write_for_everyone(file, earlier, c.file_owner, c.file_owner ? nobody->pw_gid : 0);
    if (c.is_link_of_directory_owner) {
      fs::create_symlink("target.txt", host("SHARED/data.txt"));
      ASSERT_EQ(::lchown(host("SHARED/data.txt").c_str(), c.directory_owner, 0), 0);
    }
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
  const std::string examined_text = "earlier text of the other user\n";
  struct CASE {
    const char* what;
    std::function<void(const std::string& name, const std::string& own)> swap;
    std::vector<std::string> names_after;
  };
  const CASE cases[] = {
      {"a link to the user's file",
       [](const std::string& name, const std::string& own) {
         fs::remove(name);
         fs::create_symlink(own, name);
       },
       {"data.txt"}},
      {"a second link of the user's file",
       [](const std::string& name, const std::string& own) {
         fs::remove(name);
         fs::create_hard_link(own, name);
       },
       {"data.txt"}},
      {"a FIFO",
       [](const std::string& name, const std::string&) {
         fs::remove(name);
         make_fifo(name);
         fs::permissions(name, fs::perms(0666), fs::perm_options::replace);
       },
       {"data.txt"}},
      {"a link to the file examined itself",
       [](const std::string& name, const std::string&) {
         fs::rename(name, fs::path(name).parent_path() / "examined.txt");
         fs::create_symlink("examined.txt", name);
       },
       {"data.txt", "examined.txt"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    make_shared_directory(0);
    write_for_everyone("SHARED/data.txt", examined_text, 0, 0);
    fs::remove_all(host("OWN"));
    fs::create_directory(host("OWN"));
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
    EXPECT_EQ(names_in("SHARED"), c.names_after);
    if (fs::exists(host("SHARED/examined.txt"))) {
      EXPECT_EQ(read("SHARED/examined.txt"), examined_text);
    }
  }
}

// An output that runs past a limit on file sizes, the signal of that limit
// ignored, fails its close, also where the write that fails is one of
// whole buffers: half a buffer written, then two and a half, under a limit
// of one buffer. In a child, which alone takes the limit.
TEST_F(PosixOutputFile, FailsItsCloseWhereAWriteOfWholeBuffersFails) {
  EXPECT_EXIT(
      {
        std::unique_ptr<OUTPUT_FILE> output = open("data.txt");
        if (!output) std::_Exit(2);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit before;
        ::getrlimit(RLIMIT_FSIZE, &before);
        struct rlimit limit = before;
        limit.rlim_cur = STREAM::kBufferSize;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
        put(*output, std::string(STREAM::kBufferSize / 2, 'h'));
        put(*output, std::string(STREAM::kBufferSize * 5 / 2, 't'));
        const bool is_closed_well = output->close();
        ::setrlimit(RLIMIT_FSIZE, &before);
        output.reset();
        std::exit(is_closed_well ? 0 : 1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(names_in(""), std::vector<std::string>{});
}

// What removes the unfinished outputs on the way out leaves the record as
// it was: an output opened after it takes a place of its own, which an
// earlier output, destroyed then, does not give back, so that the next
// removal still finds it.
TEST_F(PosixOutputFile, RemovesUnfinishedOutputsOpenedAfterAnEarlierRemoval) {
  std::unique_ptr<OUTPUT_FILE> first = open("data.txt");
  ASSERT_TRUE(first);
  remove_unfinished_outputs();
  EXPECT_EQ(names_in(""), std::vector<std::string>{});
  std::unique_ptr<OUTPUT_FILE> second = open("data.def");
  ASSERT_TRUE(second);
  first.reset();
  EXPECT_EQ(names_in(""), std::vector<std::string>{"<temporary>"});
  remove_unfinished_outputs();
  EXPECT_EQ(names_in(""), std::vector<std::string>{});
}

// The record of unfinished files has room for eight: a ninth output open
// at once is refused, and no temporary file of it is left unrecorded.
TEST_F(PosixOutputFile, RefusesAnOutputTheRecordHasNoRoomFor) {
  std::vector<std::unique_ptr<OUTPUT_FILE>> outputs;
  for (int i = 0; i < 8; ++i) {
    outputs.push_back(open("data.txt"));
    ASSERT_TRUE(outputs.back());
  }
  const int free_descriptor = lowest_free_descriptor();
  EXPECT_FALSE(open("data.def"));
  EXPECT_EQ(lowest_free_descriptor(), free_descriptor) << "the refused output's descriptor is closed";
  EXPECT_EQ(names_in(""), std::vector<std::string>(8, "<temporary>"));
  outputs.clear();
  EXPECT_EQ(names_in(""), std::vector<std::string>{});
}

// What stands at an output's name and cannot be opened for writing is
// refused, left as it is; only a FIFO no one reads is said to be one.
TEST_F(PosixOutputFile, SaysOnlyOfAFifoThatItHasNoReader) {
  struct CASE {
    const char* what;
    bool is_fifo;
    const char* refusal;
  };
  const CASE cases[] = {
      {"a FIFO no one reads", true, ": it is a FIFO with no reader"},
      {"a socket", false, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(host("data.txt"));
    const std::string path = host("data.txt");
    int socket_descriptor = -1;
    if (c.is_fifo) {
      ASSERT_TRUE(make_fifo(path));
    } else {
      struct sockaddr_un address = {};
      if (path.size() >= sizeof address.sun_path)
        GTEST_SKIP() << "the test's directory " << path << " is too long a name for a socket";
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path, path.size());
      socket_descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(socket_descriptor, 0);
      ASSERT_EQ(::bind(socket_descriptor, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0);
    }
    std::string refusal;
    EXPECT_FALSE(drives_.open_output("C:\\WORK\\data.txt", &refusal));
    EXPECT_EQ(refusal, c.refusal);
    if (socket_descriptor >= 0) ::close(socket_descriptor);
    EXPECT_EQ(fs::status(path).type(), c.is_fifo ? fs::file_type::fifo : fs::file_type::socket);
    EXPECT_EQ(names_in(""), std::vector<std::string>{"data.txt"});
  }
}

// An output whose temporary file gets descriptor 0 (the caller's standard
// input closed) is written and committed as any other.
TEST_F(PosixOutputFile, WritesAnOutputWhoseFileGetsDescriptorZero) {
  const int standard_input = ::dup(STDIN_FILENO);  // -1 when it is closed already
  if (standard_input >= 0) ::close(STDIN_FILENO);
  std::unique_ptr<OUTPUT_FILE> output = open("data.txt");
  const bool is_on_zero = lowest_free_descriptor() != 0;
  if (output) put(*output, "data");
  OUTPUT_FILE* failed = output ? commit_outputs({output.get()}) : nullptr;
  output.reset();
  if (standard_input >= 0) {
    ::dup2(standard_input, STDIN_FILENO);
    ::close(standard_input);
  }
  ASSERT_TRUE(is_on_zero) << "the output was refused, or not given descriptor 0";
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(read("data.txt"), "data");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"data.txt"});
}

// When the earlier file cannot be kept (every name tried is taken; no
// hard links, and the move fails), the output fails before it takes its
// name: both earlier files stay, and nothing of the commit is left.
TEST_F(PosixOutputFile, FailsTheCommitWhenTheEarlierFileCannotBeKept) {
  struct CASE {
    const char* what;
    int link_error;
    int move_error;
    int tries;  // the links tried
  };
  const CASE cases[] = {
      {"every kept name taken", EEXIST, 0, 100},
      {"no hard links, and the move fails", EPERM, EIO, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write("data.txt", "earlier data");
    write("data.def", "earlier definition");
    std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
    std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
    ASSERT_TRUE(data && definition);
    put(*data, "data");
    put(*definition, "definition");
    int tries = 0;
    step_action = [&](OUTPUT_STEP step, const std::string&) {
      if (step == OUTPUT_STEP::MOVING_EARLIER) return c.move_error;
      if (step != OUTPUT_STEP::LINKING_EARLIER) return 0;
      ++tries;
      return c.link_error;
    };
    EXPECT_EQ(commit_outputs({data.get(), definition.get()}), data.get());
    step_action = nullptr;
    EXPECT_EQ(tries, c.tries);
    data.reset();
    definition.reset();
    EXPECT_EQ(read("data.txt"), "earlier data");
    EXPECT_EQ(read("data.def"), "earlier definition");
    EXPECT_EQ(names_in(""), (std::vector<std::string>{"data.def", "data.txt"}));
  }
}

// An earlier output the user may not write stays as it is, even in a
// directory of the user's, where it could be replaced. Root, whom the bits
// do not stop, tries it as the user nobody.
TEST_F(PosixOutputFile, RefusesAnEarlierOutputTheUserMayNotWrite) {
  const bool is_root = ::geteuid() == 0;
  if (is_root && !other_user()) GTEST_SKIP() << "root needs the user nobody, whom the bits stop";
  if (is_root) {
    OPEN_THE_WAY_OR_SKIP();
  }
  fs::create_directory(host("OWN"));
  write("OWN/data.txt", "earlier data");
  fs::permissions(host("OWN/data.txt"), fs::perms(0444), fs::perm_options::replace);
  if (is_root) {
    for (const char* name : {"OWN", "OWN/data.txt"})
      ASSERT_EQ(::chown(host(name).c_str(), other_user()->pw_uid, other_user()->pw_gid), 0);
  }
  auto convert = [&] {
    std::unique_ptr<OUTPUT_FILE> output = open("OWN\\data.txt");
    if (!output) return int{REFUSED};
    put(*output, "new\n");
    return commit_outputs({output.get()}) ? int{NOT_COMMITTED} : int{COMMITTED};
  };
  EXPECT_EQ(is_root ? as_other_user(convert) : convert(), REFUSED);
  EXPECT_EQ(read("OWN/data.txt"), "earlier data");
  EXPECT_EQ(names_in("OWN"), std::vector<std::string>{"data.txt"});
}

// The commit of a kept output whose rename fails (the host refuses it):
// that output's earlier file stays, the same file, its second name gone,
// and the later output is not renamed.
TEST_F(PosixOutputFile, PutsBackAKeptOutputWhoseRenameFails) {
  write("data.txt", "earlier data");
  write("data.def", "earlier definition");
  const ino_t earlier_data = inode_of("data.txt");
  std::unique_ptr<OUTPUT_FILE> data = open("data.txt");
  std::unique_ptr<OUTPUT_FILE> definition = open("data.def");
  ASSERT_TRUE(data && definition);
  put(*data, "data");
  put(*definition, "definition");
  std::vector<std::string> renamed;
  step_action = [&](OUTPUT_STEP step, const std::string& path) {
    if (step != OUTPUT_STEP::TAKING_NAME) return 0;
    renamed.push_back(fs::path(path).filename().string());
    return EIO;
  };
  EXPECT_EQ(commit_outputs({data.get(), definition.get()}), data.get());
  step_action = nullptr;
  EXPECT_EQ(renamed, std::vector<std::string>{"data.txt"});
  EXPECT_EQ(data->kept_name_left(), nullptr);
  data.reset();
  definition.reset();
  EXPECT_EQ(read("data.txt"), "earlier data");
  EXPECT_EQ(inode_of("data.txt"), earlier_data);
  EXPECT_EQ(read("data.def"), "earlier definition");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"data.def", "data.txt"}));
}

// A name planted where the temporary file is about to be made (a file, a
// link to another file) is never opened: the output takes another name,
// and the planted name and what a link leads to stay as they were.
TEST_F(PosixOutputFile, NeverOpensWhatIsPlantedAtATemporaryName) {
  for (bool is_link : {false, true}) {
    SCOPED_TRACE(is_link ? "a link to another file" : "a file");
    fs::remove_all(host(""));
    fs::create_directory(host(""));
    write("data.txt", "earlier data");
    write("victim.txt", "victim");
    std::string planted;
    step_action = [&](OUTPUT_STEP step, const std::string& path) {
      if (step != OUTPUT_STEP::CREATING_TEMPORARY || !planted.empty()) return 0;
      planted = fs::path(path).filename().string();
      if (is_link) fs::create_symlink("victim.txt", path);
      else write(planted, "planted");
      return 0;
    };
    std::unique_ptr<OUTPUT_FILE> output = open("data.txt");
    step_action = nullptr;
    ASSERT_TRUE(output);
    put(*output, "new");
    EXPECT_EQ(commit_outputs({output.get()}), nullptr);
    output.reset();
    EXPECT_EQ(read("data.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(host("data.txt"))));
    EXPECT_EQ(read("victim.txt"), "victim");
    ASSERT_FALSE(planted.empty());
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(host(planted))), is_link);
    EXPECT_EQ(read(planted), is_link ? "victim" : "planted");
    EXPECT_EQ(names_in(""), (std::vector<std::string>{"<temporary>", "data.txt", "victim.txt"}));
  }
}

// Where every temporary name tried is taken, the output is refused after
// a hundred of them, and the files at those names stay.
TEST_F(PosixOutputFile, RefusesAnOutputWhenEveryTemporaryNameIsTaken) {
  write("data.txt", "earlier data");
  int tries = 0;
  step_action = [&](OUTPUT_STEP step, const std::string& path) {
    if (step != OUTPUT_STEP::CREATING_TEMPORARY) return 0;
    ++tries;
    write(fs::path(path).filename().string(), "planted");
    return 0;
  };
  EXPECT_FALSE(open("data.txt"));
  step_action = nullptr;
  EXPECT_EQ(tries, 100);
  std::vector<std::string> names(100, "<temporary>");
  names.push_back("data.txt");
  EXPECT_EQ(names_in(""), names);
  EXPECT_EQ(read("data.txt"), "earlier data");
}

// An output whose link leads to a file with a long name: its temporary
// name is cut to fit a directory entry, and it is written.
TEST_F(PosixOutputFile, WritesAFileWhoseNameLeavesNoRoomForATemporaryName) {
  for (size_t length : {224, 225, 240, 255}) {
    SCOPED_TRACE(length);
    fs::remove_all(host(""));
    fs::create_directory(host(""));
    const std::string name(length, 'n');
    write(name, "earlier");
    fs::create_symlink(name, host("data.txt"));
    std::unique_ptr<OUTPUT_FILE> output = open("data.txt");
    ASSERT_TRUE(output);
    put(*output, "new");
    EXPECT_EQ(commit_outputs({output.get()}), nullptr);
    output.reset();
    EXPECT_EQ(read(name), "new");
    EXPECT_EQ(names_in(""), (std::vector<std::string>{"data.txt", name}));
  }
}

// Root, in a sticky directory where neither the directory nor the earlier
// output is root's, may replace that output: it is written under a
// temporary name, and a commit that fails leaves it whole.
TEST_F(PosixOutputFile, RootReplacesAnotherUsersOutputInASharedDirectory) {
  SKIP_WITHOUT_OTHER_USER();
  const uid_t other = other_user()->pw_uid;
  make_shared_directory(other);
  write_for_everyone("SHARED/data.txt", "earlier data", other, other);
  write_for_everyone("SHARED/data.def", "earlier definition", other, other);
  const ino_t earlier_data = inode_of("SHARED/data.txt");
  std::unique_ptr<OUTPUT_FILE> data = open("SHARED\\data.txt");
  std::unique_ptr<OUTPUT_FILE> definition = open("SHARED\\data.def");
  ASSERT_TRUE(data && definition);
  put(*data, "data");
  put(*definition, "definition");
  fs::remove(host("SHARED/data.def"));
  fs::create_directory(host("SHARED/data.def"));
  EXPECT_EQ(commit_outputs({data.get(), definition.get()}), definition.get());
  data.reset();
  definition.reset();
  EXPECT_EQ(read("SHARED/data.txt"), "earlier data");
  EXPECT_EQ(inode_of("SHARED/data.txt"), earlier_data);
  EXPECT_EQ(names_in("SHARED"), (std::vector<std::string>{"data.def", "data.txt"}));
}

// In a sticky directory, the earlier output becomes another user's during
// the commit, once it has a second name: the host then lets the commit
// neither remove that name nor rename it back. The commit fails, and the
// output names where the earlier file is left, which holds it.
TEST_F(PosixOutputFile, NamesTheKeptNameTheHostWillNotGiveBack) {
  SKIP_WITHOUT_OTHER_USER();
  const struct passwd* nobody = other_user();
  OPEN_THE_WAY_OR_SKIP();
  struct CASE {
    const char* what;
    OUTPUT_STEP step;       // when the earlier data.txt becomes root's
    const char* step_name;  // at the step about this name
    const char* data_after;
  };
  const CASE cases[] = {
      {"data.txt refused its name: its second name stays", OUTPUT_STEP::LINKING_EARLIER, "", "earlier data"},
      {"data.def refused its name: data.txt's earlier file is not renamed back", OUTPUT_STEP::TAKING_NAME,
       "data.def", "data"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    make_shared_directory(0);
    write_for_everyone("SHARED/data.txt", "earlier data", nobody->pw_uid, nobody->pw_gid);
    write_for_everyone("SHARED/data.def", "earlier definition", nobody->pw_uid, nobody->pw_gid);
    const std::string earlier = host("SHARED/data.txt");
    const ino_t earlier_data = inode_of("SHARED/data.txt");
    // What the child tells: 1, the commit failed at the output expected;
    // 2, data.txt names where its earlier file is left, which holds it;
    // 4, data.def names none.
    int told = as_other_user([&] {
      std::unique_ptr<OUTPUT_FILE> data = open("SHARED\\data.txt");
      std::unique_ptr<OUTPUT_FILE> definition = open("SHARED\\data.def");
      if (!data || !definition) return 0;
      put(*data, "data");
      put(*definition, "definition");
      std::string kept;
      step_action = [&](OUTPUT_STEP step, const std::string& path) {
        if (step == OUTPUT_STEP::LINKING_EARLIER && kept.empty()) kept = path;
        if (step == c.step && fs::path(path).filename().string().find(c.step_name) == 0)
          as_root([&] { ::chown((c.step == OUTPUT_STEP::LINKING_EARLIER ? earlier : kept).c_str(), 0, 0); });
        if (step == OUTPUT_STEP::TAKING_NAME && std::string(c.step_name) == "data.def" &&
            fs::path(path).filename() == "data.def")
          return EIO;
        return 0;
      };
      OUTPUT_FILE* failed = commit_outputs({data.get(), definition.get()});
      step_action = nullptr;
      const bool is_failed_as_expected =
          failed == (std::string(c.step_name) == "data.def" ? definition.get() : data.get());
      struct stat left;
      const bool is_left = data->kept_name_left() && kept == data->kept_name_left() &&
                           ::lstat(kept.c_str(), &left) == 0 && left.st_ino == earlier_data;
      return (is_failed_as_expected ? 1 : 0) | (is_left ? 2 : 0) | (definition->kept_name_left() ? 0 : 4);
    });
    EXPECT_EQ(told, 7);
    EXPECT_EQ(read("SHARED/data.txt"), c.data_after);
    EXPECT_EQ(read("SHARED/data.def"), "earlier definition");
    EXPECT_EQ(names_in("SHARED"), (std::vector<std::string>{"<temporary>", "data.def", "data.txt"}));
  }
}

}  // namespace
