// Host folders as they are, symbolic links never followed: the entries of
// a folder with their kinds and sizes, the kind of one entry, and folders
// made. What kestravo-tree walks and mirrors. One implementation per host:
// posix/host_folders.cc, windows/host_folders.cc.
#ifndef KESTRAVO_PLATFORM_HOST_FOLDERS_H
#define KESTRAVO_PLATFORM_HOST_FOLDERS_H

#include <cstdint>
#include <string>
#include <vector>

// One entry of a folder, as the entry itself is (a link is not followed).
struct FOLDER_ENTRY {
  enum KIND { NONE, FOLDER, REGULAR_FILE, SYMBOLIC_LINK, OTHER_FILE };
  std::string name;
  KIND kind = NONE;
  uint64_t size = 0;  // a regular file's bytes
};

// The entries of the folder, without "." and "..", in the host's order.
// False, with why in *reason ("Permission denied"), when it cannot be
// listed.
bool host_read_folder(const std::string& path, std::vector<FOLDER_ENTRY>* entries, std::string* reason);
// What the path names itself, its last link not followed; NONE when
// nothing does.
FOLDER_ENTRY::KIND host_folder_entry_kind(const std::string& path);
// Makes a folder (mode 0777 less the umask). True when it is made, or
// a folder (not a link to one) is there already; else false with why.
bool host_make_folder(const std::string& path, std::string* reason);
// Removes an empty folder; false when it cannot.
bool host_remove_folder(const std::string& path);
// True when standard error is a terminal.
bool host_error_is_terminal();
// How many processors the host runs the process on; at least 1.
int host_processor_count();

#endif
