// The numbers of the library's messages (lines of the message file) and the
// program's exit codes, named once for the whole system.
#ifndef KESTRAVO_LIB_ERROR_CODES_H
#define KESTRAVO_LIB_ERROR_CODES_H

#include <cstdint>

// Tracked memory.
constexpr int32_t MSG_FREE_NULL_BLOCK = 3325;
constexpr int32_t MSG_FREE_BAD_BLOCK = 3326;
constexpr int32_t MSG_REALLOC_NULL_BLOCK = 3335;
constexpr int32_t MSG_REALLOC_BAD_BLOCK = 3336;
constexpr int32_t MSG_ALLOC_FAILED = 3340;
constexpr int32_t MSG_TRACE_OPEN_FAILED = 3350;
constexpr int32_t MSG_HEAP_CORRUPT = 3360;
constexpr int32_t MSG_REALLOC_FAILED = 3380;
// Text utilities.
constexpr int32_t MSG_COMPARE_NULL_TEXT = 3405;
constexpr int32_t MSG_COMPARE_N_BAD_ARGUMENT = 3410;
constexpr int32_t MSG_NUMBER_NULL_BUFFER = 3415;
constexpr int32_t MSG_NUMBER_BAD_BASE = 3420;
// Dynamic string.
constexpr int32_t MSG_STRING_INDEX_RANGE = 3505;
constexpr int32_t MSG_STRING_GROW_FAILED = 3520;
constexpr int32_t MSG_STRING_ALLOC_FAILED = 3525;

// Exit codes.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_HELP_SHOWN = 1;
constexpr int EXIT_FILE_FAILED = 8;
constexpr int EXIT_LIBRARY_FATAL = 12;

#endif
