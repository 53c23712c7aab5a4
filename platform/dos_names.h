// The DOS rules for names on a host whose names are longer: the 8.3 cut,
// which never splits a character of the host's names, the short form of a
// host name, and how a typed name is found among the names of a directory.
// Plain code, the same on every host: the host only says how long its
// characters are.
#ifndef KESTRAVO_PLATFORM_DOS_NAMES_H
#define KESTRAVO_PLATFORM_DOS_NAMES_H

#include <cstddef>
#include <string>
#include <vector>

// Longest name and extension (without its dot) of an 8.3 name, in bytes.
constexpr size_t SHORT_NAME_LENGTH = 8;
constexpr size_t SHORT_EXTENSION_LENGTH = 3;

// Both separate the directories of a DOS path (a byte of its own; see
// find_last_character for bytes inside a name).
inline bool is_dos_separator(char c) { return c == '\\' || c == '/'; }
constexpr const char* DOS_SEPARATORS = "\\/";
// The drive a letter names, A = 0, in either case; -1 for any other byte.
inline int drive_of_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// How many bytes the character at the start of text (of `available`
// bytes, at least 1) takes in the host's names; 1 for a byte that starts
// none.
using CHARACTER_LENGTH = size_t (*)(const unsigned char* text, size_t available);
// UTF-8: the length of a well-formed character, else 1.
size_t utf8_character_length(const unsigned char* text, size_t available);
// Makes `rule` the one every cut follows and returns the one before. UTF-8
// until a host platform sets the rule of its own names (the Windows one
// its code page's).
CHARACTER_LENGTH set_character_length_rule(CHARACTER_LENGTH rule);

// How many bytes the character at the start of text (of `available` bytes,
// at least 1) takes by the rule in use.
size_t character_length_at(const char* text, size_t available);

// Names are searched for a backslash, a slash, a colon or a dot character
// by character, by the rule in use: the trail byte of a double-byte character is never taken
// for one of them, whatever its value (0x5C, a backslash, ends the
// character of code page 932 in 表 and ソ). Each looks at the first `length`
// bytes of text and gives where the first or the last character that is
// one of the bytes of `set` begins; npos when there is none.
size_t find_first_character(const char* text, size_t length, const char* set);
size_t find_last_character(const char* text, size_t length, const char* set);
inline size_t find_last_character(const std::string& text, const char* set) {
  return find_last_character(text.data(), text.size(), set);
}
// True when the text's last character is one of the bytes of `set`.
bool ends_in_character(const std::string& text, const char* set);

// How many of the first `length` bytes of text a cut to at most `most`
// bytes keeps: all when they fit, else the longest start that ends before a
// character that would not fit whole.
size_t short_name_cut(const char* text, size_t length, size_t most);

// The name as DOS cuts it, case kept: the part before the last dot cut to
// 8 bytes, the part after it to 3 ("customers_2024.dbf" is "customer.dbf",
// "data." is "data"). A name within 8.3 is its own cut.
std::string dos_cut(const std::string& name);
// The 8.3 form DOS shows of a host name: its cut without case.
std::string short_form(const std::string& name);

// What a name matched in a directory: the host name, or nothing, with the
// count of host names that matched when there were several.
struct NAME_MATCH {
  std::string name;            // empty when nothing matched
  int short_form_matches = 0;  // more than one: the short form is ambiguous
  int case_matches = 0;        // more than one: only names in other cases matched
  // The name matched exactly: the other names equal to it without case
  // (its case twins), in the directory's order.
  std::vector<std::string> case_twins;
};

// Finds the typed name among the names of a directory as DOS would: the
// exact name, else the one equal without case (none when several are).
// Else, when by_short_form: for a name typed within 8.3, the one host name
// whose short form it is; for a longer name, its cut, found exactly or
// without case, never by a short form, which stands for a longer name.
NAME_MATCH match_name(const std::vector<std::string>& names, const std::string& typed, bool by_short_form);

#endif
