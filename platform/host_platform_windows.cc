// The host platform on Windows: the system's own drives. The current drive
// and each drive's current directory are the process's own, kept as the
// command interpreter and the run-time keep them: the current directory
// for the current drive, an environment entry "=D:" for each other drive.
// Names are found by the file system, without case and by the 8.3 names it
// keeps, and else by their unique 8.3 form as on a volume without them.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

int drive_of_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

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

  bool drive_directory(int drive, std::string* directory) override {
    if (!is_present(drive)) return false;
    std::string full = drive == current_drive() ? process_directory() : full_path_of(letter_of(drive) + ":");
    if (full.size() < 3) return false;
    std::string below_root = full.substr(3);
    while (!below_root.empty() && is_separator(below_root.back())) below_root.pop_back();
    *directory = below_root;
    return true;
  }

  bool change_directory(const char* dos_path) override {
    if (!dos_path || !*dos_path) return false;
    const char* rest = (dos_path[0] && dos_path[1] == ':') ? dos_path + 2 : dos_path;
    if (!*rest) return false;
    int drive = rest == dos_path ? current_drive() : drive_of_letter(dos_path[0]);
    std::string full;
    if (!is_present(drive) || !resolve(dos_path, false, false, &full) || !host_is_directory(full)) return false;
    if (drive == current_drive()) return SetCurrentDirectoryA(full.c_str()) != 0;
    remember_directory(drive, full);
    return true;
  }

  std::unique_ptr<STREAM> open_file(const char* dos_path, const char* mode) override {
    bool is_writing = mode && mode[0] == 'w';
    if (!mode || (!is_writing && mode[0] != 'r')) return nullptr;
    std::string host;
    if (!resolve(dos_path, true, is_writing, &host)) return nullptr;
    int descriptor = host_open_file(host, is_writing, std::strchr(mode, 'b') == nullptr);
    if (descriptor < 0) return nullptr;
    return std::make_unique<STREAM>(descriptor, is_writing);
  }

  bool is_same_file(const STREAM& stream, const char* dos_path) override {
    uint64_t device, number, path_device, path_number;
    std::string host;
    return stream.identity(&device, &number) && resolve(dos_path, true, true, &host) &&
           host_path_identity(host, &path_device, &path_number) && path_device == device && path_number == number;
  }

 private:
  // The host path of a DOS path on a present drive, each name found by
  // find_entry: as the file system finds it, else by its unique 8.3 form.
  // With names_file the last name is the file's: it must be one, and for
  // writing a missing name is kept as given. False when a directory is
  // missing.
  static bool resolve(const char* dos_path, bool names_file, bool is_for_writing, std::string* host) {
    if (!dos_path || !*dos_path) return false;
    std::string path = dos_path;
    if (names_file && is_separator(path.back())) return false;
    int drive = path.size() >= 2 && path[1] == ':' ? drive_of_letter(path[0]) : -1;
    if (path.size() >= 2 && path[1] == ':' && !is_present(drive)) return false;
    std::string full = full_path_of(path);
    if (full.empty()) return false;
    std::string found = full.substr(0, 3);
    std::vector<std::string> names;
    size_t start = 3;
    while (start < full.size()) {
      size_t end = full.find('\\', start);
      if (end == std::string::npos) end = full.size();
      if (end > start) names.push_back(full.substr(start, end - start));
      start = end + 1;
    }
    if (names_file && names.empty()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      bool is_last_file = names_file && i + 1 == names.size();
      std::string entry = find_entry(found, names[i], !(is_last_file && is_for_writing));
      if (entry.empty()) {
        if (!(is_last_file && is_for_writing)) return false;
        entry = names[i];
      }
      found += (found.back() == '\\' ? "" : "\\") + entry;
      if (!is_last_file && !host_is_directory(found)) return false;
    }
    if (names_file && host_is_directory(found)) return false;
    *host = found;
    return true;
  }
};

}  // namespace

// KESTRAVO_DRIVES is not read: the system has drive letters of its own.
std::unique_ptr<PLATFORM> make_host_platform(std::string* /*error*/) { return make_default_host_platform(); }

std::unique_ptr<PLATFORM> make_default_host_platform() { return std::make_unique<SYSTEM_DRIVES>(); }
