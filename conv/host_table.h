// One table converted by its exact host path into outputs of exact host
// paths, through the program's own steps (convert_table), for
// kestravo-tree: no DOS completion, 8.3 cut, short-form lookup or full-path
// limit.
#ifndef KESTRAVO_CONV_HOST_TABLE_H
#define KESTRAVO_CONV_HOST_TABLE_H

#include <memory>
#include <string>

#include "conv/table_access.h"

// Ends the refusal of a symbolic link, as a table or as an output: none is
// ever followed, so that no walk loops or leaves SOURCE and no output is
// written where TARGET does not hold it.
extern const char* const UNFOLLOWED_LINK;
// Ends the refusal of a table that is no longer the regular file the walk
// found at its path.
extern const char* const TABLE_GONE;

// The files of a conversion by their host paths. The table, which lies
// below the folder `source` (reached through its own links), is opened
// only as the regular file its path names, through folders that are no
// links, and only when it is still that file once open; else its refusal
// tells what is there now. A table that changes while it is read is as
// the steps find it: short of records that were there at the start, it is
// refused.
class HOST_TABLE_ACCESS : public TABLE_ACCESS {
 public:
  explicit HOST_TABLE_ACCESS(std::string source) : source_(std::move(source)) {}
  std::unique_ptr<STREAM> open_table(const RUN_PATHS& paths, std::string* shown, std::string* reason) override;
  bool is_table(const STREAM& table, const std::string& output) override;
  bool is_same_output(const std::string& output, const std::string& other) override;
  std::unique_ptr<OUTPUT_FILE> open_output(const std::string& output, std::string* refusal) override;

 private:
  // True when each folder of the path below source_ is a folder, no link.
  bool has_unlinked_folders(const std::string& path) const;
  std::string source_;
};

// Converts the table at `table` into `data` (and `definition` in
// TWO_FILE_MODE) through the access, writing the console report; messages
// name the paths as given.
TABLE_OUTCOME convert_host_table(const std::string& table, const std::string& data, const std::string& definition,
                                 int mode, TABLE_ACCESS& access);

#endif
