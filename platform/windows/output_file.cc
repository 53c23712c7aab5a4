// OUTPUT_FILE on Windows: the temporary file beside the output, opened so
// that it can be removed while it is open, the renames that commit the
// outputs together, and the record of unfinished files that the console
// control handler (on a thread of its own) and the process exit remove.
// Files are reached by the extended-length form of their paths
// ("\\?\C:\WORK\data.txt"), so that a temporary name longer than the
// system's paths can still be made beside an output whose own path it can
// name. Outputs are text files: each '\n' is written as CR LF.
#include "platform/output_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>

#include "platform/host_files.h"
#include "platform/windows/code_page.h"
#include "platform/windows/exact_paths.h"

namespace {

// The temporary files that exist now, by extended-length path. A slot is
// taken and given back only while the record is held.
constexpr int UNFINISHED_SLOT_COUNT = 8;
constexpr size_t UNFINISHED_PATH_ROOM = 4 * MAX_PATH;
struct UNFINISHED_SLOT {
  bool is_taken;
  wchar_t path[UNFINISHED_PATH_ROOM];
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

// Call with the record held.
int take_slot(const std::wstring& path) {
  if (path.size() >= UNFINISHED_PATH_ROOM) return -1;
  for (int slot = 0; slot < UNFINISHED_SLOT_COUNT; ++slot) {
    if (unfinished[slot].is_taken) continue;
    std::memcpy(unfinished[slot].path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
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

// The extended-length form of an absolute host path in the ANSI code page:
// "\\?\C:\WORK\data.txt", "\\?\UNC\server\share\data.txt". Any other path
// made absolute in that form too (extended_wide_path).
std::wstring extended_path(const std::string& path) {
  std::wstring wide = wide_text(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.rfind(L"\\\\", 0) == 0 && wide.rfind(L"\\\\?\\", 0) != 0 && wide.rfind(L"\\\\.\\", 0) != 0)
    return L"\\\\?\\UNC\\" + wide.substr(2);
  return extended_wide_path(path);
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

  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string temporary = temporary_name(host_path, attempt);
    std::wstring path = extended_path(temporary);
    RECORD_HELD held;
    // Shared for deletion, so that the control handler can remove it open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    int slot = take_slot(path);
    std::unique_ptr<STREAM> stream = slot < 0 ? (CloseHandle(handle), nullptr) : text_stream(handle);
    if (!stream) {
      if (slot >= 0) give_back_slot(slot);
      DeleteFileW(path.c_str());
      return nullptr;
    }
    return std::unique_ptr<OUTPUT_FILE>(new OUTPUT_FILE(std::move(stream), host_path, temporary, slot));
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

bool OUTPUT_FILE::keep_earlier() {
  kept_as_ = KEPT_AS::NOTHING;
  std::wstring final_path = extended_path(final_path_);
  if (GetFileAttributesW(final_path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  // Held with delete access while it is kept: a file another program holds
  // without letting it be deleted fails here, before a second name is made
  // that could not be removed again; and while it is held here, no program
  // can open it so.
  HANDLE held = CreateFileW(final_path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  for (int attempt = 0; attempt < NAME_TRIES && kept_as_ == KEPT_AS::NOTHING; ++attempt) {
    kept_path_ = temporary_name(final_path_, attempt);
    std::wstring candidate = extended_path(kept_path_);
    if (CreateHardLinkW(candidate.c_str(), final_path.c_str(), nullptr)) {
      kept_as_ = KEPT_AS::SECOND_LINK;
      break;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) continue;
    // No hard links on the volume: moved away by name, the hold let go
    // for the move.
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    if (MoveFileExW(final_path.c_str(), candidate.c_str(), 0)) {
      kept_as_ = KEPT_AS::MOVED;
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    held = CreateFileW(final_path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) break;
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return kept_as_ != KEPT_AS::NOTHING;
}

void OUTPUT_FILE::put_back_earlier(bool is_in) {
  std::wstring final_path = extended_path(final_path_);
  std::wstring kept_path = extended_path(kept_path_);
  switch (kept_as_) {
    case KEPT_AS::NOTHING:
      if (is_in) DeleteFileW(final_path.c_str());
      break;
    case KEPT_AS::SECOND_LINK:
      if (is_in) MoveFileExW(kept_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING);
      else DeleteFileW(kept_path.c_str());
      break;
    case KEPT_AS::MOVED:
      MoveFileExW(kept_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING);
      break;
  }
  kept_as_ = KEPT_AS::NOTHING;
}

bool OUTPUT_FILE::take_final_name() {
  return MoveFileExW(unfinished[slot_].path, extended_path(final_path_).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void OUTPUT_FILE::finish_commit() {
  if (kept_as_ != KEPT_AS::NOTHING) DeleteFileW(extended_path(kept_path_).c_str());
  give_back_slot(slot_);
}

void OUTPUT_FILE::hold_record() { AcquireSRWLockExclusive(&record_lock); }

void OUTPUT_FILE::release_record() { ReleaseSRWLockExclusive(&record_lock); }

void remove_unfinished_outputs() {
  RECORD_HELD held;
  for (UNFINISHED_SLOT& slot : unfinished) {
    if (!slot.is_taken) continue;
    DeleteFileW(slot.path);
    slot.is_taken = false;
  }
}
