#include "conv/run_paths.h"

#include <cstring>

#include "lib/file_name.h"
#include "lib/path_split.h"
#include "lib/qvstr.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

const char* const PATH_TOO_LONG = ": the path is longer than 79 characters";
const char* const DIRECTORY_TOO_LONG = ": the directory is longer than 65 characters";

namespace {

// Why the typed path of a name that gives no full path gives none: 80
// characters or more, blanks at its ends not counted, or a directory part
// of more than 65; "" for any other reason (a drive of more than a letter).
std::string length_refusal(const FILE_NAME& name) {
  const char* typed = name.path.text() ? name.path.text() : "";
  if (std::strlen(typed) >= static_cast<size_t>(FULL_PATH_SIZE)) return PATH_TOO_LONG;
  char directory[DIRECTORY_ROOM];
  SPLIT_CUTS cuts;
  split_path(typed, nullptr, directory, nullptr, nullptr, &cuts);
  return cuts.directory ? DIRECTORY_TOO_LONG : "";
}

// The name as typed comes first: when a file has it (exactly or without
// case), it is the table and the outputs keep it whole, and a path too long
// to give is refused, never swapped for the cut; so is the name when a
// directory or a dangling link has it. Only when nothing has it is the
// name cut to 8.3, as DOS cuts it, and the cut found exactly or
// without case; the outputs then take the cut. A name typed within 8.3 is
// found by the DOS rules, its short form included.
RUN_PATHS complete_typed_paths(const char* argument) {
  FILE_NAME table_name;
  FILE_NAME data_name;
  FILE_NAME definition_name;
  table_name.set_path(argument);
  table_name.set_default_extension("dbf");
  data_name.set_path(argument);
  data_name.replace_extension("txt");
  definition_name.set_path(argument);
  definition_name.replace_extension("def");
  char buffer[FULL_PATH_SIZE];
  RUN_PATHS paths;
  paths.argument = argument;
  paths.table = table_name.full_path(buffer);
  paths.data = data_name.full_path(buffer);
  paths.definition = definition_name.full_path(buffer);
  qvSTR whole_text;
  table_name.whole_path(&whole_text);
  const std::string whole = whole_text.text() ? whole_text.text() : "";
  if (paths.table.empty()) {
    paths.refusal_reason = length_refusal(table_name);
    if (!paths.refusal_reason.empty()) paths.refused = argument;
    return paths;
  }
  if (whole.empty() || whole == paths.table) return paths;

  FILE_LOOKUP lookup = platform().look_up_file(whole.c_str(), NAME_RULE::WHOLE_NAME);
  if (lookup.is_found()) {
    if (whole.size() >= static_cast<size_t>(FULL_PATH_SIZE)) {
      paths.refused = whole;
      paths.refusal_reason = PATH_TOO_LONG;
      return paths;
    }
    paths.table = whole;
  } else if (lookup.result != FILE_LOOKUP::MISSING || lookup.taken_by != FILE_LOOKUP::NOTHING) {
    // Several names match, in the directories or in other cases, or the
    // name is there but names no file: a directory, or a link that leads
    // nowhere (to a share not mounted, say). Its cut would be another file.
    paths.refused = whole;
    paths.refusal_reason = lookup_refusal(lookup);
    return paths;
  } else {
    lookup = platform().look_up_file(paths.table.c_str(), NAME_RULE::WHOLE_NAME);
    if (!lookup.is_found()) {
      // A cut that names several files is named; a missing one never is.
      paths.refusal_reason = lookup_refusal(lookup);
      paths.refused = paths.refusal_reason.empty() ? whole : paths.table;
      return paths;
    }
  }
  paths.data = output_path(paths.table, "txt");
  paths.definition = output_path(paths.table, "def");
  return paths;
}

}  // namespace

std::string output_path(const std::string& table, const char* extension) {
  const size_t separator = find_last_character(table, ":\\/");
  const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  // Walked by characters: the trail byte 0x5C of 表 before a dot is no
  // separator. A dot opens an extension after a character of the name
  // other than a dot (".profile" and ".." have none).
  bool has_extension = false;
  bool follows_name_character = false;
  for (size_t at = name_start; at < table.size();) {
    size_t length = character_length_at(table.data() + at, table.size() - at);
    bool is_dot = length == 1 && table[at] == '.';
    if (is_dot && follows_name_character) has_extension = true;
    follows_name_character = !is_dot;
    at += length;
  }
  if (!has_extension) return table + "." + extension;
  return table.substr(0, table.rfind('.') + 1) + extension;
}

// A table found by an alias the host keeps for it (CUST~IAR for "customers
// 2024.dbf") is the file of the long name, and so are its outputs: the run
// takes the paths of the own name, typed whole in the alias's place, when
// they can be completed.
RUN_PATHS complete_paths(const char* argument) {
  RUN_PATHS paths = complete_typed_paths(argument);
  if (paths.table.empty() || !paths.refused.empty()) return paths;
  std::string own_name = platform().aliased_name(paths.table.c_str());
  if (own_name.empty()) return paths;
  size_t separator = find_last_character(paths.argument, ":\\/");
  std::string directory = separator == std::string::npos ? "" : paths.argument.substr(0, separator + 1);
  RUN_PATHS own = complete_typed_paths((directory + own_name).c_str());
  if (own.table.empty() || !own.refused.empty()) return paths;
  own.argument = paths.argument;
  return own;
}
