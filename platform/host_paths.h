// Files reached by their exact host paths, with no drive, no DOS lookup and
// no path limit: what kestravo-tree converts through (conv/host_table.h).
// Built on the host calls of host_files.h and output_file.h, for both
// hosts.
#ifndef KESTRAVO_PLATFORM_HOST_PATHS_H
#define KESTRAVO_PLATFORM_HOST_PATHS_H

#include <memory>
#include <string>

#include "platform/stream.h"

// Opens a regular file for reading as binary; null when it cannot be
// opened or is no regular file (refused without waiting on it).
std::unique_ptr<STREAM> open_host_file(const std::string& path);
// Why a file of this path cannot be read, in the words a DOS lookup gives
// (lookup_refusal: ": not a regular file", ": it is a directory"); empty
// when nothing tells more than that it is missing or cannot be opened.
std::string host_file_refusal(const std::string& path);
// True when the path names the host file the stream is open on.
bool is_host_file(const STREAM& stream, const std::string& path);
// True when outputs at the two paths would be written at one file, as
// PLATFORM::is_same_output compares them.
bool is_same_host_output(const std::string& path, const std::string& other_path);

#endif
