#include "platform/drive_table.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/host_files.h"

namespace {

// A name in a host directory: '/' between them, none after a directory
// that ends in a separator (the root of a Windows drive, "C:\\"), a
// character of its own.
std::string path_in(const std::string& host_directory, const std::string& name) {
  return host_directory + (ends_in_character(host_directory, DOS_SEPARATORS) ? "" : "/") + name;
}

bool is_directory(const std::string& host_path) { return host_entry_kind(host_path) == HOST_ENTRY::DIRECTORY; }

// The first in byte order of the names that are regular files of the host
// directory; "" when none is.
std::string regular_file_among(const std::string& host_directory, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (host_entry_kind(path_in(host_directory, name)) == HOST_ENTRY::REGULAR_FILE) return name;
  return "";
}

// The host path of the names below a drive's root.
std::string host_path_below(const std::string& host_root, const std::vector<std::string>& names) {
  std::string host = host_root;
  for (const std::string& name : names) host += "/" + name;
  return host;
}

// The names of a current directory, kept joined by '/' ("WORK/SUB"), one
// by one; none for the root.
std::vector<std::string> names_below_root(const std::string& joined) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    names.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The components of a DOS path without its drive, cut at each separator
// character: "\WORK\a.dbf" gives "", "WORK" and "a.dbf", "" gives "".
std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = find_first_character(path.data() + start, path.size() - start, DOS_SEPARATORS);
    end = end == std::string::npos ? path.size() : start + end;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Meant for a match whose name is empty; a successful match can carry counts too, so callers test
// the name first. With neither count above 1 the result stays MISSING.
FILE_LOOKUP failed_match(const NAME_MATCH& match) {
  FILE_LOOKUP failure;
  if (match.case_matches > 1) {
    failure.result = FILE_LOOKUP::CASE_AMBIGUOUS;
    failure.match_count = match.case_matches;
  } else if (match.short_form_matches > 1) {
    failure.result = FILE_LOOKUP::AMBIGUOUS;
    failure.match_count = match.short_form_matches;
  }
  return failure;
}

NAME_MATCH find_entry(const std::string& host_directory, const std::string& name, bool by_short_form) {
  NAME_MATCH match;
  // Asked before the listing, as the answer serves both fallbacks: a directory that cannot be
  // listed, and a name that only the host recognises.
  bool is_on_host = host_entry_exists(path_in(host_directory, name));
  std::vector<std::string> names;
  if (!host_list_directory(host_directory, &names)) {
    if (is_on_host) match.name = name;
    return match;
  }
  match = match_name(names, name, by_short_form);
  // Found by the host alone: by its own short name, say, or a name it
  // takes with a trailing dot. Never one of several in other cases.
  if (match.name.empty() && match.case_matches < 2 && is_on_host) match.name = name;
  return match;
}

namespace {

// Enters each directory part in turn from *names below the root: "." stays,
// ".." goes up but never above the root, any other is found as match_name
// finds it by short form, or by the host name *found_before keeps for it
// while that is still a directory, and must be a directory. False, with
// *failure as failed_match gives it for a name several host names match,
// when a directory is missing or is no directory.
bool enter_directories(const std::string& host_root, const std::vector<std::string>& parts,
                       std::vector<std::string>* names, FILE_LOOKUP* failure,
                       std::map<std::string, std::string>* found_before) {
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names->empty()) names->pop_back();
      continue;
    }
    const std::string host = host_path_below(host_root, *names);
    const std::string key = host + '\0' + part;
    auto known = found_before->find(key);
    std::string name = known != found_before->end() ? known->second : "";
    // A directory found before is found anew once it is gone.
    if (name.empty() || !is_directory(host + "/" + name)) {
      NAME_MATCH found = find_entry(host, part, true);
      if (found.name.empty()) {
        *failure = failed_match(found);
        return false;
      }
      name = found.name;
      if (!is_directory(host + "/" + name)) return false;
      (*found_before)[key] = name;
    }
    names->push_back(name);
  }
  return is_directory(host_path_below(host_root, *names));
}

}  // namespace

DRIVE_TABLE DRIVE_TABLE::host_default(const std::string& working_directory) {
  DRIVE_TABLE table;
  table.add_drive('C' - 'A', "/");
  // Drops the leading '/', since current directories are kept relative to the root: "/home/work"
  // becomes "home/work", and "/" becomes "".
  table.drives_['C' - 'A'].current_directory = working_directory.empty() ? "" : working_directory.substr(1);
  return table;
}

