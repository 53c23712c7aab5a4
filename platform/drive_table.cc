#include "platform/drive_table.h"

#include <vector>

#include "platform/host.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The 8.3 form DOS shows of a name: the part before the last dot cut to 8
// characters, the part after it cut to 3, without case. "data." is "DATA".
std::string short_form(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  std::string base = name.substr(0, dot).substr(0, 8);
  std::string extension = dot < name.size() ? name.substr(dot + 1).substr(0, 3) : "";
  std::string form;
  for (char c : base) form += fold(c);
  if (!extension.empty()) {
    form += '.';
    for (char c : extension) form += fold(c);
  }
  return form;
}

bool is_directory(const std::string& host_path) { return host_is_directory(host_path.empty() ? "/" : host_path); }

}  // namespace

std::string find_entry(const std::string& host_directory, const std::string& name, bool by_short_form) {
  std::string directory = host_directory.empty() ? "/" : host_directory;
  // A host that matches names without case finds them here too; the
  // listing then gives the name as it is stored.
  bool is_there = host_exists(host_directory + "/" + name);
  std::vector<std::string> entries;
  if (!host_list_directory(directory, &entries)) return is_there ? name : "";
  std::string nocase_match;
  std::string short_match;
  int short_matches = 0;
  std::string wanted_form = short_form(name);
  for (const std::string& entry_name : entries) {
    if (entry_name == name) return name;
    if (equal_nocase(entry_name, name)) {
      if (nocase_match.empty() || entry_name < nocase_match) nocase_match = entry_name;
    } else if (by_short_form && short_form(entry_name) == wanted_form) {
      short_match = entry_name;
      ++short_matches;
    }
  }
  if (!nocase_match.empty()) return nocase_match;
  if (short_matches == 1) return short_match;
  return is_there ? name : "";
}

namespace {

int drive_of_letter(char letter) {
  char upper = fold(letter);
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

}  // namespace

DRIVE_TABLE DRIVE_TABLE::host_default() {
  DRIVE_TABLE table;
  table.add_drive('C' - 'A', "/");
  std::string working = host_working_directory();
  table.drives_['C' - 'A'].current_directory = working.empty() ? "" : working.substr(1);
  return table;
}

bool DRIVE_TABLE::from_setting(const char* setting, DRIVE_TABLE* table, std::string* error) {
  DRIVE_TABLE result;
  int first_listed = -1;
  std::string text = setting;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.size() < 3 || entry[1] != '=' || drive_of_letter(entry[0]) < 0) {
      *error = "entry \"" + entry + "\" is not of the form LETTER=/host/directory";
      return false;
    }
    int drive = drive_of_letter(entry[0]);
    std::string root;
    if (entry[2] != '/') {
      *error = "drive " + std::string(1, fold(entry[0])) + ": \"" + entry.substr(2) + "\" is not an absolute path";
      return false;
    }
    if (!host_canonical_directory(entry.substr(2), &root)) {
      *error = "drive " + std::string(1, fold(entry[0])) + ": \"" + entry.substr(2) + "\" is not a directory";
      return false;
    }
    if (result.has_drive(drive)) {
      *error = "drive " + std::string(1, fold(entry[0])) + ": is listed twice";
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
  std::string working = host_working_directory();
  int best = -1;
  for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
    const DRIVE& candidate = result.drives_[drive];
    if (!candidate.is_present) continue;
    const std::string& root = candidate.host_root;
    bool holds = working.compare(0, root.size(), root) == 0 &&
                 (working.size() == root.size() || working[root.size()] == '/');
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
  std::string text = drives_[drive].current_directory;
  for (char& c : text)
    if (c == '/') c = '\\';
  *directory = text;
  return true;
}

bool DRIVE_TABLE::resolve_directory(const char* dos_path, bool keep_last, int* drive, std::string* host_directory,
                                    std::string* relative, std::string* last) const {
  if (!dos_path) return false;
  std::string path = dos_path;
  int which = current_;
  if (path.size() >= 2 && path[1] == ':') {
    which = drive_of_letter(path[0]);
    path.erase(0, 2);
  }
  if (!has_drive(which)) return false;
  const DRIVE& entry = drives_[which];

  std::vector<std::string> names;
  if (path.empty() || !is_separator(path[0])) {
    size_t start = 0;
    const std::string& current = entry.current_directory;
    while (start < current.size()) {
      size_t end = current.find('/', start);
      if (end == std::string::npos) end = current.size();
      names.push_back(current.substr(start, end - start));
      start = end + 1;
    }
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // The last part names the file; a path ending in a separator has none.
  std::string final_part = keep_last ? parts.back() : "";
  if (keep_last) parts.pop_back();

  std::string host = entry.host_root;
  for (const std::string& name : names) host += "/" + name;
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) {
        names.pop_back();
        host = entry.host_root;
        for (const std::string& name : names) host += "/" + name;
      }
      continue;
    }
    std::string found = find_entry(host, part, true);
    if (found.empty() || !is_directory(host + "/" + found)) return false;
    names.push_back(found);
    host += "/" + found;
  }
  if (!is_directory(host)) return false;
  *drive = which;
  *host_directory = host;
  relative->clear();
  for (const std::string& name : names) *relative += (relative->empty() ? "" : "/") + name;
  *last = final_part;
  return true;
}

bool DRIVE_TABLE::change_directory(const char* dos_path) {
  int drive;
  std::string host, relative, last;
  if (!dos_path || !*dos_path) return false;
  const char* rest = (dos_path[0] && dos_path[1] == ':') ? dos_path + 2 : dos_path;
  if (!*rest) return false;
  if (!resolve_directory(dos_path, false, &drive, &host, &relative, &last)) return false;
  drives_[drive].current_directory = relative;
  return true;
}

bool DRIVE_TABLE::resolve_file(const char* dos_path, bool is_for_writing, std::string* host_path) const {
  int drive;
  std::string host, relative, last;
  if (!resolve_directory(dos_path, true, &drive, &host, &relative, &last)) return false;
  if (last.empty() || last == "." || last == "..") return false;
  std::string found = find_entry(host, last, !is_for_writing);
  if (found.empty()) {
    if (!is_for_writing) return false;
    found = last;
  }
  std::string path = host + "/" + found;
  if (is_directory(path)) return false;
  *host_path = path;
  return true;
}
