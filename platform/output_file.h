// An output written whole or not at all. A regular file is written under a
// temporary name in its own directory and takes its final name only when
// the run commits it; until then an earlier file of that name stays as it
// was. Devices and FIFOs are written directly. Opened by PLATFORM.
//
// Shared by both hosts (output_file.cc): the temporary names, the
// constructor and commit_outputs. Each host defines the rest in its own file,
// posix/output_file.cc or windows/output_file.cc: output_target,
// is_same_output_place, OUTPUT_FILE::open, the destructor, the steps of the
// commit (keep_earlier, take_final_name, put_back_earlier, finish_commit,
// hold_record, release_record) and remove_unfinished_outputs. Only the
// POSIX open writes an earlier file in place, and only there may a test
// step in between the steps (posix/output_steps.h).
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
// Draws the random characters of a path unfinished_path made again from
// `seed`, in place: the same length, so that it takes no memory.
void renew_unfinished_path(std::string* path, uint64_t seed);

// The host path an output opened by `host_path` is written at: the path
// itself, or the file its symbolic links lead to (a dangling link's
// target), followed as the host's open follows them. False when the open
// would not follow them (a loop; on POSIX a link another user planted in a
// sticky, world-writable directory). By the host's own file; on Windows
// the path itself, since the system follows a link at the name.
bool output_target(const std::string& host_path, std::string* target);

// True when two host paths, as output_target gives them, are one place for
// an output: one file where both exist; where neither does, one directory
// (by its identity, however the paths spell it: "./t.txt", "sub/../t.txt",
// a linked directory) and one last name, matched as the host matches
// names. False when one exists and the other does not. By the host's own
// file.
bool is_same_output_place(const std::string& target, const std::string& other_target);

class OUTPUT_FILE {
 public:
  // Opens an output by host path. A missing or regular file is written
  // under a new temporary name beside it (beside the file a symbolic link
  // leads to, for a link, as output_target follows it), created so that no
  // other run can share it, with the permission bits of the file it will
  // replace (never its set-user-ID, set-group-ID and sticky bits; the
  // umask's for a new one) and, where the user may set them, its owner and
  // group. An earlier file that may be written but not replaced (its
  // directory is not the user's to change; POSIX only) is written in place,
  // and only when the name still holds the file examined: opened without
  // following a link, compared by its identity, emptied only then. A device
  // or FIFO is opened for writing as it is; a FIFO without a reader fails
  // at once. Null when the output cannot be opened; then *refusal, when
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
  // After a commit that failed: the host path of the name the commit gave
  // the earlier file at this output's name, where the earlier file is left
  // because the host refused to take that name back; null when none is.
  const char* kept_name_left() const { return is_kept_left_ ? kept_path_.c_str() : nullptr; }

 private:
  OUTPUT_FILE(std::unique_ptr<STREAM> stream, std::string final_path, std::string temporary_path, int slot);
  friend OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs);

  // How the commit holds the earlier file at the final name.
  enum class KEPT_AS { NOTHING, SECOND_LINK, MOVED };
  // True while the output is written under a temporary name that the
  // commit is still to rename.
  bool takes_name() const { return slot_ >= 0 && !is_committed_; }
  // Keeps the earlier file at the final name, if there is one, under
  // kept_path_ (step 2 of the commit). False, with nothing made, when it
  // exists and cannot be kept.
  bool keep_earlier();
  // Gives the final name back what it held before the commit; is_in when
  // the output has taken the name since. Sets is_kept_left_ when the kept
  // name cannot be removed or renamed back.
  void put_back_earlier(bool is_in);
  // Renames the temporary file over the final name (step 2 of the commit).
  bool take_final_name();
  // Removes the kept earlier file and the output's place in the record of
  // unfinished files (step 4).
  void finish_commit();
  // Holds off, until release_record, what removes the unfinished outputs
  // (the ending signals on POSIX, the console control handler on Windows).
  static void hold_record();
  static void release_record();

  std::unique_ptr<STREAM> stream_;
  std::string final_path_;
  std::string temporary_path_;
  int slot_;  // the output's place in the record of unfinished files, or -1
  // Where the commit keeps the earlier file until every output has its
  // name: a temporary name, named when the output is opened so that the
  // commit takes no memory, and drawn again when another file has it.
  std::string kept_path_;
  KEPT_AS kept_as_ = KEPT_AS::NOTHING;
  bool is_kept_left_ = false;
  bool is_committed_ = false;
};

// Gives each closed output (null entries are passed over) its final name,
// replacing an earlier file of that name at once: all of them or none.
// Outputs written directly (a device, a FIFO, a file written in place)
// have no rename and are not put back. Returns the first output that could
// not take its name, or null when all did. Both hosts follow one plan:
//  1. Every output is closed; one that fails to close is returned, and
//     nothing is renamed.
//  2. In their order, each output written under a temporary name keeps
//     the earlier file at its final name under a temporary name of its own
//     (up to 100 names are tried): as a second hard link where the volume
//     has them, so that the final name never goes missing, else moved
//     there by a rename that never replaces a file. The last such output
//     keeps nothing: nothing after it can fail. Where the earlier file
//     cannot be kept (on Windows: another program holds it without letting
//     it be deleted), the output fails before anything is made. Then the
//     temporary file is renamed over the final name.
//  3. When one output fails, it and every output before it get their
//     earlier files back, in reverse order; an output that had none loses
//     its new name. The earlier files of all stay as they were; where the
//     host refuses to give one back (its owner changed in a sticky
//     directory), kept_name_left names where it is.
//  4. When all are in, the kept names are removed.
// The signals (on Windows, the console events) that remove unfinished
// outputs wait until the commit is done.
OUTPUT_FILE* commit_outputs(std::initializer_list<OUTPUT_FILE*> outputs);

// Removes the temporary file of every output that is not committed, on the
// way out of the process (its exit, an ending signal). Safe to call from a
// signal handler: it only reads a fixed record of names.
void remove_unfinished_outputs();
// Windows: removes them as remove_unfinished_outputs does and keeps the
// record held until the process is gone, so that no output is made or
// committed after they were removed. For the handlers of the events that
// end the process, which run on threads of their own beside the
// program's. (On POSIX the handlers interrupt the program's own thread.)
void remove_unfinished_outputs_and_hold();

#endif
