#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

HOST_ENTRY host_entry_kind(const std::string& path) {
  struct stat status;
  if (::stat(path.empty() ? "/" : path.c_str(), &status) != 0) {
    if (errno == ENOMEM) host_memory_ran_out();
    return HOST_ENTRY::NONE;
  }
  if (S_ISDIR(status.st_mode)) return HOST_ENTRY::DIRECTORY;
  if (S_ISREG(status.st_mode)) return HOST_ENTRY::REGULAR_FILE;
  return HOST_ENTRY::OTHER_FILE;
}

bool host_entry_exists(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOMEM) host_memory_ran_out();
  return false;
}

bool host_list_directory(const std::string& path, std::vector<std::string>* names) {
  // The listing's buffer comes from the heap.
  DIR* listing = ::opendir(path.empty() ? "/" : path.c_str());
  if (!listing && errno == ENOMEM) host_memory_ran_out();
  if (!listing) return false;
  names->clear();
  while (struct dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(listing);
  return true;
}

bool host_canonical_directory(const std::string& path, std::string* canonical) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved) || host_entry_kind(resolved) != HOST_ENTRY::DIRECTORY) return false;
  *canonical = resolved;
  if (*canonical == "/") canonical->clear();
  return true;
}

bool host_working_directory(std::string* path) {
  char working[PATH_MAX];
  // A deleted or unreachable directory gives no path, or one that does not
  // start at the root ("(unreachable)/...").
  if (!::getcwd(working, sizeof working) || working[0] != '/') return false;
  return host_canonical_directory(working, path);
}

const char* const HOST_LINE_END = "\n";

// A table is read at offsets up to 2^48 and sized by 64-bit numbers; the
// build asks a 32-bit host for 64-bit file offsets (_FILE_OFFSET_BITS).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets");

namespace {

bool clear_nonblocking(int descriptor) {
  int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int host_open_file(const std::string& path, bool is_writing, bool /*is_text: one line end*/) {
  // A FIFO opened for reading would wait for a writer: the open does not
  // wait, and only a regular file is then read, as blocking reads.
  int flags = is_writing ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
  int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  struct stat status;
  bool is_usable = ::fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode) &&
                   (is_writing || (S_ISREG(status.st_mode) && clear_nonblocking(descriptor)));
  if (!is_usable) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Reads up to count bytes, retrying after interruptions; -1 on error.
int64_t host_read(int descriptor, char* data, size_t count) {
  for (;;) {
    ssize_t got = ::read(descriptor, data, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Writes all bytes, retrying after interruptions and partial writes.
bool host_write(int descriptor, const char* data, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(descriptor, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool host_seek(int descriptor, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(descriptor, static_cast<off_t>(position), SEEK_SET) >= 0;
}

int64_t host_position(int descriptor) { return ::lseek(descriptor, 0, SEEK_CUR); }

int64_t host_file_size(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

bool host_set_file_length(int descriptor, int64_t length) {
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0;
}

bool host_close(int descriptor) { return ::close(descriptor) == 0; }

bool host_file_identity(int descriptor, uint64_t* device, uint64_t* number) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return false;
  *device = static_cast<uint64_t>(status.st_dev);
  *number = static_cast<uint64_t>(status.st_ino);
  return true;
}

bool host_path_identity(const std::string& path, uint64_t* device, uint64_t* number) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  *device = static_cast<uint64_t>(status.st_dev);
  *number = static_cast<uint64_t>(status.st_ino);
  return true;
}

void host_write_standard_output(const char* data, size_t count) { host_write(STDOUT_FILENO, data, count); }
