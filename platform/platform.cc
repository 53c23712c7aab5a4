#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"

namespace {

PLATFORM* platform_in_use = nullptr;

}  // namespace

PLATFORM::PLATFORM(DRIVE_TABLE drives) : drives_(std::move(drives)) { console_buffer_.reserve(kConsoleBufferSize); }

PLATFORM::~PLATFORM() { console_flush(); }

int PLATFORM::current_drive() { return drives_.current(); }

void PLATFORM::select_drive(int drive) { drives_.set_current(drive); }

bool PLATFORM::drive_directory(int drive, std::string* directory) { return drives_.directory(drive, directory); }

bool PLATFORM::change_directory(const char* dos_path) { return drives_.change_directory(dos_path); }

std::unique_ptr<STREAM> PLATFORM::open_file(const char* dos_path, const char* mode) {
  bool is_writing = mode && mode[0] == 'w';
  if (!mode || (!is_writing && mode[0] != 'r')) return nullptr;
  std::string host;
  if (!drives_.resolve_file(dos_path, is_writing, &host)) return nullptr;
  int descriptor = host_open_file(host, is_writing, std::strchr(mode, 'b') == nullptr);
  if (descriptor < 0) return nullptr;
  return std::make_unique<STREAM>(descriptor, is_writing);
}

FILE_LOOKUP PLATFORM::look_up_file(const char* dos_path, NAME_RULE rule) { return drives_.look_up(dos_path, rule); }

bool PLATFORM::is_same_file(const STREAM& stream, const char* dos_path) {
  uint64_t device, inode, path_device, path_inode;
  std::string host;
  if (!stream.identity(&device, &inode) || !drives_.resolve_file(dos_path, true, &host) ||
      !host_path_identity(host, &path_device, &path_inode))
    return false;
  return path_device == device && path_inode == inode;
}

void PLATFORM::console_write(const char* data, size_t length) {
  if (console_buffer_.size() + length > kConsoleBufferSize) console_flush();
  if (length > kConsoleBufferSize) {
    host_write_standard_output(data, length);
    return;
  }
  console_buffer_.append(data, length);
}

void PLATFORM::console_text(const char* text) { console_write(text, std::strlen(text)); }

void PLATFORM::console_flush() {
  if (console_buffer_.empty()) return;
  host_write_standard_output(console_buffer_.data(), console_buffer_.size());
  console_buffer_.clear();
}

void* PLATFORM::heap_allocate(size_t size) { return heap_.allocate(size); }

void* PLATFORM::heap_resize(void* block, size_t size) { return heap_.resize(block, size); }

void PLATFORM::heap_release(void* block) { heap_.release(block); }

bool PLATFORM::heap_is_sound() { return heap_.is_sound(); }

bool PLATFORM::block_is_live(const void* block) { return heap_.is_live(block); }

void PLATFORM::exit(int code) {
  flush_open_streams();
  console_flush();
  std::exit(code);
}

PLATFORM& platform() {
  if (!platform_in_use) {
    // No platform chosen yet: the host's view without configuration.
    static std::unique_ptr<PLATFORM> fallback = make_default_host_platform();
    platform_in_use = fallback.get();
  }
  return *platform_in_use;
}

PLATFORM* set_platform(PLATFORM* platform) {
  PLATFORM* previous = platform_in_use;
  platform_in_use = platform;
  return previous;
}
