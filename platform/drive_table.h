// The drives A to Z mapped onto host directories, each with its own current
// directory, and the lookup of a DOS path on the host as DOS would find it,
// by the rules of dos_names through the host calls of host_files. The host
// process's working directory is never changed.
#ifndef KESTRAVO_PLATFORM_DRIVE_TABLE_H
#define KESTRAVO_PLATFORM_DRIVE_TABLE_H

#include <map>
#include <string>

#include "platform/dos_names.h"

constexpr int DRIVE_COUNT = 26;

// Finds `name` in a host directory by the DOS rules of match_name, with the
// name as the directory holds it: the host may find a name without case or
// by a short name of its own, the listing then tells how it is written.
// The name as given when only the host finds it.
NAME_MATCH find_entry(const std::string& host_directory, const std::string& name, bool by_short_form);

// How the last name of a path is found on the host. Exact or without case
// means the exact name, else the only one equal without case.
enum class NAME_RULE {
  FOR_READING,  // exact or without case, then as match_name finds a short name
  WHOLE_NAME,   // exact or without case: only the name as typed
  FOR_WRITING,  // exact or without case, else the name as given
};

// What a DOS path names on the host.
struct FILE_LOOKUP {
  enum RESULT { MISSING, REGULAR_FILE, OTHER_FILE, AMBIGUOUS, CASE_AMBIGUOUS };
  RESULT result = MISSING;
  std::string host_path;  // REGULAR_FILE and OTHER_FILE (a FIFO, a device, a
                          // name still to be made for writing)
  int match_count = 0;    // AMBIGUOUS: how many host names have that short form;
                          // CASE_AMBIGUOUS: how many have the name in other cases
  // MISSING, and yet the last name is taken: by a directory, or (for
  // reading and the whole name) by a symbolic link that leads nowhere.
  enum TAKEN_BY { NOTHING, DIRECTORY, DANGLING_LINK };
  TAKEN_BY taken_by = NOTHING;
  // REGULAR_FILE found by its exact name: another regular file of its
  // directory whose name is the same without case (the first in byte
  // order), as the directory holds it; "" when there is none.
  std::string case_twin;
  bool is_found() const { return result == REGULAR_FILE || result == OTHER_FILE; }
};

// Why a lookup found no file that can be used, as a refusal of the path
// ends (": it is a directory"); "" when nothing tells more than that the
// file is missing. A regular file has no reason; for an OTHER_FILE, the
// reason a reading refuses it for.
std::string lookup_refusal(const FILE_LOOKUP& lookup);

// What a name in a host directory names, found by find_entry and the rule.
// MISSING for a directory (taken_by says so), or a name the rule does not
// find.
FILE_LOOKUP look_up_entry(const std::string& host_directory, const std::string& name, NAME_RULE rule);
// The lookup that a failed match gives: AMBIGUOUS when several host names
// have the short form, CASE_AMBIGUOUS when several have the name in other
// cases, else MISSING.
FILE_LOOKUP failed_match(const NAME_MATCH& match);

class DRIVE_TABLE {
 public:
  // No drive present, none current.
  DRIVE_TABLE() = default;

  // The host's view with no configuration: C is "/", current, at the
  // working directory (a canonical host path, "" for the root).
  static DRIVE_TABLE host_default(const std::string& working_directory);
  // From a KESTRAVO_DRIVES value such as "C=/srv/dos/c;D=/srv/dos/d", with
  // the working directory as host_default takes it. On a malformed value,
  // returns false and says why in *error.
  static bool from_setting(const char* setting, const std::string& working_directory, DRIVE_TABLE* table,
                           std::string* error);

  // Maps a drive (A = 0) to a host directory, at its root.
  void add_drive(int drive, const std::string& host_root);
  bool has_drive(int drive) const;
  int current() const { return current_; }
  void set_current(int drive);
  // Current directory below the root, DOS form: "WORK\SUB", or "".
  bool directory(int drive, std::string* directory) const;
  // Sets the current directory of a drive from a DOS directory text.
  bool change_directory(const char* dos_path);

  // Looks a DOS path up on the host. A relative path starts at its drive's
  // current directory; "." and ".." are resolved without climbing above the
  // root. Every directory must exist; each is found as match_name finds it
  // by short form. The last component is found by the rule. MISSING when
  // the drive is absent, a directory is missing or the last component names
  // a directory (taken_by then says so); AMBIGUOUS when a name of the path
  // is found only by a short form that several host names have,
  // CASE_AMBIGUOUS when only by names in other cases, several of them.
  FILE_LOOKUP look_up(const char* dos_path, NAME_RULE rule) const;
  // The host path of a DOS path, by the rule FOR_WRITING or FOR_READING;
  // false when look_up finds no file.
  bool resolve_file(const char* dos_path, bool is_for_writing, std::string* host_path) const;

 private:
  struct DRIVE {
    bool is_present = false;
    std::string host_root;                  // without a trailing slash, "" for "/"
    std::string current_directory;          // host names below the root, joined by '/'
  };
  // Where the directories of a path lead: the drive, the host directory,
  // its names below the root joined by '/', and the path's last component
  // when it is kept apart.
  struct RESOLVED_DIRECTORY {
    int drive = -1;
    std::string host_directory;
    std::string relative;
    std::string last;
  };
  // Splits off the drive and resolves the directories of the path on the
  // host. With keep_last the path's last component is not taken as a
  // directory but given in resolved->last. False, with *failure MISSING for
  // an absent drive or a directory that does not exist, or as failed_match
  // gives it for a directory that several host names match.
  bool resolve_directory(const char* dos_path, bool keep_last, RESOLVED_DIRECTORY* resolved,
                         FILE_LOOKUP* failure) const;

  DRIVE drives_[DRIVE_COUNT];
  int current_ = -1;
  // The host name each directory of a path was found by, keyed by the host
  // directory above it and the name typed: found once, it is entered by
  // that name for as long as the table lives and it stays a directory,
  // even when a name that matches better appears. Finding a name lists the
  // directory above it, which costs the host most in a large folder, and
  // every path a run looks up (the table, its outputs, their checks) goes
  // through the same directories, so each is listed once.
  mutable std::map<std::string, std::string> directories_found_;
};

#endif
