// OUTPUT_FILE on Windows: the temporary file beside the output, opened so
// that it can be removed while it is open, the renames that commit the
// outputs together, and the record of unfinished files that the console
// control handler (on a thread of its own) and the process exit remove.
// Files are reached by the extended-length form of their paths
// ("\\?\C:\WORK\data.txt"), so that a temporary name longer than the
// system's paths can still be made beside an output whose own path it can
// name. Outputs are text files: each '\n' is written as CR LF. Every path
// the commit needs is made at the open, so that the commit, which holds the
// record, takes no memory.
#include "platform/output_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/host_files.h"
#include "platform/windows/code_page.h"
#include "platform/windows/exact_paths.h"

namespace {

// The temporary files that exist now, by extended-length path, and the
// paths the commit of each needs: its final name, and the name the earlier
// file is kept under. `held` holds the earlier file from the moment it is
// kept until the output takes its name. A slot is taken and given back only
// while the record is held.
constexpr int UNFINISHED_SLOT_COUNT = 8;
constexpr size_t UNFINISHED_PATH_ROOM = 4 * MAX_PATH;
struct UNFINISHED_SLOT {
  bool is_taken;
  wchar_t path[UNFINISHED_PATH_ROOM];
  wchar_t final_path[UNFINISHED_PATH_ROOM];
  wchar_t kept_path[UNFINISHED_PATH_ROOM];
  HANDLE held;
};
UNFINISHED_SLOT unfinished[UNFINISHED_SLOT_COUNT];
SRWLOCK record_lock = SRWLOCK_INIT;

// Holds the record for the life of the object, so that the control handler
// finds every output either unfinished or committed.
class RECORD_HELD {
 public:
  RECORD_HELD() { AcquireSRWLockExclusive(&record_lock); }
  ~RECORD_HELD() { ReleaseSRWLockExclusive(&record_lock); }
  RECORD_HELD(const RECORD_HELD&) = delete;
  RECORD_HELD& operator=(const RECORD_HELD&) = delete;
};

bool fits(const std::wstring& path) { return path.size() < UNFINISHED_PATH_ROOM; }

void copy_path(wchar_t* room, const std::wstring& path) {
  std::memcpy(room, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
}

// Call with the record held; the paths fit.
int take_slot(const std::wstring& path, const std::wstring& final_path, const std::wstring& kept_path) {
  for (int slot = 0; slot < UNFINISHED_SLOT_COUNT; ++slot) {
    if (unfinished[slot].is_taken) continue;
    copy_path(unfinished[slot].path, path);
    copy_path(unfinished[slot].final_path, final_path);
    copy_path(unfinished[slot].kept_path, kept_path);
    unfinished[slot].held = INVALID_HANDLE_VALUE;
    unfinished[slot].is_taken = true;
    return slot;
  }
  return -1;
}

void give_back_slot(int slot) { unfinished[slot].is_taken = false; }

// Temporary names tried before giving up.
constexpr int NAME_TRIES = 100;

size_t last_separator(const std::string& path) { return path.find_last_of("\\/"); }

std::string directory_of(const std::string& path) {
  size_t separator = last_separator(path);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string name_of(const std::string& path) {
  size_t separator = last_separator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The seed of a temporary name: the clock, the process and the attempt.
uint64_t name_seed(int attempt) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
         (static_cast<uint64_t>(attempt + 1) * 0x9E3779B97F4A7C15u);
}

// A fresh temporary name beside the output, by host path.
std::string temporary_name(const std::string& host_path, int attempt) {
  return unfinished_path(directory_of(host_path), name_of(host_path), name_seed(attempt));
}

// True when the file could be replaced now: no other program holds it
// open without letting it be deleted (an editor, a spreadsheet).
bool can_replace(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// A text stream over an open handle, which it takes; null when none.
std::unique_ptr<STREAM> text_stream(HANDLE handle) {
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<STREAM>(descriptor, true);
}

// Opens a device (NUL, CON, a port) or a pipe for writing as it is.
std::unique_ptr<STREAM> open_direct(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  return text_stream(handle);
}

// Makes the temporary file at `path` and records it, with the paths its
// commit needs, in one hold of the record, so that the control handler
// finds it from the start. False, with the system's error kept, when no
// file was made.
bool create_recorded(const std::wstring& path, const std::wstring& final_path, const std::wstring& kept_path,
                     HANDLE* handle, int* slot) {
  RECORD_HELD held;
  *slot = take_slot(path, final_path, kept_path);
  if (*slot < 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return false;
  }
  // Shared for deletion, so that the control handler can remove it open.
  *handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*handle != INVALID_HANDLE_VALUE) return true;
  DWORD error = GetLastError();
  give_back_slot(*slot);
  SetLastError(error);
  return false;
}

// Draws the kept name of the slot again, in place: its random characters
// and what follows them are ASCII, the same in the code page and in UTF-16.
void renew_kept_name(UNFINISHED_SLOT& record, std::string* kept_path, int attempt) {
  renew_unfinished_path(kept_path, name_seed(attempt + NAME_TRIES));
  size_t mark = kept_path->rfind(UNFINISHED_MARK);
  size_t tail = kept_path->size() - mark;
  size_t wide_size = std::wcslen(record.kept_path);
  for (size_t i = 0; i < tail; ++i)
    record.kept_path[wide_size - tail + i] = static_cast<wchar_t>((*kept_path)[mark + i]);
}

// Lets go of the hold of the earlier file.
void let_go(UNFINISHED_SLOT& record) {
  if (record.held != INVALID_HANDLE_VALUE) CloseHandle(record.held);
  record.held = INVALID_HANDLE_VALUE;
}

// How often, and how many milliseconds apart, a kept name that another
// program holds open without letting it be deleted (a reader that opened
// the earlier output just before the commit) is tried again.
constexpr int KEPT_NAME_TRIES = 100;
constexpr DWORD KEPT_NAME_PAUSE_MS = 20;

bool is_held_elsewhere(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Removes the kept name of the earlier file; `other_name`, when not null,
// is another name of it that stays. A file made read-only since it was
// kept loses the attribute for the removal and gets it back at the name
// that stays. A name that another program holds open without letting it
// be deleted is tried again until it lets go. False when the name is left.
bool remove_kept_name(const wchar_t* kept_path, const wchar_t* other_name) {
  for (int attempt = 0; attempt < KEPT_NAME_TRIES; ++attempt) {
    if (attempt > 0) Sleep(KEPT_NAME_PAUSE_MS);
    if (DeleteFileW(kept_path) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    if (!is_held_elsewhere(GetLastError())) return false;
    DWORD attributes = GetFileAttributesW(kept_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) continue;
    DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!SetFileAttributesW(kept_path, writable ? writable : FILE_ATTRIBUTE_NORMAL)) continue;
    bool is_removed = DeleteFileW(kept_path) != 0;
    SetFileAttributesW(is_removed && other_name ? other_name : kept_path, attributes);
    if (is_removed) return true;
  }
  return false;
}

// Renames the kept earlier file back over the final name, again while
// another program holds it as remove_kept_name tries again.
bool move_back(const wchar_t* kept_path, const wchar_t* final_path) {
  for (int attempt = 0; attempt < KEPT_NAME_TRIES; ++attempt) {
    if (attempt > 0) Sleep(KEPT_NAME_PAUSE_MS);
    if (MoveFileExW(kept_path, final_path, MOVEFILE_REPLACE_EXISTING)) return true;
    if (!is_held_elsewhere(GetLastError())) return false;
  }
  return false;
}

}  // namespace

// The system follows a symbolic link at a name itself; the output is known
// by the name it is opened by.
bool output_target(const std::string& host_path, std::string* target) {
  *target = host_path;
  return true;
}

bool is_same_output_place(const std::string& target, const std::string& other_target) {
  uint64_t device, number, other_device, other_number;
  bool is_there = host_path_identity(target, &device, &number);
  bool is_other_there = host_path_identity(other_target, &other_device, &other_number);
  if (is_there || is_other_there)
    return is_there && is_other_there && device == other_device && number == other_number;
  // Neither is there yet: one place when the names match as the system
  // matches them (without case) in one directory.
  std::wstring name = extended_path(name_of(target));
  std::wstring other_name = extended_path(name_of(other_target));
  if (CompareStringOrdinal(name.c_str(), -1, other_name.c_str(), -1, TRUE) != CSTR_EQUAL) return false;
  std::string directory = directory_of(target), other_directory = directory_of(other_target);
  if (host_path_identity(directory, &device, &number) &&
      host_path_identity(other_directory, &other_device, &other_number))
    return device == other_device && number == other_number;
  return CompareStringOrdinal(extended_path(directory).c_str(), -1, extended_path(other_directory).c_str(), -1,
                              TRUE) == CSTR_EQUAL;
}

// No reason of its own is told: a read-only file, or one another program
// holds open, is refused without one.
std::unique_ptr<OUTPUT_FILE> OUTPUT_FILE::open(const std::string& host_path, std::string*) {
  std::wstring final_path = extended_path(host_path);
  DWORD attributes = GetFileAttributesW(final_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return nullptr;
    if (host_entry_kind(host_path) == HOST_ENTRY::OTHER_FILE) {
      std::unique_ptr<STREAM> stream = open_direct(host_path);
      if (!stream) return nullptr;
      return std::unique_ptr<OUTPUT_FILE>(new OUTPUT_FILE(std::move(stream), host_path, "", -1));
    }
    // An earlier output we may not write, or one that another program
    // holds open, stays as it is; the run says so before it converts.
    if ((attributes & FILE_ATTRIBUTE_READONLY) || !can_replace(final_path)) return nullptr;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return nullptr;
  }

  // Named now, so that the commit takes no memory; drawn again in place
  // when another file has the name. Every temporary name has its length,
  // and the final path is no longer.
  std::string kept_path = temporary_name(host_path, NAME_TRIES);
  std::wstring kept_wide = extended_path(kept_path);
  if (!fits(kept_wide)) return nullptr;
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string temporary = temporary_name(host_path, attempt);
    std::wstring path = extended_path(temporary);
    HANDLE handle;
    int slot;
    if (!create_recorded(path, final_path, kept_wide, &handle, &slot)) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    // Made outside the hold: should memory run out here, the exit that
    // follows removes the recorded file.
    std::unique_ptr<STREAM> stream = text_stream(handle);
    if (!stream) {
      RECORD_HELD held;
      DeleteFileW(unfinished[slot].path);
      give_back_slot(slot);
      return nullptr;
    }
    std::unique_ptr<OUTPUT_FILE> output(new OUTPUT_FILE(std::move(stream), host_path, temporary, slot));
    output->kept_path_ = kept_path;
    return output;
  }
  return nullptr;
}

OUTPUT_FILE::~OUTPUT_FILE() {
  if (is_committed_ || slot_ < 0) return;
  stream_->close();
  RECORD_HELD held;
  DeleteFileW(unfinished[slot_].path);
  give_back_slot(slot_);
}

// Takes no memory: the commit holds the record.
bool OUTPUT_FILE::keep_earlier() {
  kept_as_ = KEPT_AS::NOTHING;
  UNFINISHED_SLOT& record = unfinished[slot_];
  if (GetFileAttributesW(record.final_path) == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  // Held with delete access from here until the output takes its name: a
  // file another program holds without letting it be deleted fails here,
  // before a second name is made that could not be removed again; and
  // while it is held, no program can open it so. A file made read-only
  // during the run fails too: it cannot be replaced, and a second name of
  // it could not be removed.
  HANDLE held = CreateFileW(record.final_path, DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(held, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    CloseHandle(held);
    return false;
  }
  for (int attempt = 0; attempt < NAME_TRIES && kept_as_ == KEPT_AS::NOTHING; ++attempt) {
    if (attempt > 0) renew_kept_name(record, &kept_path_, attempt);
    if (CreateHardLinkW(record.kept_path, record.final_path, nullptr)) {
      kept_as_ = KEPT_AS::SECOND_LINK;
      break;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) continue;
    // No hard links on the volume: moved away by name, the hold let go
    // for the move.
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    if (MoveFileExW(record.final_path, record.kept_path, 0)) {
      kept_as_ = KEPT_AS::MOVED;
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    held = CreateFileW(record.final_path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) break;
  }
  record.held = held;
  if (kept_as_ == KEPT_AS::NOTHING) let_go(record);
  return kept_as_ != KEPT_AS::NOTHING;
}

void OUTPUT_FILE::put_back_earlier(bool is_in) {
  UNFINISHED_SLOT& record = unfinished[slot_];
  let_go(record);
  switch (kept_as_) {
    case KEPT_AS::NOTHING:
      if (is_in) DeleteFileW(record.final_path);
      break;
    case KEPT_AS::SECOND_LINK:
      is_kept_left_ = !(is_in ? move_back(record.kept_path, record.final_path)
                              : remove_kept_name(record.kept_path, record.final_path));
      break;
    case KEPT_AS::MOVED:
      is_kept_left_ = !move_back(record.kept_path, record.final_path);
      break;
  }
  kept_as_ = KEPT_AS::NOTHING;
}

// The hold of the earlier file ends just before: the system replaces no
// file that is open.
bool OUTPUT_FILE::take_final_name() {
  let_go(unfinished[slot_]);
  return MoveFileExW(unfinished[slot_].path, unfinished[slot_].final_path, MOVEFILE_REPLACE_EXISTING) != 0;
}

void OUTPUT_FILE::finish_commit() {
  if (kept_as_ != KEPT_AS::NOTHING) remove_kept_name(unfinished[slot_].kept_path, nullptr);
  give_back_slot(slot_);
}

void OUTPUT_FILE::hold_record() { AcquireSRWLockExclusive(&record_lock); }

void OUTPUT_FILE::release_record() { ReleaseSRWLockExclusive(&record_lock); }

namespace {

// Call with the record held.
void delete_unfinished() {
  for (UNFINISHED_SLOT& slot : unfinished) {
    if (!slot.is_taken) continue;
    DeleteFileW(slot.path);
  }
}

}  // namespace

void remove_unfinished_outputs() {
  RECORD_HELD held;
  delete_unfinished();
}

void remove_unfinished_outputs_and_hold() {
  AcquireSRWLockExclusive(&record_lock);
  delete_unfinished();
}
