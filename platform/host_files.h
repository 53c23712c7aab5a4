// The host's own calls that the platform is built on: what a host path
// names, the names in a directory, a directory's canonical form, the
// working directory, files by descriptor and standard output. One
// implementation per host beside this file, which CMake picks:
// posix/host_files.cc (POSIX calls), windows/host_files.cc (Win32 and its
// C run-time). Both take '/' as a separator.
#ifndef KESTRAVO_PLATFORM_HOST_FILES_H
#define KESTRAVO_PLATFORM_HOST_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Ends the run when the host had no memory left for one of these calls,
// as an allocation that finds none does: through the handler of operator
// new, which main sets to the library's out-of-memory end. Where none is
// set (a test; the start of main), through the platform's exit with the
// same code, PLATFORM_OUT_OF_MEMORY_EXIT, never by an exception, which
// nothing would catch. So a lookup never takes a lack of memory for a
// missing name.
[[noreturn]] void host_memory_ran_out();

// What a host path names, symbolic links followed.
enum class HOST_ENTRY { NONE, DIRECTORY, REGULAR_FILE, OTHER_FILE };

// The kind of entry at the path; NONE when there is none (a dangling link
// included). An empty path is the host's root. These three end the run
// when the host has no memory for them (host_memory_ran_out).
HOST_ENTRY host_entry_kind(const std::string& path);
// True when the directory holds an entry of this name, a dangling link
// included. A host that matches names without case finds every case.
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

// Files, by descriptor. A text file is written with the host's line end
// for each '\n' and read back with '\n' for it, as the run-time's text mode
// does.
extern const char* const HOST_LINE_END;  // "\n" on POSIX, "\r\n" on Windows
// Opens for reading, or for writing (created or emptied). -1 when the file
// cannot be opened or is a directory, and, for reading, when it is no
// regular file (a FIFO, a device), which is refused without waiting on it.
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

// Writes to standard output, as the run-time's stdout does in text mode.
void host_write_standard_output(const char* data, size_t count);

#endif