bool DRIVE_TABLE::from_setting(const char* setting, const std::string& working, DRIVE_TABLE* table,
                               std::string* error) {
  // Built aside and copied to *table only at the end, so a refused setting leaves the caller's
  // table as it was.
  DRIVE_TABLE result;
  int first_listed = -1;
  std::string text = setting;
  size_t start = 0;
  // The bound is inclusive so that the text after the last ';' is read too; start then passes the
  // size and ends the loop. Empty entries, as from a trailing ';', are skipped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    // The size test goes first because it makes entry[1] here and entry[2] below exist. "C=" is
    // refused as malformed.
    if (entry.size() < 3 || entry[1] != '=' || drive_of_letter(entry[0]) < 0) {
      *error = "entry \"" + entry + "\" is not of the form LETTER=/host/directory";
      return false;
    }
    int drive = drive_of_letter(entry[0]);
    const std::string letter(1, static_cast<char>('A' + drive));
    std::string root;
    if (entry[2] != '/') {
      *error = "drive " + letter + ": \"" + entry.substr(2) + "\" is not an absolute path";
      return false;
    }
    if (!host_canonical_directory(entry.substr(2), &root)) {
      *error = "drive " + letter + ": \"" + entry.substr(2) + "\" is not a directory";
      return false;
    }
    // add_drive would silently replace the earlier root. Letters count in either case, so
    // "c=/a;C=/b" lists C twice.
    if (result.has_drive(drive)) {
      *error = "drive " + letter + ": is listed twice";
      return false;
    }
    result.add_drive(drive, root.empty() ? "/" : root);
    if (first_listed < 0) first_listed = drive;
  }
  if (first_listed < 0) {
    *error = "no drive is listed";
    return false;
  }
  // The current drive is the one whose root holds the working directory,
  // the deepest root when several do; else the first listed, at its root.
  int best = -1;
  for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
    const DRIVE& candidate = result.drives_[drive];
    if (!candidate.is_present) continue;
    const std::string& root = candidate.host_root;
    // The byte after the root must be '/' or the end, so that "/srv/dos" holds "/srv/dos/c" but
    // not "/srv/dos2". An empty root, which stands for "/", holds any absolute path.
    bool holds = working.compare(0, root.size(), root) == 0 &&
                 (working.size() == root.size() || working[root.size()] == '/');
    // With roots "/srv/dos" and "/srv/dos/c" and the working directory "/srv/dos/c/work", the
    // second wins and "work" becomes its current directory. Between equal roots the lower letter
    // stays.
    if (holds && (best < 0 || root.size() > result.drives_[best].host_root.size())) best = drive;
  }
  if (best >= 0) {
    const std::string& root = result.drives_[best].host_root;
    result.drives_[best].current_directory = working.size() > root.size() ? working.substr(root.size() + 1) : "";
    result.current_ = best;
  } else {
    result.current_ = first_listed;
  }
  *table = result;
  return true;
}

// A drive out of range is ignored. Adding a present drive again replaces its root and resets its
// current directory, as that was relative to the old root. The first drive added becomes current.
void DRIVE_TABLE::add_drive(int drive, const std::string& host_root) {
  if (drive < 0 || drive >= DRIVE_COUNT) return;
  DRIVE& entry = drives_[drive];
  entry.is_present = true;
  entry.host_root = host_root;
  while (!entry.host_root.empty() && entry.host_root.back() == '/') entry.host_root.pop_back();
  entry.current_directory.clear();
  if (current_ < 0) current_ = drive;
}

bool DRIVE_TABLE::has_drive(int drive) const { return drive >= 0 && drive < DRIVE_COUNT && drives_[drive].is_present; }

void DRIVE_TABLE::set_current(int drive) {
  if (has_drive(drive)) current_ = drive;
}

bool DRIVE_TABLE::directory(int drive, std::string* directory) const {
  if (!has_drive(drive)) return false;
  // A copy, so the stored text keeps its '/' while the caller gets backslashes.
  std::string text = drives_[drive].current_directory;
  for (char& c : text)
    if (c == '/') c = '\\';
  *directory = text;
  return true;
}

bool DRIVE_TABLE::resolve_directory(const char* dos_path, bool keep_last, RESOLVED_DIRECTORY* resolved,
                                    FILE_LOOKUP* failure) const {
  *failure = FILE_LOOKUP();
  if (!dos_path) return false;
  std::string path = dos_path;
  int which = current_;
  if (path.size() >= 2 && path[1] == ':') {
    which = drive_of_letter(path[0]);
    path.erase(0, 2);
  }
  if (!has_drive(which)) return false;
  const DRIVE& entry = drives_[which];

  // A path from the root starts there, any other at the current directory.
  std::vector<std::string> names;
  if (path.empty() || !is_dos_separator(path[0])) names = names_below_root(entry.current_directory);
  std::vector<std::string> parts = components_of(path);
  // The last part names the file; a path ending in a separator has none.
  std::string final_part = keep_last ? parts.back() : "";
  if (keep_last) parts.pop_back();

  if (!enter_directories(entry.host_root, parts, &names, failure, &directories_found_)) return false;
  resolved->drive = which;
  resolved->host_directory = host_path_below(entry.host_root, names);
  resolved->relative.clear();
  for (const std::string& name : names) resolved->relative += (resolved->relative.empty() ? "" : "/") + name;
  resolved->last = final_part;
  return true;
}

