// What the program asks of DOS and its run-time: drives with a current
// directory each, files opened by DOS path, the console, the heap and the
// process exit. One PLATFORM is in use at a time; main chooses the host one
// and tests install virtual drives (and wrappers that make one call fail).
//
// PLATFORM itself (platform.cc) serves every host on its drive table and
// the host calls of host_files.h and output_file.h; the POSIX host
// platform is this class as it is (posix/host_platform.cc). The Windows
// drives (windows/host_platform.cc) are the system's own and override the
// drives and directories (current_drive, select_drive, drive_directory,
// change_directory), open_file, look_up_file, open_output, is_same_file,
// aliased_name and path_refusal; is_same_output, the console, the heap
// and exit stay as here. make_host_platform is defined by each host's own
// file.
#ifndef KESTRAVO_PLATFORM_PLATFORM_H
#define KESTRAVO_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/drive_table.h"
#include "platform/guarded_heap.h"
#include "platform/output_file.h"
#include "platform/stream.h"

// The exit code of a run that finds no memory left: the library's fatal
// end, EXIT_LIBRARY_FATAL, which the library checks this agrees with. Named
// here too, so that the platform, below the library, ends that way where
// the library's end is not set.
constexpr int PLATFORM_OUT_OF_MEMORY_EXIT = 12;

class PLATFORM {
 public:
  explicit PLATFORM(DRIVE_TABLE drives);
  virtual ~PLATFORM();

  // Drives: A is 0. An absent drive is never current.
  virtual int current_drive();
  // Makes the drive current; an absent drive leaves the current one.
  virtual void select_drive(int drive);
  // The current directory of a drive as DOS gives it: from the root, without
  // the drive letter and without the leading backslash ("WORK\SUB", "" for
  // the root), into `directory`, which has room for `room` bytes. False for
  // an absent drive, or a directory that needs room bytes or more; then
  // `directory` is left as it was.
  virtual bool drive_directory(int drive, char* directory, size_t room);
  // Changes the current directory of the drive the path names (or of the
  // current drive). False for an absent drive or a missing directory.
  virtual bool change_directory(const char* dos_path);

  // Opens a file by DOS path in mode "rb", "r" or "w". Null on failure;
  // for reading, also when the file is not a regular file (a FIFO, a
  // socket, a device), which is refused without waiting on it. "w" writes
  // in place, as a log must; outputs go through open_output.
  virtual std::unique_ptr<STREAM> open_file(const char* dos_path, const char* mode);
  // What a DOS path names on the host, its last name found by the rule;
  // tells why a file cannot be opened, whether a name exists as typed, and
  // the case twin of a file found by its exact name.
  virtual FILE_LOOKUP look_up_file(const char* dos_path, NAME_RULE rule);
  // Opens an output by DOS path, to be written whole or not at all (see
  // OUTPUT_FILE). Null when it cannot be opened; then *refusal, when given,
  // says why as a text to follow the path (": it is a directory"), or is
  // empty when the host has no reason to give.
  virtual std::unique_ptr<OUTPUT_FILE> open_output(const char* dos_path, std::string* refusal = nullptr);
  // True when the DOS path names the host file the stream is open on.
  virtual bool is_same_file(const STREAM& stream, const char* dos_path);
  // True when two outputs by DOS path would be written at one host file:
  // the same file (a hard link, a symbolic link to the other), or one place
  // that dangling links and names lead to, however their texts spell it
  // (see output_target and is_same_output_place).
  virtual bool is_same_output(const char* dos_path, const char* other_dos_path);

  // The host file's own name when the last name of the DOS path reaches it
  // only as an alias the host keeps for it (an 8.3 name on Windows, such
  // as CUST~IAR.DBF for "customers 2024.dbf"); empty when the name is the
  // file's own or names no file. open_output refuses such a name.
  virtual std::string aliased_name(const char* dos_path);
  // Why the host cannot reach a file of this path at all, as a text to
  // follow the path (": the path is longer than 259 characters"); empty
  // when it has no reason of its own to give.
  virtual std::string path_refusal(const char* dos_path);

  // Standard output. Writes are buffered (in the platform itself, never
  // on the heap) until console_flush.
  virtual void console_write(const char* data, size_t length);
  void console_text(const char* text);
  virtual void console_flush();
  // How many bytes the console has been given in this run, buffered or
  // not. A long text written in pieces that end where this is a multiple
  // of kConsolePiece reaches an output file that the console starts in
  // whole blocks of the host's page cache, which costs the host far less
  // than pieces that straddle them.
  virtual uint64_t console_position() const { return console_given_; }
  static constexpr size_t kConsolePiece = 1 << 17;

  // The heap: allocate, resize and release as malloc, realloc and free do,
  // and the two checks of tracked memory.
  virtual void* heap_allocate(size_t size);
  virtual void* heap_resize(void* block, size_t size);
  virtual void heap_release(void* block);
  virtual bool heap_is_sound();
  virtual bool block_is_live(const void* block);

  // Ends the process: flushes the console and every open stream, and
  // removes the outputs not committed.
  [[noreturn]] virtual void exit(int code);

  DRIVE_TABLE& drives() { return drives_; }

 private:
  DRIVE_TABLE drives_;
  GUARDED_HEAP heap_;
  static constexpr size_t kConsoleBufferSize = 1 << 16;
  char console_buffer_[kConsoleBufferSize];
  size_t console_used_ = 0;
  uint64_t console_given_ = 0;
};

// The host platform, made by the host's own file (posix/host_platform.cc or
// windows/host_platform.cc). On POSIX: drives from KESTRAVO_DRIVES when it
// is set, else C as the host's root. On Windows: the system's own drives,
// each with the process's current directory on it. Null, with the reason
// in *error, when the setting is malformed or the working directory cannot
// be read.
std::unique_ptr<PLATFORM> make_host_platform(std::string* error);

// The platform in use. main sets it once; a test fixture sets it and puts
// the previous one back. Returns the previous platform. Before any is set,
// a platform with no drives, which takes no memory to be made: so what
// reports that no memory is left can always reach the console.
PLATFORM& platform();
PLATFORM* set_platform(PLATFORM* platform);

#endif
