// Small text functions of the library: number to text, comparison without
// case, trimming, removal, replacement, reversing and case changes. They
// work in place or in the caller's buffer and never allocate.
#ifndef KESTRAVO_LIB_TEXT_UTILS_H
#define KESTRAVO_LIB_TEXT_UTILS_H

#include <cstddef>
#include <cstdint>

// Writes the value in the base (2 to 36; digits 0-9 then a-z) into buffer,
// with a leading "-" when negative, and returns buffer. The buffer must hold
// 12 characters for base 10, 34 for base 2. A null buffer reports 3415, a
// base outside 2..36 reports 3420 (the buffer untouched); both return null.
char* long_to_text(int32_t value, char* buffer, int16_t base);
// As long_to_text for a 16-bit value.
char* int_to_text(int16_t value, char* buffer, int16_t base);

// Compares two texts with "A"-"Z" folded to "a"-"z" (other bytes, 128 and
// up included, compare by their unsigned value). Returns the difference of
// the first differing folded bytes, 0 when equal. A null text reports 3405
// and ends the program with exit code 12.
int16_t compare_text_nocase(const char* a, const char* b);
// As compare_text_nocase over at most count characters; a count of 0 gives
// 0. A null text or a negative count reports 3410 and ends the program with
// exit code 12. One of the library's services that the converter does not
// call; only the tests do.
int16_t compare_text_nocase_n(const char* a, const char* b, int16_t count);

// True for white space: the bytes 9 to 13 and 32.
bool is_white_space(unsigned char c);
// "A" to "Z" as "a" to "z"; every other byte, 128 and up included, as is.
unsigned char fold_to_lower(unsigned char c);
// Copies length bytes of text into an area of room bytes, cut to room - 1
// and always terminated; a null area receives nothing. True when cut.
bool copy_into_room(char* area, int room, const char* text, size_t length);

// Removes white space (bytes 9 to 13 and 32) from both ends, moving the rest
// to the start of the buffer. Returns the text; null for a null text.
char* trim_text(char* text);
// Drops every byte of text that occurs in set, closing the text up.
// Returns the text.
char* remove_chars(char* text, const char* set);
// Replaces the first occurrence of find (case-sensitive; an empty find
// occurs at the start) by replacement. Returns where the replacement begins,
// or null when find does not occur (the text is then unchanged). The
// caller's buffer must have room for a longer result.
char* replace_first(char* text, const char* find, const char* replacement);

// In place; each returns the text. Services of the library that the
// converter does not call; only the tests do.
char* reverse_text(char* text);
char* lower_text(char* text);  // "A"-"Z" only
char* upper_text(char* text);  // "a"-"z" only

#endif
