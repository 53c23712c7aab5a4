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
#include <cstring>

#include "platform/ending_signals_posix.h"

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

// The signals whose handlers remove the unfinished files, held off for the
// life of the object.
class SIGNALS_HELD {
 public:
  SIGNALS_HELD() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : ENDING_SIGNALS) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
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

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the path leads to through symbolic links: the path itself when
// it is no link, and the place a dangling link points to. False for a loop
// or a link that cannot be read.
bool follow_links(std::string path, std::string* target) {
  for (int hop = 0; hop < LINK_HOPS; ++hop) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *target = path;
      return true;
    }
    char link[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
    std::string destination(link, static_cast<size_t>(length));
    path = destination[0] == '/' ? destination : directory_of(path) + destination;
  }
  return false;
}

// The seed of a temporary name: the time, the process and the attempt, so
// that a name another run (or output) has taken is not tried again.
uint64_t name_seed(int attempt) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
         (static_cast<uint64_t>(::getpid()) << 40) ^ (static_cast<uint64_t>(attempt + 1) * 0x9E3779B97F4A7C15u);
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

}  // namespace

std::unique_ptr<OUTPUT_FILE> OUTPUT_FILE::open(const std::string& host_path) {
  std::string target;
  if (!follow_links(host_path, &target)) return nullptr;
  struct stat status;
  bool is_replacing = false;
  if (::stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return nullptr;
    if (!S_ISREG(status.st_mode)) {
      std::unique_ptr<STREAM> stream = open_direct(target);
      if (!stream) return nullptr;
      return std::unique_ptr<OUTPUT_FILE>(new OUTPUT_FILE(std::move(stream), target, "", -1));
    }
    // An earlier output we may not write stays, as when it was written in
    // place.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    is_replacing = true;
  } else if (errno != ENOENT) {
    return nullptr;
  }

  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string temporary = unfinished_path(directory_of(target), name_of(target), name_seed(attempt));
    if (temporary.size() >= UNFINISHED_PATH_ROOM) return nullptr;
    int descriptor;
    int slot;
    {
      SIGNALS_HELD held;
      // The file is made private until it has the bits of the one it
      // replaces; a new output gets what the umask leaves of 0666.
      descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                          is_replacing ? 0600 : 0666);
      if (descriptor < 0) {
        if (errno == EEXIST) continue;
        return nullptr;
      }
      slot = take_slot(temporary);
      if (slot < 0) {
        ::unlink(temporary.c_str());
        ::close(descriptor);
        return nullptr;
      }
    }
    std::unique_ptr<OUTPUT_FILE> output(
        new OUTPUT_FILE(std::make_unique<STREAM>(descriptor, true), target, temporary, slot));
    if (is_replacing && ::fchmod(descriptor, status.st_mode & 07777) != 0) return nullptr;
    return output;
  }
  return nullptr;
}

OUTPUT_FILE::~OUTPUT_FILE() {
  if (is_committed_ || slot_ < 0) return;
  stream_->close();
  SIGNALS_HELD held;
  ::unlink(temporary_path_.c_str());
  give_back_slot(slot_);
}

OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs) {
  for (OUTPUT_FILE* output : outputs)
    if (output && !output->stream_->close()) return output;
  SIGNALS_HELD held;
  for (OUTPUT_FILE* output : outputs) {
    if (!output || output->is_committed_) continue;
    if (output->slot_ >= 0) {
      if (::rename(output->temporary_path_.c_str(), output->final_path_.c_str()) != 0) return output;
      give_back_slot(output->slot_);
    }
    output->is_committed_ = true;
  }
  return nullptr;
}

void remove_unfinished_outputs() {
  for (UNFINISHED_SLOT& slot : unfinished) {
    if (!slot.is_taken) continue;
    ::unlink(slot.path);
    slot.is_taken = 0;
  }
}
