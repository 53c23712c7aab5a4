/*
 * Answers what a host path names with POSIX calls, where the empty string stands for the root:
 * lookups turn "" into "/" and the canonical form turns "/" back into "".
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

HOST_ENTRY host_entry_kind(const std::string& path) {
  struct stat status;
  if (::stat(path.empty() ? "/" : path.c_str(), &status) != 0) return HOST_ENTRY::NONE;
  if (S_ISDIR(status.st_mode)) return HOST_ENTRY::DIRECTORY;
  if (S_ISREG(status.st_mode)) return HOST_ENTRY::REGULAR_FILE;
  return HOST_ENTRY::OTHER_FILE;
}

bool host_entry_exists(const std::string& path) {
  struct stat status;
  // lstat looks at the link itself, so a dangling link counts here though host_entry_kind gives
  // NONE for it.
  return ::lstat(path.c_str(), &status) == 0;
}

bool host_list_directory(const std::string& path, std::vector<std::string>* names) {
  DIR* listing = ::opendir(path.empty() ? "/" : path.c_str());
  if (!listing) return false;
  // Cleared only once the directory is open, so a failed call leaves the caller's names as they
  // were.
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
  // realpath resolves plain files too, hence the check of the kind.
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
