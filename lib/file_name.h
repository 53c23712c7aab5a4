// FILE_NAME: a path as the user typed it, with the directory and the default
// extension that complete it into the full path a file is opened by. All
// objects share one set of component areas and one 80-byte full-path area.
#ifndef KESTRAVO_LIB_FILE_NAME_H
#define KESTRAVO_LIB_FILE_NAME_H

#include <cstdint>

#include "lib/qvstr.h"

// Size of the full-path area: 79 characters and the terminator.
constexpr int FULL_PATH_SIZE = 80;

class FILE_NAME {
 public:
  // All three members hold the empty text: the full path is then the current
  // drive and its current directory (c:\WORK\).
  FILE_NAME();
  virtual ~FILE_NAME();
  FILE_NAME(const FILE_NAME&) = delete;
  FILE_NAME& operator=(const FILE_NAME&) = delete;

  // Takes the text, white space at both ends stripped, as the path, and the
  // current directory of the drive it names (or of the current drive) as the
  // directory, blanks in it kept; ".\" when that cannot be read. The default
  // extension stays. A stripped text of FULL_PATH_SIZE characters or more is
  // kept as its first FULL_PATH_SIZE characters, white space included, which
  // no full path can hold: full_path then gives the empty text.
  void set_path(const char* text);
  // The directory becomes the text without blanks and with a trailing
  // backslash; ".\" for a null, empty or blank text.
  void set_directory(const char* text);
  // The directory becomes the current directory of the current drive, as
  // the platform reports it (blanks kept).
  void set_directory_to_current();
  // The default extension becomes "." and the text (null: nothing) without
  // blanks, its first ".." made one dot: dbf and .dbf give .dbf.
  void set_default_extension(const char* text);
  // Puts the text (null: nothing) in place of the path's own extension, after
  // a dot; the default extension plays no part. A path too long for a full
  // path is left as it is.
  void replace_extension(const char* text);
  // Cuts the path's own extension, dot included. A path too long for a full
  // path is left as it is. Part of the library; the converter does not call
  // it.
  void remove_extension();

  // Writes the full path (drive, directory, name, extension) into buffer, of
  // at least FULL_PATH_SIZE bytes, or into the shared full-path area when
  // buffer is null, and returns it. A path that cannot be completed without
  // losing part of it (too long a path, drive or directory, a default
  // extension of more than a dot and three characters, a result of more than
  // 79 characters) gives the empty text, which opens no file.
  char* full_path(char* buffer = nullptr);
  // As full_path, but with the name and extension as typed, not cut to 8
  // and 3 characters (customers_2024.dbf), into *result: of any length, so
  // that a name a file has can be told from its cut even where its path is
  // longer than 79 characters. The empty text when full_path gives it for a
  // reason other than the length of the result.
  void whole_path(qvSTR* result);
  // Writes the drive of the full path (c:) into buffer, of at least 3 bytes,
  // or into the shared full-path area; the empty text when the drive written
  // does not fit. Returns it.
  char* full_drive(char* buffer = nullptr);

  qvSTR path;       // as given to set_path, blanks at both ends stripped
  qvSTR directory;  // completes a path without drive or directory; ends in "\"
  qvSTR extension;  // the default extension with its dot, used when the path has none

 private:
  struct COMPOSITION {
    uint16_t path_flags = 0;
    bool is_drive_whole = true;
    bool is_path_whole = true;
  };
  // Splits path and directory and leaves the completed drive, directory,
  // name and extension in the shared path component areas.
  COMPOSITION compose_components();
  bool is_path_too_long() const;
};

// With an empty text (room for 66 bytes): writes the current directory of
// the current drive into it and returns 1, or 0 when it cannot be read.
// Otherwise makes the drive the text names current and changes its
// directory to the text; 1 on success, 0 when the drive is absent (nothing
// changed) or the directory cannot be changed (the drive stays current).
int change_directory(char* text);

#endif
