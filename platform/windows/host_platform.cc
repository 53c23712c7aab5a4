// The host platform on Windows: the system's own drives. The current drive
// and each drive's current directory are the process's own, kept as the
// command interpreter and the run-time keep them: the current directory
// for the current drive, an environment entry "=D:" for each other drive.
// Names are found by the file system, without case and by the 8.3 names it
// keeps, and else by their unique 8.3 form as on a volume without them.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/code_page.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/platform.h"

namespace {

std::string letter_of(int drive) { return std::string(1, static_cast<char>('A' + drive)); }

bool is_present(int drive) { return drive >= 0 && drive < DRIVE_COUNT && (GetLogicalDrives() >> drive & 1); }

// The absolute form of a path: drive-relative paths ("C:data", "C:") taken
// from that drive's current directory. Empty on failure or for a path on
// no drive letter.
std::string full_path_of(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || drive_of_letter(full[0]) < 0 || full[1] != ':' || full[2] != '\\')
    return "";
  return full;
}

std::string process_directory() {
  char directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
  return length == 0 || length >= MAX_PATH ? "" : directory;
}

// Keeps the current directory of a drive that is not current, where
// drive-relative paths of the system look for it.
void remember_directory(int drive, const std::string& full) {
  SetEnvironmentVariableA(("=" + letter_of(drive) + ":").c_str(), full.c_str());
}