bool DRIVE_TABLE::change_directory(const char* dos_path) {
  if (!dos_path || !*dos_path) return false;
  const char* rest = (dos_path[0] && dos_path[1] == ':') ? dos_path + 2 : dos_path;
  // A drive alone, such as "D:", names no directory, so it is refused and nothing changes.
  if (!*rest) return false;
  RESOLVED_DIRECTORY resolved;
  FILE_LOOKUP failure;
  if (!resolve_directory(dos_path, false, &resolved, &failure)) return false;
  // Changes the directory of the drive the path names; the current drive stays the same.
  drives_[resolved.drive].current_directory = resolved.relative;
  return true;
}

FILE_LOOKUP DRIVE_TABLE::look_up(const char* dos_path, NAME_RULE rule) const {
  RESOLVED_DIRECTORY resolved;
  FILE_LOOKUP lookup;
  // On failure, lookup already holds the reason from the walk, MISSING or one of the ambiguous
  // results.
  if (!resolve_directory(dos_path, true, &resolved, &lookup)) return lookup;
  const std::string& last = resolved.last;
  // A path ending in a separator, "." or ".." names no file, so it is MISSING with taken_by left
  // at NOTHING.
  if (last.empty() || last == "." || last == "..") return lookup;
  return look_up_entry(resolved.host_directory, last, rule);
}

FILE_LOOKUP look_up_entry(const std::string& host_directory, const std::string& name, NAME_RULE rule) {
  FILE_LOOKUP lookup;
  NAME_MATCH found = find_entry(host_directory, name, rule == NAME_RULE::FOR_READING);
  if (found.name.empty()) {
    FILE_LOOKUP failure = failed_match(found);
    if (rule != NAME_RULE::FOR_WRITING || failure.result != FILE_LOOKUP::MISSING) return failure;
    found.name = name;
  }
  std::string path = path_in(host_directory, found.name);
  switch (host_entry_kind(path)) {
    case HOST_ENTRY::DIRECTORY:
      lookup.taken_by = FILE_LOOKUP::DIRECTORY;
      return lookup;
    case HOST_ENTRY::REGULAR_FILE:
      lookup.result = FILE_LOOKUP::REGULAR_FILE;
      lookup.case_twin = regular_file_among(host_directory, found.case_twins);
      break;
    case HOST_ENTRY::NONE:
      // A name still to be made; for reading, a link that leads nowhere
      // when the name is there.
      if (rule != NAME_RULE::FOR_WRITING) {
        if (host_entry_exists(path)) lookup.taken_by = FILE_LOOKUP::DANGLING_LINK;
        return lookup;
      }
      lookup.result = FILE_LOOKUP::OTHER_FILE;
      break;
    case HOST_ENTRY::OTHER_FILE:
      lookup.result = FILE_LOOKUP::OTHER_FILE;
      break;
  }
  lookup.host_path = path;
  return lookup;
}

std::string lookup_refusal(const FILE_LOOKUP& lookup) {
  const std::string count = std::to_string(lookup.match_count);
  switch (lookup.result) {
    case FILE_LOOKUP::AMBIGUOUS:
      return ": " + count + " files have this short name; give the whole name";
    case FILE_LOOKUP::CASE_AMBIGUOUS:
      return ": " + count + " files have this name in other cases; give the exact name";
    case FILE_LOOKUP::OTHER_FILE:
      return ": not a regular file";
    case FILE_LOOKUP::MISSING:
      if (lookup.taken_by == FILE_LOOKUP::DIRECTORY) return ": it is a directory";
      if (lookup.taken_by == FILE_LOOKUP::DANGLING_LINK) return ": it is a link that leads nowhere";
      return "";
    default:
      return "";
  }
}

// Leaves *host_path alone on failure and drops the reason; a caller that wants to report it uses
// look_up and lookup_refusal. True does not mean the file exists: for writing, it may be a name
// still to be made.
bool DRIVE_TABLE::resolve_file(const char* dos_path, bool is_for_writing, std::string* host_path) const {
  FILE_LOOKUP lookup = look_up(dos_path, is_for_writing ? NAME_RULE::FOR_WRITING : NAME_RULE::FOR_READING);
  if (!lookup.is_found()) return false;
  *host_path = lookup.host_path;
  return true;
}
