// The host system's own calls that the platform is built on: files by host
// path, directory listings, the working directory and standard output. One
// implementation per host, which CMake picks: host_posix.cc holds the POSIX
// calls, host_windows.cc the Win32 ones. Host paths are the host's own;
// both take '/' as a separator.
#ifndef KESTRAVO_PLATFORM_HOST_H
#define KESTRAVO_PLATFORM_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Files, by descriptor. A text file is written with the host's line end for
// each '\n' and read back with '\n' for it, as the run-time's text mode does.
extern const char* const HOST_LINE_END;  // "\n" on POSIX, "\r\n" on Windows
// Opens for reading, or for writing (created or emptied). -1 when the file
// cannot be opened or is a directory.
int host_open_file(const std::string& path, bool is_writing, bool is_text);
// Reads up to count bytes: how many were read, 0 at the end, -1 on error.
int64_t host_read(int descriptor, char* data, size_t count);
// Writes all count bytes; false on an error.
bool host_write(int descriptor, const char* data, size_t count);
// Moves to an absolute position; tells the position (-1 on failure).
bool host_seek(int descriptor, uint64_t position);
int64_t host_position(int descriptor);
int64_t host_file_size(int descriptor);
bool host_set_file_length(int descriptor, int64_t length);
bool host_close(int descriptor);
// What tells two host files apart: the device (or volume) and the file's
// number on it. False when it cannot be read.
bool host_file_identity(int descriptor, uint64_t* device, uint64_t* number);
bool host_path_identity(const std::string& path, uint64_t* device, uint64_t* number);

// Directories.
bool host_is_directory(const std::string& path);
// True when the path names anything, a link that leads nowhere included.
bool host_exists(const std::string& path);
// The names in a directory, without "." and "..". False when it cannot be
// listed.
bool host_list_directory(const std::string& path, std::vector<std::string>* names);
// The path made absolute and free of links, without a trailing separator
// ("" for the POSIX root). False when it is no directory.
bool host_canonical_directory(const std::string& path, std::string* canonical);
// The process's working directory, canonical; "" when it cannot be read.
std::string host_working_directory();

// Writes to standard output, as the run-time's stdout does in text mode.
void host_write_standard_output(const char* data, size_t count);

#endif
