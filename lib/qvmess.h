// Numbered messages: the lookup of a number's line in the message file,
// QVMESS, the library's formatter (format_message), which fills up to five
// texts into the line, and the display.
// Owns the 301-character message buffer and the 200-character line buffer;
// every returned text lives in one of them until the next call writes it.
#ifndef KESTRAVO_LIB_QVMESS_H
#define KESTRAVO_LIB_QVMESS_H

#include <cstdint>

constexpr int MESSAGE_BUFFER_SIZE = 301;       // 300 characters and the terminator
constexpr int MESSAGE_LINE_BUFFER_SIZE = 200;  // lines are read 199 characters at a time
// The lookup gives up after this many pieces (some 2 MB) without a match.
constexpr long MESSAGE_FILE_MOST_PIECES = 10000;
constexpr int MESSAGE_FILE_NAME_SIZE = 81;     // 80 characters and the terminator
// The lookup reads the message file through a buffer of this size.
constexpr int MESSAGE_FILE_BUFFER_SIZE = 2048;

// A display function that takes the place of the console; its result is
// ignored.
using MESSAGE_DISPLAY_HOOK = int (*)(const char* text);

// Settings of the message operations (nothing in the program changes them).
extern int16_t message_display_on;                       // 1: messages are displayed
extern MESSAGE_DISPLAY_HOOK message_display_hook;        // null: the console
extern int16_t message_file_custom;                      // 1: read message_file_name
extern char message_file_name[MESSAGE_FILE_NAME_SIZE];   // instead of "error.err"

// QVMESS, the formatter: formats `format` with the texts a1..a5 (each may be
// null) into the message buffer and returns it. Only "%s" (with a decimal
// width and precision and the flag "-"; the flags "0", "+", " " and "#" are
// accepted and change nothing) and "%%" are conversions; any other directive,
// including a "*" field, a length modifier, "%n" and every numeric or pointer
// conversion, is copied as it stands and takes no argument. The arguments
// passed are a1 up to the last present one; a null one among them prints as
// "(null)", and a "%s" beyond them is copied as it stands. When the six texts
// together are longer than 300 characters, or the result would be, the buffer
// holds "QVMESS: ERROR! Message too long.". No format gives
// "QVMESS: UNKNOWN ERROR.".
char* format_message(const char* format, const char* a1, const char* a2, const char* a3, const char* a4,
                     const char* a5);

// Displays the text (unless display is off): through message_display_hook
// when set, else on the console as a carriage return, the text and a line
// end (a null text shows as "(null)"). Returns the text.
const char* show_message(const char* text);

// Looks up the first line of the message file that contains the number's
// decimal text, reading the file anew each time in pieces of 199
// characters, as text: a carriage return before a line feed is dropped.
// Returns the line buffer holding that line as read, or "ERROR " and the
// number when the file cannot be opened or has no such line. The file is
// read through a buffer of this module, not one from the heap.
char* message_text(int32_t number);

// Shows the number's line unformatted. Returns the text shown.
const char* report_message(int32_t number);
// Shows the number's line formatted with a1..a3 (each may be null).
const char* report_message_args(int32_t number, const char* a1, const char* a2, const char* a3);
// Shows the number's line formatted with a source file name and line number.
const char* report_at(int32_t number, const char* source_file, int32_t line);
// Shows the number's line formatted with the value's decimal text and "0".
const char* report_value(int32_t number, int16_t value);

#endif
