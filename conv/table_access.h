// How a conversion reaches its files, and what it gives back. The steps of
// one conversion (open the table, refuse unsafe outputs, write and commit
// through OUTPUT_FILE) are written once in run.cc against TABLE_ACCESS:
// the program reaches its files by DOS paths on the platform's drives, and
// kestravo-tree by exact host paths (host_table.h), with no DOS completion,
// 8.3 cut, short-form lookup or full-path limit. Both get a TABLE_OUTCOME.
#ifndef KESTRAVO_CONV_TABLE_ACCESS_H
#define KESTRAVO_CONV_TABLE_ACCESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conv/run_paths.h"
#include "platform/output_file.h"
#include "platform/stream.h"

class TABLE_ACCESS {
 public:
  virtual ~TABLE_ACCESS() = default;
  // Opens paths.table for reading. Null when it cannot be opened; then
  // *shown is the path the message names and *reason, given empty, why, as
  // a text to follow it (left empty when nothing tells more than that it
  // is missing).
  virtual std::unique_ptr<STREAM> open_table(const RUN_PATHS& paths, std::string* shown, std::string* reason) = 0;
  // True when the output path names the file the table is open on.
  virtual bool is_table(const STREAM& table, const std::string& output) = 0;
  // True when two output paths would be written at one file.
  virtual bool is_same_output(const std::string& output, const std::string& other) = 0;
  // Opens an output; null with why in *refusal, given empty, when it
  // cannot be opened (left empty when nothing tells why).
  virtual std::unique_ptr<OUTPUT_FILE> open_output(const std::string& output, std::string* refusal) = 0;
};

// How a conversion ended.
enum class TABLE_RESULT {
  CONVERTED,  // every record declared, outputs committed
  SHORT,      // outputs committed, fewer records than declared
  REFUSED,    // nothing committed: the failure says why
};

// A field the texts leave out: its name and its type byte.
struct LEFT_OUT_FIELD {
  std::string name;
  char type;
};

// What a conversion gives back beside its console report.
struct TABLE_OUTCOME {
  TABLE_RESULT result = TABLE_RESULT::REFUSED;
  int exit_code = 0;  // the program's: EXIT_DONE or EXIT_FILE_FAILED
  uint32_t records_converted = 0;
  uint32_t records_declared = 0;
  // The fields the texts leave out, in field order.
  std::vector<LEFT_OUT_FIELD> left_out;
  // Fields of type M, whose memo texts are not converted.
  uint32_t memo_fields = 0;
  // The failure as the console words it ("Can't read file X: it ends
  // inside its header"), without line ends; empty unless REFUSED.
  std::string failure;
};

// Converts the table of the paths in the mode (ONE_FILE_MODE or
// TWO_FILE_MODE) through the access, writing the console report.
TABLE_OUTCOME convert_table(const RUN_PATHS& paths, int mode, TABLE_ACCESS& access);

#endif
