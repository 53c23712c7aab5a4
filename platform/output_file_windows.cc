// OUTPUT_FILE on Windows: the temporary file beside the output, opened so
// that it can be removed while it is open, MoveFileEx that commits it, and
// the record of unfinished files that the console control handler (on a
// thread of its own) and the process exit remove. Outputs are text files:
// each '\n' is written as CR LF.
#include "platform/output_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>

#include "platform/host_files.h"

namespace {

// The temporary files that exist now, by host path. A slot is taken and
// given back only while the record is held.
constexpr int UNFINISHED_SLOT_COUNT = 8;
struct UNFINISHED_SLOT {
  bool is_taken;
  char path[MAX_PATH];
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
int take_slot(const std::string& path) {
  for (int slot = 0; slot < UNFINISHED_SLOT_COUNT; ++slot) {
    if (unfinished[slot].is_taken) continue;
    std::memcpy(unfinished[slot].path, path.c_str(), path.size() + 1);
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

std::unique_ptr<OUTPUT_FILE> OUTPUT_FILE::open(const std::string& host_path) {
  DWORD attributes = GetFileAttributesA(host_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return nullptr;
    if (host_entry_kind(host_path) == HOST_ENTRY::OTHER_FILE) {
      std::unique_ptr<STREAM> stream = open_direct(host_path);
      if (!stream) return nullptr;
      return std::unique_ptr<OUTPUT_FILE>(new OUTPUT_FILE(std::move(stream), host_path, "", -1));
    }
    // An earlier output we may not write stays, as when it was written in
    // place.
    if (attributes & FILE_ATTRIBUTE_READONLY) return nullptr;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return nullptr;
  }

  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string temporary = unfinished_path(directory_of(host_path), name_of(host_path), name_seed(attempt));
    if (temporary.size() >= MAX_PATH) return nullptr;
    RECORD_HELD held;
    // Shared for deletion, so that the control handler can remove it open.
    HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    int slot = take_slot(temporary);
    std::unique_ptr<STREAM> stream = slot < 0 ? (CloseHandle(handle), nullptr) : text_stream(handle);
    if (!stream) {
      if (slot >= 0) give_back_slot(slot);
      DeleteFileA(temporary.c_str());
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
  DeleteFileA(temporary_path_.c_str());
  give_back_slot(slot_);
}

OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs) {
  for (OUTPUT_FILE* output : outputs)
    if (output && !output->stream_->close()) return output;
  RECORD_HELD held;
  for (OUTPUT_FILE* output : outputs) {
    if (!output || output->is_committed_) continue;
    if (output->slot_ >= 0) {
      if (!MoveFileExA(output->temporary_path_.c_str(), output->final_path_.c_str(), MOVEFILE_REPLACE_EXISTING))
        return output;
      give_back_slot(output->slot_);
    }
    output->is_committed_ = true;
  }
  return nullptr;
}

void remove_unfinished_outputs() {
  RECORD_HELD held;
  for (UNFINISHED_SLOT& slot : unfinished) {
    if (!slot.is_taken) continue;
    DeleteFileA(slot.path);
    slot.is_taken = false;
  }
}
