// Host paths of any length on Windows: a path of the ANSI code page made
// absolute in the extended-length form that the wide calls take without
// the system's limit of 260 characters, and the host calls of
// host_files.h that kestravo-tree reaches its tables by
// (platform/host_paths.cc), made on it. Windows only.
#ifndef KESTRAVO_PLATFORM_WINDOWS_EXACT_PATHS_H
#define KESTRAVO_PLATFORM_WINDOWS_EXACT_PATHS_H

#include <cstdint>
#include <string>

#include "platform/host_files.h"

// "\\?\C:\a\b" for "C:/a/b", for "a\b" in the working directory
// C:\w "\\?\C:\w\a\b", "\\?\UNC\server\share\a" for "\\server\share\a";
// a path in that form already, or a device's ("\\.\COM1"), as it is.
// Empty when the path cannot be read in the code page.
std::wstring extended_wide_path(const std::string& path);

// As host_open_file for reading as binary, host_entry_kind,
// host_entry_exists and host_path_identity, on the extended-length path.
int host_open_exact_file(const std::string& path);
HOST_ENTRY host_exact_entry_kind(const std::string& path);
bool host_exact_entry_exists(const std::string& path);
bool host_exact_path_identity(const std::string& path, uint64_t* device, uint64_t* number);

#endif
