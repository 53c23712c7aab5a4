// OUTPUT_FILE on a POSIX host: the temporary file, its exclusive creation,
// the rename that commits it and the record of unfinished files that the
// signal handlers and the process exit remove.
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/ending_signals.h"
#include "platform/posix/output_steps.h"

namespace {

// The temporary files that exist now, by host path, in a fixed record a
// signal handler can read. A slot is taken and given back only while the
// signals that read it are held off.
constexpr int UNFINISHED_SLOT_COUNT = 8;
constexpr size_t UNFINISHED_PATH_ROOM = PATH_MAX;
struct UNFINISHED_SLOT {
  volatile sig_atomic_t is_taken;
  char path[UNFINISHED_PATH_ROOM];
};
UNFINISHED_SLOT unfinished[UNFINISHED_SLOT_COUNT];

// The signal mask from before a commit held the ending signals off.
sigset_t mask_before_commit;

// Holds off the signals whose handlers remove the unfinished files; the
// mask from before goes to *previous.
void hold_ending_signals(sigset_t* previous) {
  sigset_t held;
  sigemptyset(&held);
  for_each_ending_signal([&](int signal_number) { sigaddset(&held, signal_number); });
  sigprocmask(SIG_BLOCK, &held, previous);
}

// Those signals held off for the life of the object.
class SIGNALS_HELD {
 public:
  SIGNALS_HELD() { hold_ending_signals(&previous_); }
  ~SIGNALS_HELD() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SIGNALS_HELD(const SIGNALS_HELD&) = delete;
  SIGNALS_HELD& operator=(const SIGNALS_HELD&) = delete;

 private:
  sigset_t previous_;
};

// Call with the signals held.
int take_slot(const std::string& path) {
  for (int slot = 0; slot < UNFINISHED_SLOT_COUNT; ++slot) {
    if (unfinished[slot].is_taken) continue;
    std::memcpy(unfinished[slot].path, path.c_str(), path.size() + 1);
    unfinished[slot].is_taken = 1;
    return slot;
  }
  return -1;
}

void give_back_slot(int slot) { unfinished[slot].is_taken = 0; }

// Longest symbolic-link chain followed, as the host's own limit.
constexpr int LINK_HOPS = 40;
// Temporary names tried before giving up.
constexpr int NAME_TRIES = 100;
// Permission bits an output takes from the file it replaces: never the
// set-user-ID, set-group-ID and sticky bits.
constexpr mode_t KEPT_MODE_BITS = 0777;

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part of a path as the host takes it: "." for none.
std::string directory_argument(const std::string& path) {
  std::string directory = directory_of(path);
  return directory.empty() ? "." : directory;
}

// True when the directory is sticky and world-writable (as /tmp), where
// other users may plant names.
bool is_shared_directory(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
}

// The kernel's rule for links in shared directories (fs.protected_symlinks),
// kept also where the kernel does not: such a link is followed only when it
// belongs to the user or to the directory's owner.
bool may_follow_link(const std::string& link_path, const struct stat& link) {
  struct stat directory;
  if (::stat(directory_argument(link_path).c_str(), &directory) != 0) return false;
  return !is_shared_directory(directory) || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

// The file the path leads to through symbolic links: the path itself when
// it is no link, and the place a dangling link points to. False for a loop,
// a link that cannot be read, and a link the kernel's rule does not follow.
bool follow_links(std::string path, std::string* target) {
  for (int hop = 0; hop < LINK_HOPS; ++hop) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *target = path;
      return true;
    }
    if (!may_follow_link(path, status)) return false;
    char link[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
    std::string destination(link, static_cast<size_t>(length));
    path = destination[0] == '/' ? destination : directory_of(path) + destination;
  }
  return false;
}

// What an open of the path reaches, the kernel following the links: 0 with
// its status, or the open's error (ENOENT for nothing there, a dangling
// link included; EACCES for a link the kernel does not follow).
int open_through_links(const std::string& path, struct stat* status) {
#ifdef O_PATH
  int descriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = ::fstat(descriptor, status) == 0 ? 0 : errno;
  ::close(descriptor);
  return error;
#else
  return ::stat(path.c_str(), status) == 0 ? 0 : errno;
#endif
}

// True when an earlier file may be replaced by a rename in its directory:
// the directory is writable and, when it is sticky, the file or the
// directory is the user's (or the user is root).
bool may_rename_over(const std::string& path, const struct stat& file) {
  const std::string directory_path = directory_argument(path);
  struct stat directory;
  if (::faccessat(AT_FDCWD, directory_path.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      ::stat(directory_path.c_str(), &directory) != 0)
    return false;
  uid_t user = ::geteuid();
  return !(directory.st_mode & S_ISVTX) || user == 0 || file.st_uid == user || directory.st_uid == user;
}

// The seed of a temporary name: the time, the process and the attempt, so
// that a name another run (or output) has taken is not tried again.
uint64_t name_seed(int attempt) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
         (static_cast<uint64_t>(::getpid()) << 40) ^ (static_cast<uint64_t>(attempt + 1) * 0x9E3779B97F4A7C15u);
}

// What a test asks at a step (see output_steps.h); 0 in the program.
int at_step(OUTPUT_STEP step, const std::string& path) { return output_step ? output_step(step, path) : 0; }

// Opens the earlier file at `target` for writing in place, as "w" writes
// it, but only while the name still holds the file examined: opened
// without following a link (target is where the links end already) and
// without waiting (for a FIFO put there), compared with `examined` by
// device and inode, and only then emptied. Null when another file is there
// now: a user who may change the name cannot make the run empty another.
std::unique_ptr<STREAM> open_in_place(const std::string& target, const struct stat& examined) {
  at_step(OUTPUT_STEP::IN_PLACE_EXAMINED, target);
  int descriptor = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat opened;
  int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != examined.st_dev ||
      opened.st_ino != examined.st_ino || flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ::ftruncate(descriptor, 0) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<STREAM>(descriptor, true);
}

// Opens a device or FIFO for writing as it is. Null for a FIFO without a
// reader (rather than waiting for one) and for a regular file.
std::unique_ptr<STREAM> open_direct(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) || flags < 0 ||
      ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<STREAM>(descriptor, true);
}

