/*
 * Lists, makes and removes host folders and tells the kind of an entry, taking a symbolic link at
 * the end of a path as a link, not as its target. Listing and single lookup share kind_of, so both
 * class entries alike.
 */
#include "platform/host_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files.h"

namespace {

FOLDER_ENTRY::KIND kind_of(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return FOLDER_ENTRY::FOLDER;
  if (S_ISREG(status.st_mode)) return FOLDER_ENTRY::REGULAR_FILE;
  if (S_ISLNK(status.st_mode)) return FOLDER_ENTRY::SYMBOLIC_LINK;
  return FOLDER_ENTRY::OTHER_FILE;
}

}  // namespace

bool host_read_folder(const std::string& path, std::vector<FOLDER_ENTRY>* entries, std::string* reason) {
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = folder >= 0 ? ::fdopendir(folder) : nullptr;
  if (!listing) {
    if (errno == ENOMEM) host_memory_ran_out();
    *reason = std::strerror(errno);
    // fdopendir takes over the descriptor only when it succeeds; otherwise it is closed here,
    // after errno has been read.
    if (folder >= 0) ::close(folder);
    return false;
  }
  entries->clear();
  errno = 0;
  while (struct dirent* found = ::readdir(listing)) {
    FOLDER_ENTRY entry;
    entry.name = found->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    struct stat status;
    if (::fstatat(folder, found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = kind_of(status);
      if (entry.kind == FOLDER_ENTRY::REGULAR_FILE) entry.size = static_cast<uint64_t>(status.st_size);
    }
    entries->push_back(std::move(entry));
    // readdir returns null both at the end and on an error, and only errno tells them apart; the
    // calls above may have set it.
    errno = 0;
  }
  const int listing_error = errno;
  ::closedir(listing);
  if (listing_error != 0) {
    *reason = std::strerror(listing_error);
    return false;
  }
  return true;
}

FOLDER_ENTRY::KIND host_folder_entry_kind(const std::string& path) {
  struct stat status;
  if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOMEM) host_memory_ran_out();
    return FOLDER_ENTRY::NONE;
  }
  return kind_of(status);
}

bool host_make_folder(const std::string& path, std::string* reason) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  // A folder already there counts as made, but a symbolic link to one does not.
  if (error == EEXIST && host_folder_entry_kind(path) == FOLDER_ENTRY::FOLDER) return true;
  *reason = error == EEXIST ? "a file that is no folder has its name" : std::strerror(error);
  return false;
}

bool host_remove_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool host_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int host_processor_count() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell the count; one processor is then assumed.
  return count < 1 ? 1 : static_cast<int>(count);
}
