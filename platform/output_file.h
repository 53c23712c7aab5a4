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

// The host path an output opened by `host_path` is written at: the path
// itself, or the file its symbolic links lead to (a dangling link's
// target), followed as the host's open follows them. False when the open
// would not follow them (a loop; on POSIX a link another user planted in a
// sticky, world-writable directory). By the host's own file.
bool output_target(const std::string& host_path, std::string* target);

class OUTPUT_FILE {
 public:
  // Opens an output by host path. A missing or regular file is written
  // under a new temporary name beside it (beside the file a symbolic link
  // leads to, for a link, as output_target follows it), created so that no
  // other run can share it, with the permission bits of the file it will
  // replace (never its set-user-ID, set-group-ID and sticky bits; the
  // umask's for a new one) and, where the user may set them, its owner and
  // group. An earlier file that may be written but not replaced (its
  // directory is not the user's to change) is written in place. A device or
  // FIFO is opened for writing as it is; a FIFO without a reader fails at
  // once. Null when the output cannot be opened; then *refusal, when
  // given, is set to why where the host can tell (": it is a FIFO with no
  // reader"), and else left as it was.
  static std::unique_ptr<OUTPUT_FILE> open(const std::string& host_path, std::string* refusal = nullptr);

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
  // Where the commit keeps the earlier file until every output has its
  // name (on POSIX; the Windows commit keeps its own record).
  std::string kept_path_;
  bool is_committed_ = false;
};

// Gives each closed output (null entries are passed over) its final name,
// replacing an earlier file of that name at once: all of them or none.
// When one cannot take its name, those renamed before it get their earlier
// files back, and the earlier files of all stay as they were. The signals
// that remove unfinished outputs wait until all are done. Outputs written
// directly (a device, a FIFO, a file written in place) have no rename and
// are not put back. Returns the first output that could not take its name,
// or null when all did.
OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs);

// Removes the temporary file of every output that is not committed. Safe
// to call from a signal handler: it only reads a fixed record of names.
void remove_unfinished_outputs();

#endif
