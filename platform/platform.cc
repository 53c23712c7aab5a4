/*
 * Answers the program's requests for drives, files, console, heap and process end. DOS paths go
 * through the drive table, which gives the host paths that the host calls then open, and memory
 * requests go to the guarded heap. Console text gathers in a buffer until it would overflow or
 * console_flush is called. Callers reach the object in use through platform(), which set_platform
 * swaps.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host_files.h"

namespace {

PLATFORM* platform_in_use = nullptr;

}  // namespace

PLATFORM::PLATFORM(DRIVE_TABLE drives) : drives_(std::move(drives)) {}

// In a destructor the call runs this class's own console_flush, even under a derived platform.
PLATFORM::~PLATFORM() { console_flush(); }

int PLATFORM::current_drive() { return drives_.current(); }

void PLATFORM::select_drive(int drive) { drives_.set_current(drive); }

bool PLATFORM::drive_directory(int drive, char* directory, size_t room) {
  std::string text;
  // The text needs one more byte for its ending zero: "WORK\SUB" has 8 characters, so a room of 8
  // is refused and 9 is enough.
  if (!drives_.directory(drive, &text) || text.size() >= room) return false;
  std::memcpy(directory, text.c_str(), text.size() + 1);
  return true;
}

bool PLATFORM::change_directory(const char* dos_path) { return drives_.change_directory(dos_path); }

std::unique_ptr<STREAM> PLATFORM::open_file(const char* dos_path, const char* mode) {
  // The first letter alone chooses reading or writing; a mode without b opens as text, so "r" and
  // "w" do and "rb" does not.
  bool is_writing = mode && mode[0] == 'w';
  if (!mode || (!is_writing && mode[0] != 'r')) return nullptr;
  std::string host;
  if (!drives_.resolve_file(dos_path, is_writing, &host)) return nullptr;
  int descriptor = host_open_file(host, is_writing, std::strchr(mode, 'b') == nullptr);
  if (descriptor < 0) return nullptr;
  return std::make_unique<STREAM>(descriptor, is_writing);
}

FILE_LOOKUP PLATFORM::look_up_file(const char* dos_path, NAME_RULE rule) { return drives_.look_up(dos_path, rule); }

std::unique_ptr<OUTPUT_FILE> PLATFORM::open_output(const char* dos_path, std::string* refusal) {
  std::string unasked;
  if (!refusal) refusal = &unasked;
  refusal->clear();
  FILE_LOOKUP lookup = drives_.look_up(dos_path, NAME_RULE::FOR_WRITING);
  if (!lookup.is_found()) {
    *refusal = lookup_refusal(lookup);
    return nullptr;
  }
  return OUTPUT_FILE::open(lookup.host_path, refusal);
}

bool PLATFORM::is_same_file(const STREAM& stream, const char* dos_path) {
  uint64_t device, inode, path_device, path_inode;
  std::string host;
  if (!stream.identity(&device, &inode) || !drives_.resolve_file(dos_path, true, &host) ||
      !host_path_identity(host, &path_device, &path_inode))
    return false;
  return path_device == device && path_inode == inode;
}

bool PLATFORM::is_same_output(const char* dos_path, const char* other_dos_path) {
  // Through look_up_file, so that a host with drives of its own (Windows)
  // is asked as it is for the outputs themselves. The targets are compared
  // as places, not as texts: "./t.txt" and "sub/../t.txt" are t.txt.
  FILE_LOOKUP output = look_up_file(dos_path, NAME_RULE::FOR_WRITING);
  FILE_LOOKUP other = look_up_file(other_dos_path, NAME_RULE::FOR_WRITING);
  std::string target, other_target;
  return output.is_found() && other.is_found() && output_target(output.host_path, &target) &&
         output_target(other.host_path, &other_target) && is_same_output_place(target, other_target);
}

// The drive table keeps no aliases.
std::string PLATFORM::aliased_name(const char*) { return ""; }

std::string PLATFORM::path_refusal(const char*) { return ""; }

void PLATFORM::console_write(const char* data, size_t length) {
  console_given_ += length;
  // Compared with the space left, since console_used_ never passes the buffer size and the
  // subtraction cannot wrap. With 65000 of 65536 bytes used, 1000 more exceed the 536 left: the
  // buffer is flushed and the text starts it anew.
  if (length > kConsoleBufferSize - console_used_) console_flush();
  // The flush above has already run for such a length, so text written past the buffer still
  // follows the earlier text.
  if (length > kConsoleBufferSize) {
    host_write_standard_output(data, length);
    return;
  }
  std::memcpy(console_buffer_ + console_used_, data, length);
  console_used_ += length;
}

void PLATFORM::console_text(const char* text) { console_write(text, std::strlen(text)); }

void PLATFORM::console_flush() {
  if (console_used_ == 0) return;
  host_write_standard_output(console_buffer_, console_used_);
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
  // std::exit does not destroy the local objects of running functions, so a platform held by one
  // would never flush from its destructor.
  console_flush();
  std::exit(code);
}

void host_memory_ran_out() {
  if (std::new_handler handler = std::get_new_handler()) handler();
  platform().exit(PLATFORM_OUT_OF_MEMORY_EXIT);
  // Not reached: every platform's exit ends the process.
  std::_Exit(PLATFORM_OUT_OF_MEMORY_EXIT);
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

// Takes no ownership: the caller keeps the platform alive while it is in use. Null makes the next
// platform() call return the one without drives.
PLATFORM* set_platform(PLATFORM* platform) {
  PLATFORM* previous = platform_in_use;
  platform_in_use = platform;
  return previous;
}
