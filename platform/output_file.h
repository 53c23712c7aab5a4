// An output written whole or not at all. A regular file is written under a
// temporary name in its own directory and takes its final name only when
// the run commits it; until then an earlier file of that name stays as it
// was. Devices and FIFOs are written directly. Opened by PLATFORM.
#ifndef KESTRAVO_PLATFORM_OUTPUT_FILE_H
#define KESTRAVO_PLATFORM_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/stream.h"

// What a temporary name adds to the output's name, around a few random
// characters: "data.txt" is written as "data.txt.kestravo-unfinished-
// 4fk2q9.tmp". Such a file is left only when the process was killed.
constexpr const char* UNFINISHED_MARK = ".kestravo-unfinished-";
constexpr const char* UNFINISHED_SUFFIX = ".tmp";

// A temporary name for an output `name` in `directory` (which ends in its
// separator, or is empty): the name, cut so that the whole fits a directory
// entry, UNFINISHED_MARK, random characters drawn from `seed`, and
// UNFINISHED_SUFFIX. For the host's OUTPUT_FILE::open.
std::string unfinished_path(const std::string& directory, std::string name, uint64_t seed);

class OUTPUT_FILE {
 public:
  // Opens an output by host path. A missing or regular file is written
  // under a new temporary name beside it (beside the file a symbolic link
  // leads to, for a link), created so that no other run can share it and
  // with the permission bits of the file it will replace (the umask's for
  // a new one). A device or FIFO is opened for writing as it is; a FIFO
  // without a reader fails at once. Null when the output cannot be opened.
  static std::unique_ptr<OUTPUT_FILE> open(const std::string& host_path);

  // Unless committed: closes and removes the temporary file.
  ~OUTPUT_FILE();
  OUTPUT_FILE(const OUTPUT_FILE&) = delete;
  OUTPUT_FILE& operator=(const OUTPUT_FILE&) = delete;

  // Where the output is written.
  STREAM& stream() { return *stream_; }
  // Flushes and closes; false when any write, the flush or the close failed.
  bool close() { return stream_->close(); }

 private:
  OUTPUT_FILE(std::unique_ptr<STREAM> stream, std::string final_path, std::string temporary_path, int slot);
  friend OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs);

  std::unique_ptr<STREAM> stream_;
  std::string final_path_;
  std::string temporary_path_;
  int slot_;  // the output's place in the record of unfinished files, or -1
  bool is_committed_ = false;
};

// Gives each closed output (null entries are passed over) its final name,
// replacing an earlier file of that name at once. The signals that remove
// unfinished outputs wait until all are done, so that they find either all
// or none renamed. Returns the first output that could not take its name,
// or null when all did.
OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs);

// Removes the temporary file of every output that is not committed. Safe
// to call from a signal handler: it only reads a fixed record of names.
void remove_unfinished_outputs();

#endif
