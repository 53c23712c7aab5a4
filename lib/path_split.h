// Splits a DOS path into drive, directory, name and extension, reads the
// current drive and the current directory of a drive, and sets the current
// drive, through the platform (change_directory in file_name.h sets a
// directory). The splitter keeps no state; its results go to the caller's
// areas.
#ifndef KESTRAVO_LIB_PATH_SPLIT_H
#define KESTRAVO_LIB_PATH_SPLIT_H

#include <cstdint>

// Flags of a split.
constexpr uint16_t HAS_WILDCARDS = 1;   // a "*" or "?" anywhere in the text
constexpr uint16_t HAS_EXTENSION = 2;
constexpr uint16_t HAS_NAME = 4;        // for every text that is not null
constexpr uint16_t HAS_DIRECTORY = 8;
constexpr uint16_t HAS_DRIVE = 16;

// Room of each component area, terminator included.
constexpr int DRIVE_ROOM = 3;       // c:
constexpr int DIRECTORY_ROOM = 66;  // \WORK\SUB\ (65 characters at most)
constexpr int NAME_ROOM = 9;        // data
constexpr int EXTENSION_ROOM = 5;   // .dbf, dot included

// The splitter works on a copy of at most SPLIT_TEXT_LIMIT characters of the
// text, in a scratch buffer of SPLIT_BUFFER_SIZE bytes.
constexpr uint16_t SPLIT_BUFFER_SIZE = 82;
constexpr int SPLIT_TEXT_LIMIT = 80;

// Room of the buffer current_directory fills; a directory text that needs
// this many characters or more is not delivered.
constexpr int CURRENT_DIRECTORY_ROOM = 66;

// What a split had to leave out: the text beyond its first SPLIT_TEXT_LIMIT
// characters, and the part of each component beyond its room.
struct SPLIT_CUTS {
  bool text = false;
  bool drive = false;
  bool directory = false;
  bool name = false;
  bool extension = false;
};

// Splits the text (slashes or backslashes; blanks at both ends ignored) and
// returns its flags; 0 for a null path. Each output is an area with the room
// above, or null when that component is not wanted; every given output is
// set, to the empty text when the component is absent. A component longer
// than its room is cut to fit; a name or an extension is cut before a UTF-8
// character that would not fit whole, so it may hold fewer bytes than its
// room allows (other bytes are cut one by one). Directory outputs hold
// backslashes only. The text itself is never changed.
uint16_t split_path(const char* path, char* drive, char* directory, char* name, char* extension);
// As above, and tells in *cuts (when not null) what the split left out.
uint16_t split_path(const char* path, char* drive, char* directory, char* name, char* extension,
                    SPLIT_CUTS* cuts);

// The current drive, A = 0.
int16_t current_drive();

// Writes the current directory of a drive (0 the current drive, 1 A, 2 B ...)
// into buffer, which has room for CURRENT_DIRECTORY_ROOM bytes: the drive
// letter in upper case, a colon and the path from the root without a
// trailing backslash (C:\WORK\SUB, C:\ for the root). Returns 1; 0 for an
// absent drive or a text too long for the buffer, which is then untouched.
int current_directory(int drive, char* buffer);

// Makes the drive (A = 0) current. Returns 1 when it is current afterwards,
// else 0; an absent drive leaves the current drive as it was.
int select_drive(int drive);

#endif
