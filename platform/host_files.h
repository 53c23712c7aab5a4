// The few questions the drive table asks of the host's file system: what a
// host path names, the names in a directory, a directory's canonical form
// and the working directory. One implementation per host, beside this file.
#ifndef KESTRAVO_PLATFORM_HOST_FILES_H
#define KESTRAVO_PLATFORM_HOST_FILES_H

#include <string>
#include <vector>

// What a host path names, symbolic links followed.
enum class HOST_ENTRY { NONE, DIRECTORY, REGULAR_FILE, OTHER_FILE };

// The kind of entry at the path; NONE when there is none (a dangling link
// included). An empty path is the host's root.
HOST_ENTRY host_entry_kind(const std::string& path);
// True when the directory holds an entry of this name, a dangling link
// included.
bool host_entry_exists(const std::string& path);
// The names in a directory, without "." and "..", in the host's order.
// False when it cannot be listed.
bool host_list_directory(const std::string& path, std::vector<std::string>* names);
// The directory made absolute and free of symbolic links, without a
// trailing slash ("" for the root). False when it is no directory.
bool host_canonical_directory(const std::string& path, std::string* canonical);
// The process's working directory in canonical form ("" for the root).
// False when the host cannot give it: deleted, out of reach, or deeper than
// the host can name.
bool host_working_directory(std::string* path);

#endif
