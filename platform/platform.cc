#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"

namespace {

PLATFORM* platform_in_use = nullptr;

void write_to_descriptor(int descriptor, const char* data, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(descriptor, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    count -= static_cast<size_t>(written);
  }
}

bool clear_nonblocking(int descriptor) {
  int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

PLATFORM::PLATFORM(DRIVE_TABLE drives) : drives_(std::move(drives)) {}

PLATFORM::~PLATFORM() { console_flush(); }

int PLATFORM::current_drive() { return drives_.current(); }

void PLATFORM::select_drive(int drive) { drives_.set_current(drive); }

bool PLATFORM::drive_directory(int drive, char* directory, size_t room) {
  std::string text;
  if (!drives_.directory(drive, &text) || text.size() >= room) return false;
  std::memcpy(directory, text.c_str(), text.size() + 1);
  return true;
}

bool PLATFORM::change_directory(const char* dos_path) { return drives_.change_directory(dos_path); }

std::unique_ptr<STREAM> PLATFORM::open_file(const char* dos_path, const char* mode) {
  bool is_writing = mode && mode[0] == 'w';
  if (!mode || (!is_writing && mode[0] != 'r')) return nullptr;
  std::string host;
  if (!drives_.resolve_file(dos_path, is_writing, &host)) return nullptr;
  // A FIFO opened for reading would wait for a writer: the open does not
  // wait, and only a regular file is then read, as blocking reads.
  int flags = is_writing ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
  int descriptor = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat status;
  bool is_usable = ::fstat(descriptor, &status) == 0 && !S_ISDIR(status.st_mode) &&
                   (is_writing || (S_ISREG(status.st_mode) && clear_nonblocking(descriptor)));
  if (!is_usable) {
    ::close(descriptor);
    return nullptr;
  }
  return std::make_unique<STREAM>(descriptor, is_writing);
}

FILE_LOOKUP PLATFORM::look_up_file(const char* dos_path, NAME_RULE rule) { return drives_.look_up(dos_path, rule); }

std::unique_ptr<OUTPUT_FILE> PLATFORM::open_output(const char* dos_path) {
  std::string host;
  if (!drives_.resolve_file(dos_path, true, &host)) return nullptr;
  return OUTPUT_FILE::open(host);
}

bool PLATFORM::is_same_file(const STREAM& stream, const char* dos_path) {
  uint64_t device, inode;
  std::string host;
  struct stat status;
  if (!stream.identity(&device, &inode) || !drives_.resolve_file(dos_path, true, &host) ||
      ::stat(host.c_str(), &status) != 0)
    return false;
  return static_cast<uint64_t>(status.st_dev) == device && static_cast<uint64_t>(status.st_ino) == inode;
}

void PLATFORM::console_write(const char* data, size_t length) {
  if (length > kConsoleBufferSize - console_used_) console_flush();
  if (length > kConsoleBufferSize) {
    write_to_descriptor(STDOUT_FILENO, data, length);
    return;
  }
  std::memcpy(console_buffer_ + console_used_, data, length);
  console_used_ += length;
}

void PLATFORM::console_text(const char* text) { console_write(text, std::strlen(text)); }

void PLATFORM::console_flush() {
  if (console_used_ == 0) return;
  write_to_descriptor(STDOUT_FILENO, console_buffer_, console_used_);
  console_used_ = 0;
}

void* PLATFORM::heap_allocate(size_t size) { return heap_.allocate(size); }

void* PLATFORM::heap_resize(void* block, size_t size) { return heap_.resize(block, size); }

void PLATFORM::heap_release(void* block) { heap_.release(block); }

bool PLATFORM::heap_is_sound() { return heap_.is_sound(); }

bool PLATFORM::block_is_live(const void* block) { return heap_.is_live(block); }

void PLATFORM::exit(int code) {
  flush_open_streams();
  remove_unfinished_outputs();
  console_flush();
  std::exit(code);
}

std::unique_ptr<PLATFORM> make_host_platform(std::string* error) {
  // Every relative path starts there; without it a run would fall back to
  // a drive's root and could read another table of the same name.
  std::string working;
  if (!host_working_directory(&working)) {
    *error = "the working directory cannot be read";
    return nullptr;
  }
  const char* setting = std::getenv("KESTRAVO_DRIVES");
  if (!setting) return std::make_unique<PLATFORM>(DRIVE_TABLE::host_default(working));
  DRIVE_TABLE drives;
  std::string reason;
  if (!DRIVE_TABLE::from_setting(setting, working, &drives, &reason)) {
    *error = "KESTRAVO_DRIVES: " + reason;
    return nullptr;
  }
  return std::make_unique<PLATFORM>(std::move(drives));
}

PLATFORM& platform() {
  if (!platform_in_use) {
    // No platform chosen yet: one without drives, which needs no memory to
    // be made and can still show the out-of-memory text.
    static PLATFORM fallback{DRIVE_TABLE()};
    platform_in_use = &fallback;
  }
  return *platform_in_use;
}

PLATFORM* set_platform(PLATFORM* platform) {
  PLATFORM* previous = platform_in_use;
  platform_in_use = platform;
  return previous;
}