// Opens a device or FIFO for writing as it is; null when it cannot, with
// the reason in *refusal, when given, for a FIFO no one reads.
std::unique_ptr<STREAM> open_device(const std::string& target, const struct stat& status, std::string* refusal) {
  std::unique_ptr<STREAM> stream = open_direct(target);
  // The open fails at once, with ENXIO, for a FIFO that no one reads.
  if (!stream && refusal && S_ISFIFO(status.st_mode) && errno == ENXIO) *refusal = ": it is a FIFO with no reader";
  return stream;
}

// Follows the links of an output's name as an open follows them (its
// *target, as output_target gives it) and checks that what an open reaches
// is the file they lead to now. True, with the status of that file and
// *is_there, or *is_there false where nothing is there (a dangling link
// included: an open that creates makes the file the link names). False
// when the output is refused.
bool examine_target(const std::string& host_path, std::string* target, struct stat* status, bool* is_there) {
  if (!output_target(host_path, target)) return false;
  at_step(OUTPUT_STEP::TARGET_FOUND, host_path);
  int reached = open_through_links(host_path, status);
  *is_there = reached == 0;
  struct stat target_status;
  if (reached == ENOENT) return ::lstat(target->c_str(), &target_status) != 0;
  return reached == 0 && ::lstat(target->c_str(), &target_status) == 0 && target_status.st_dev == status->st_dev &&
         target_status.st_ino == status->st_ino;
}

// Creates a temporary file beside `target` under a name no file has, and
// records it: its descriptor, with its path, its slot and the attempt that
// made it; -1 when none can be made. The file is private until it has the
// bits of the one it replaces; a new output gets what the umask leaves of
// 0666.
int create_temporary(const std::string& target, bool is_replacing, std::string* temporary, int* slot,
                     int* attempt) {
  for (*attempt = 0; *attempt < NAME_TRIES; ++*attempt) {
    *temporary = unfinished_path(directory_of(target), name_of(target), name_seed(*attempt));
    if (temporary->size() >= UNFINISHED_PATH_ROOM) return -1;
    at_step(OUTPUT_STEP::CREATING_TEMPORARY, *temporary);
    SIGNALS_HELD held;
    int descriptor = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, is_replacing ? 0600 : 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    *slot = take_slot(*temporary);
    if (*slot >= 0) return descriptor;
    ::unlink(temporary->c_str());
    ::close(descriptor);
    return -1;
  }
  return -1;
}

}  // namespace

bool output_target(const std::string& host_path, std::string* target) {
  return follow_links(host_path, target);
}

bool is_same_output_place(const std::string& target, const std::string& other_target) {
  struct stat file, other_file;
  bool is_there = ::stat(target.c_str(), &file) == 0;
  bool is_other_there = ::stat(other_target.c_str(), &other_file) == 0;
  if (is_there || is_other_there)
    return is_there && is_other_there && file.st_dev == other_file.st_dev && file.st_ino == other_file.st_ino;
  // Neither is there yet: one place when the directories are one and the
  // names are the same bytes.
  struct stat directory, other_directory;
  return name_of(target) == name_of(other_target) &&
         ::stat(directory_argument(target).c_str(), &directory) == 0 &&
         ::stat(directory_argument(other_target).c_str(), &other_directory) == 0 &&
         directory.st_dev == other_directory.st_dev && directory.st_ino == other_directory.st_ino;
}

