// Two services on files: the size of a file by name and cutting or
// extending an open file to a length. Services of the library that the
// converter does not call; only the tests do.
#ifndef KESTRAVO_LIB_FILE_UTILS_H
#define KESTRAVO_LIB_FILE_UTILS_H

#include <cstdint>

#include "platform/stream.h"

// Opens the file for reading ("r"), takes its size and closes it. Returns
// the size in bytes, or -1 when the file cannot be opened, its size cannot
// be taken or it does not fit in 32 bits.
int32_t file_size(const char* dos_name);

// Cuts the open file at length, or extends it with zero bytes up to length;
// the file position stays. Returns 0 on success, -1 on failure (a null
// file, a negative length, a file not open for writing).
int set_file_length(STREAM* file, int32_t length);

#endif