// True for a name the system takes for a device in any folder: CON, PRN,
// AUX, NUL, COM1 to COM9 or LPT1 to LPT9 in any case, alone or before a
// dot or blanks ("AUX.dbf", "nul .txt").
bool is_device_name(const std::string& name) {
  size_t end = name.find('.');
  if (end == std::string::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string base;
  for (size_t i = 0; i < end; ++i) base += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string last_name_of(const std::string& path) {
  size_t separator = find_last_character(path, ":\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

class SYSTEM_DRIVES : public PLATFORM {
 public:
  SYSTEM_DRIVES() : PLATFORM(DRIVE_TABLE()) {}

  int current_drive() override {
    std::string directory = process_directory();
    return directory.size() >= 2 && directory[1] == ':' ? drive_of_letter(directory[0]) : -1;
  }

  void select_drive(int drive) override {
    int current = current_drive();
    if (!is_present(drive) || drive == current) return;
    std::string leaving = process_directory();
    std::string target = full_path_of(letter_of(drive) + ":");
    if (target.empty() || !SetCurrentDirectoryA(target.c_str())) return;
    if (current >= 0) remember_directory(current, leaving);
  }

  bool drive_directory(int drive, char* directory, size_t room) override {
    if (!is_present(drive)) return false;
    std::string full = drive == current_drive() ? process_directory() : full_path_of(letter_of(drive) + ":");
    if (full.size() < 3) return false;
    std::string below_root = full.substr(3);
    while (ends_in_character(below_root, DOS_SEPARATORS)) below_root.pop_back();
    if (below_root.size() >= room) return false;
    std::memcpy(directory, below_root.c_str(), below_root.size() + 1);
    return true;
  }

  bool change_directory(const char* dos_path) override {
    if (!dos_path || !*dos_path) return false;
    const char* rest = (dos_path[0] && dos_path[1] == ':') ? dos_path + 2 : dos_path;
    if (!*rest) return false;
    std::string directory, last;
    FILE_LOOKUP failure;
    if (!resolve_directories(dos_path, false, &directory, &last, &failure)) return false;
    int drive = drive_of_letter(directory[0]);
    if (drive == current_drive()) return SetCurrentDirectoryA(directory.c_str()) != 0;
    remember_directory(drive, directory);
    return true;
  }

  std::unique_ptr<STREAM> open_file(const char* dos_path, const char* mode) override {
    bool is_writing = mode && mode[0] == 'w';
    if (!mode || (!is_writing && mode[0] != 'r')) return nullptr;
    FILE_LOOKUP lookup = look_up_file(dos_path, is_writing ? NAME_RULE::FOR_WRITING : NAME_RULE::FOR_READING);
    if (!lookup.is_found() || (!is_writing && lookup.result == FILE_LOOKUP::OTHER_FILE)) return nullptr;
    int descriptor = host_open_file(lookup.host_path, is_writing, std::strchr(mode, 'b') == nullptr);
    if (descriptor < 0) return nullptr;
    return std::make_unique<STREAM>(descriptor, is_writing);
  }

  // A device name (CON, NUL, COM1, AUX.dbf) is a device in every folder,
  // though no folder lists it (and the system completes no folder for it):
  // no regular file, to read or to find.
  FILE_LOOKUP look_up_file(const char* dos_path, NAME_RULE rule) override {
    std::string directory, last;
    FILE_LOOKUP lookup;
    if (dos_path && rule != NAME_RULE::FOR_WRITING && is_device_name(last_name_of(dos_path))) {
      lookup.result = FILE_LOOKUP::OTHER_FILE;
      lookup.host_path = dos_path;
      return lookup;
    }
    if (!resolve_directories(dos_path, true, &directory, &last, &lookup)) return lookup;
    if (last.empty()) return lookup;
    // With its separator, so that the path found has no '/'.
    return look_up_entry(ends_in_character(directory, "\\") ? directory : directory + "\\", last, rule);
  }

  // An output never writes through the alias of another file, nor over a
  // file that another program has open, which could not be replaced at the
  // commit, after the whole conversion. A path the system cannot complete
  // is refused as too long.
  std::unique_ptr<OUTPUT_FILE> open_output(const char* dos_path, std::string* refusal = nullptr) override {
    std::string unasked;
    if (!refusal) refusal = &unasked;
    refusal->clear();
    FILE_LOOKUP lookup = look_up_file(dos_path, NAME_RULE::FOR_WRITING);
    if (!lookup.is_found()) {
      *refusal = lookup_refusal(lookup);
      if (refusal->empty()) *refusal = path_refusal(dos_path);
      return nullptr;
    }
    if (alias_at(lookup.host_path).is_alias) {
      *refusal = ": the name is the short name of another file";
      return nullptr;
    }
    if (is_held_open(lookup)) {
      *refusal = ": another program has it open";
      return nullptr;
    }
    return OUTPUT_FILE::open(lookup.host_path, refusal);
  }

  // The own name only where the ANSI calls can give it; else the alias
  // stays the file's name.
  std::string aliased_name(const char* dos_path) override {
    FILE_LOOKUP lookup = look_up_file(dos_path, NAME_RULE::FOR_WRITING);
    return lookup.is_found() ? alias_at(lookup.host_path).own_name : "";
  }

  std::string path_refusal(const char* dos_path) override {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(dos_path, MAX_PATH, full, nullptr);
    if (length >= MAX_PATH || (length == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE))
      return ": the path is longer than " + std::to_string(MAX_PATH - 1) + " characters";
    return "";
  }

  bool is_same_file(const STREAM& stream, const char* dos_path) override {
    uint64_t device, number, path_device, path_number;
    FILE_LOOKUP lookup = look_up_file(dos_path, NAME_RULE::FOR_WRITING);
    return stream.identity(&device, &number) && lookup.is_found() &&
           host_path_identity(lookup.host_path, &path_device, &path_number) && path_device == device &&
           path_number == number;
  }

 private:
  // Whether the last name of the host path is not one of the file's names
  // but the 8.3 alias the file system keeps for it, and then the file's own
  // name as the ANSI calls give it: empty when it does not survive the
  // code page (ΑΒΓ.dbf under 1252, which those calls give as "??G.dbf").
  struct ALIAS {
    bool is_alias = false;
    std::string own_name;
  };
  static ALIAS alias_at(const std::string& host_path) {
    ALIAS alias;
    size_t separator = find_last_character(host_path, DOS_SEPARATORS);
    std::wstring name = wide_text(host_path.substr(separator == std::string::npos ? 0 : separator + 1));
    if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return alias;
    WIN32_FIND_DATAW entry;
    HANDLE found = FindFirstFileW(wide_text(host_path).c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return alias;
    FindClose(found);
    if (CompareStringOrdinal(entry.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return alias;
    alias.is_alias = true;
    ansi_text(entry.cFileName, &alias.own_name);
    return alias;
  }

  // True when another program has the regular file open: an open that
  // shares nothing is refused. Files found nowhere, devices and pipes are
  // left to the opening.
  static bool is_held_open(const FILE_LOOKUP& lookup) {
    if (lookup.result != FILE_LOOKUP::REGULAR_FILE) return false;
    HANDLE handle = CreateFileW(wide_text(lookup.host_path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
  }

  // The directories of a DOS path on a present drive, made absolute by the
  // system (a relative path from its drive's current directory) and each
  // found by find_entry: *directory ("C:\\WORK"), and with keep_last the
  // path's last name apart in *last. False, with *failure AMBIGUOUS for a
  // directory found only by a short form that several names have, when a
  // directory is missing.
  static bool resolve_directories(const char* dos_path, bool keep_last, std::string* directory, std::string* last,
                                  FILE_LOOKUP* failure) {
    *failure = FILE_LOOKUP();
    if (!dos_path || !*dos_path) return false;
    std::string path = dos_path;
    if (path.size() >= 2 && path[1] == ':' && !is_present(drive_of_letter(path[0]))) return false;
    if (keep_last && ends_in_character(path, DOS_SEPARATORS)) return false;
    std::string full = full_path_of(path);
    if (full.empty() || !is_present(drive_of_letter(full[0]))) return false;
    std::vector<std::string> names;
    size_t start = 3;
    while (start < full.size()) {
      size_t end = find_first_character(full.data() + start, full.size() - start, "\\");
      end = end == std::string::npos ? full.size() : start + end;
      if (end > start) names.push_back(full.substr(start, end - start));
      start = end + 1;
    }
    if (keep_last) {
      if (names.empty()) return false;
      *last = names.back();
      names.pop_back();
    }
    std::string found = full.substr(0, 3);
    for (const std::string& name : names) {
      NAME_MATCH match = find_entry(found, name, true);
      if (match.name.empty()) {
        *failure = failed_match(match);
        return false;
      }
      found += (ends_in_character(found, "\\") ? "" : "\\") + match.name;
      if (host_entry_kind(found) != HOST_ENTRY::DIRECTORY) return false;
    }
    if (host_entry_kind(found) != HOST_ENTRY::DIRECTORY) return false;
    *directory = found;
    return true;
  }
};

// The names of a path between its backslashes.
std::vector<std::wstring> names_of(const std::wstring& path) {
  std::vector<std::wstring> names;
  size_t start = 0;
  for (size_t end; (end = path.find(L'\\', start)) != std::wstring::npos; start = end + 1)
    names.push_back(path.substr(start, end - start));
  names.push_back(path.substr(start));
  return names;
}

// Makes a working directory whose name the code page cannot spell (ΑΒΓ
// under 1252, which the ANSI calls give as "??G") the working directory
// with each such folder by its 8.3 alias, as a table of such a name is
// reached by its alias; the other folders keep their names. False when one
// has no alias the code page spells.
bool take_spelled_working_directory() {
  DWORD room = GetCurrentDirectoryW(0, nullptr);
  if (room == 0) return true;  // left to the reading of the directory
  std::wstring directory(room, L'\0');
  directory.resize(GetCurrentDirectoryW(room, &directory[0]));
  std::string spelled;
  if (directory.empty() || ansi_text(directory.c_str(), &spelled)) return true;
  room = GetShortPathNameW(directory.c_str(), nullptr, 0);
  std::wstring alias(room, L'\0');
  alias.resize(room == 0 ? 0 : GetShortPathNameW(directory.c_str(), &alias[0], room));
  std::vector<std::wstring> names = names_of(directory), aliases = names_of(alias);
  if (alias.empty() || names.size() != aliases.size()) return false;
  std::wstring taken;
  for (size_t i = 0; i < names.size(); ++i) {
    bool is_spelled = ansi_text(names[i].c_str(), &spelled);
    taken += (i == 0 ? L"" : L"\\") + (is_spelled ? names[i] : aliases[i]);
  }
  return ansi_text(taken.c_str(), &spelled) && SetCurrentDirectoryW(taken.c_str());
}

}  // namespace

// KESTRAVO_DRIVES is not read: the system has drive letters of its own.
// Relative paths start at the working directory, which must be on one and
// be spelled in the code page.
std::unique_ptr<PLATFORM> make_host_platform(std::string* error) {
  take_ansi_code_page();
  if (!take_spelled_working_directory()) {
    *error = "the working directory has a name the code page cannot spell";
    return nullptr;
  }
  if (process_directory().empty()) {
    *error = "the working directory cannot be read";
    return nullptr;
  }
  std::unique_ptr<PLATFORM> host = std::make_unique<SYSTEM_DRIVES>();
  if (host->current_drive() < 0) {
    *error = "the working directory is on no drive letter";
    return nullptr;
  }
  // Names are bytes of the ANSI code page, and are cut by its characters.
  set_character_length_rule(ansi_character_length);
  return host;
}
