// The three file names of a run, completed from the one table argument:
// the table, found by its whole name before its 8.3 cut, and the data and
// definition files beside it.
#ifndef KESTRAVO_CONV_RUN_PATHS_H
#define KESTRAVO_CONV_RUN_PATHS_H

#include <string>

#include "platform/drive_table.h"

// What the refusal of a path that no full path can hold ends with: too
// long as a whole, or in its directory.
extern const char* const PATH_TOO_LONG;
extern const char* const DIRECTORY_TOO_LONG;

// The three file names of a run. A name that cannot be completed is empty;
// `shown` gives what messages name then.
struct RUN_PATHS {
  std::string argument;
  std::string table;
  std::string data;
  std::string definition;
  // A table refused before it is opened: the path the message names, and
  // why (empty: the table is missing). Empty when the table is to be opened.
  std::string refused;
  std::string refusal_reason;

  const char* shown(const std::string& path) const { return path.empty() ? argument.c_str() : path.c_str(); }
};

// Completes the paths of the table argument on the platform in use. The
// name as typed comes first, its 8.3 cut only when no file has it; a table
// found by an alias the host keeps for it takes the paths of its own name.
RUN_PATHS complete_paths(const char* argument);

// The path of an output of a table found by its whole name or its cut, of
// any length: the table's path with its extension replaced as
// FILE_NAME::replace_extension replaces it (cut just after the last dot),
// or a dot and the extension added when its last name has none; a dot in a
// directory's name is never taken ("C:v1.2\customers_2024" gives
// "C:v1.2\customers_2024.txt").
std::string output_path(const std::string& table, const char* extension);

#endif
