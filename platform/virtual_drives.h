// Virtual drives for tests: each drive is a directory under a fresh
// temporary directory, the console is captured in memory. The object
// installs itself as the platform and puts the previous one back when it is
// destroyed, removing its directories.
#ifndef KESTRAVO_PLATFORM_VIRTUAL_DRIVES_H
#define KESTRAVO_PLATFORM_VIRTUAL_DRIVES_H

#include <string>
#include <vector>

#include "platform/platform.h"

class VIRTUAL_DRIVES : public PLATFORM {
 public:
  VIRTUAL_DRIVES();
  ~VIRTUAL_DRIVES() override;

  // Adds a drive whose current directory is `current_directory` (a DOS
  // directory below the root such as "WORK\\SUB", created on the host). The
  // first drive added becomes current.
  void add_drive(char letter, const char* current_directory = "");
  void make_current(char letter);

  // Host path of `relative` (slashes, from the drive's root) on a drive.
  std::string host_path_on(char letter, const std::string& relative = "") const;
  void write_file(char letter, const std::string& relative, const std::string& bytes) const;
  std::string read_file(char letter, const std::string& relative) const;
  // A text file's lines: the bytes with each of the host's line ends read
  // back as '\n'. A file with any other line end is shown as such, so a
  // comparison of the lines checks every byte.
  std::string read_text_file(char letter, const std::string& relative) const;
  bool file_exists(char letter, const std::string& relative) const;

  // All console output so far, whether flushed or not.
  const std::string& console() const { return console_; }
  // Where in console() each flush came: the length it had then.
  const std::vector<size_t>& console_flushes() const { return console_flushes_; }
  // Where in console() each write ended: the length it had then.
  const std::vector<size_t>& console_write_ends() const { return console_write_ends_; }
  void clear_console() {
    console_.clear();
    console_flushes_.clear();
    console_write_ends_.clear();
  }

  void console_write(const char* data, size_t length) override;
  void console_flush() override { console_flushes_.push_back(console_.size()); }
  uint64_t console_position() const override { return console_.size(); }
  // For death tests: writes the captured console to standard error, then
  // ends the process with the code.
  [[noreturn]] void exit(int code) override;

 private:
  std::string temporary_root_;
  std::string console_;
  std::vector<size_t> console_flushes_;
  std::vector<size_t> console_write_ends_;
  PLATFORM* previous_;
};

// Virtual drives whose heap refuses one allocation or one resize: the next
// one after its flag is set.
class REFUSING_DRIVES : public VIRTUAL_DRIVES {
 public:
  void* heap_allocate(size_t size) override;
  void* heap_resize(void* block, size_t size) override;
  bool is_refusing_allocation = false;
  bool is_refusing_resize = false;
};

// The bytes of a text file written with these lines: each '\n' as the
// host's line end. And what reading bytes as a text file gives back.
std::string as_text_file(const std::string& lines);
std::string read_as_text(const std::string& bytes);

// A regular expression for death tests that matches exactly the text (the
// console the dying process wrote to standard error).
std::string exactly(const std::string& text);

#endif
