// The drives A to Z mapped onto host directories, each with its own current
// directory, and the lookup of a DOS path on the host as DOS would find it.
// The host process's working directory is never changed.
#ifndef KESTRAVO_PLATFORM_DRIVE_TABLE_H
#define KESTRAVO_PLATFORM_DRIVE_TABLE_H

#include <string>

constexpr int DRIVE_COUNT = 26;

// Finds `name` in the host directory as DOS would: the exact name, else the
// one entry equal without case (the first in name order if several), else,
// when `by_short_form`, the one entry whose 8.3 form equals the name's.
// Empty when nothing matches.
std::string find_entry(const std::string& host_directory, const std::string& name, bool by_short_form);

class DRIVE_TABLE {
 public:
  // No drive present, none current.
  DRIVE_TABLE() = default;

  // The host's view with no configuration: C is "/", current, at the
  // working directory.
  static DRIVE_TABLE host_default();
  // From a KESTRAVO_DRIVES value such as "C=/srv/dos/c;D=/srv/dos/d". On a
  // malformed value, returns false and says why in *error.
  static bool from_setting(const char* setting, DRIVE_TABLE* table, std::string* error);

  // Maps a drive (A = 0) to a host directory, at its root.
  void add_drive(int drive, const std::string& host_root);
  bool has_drive(int drive) const;
  int current() const { return current_; }
  void set_current(int drive);
  // Current directory below the root, DOS form: "WORK\SUB", or "".
  bool directory(int drive, std::string* directory) const;
  // Sets the current directory of a drive from a DOS directory text.
  bool change_directory(const char* dos_path);

  // Resolves a DOS path to a host path. A relative path starts at its
  // drive's current directory; "." and ".." are resolved without climbing
  // above the root. Every directory must exist. The last component is found
  // as DOS finds it: exact, then without case, then (when reading) by its
  // unique 8.3 form; for writing a missing name is kept as given. Returns
  // false when the drive is absent, a directory is missing or the last
  // component names a directory.
  bool resolve_file(const char* dos_path, bool is_for_writing, std::string* host_path) const;

 private:
  struct DRIVE {
    bool is_present = false;
    std::string host_root;                  // without a trailing slash, "" for "/"
    std::string current_directory;          // host names below the root, joined by '/'
  };
  // Splits off the drive and resolves the directories of the path on the
  // host: *drive, the host directory and its names below the root joined by
  // '/' (*relative). With keep_last the path's last component is not taken
  // as a directory but given in *last. False for an absent drive or a
  // directory that does not exist.
  bool resolve_directory(const char* dos_path, bool keep_last, int* drive, std::string* host_directory,
                         std::string* relative, std::string* last) const;

  DRIVE drives_[DRIVE_COUNT];
  int current_ = -1;
};

#endif