std::unique_ptr<OUTPUT_FILE> OUTPUT_FILE::open(const std::string& host_path, std::string* refusal) {
  std::string target;
  struct stat status;
  bool is_replacing;
  if (!examine_target(host_path, &target, &status, &is_replacing)) return nullptr;
  auto written_directly = [&](std::unique_ptr<STREAM> stream) {
    return stream ? std::unique_ptr<OUTPUT_FILE>(new OUTPUT_FILE(std::move(stream), target, "", -1)) : nullptr;
  };
  if (is_replacing) {
    if (S_ISDIR(status.st_mode)) return nullptr;
    if (!S_ISREG(status.st_mode)) return written_directly(open_device(target, status, refusal));
    // An earlier output we may not write stays, as when it was written in
    // place.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    // One we may write but not replace (its directory is not ours to
    // change) is written in place, as "w" writes it.
    if (!may_rename_over(target, status)) return written_directly(open_in_place(target, status));
  }

  std::string temporary;
  int slot, attempt;
  int descriptor = create_temporary(target, is_replacing, &temporary, &slot, &attempt);
  if (descriptor < 0) return nullptr;
  std::unique_ptr<OUTPUT_FILE> output(
      new OUTPUT_FILE(std::make_unique<STREAM>(descriptor, true), target, temporary, slot));
  // Where the commit keeps the earlier file until every output is in:
  // named now, so that the commit takes no memory.
  output->kept_path_ = unfinished_path(directory_of(target), name_of(target), name_seed(attempt + NAME_TRIES));
  if (is_replacing) {
    // The earlier owner and group where the user may set them (the group
    // alone where only that), as GNU sed -i keeps them; the bits after,
    // since a change of owner may clear some.
    if (::fchown(descriptor, status.st_uid, status.st_gid) != 0) ::fchown(descriptor, (uid_t)-1, status.st_gid);
    if (::fchmod(descriptor, status.st_mode & KEPT_MODE_BITS) != 0) return nullptr;
  }
  return output;
}

OUTPUT_FILE::~OUTPUT_FILE() {
  if (is_committed_ || slot_ < 0) return;
  stream_->close();
  SIGNALS_HELD held;
  ::unlink(temporary_path_.c_str());
  give_back_slot(slot_);
}

namespace {

// Makes a second link of the earlier file: 0, or the error.
int link_earlier(const std::string& final_path, const std::string& kept_path) {
  if (int error = at_step(OUTPUT_STEP::LINKING_EARLIER, kept_path)) return error;
  return ::link(final_path.c_str(), kept_path.c_str()) == 0 ? 0 : errno;
}

// Renames a file to a name where nothing is: 0, or the error (EEXIST when
// something is there, which stays).
int move_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  int error = at_step(OUTPUT_STEP::MOVING_EARLIER, to);
  if (error == 0) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    error = errno;
  }
  if (error != EINVAL && error != ENOSYS) return error;
#endif
  // Where the host or its file system cannot refuse to replace: the name
  // is first taken by an empty file of this run's own, the only file the
  // rename may then replace.
  int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return errno;
  ::close(placeholder);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int rename_error = errno;
  ::unlink(to.c_str());
  return rename_error;
}

}  // namespace

bool OUTPUT_FILE::keep_earlier() {
  kept_as_ = KEPT_AS::NOTHING;
  struct stat status;
  if (::lstat(final_path_.c_str(), &status) != 0) return errno == ENOENT;
  if (S_ISDIR(status.st_mode)) return false;
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    if (attempt > 0) renew_unfinished_path(&kept_path_, name_seed(attempt + 2 * NAME_TRIES));
    int error = link_earlier(final_path_, kept_path_);
    if (error == 0) {
      kept_as_ = KEPT_AS::SECOND_LINK;
      return true;
    }
    if (error == EEXIST) continue;
    error = move_without_replacing(final_path_, kept_path_);
    if (error == 0) {
      kept_as_ = KEPT_AS::MOVED;
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

void OUTPUT_FILE::put_back_earlier(bool is_in) {
  bool is_kept_back = true;
  switch (kept_as_) {
    case KEPT_AS::NOTHING:
      if (is_in) ::unlink(final_path_.c_str());
      break;
    case KEPT_AS::SECOND_LINK:
      is_kept_back = (is_in ? ::rename(kept_path_.c_str(), final_path_.c_str()) : ::unlink(kept_path_.c_str())) == 0;
      break;
    case KEPT_AS::MOVED:
      is_kept_back = ::rename(kept_path_.c_str(), final_path_.c_str()) == 0;
      break;
  }
  is_kept_left_ = !is_kept_back;
  kept_as_ = KEPT_AS::NOTHING;
}

bool OUTPUT_FILE::take_final_name() {
  if (at_step(OUTPUT_STEP::TAKING_NAME, final_path_) != 0) return false;
  return ::rename(temporary_path_.c_str(), final_path_.c_str()) == 0;
}

void OUTPUT_FILE::finish_commit() {
  if (kept_as_ != KEPT_AS::NOTHING) ::unlink(kept_path_.c_str());
  give_back_slot(slot_);
}

void OUTPUT_FILE::hold_record() { hold_ending_signals(&mask_before_commit); }

void OUTPUT_FILE::release_record() { sigprocmask(SIG_SETMASK, &mask_before_commit, nullptr); }

void remove_unfinished_outputs() {
  for (UNFINISHED_SLOT& slot : unfinished) {
    if (slot.is_taken) ::unlink(slot.path);
  }
}
