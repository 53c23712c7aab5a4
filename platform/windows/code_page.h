// The characters of names on Windows, which are bytes of the ANSI code
// page: what the 8.3 cut must not split. Windows only; the rule main sets
// for the cut through make_host_platform; and the conversions of names
// between the code page and the UTF-16 of the wide calls. Defined in
// windows/host_files.cc, beside the host calls that use them.
#ifndef KESTRAVO_PLATFORM_WINDOWS_CODE_PAGE_H
#define KESTRAVO_PLATFORM_WINDOWS_CODE_PAGE_H

#include <cstddef>
#include <string>

// How many bytes the character at text (of `available` bytes) takes in the
// code page: a UTF-8 character in 65001, a lead byte with its trail byte in
// a double-byte code page (932, 936, 949, 950), else one byte.
size_t code_page_character_length(unsigned code_page, const unsigned char* text, size_t available);
// The same in the process's ANSI code page, as a CHARACTER_LENGTH rule:
// the one take_ansi_code_page took, which make_host_platform calls at
// start-up, so that no check of a character asks the system or takes
// memory.
size_t ansi_character_length(const unsigned char* text, size_t available);
void take_ansi_code_page();

// A text of the ANSI code page in UTF-16 (empty when it cannot be read),
// and back. ansi_text is false, with *text empty, when a character has no
// place in the code page: the ANSI calls would give a default character or
// a look-alike for it.
std::wstring wide_text(const std::string& text);
bool ansi_text(const wchar_t* wide, std::string* text);
// The extended-length form of an absolute host path in the ANSI code page
// ("\\?\C:\WORK\data.txt", "\\?\UNC\server\share\data.txt"), by which
// a path longer than the system's paths is still reached; any other path
// (relative, a device's "\\.\COM1", one in that form already) as it is,
// in UTF-16, with '/' as '\'.
std::wstring extended_path(const std::string& path);

#endif
