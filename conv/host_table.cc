/*
 * Runs a conversion on exact host paths. convert_host_table puts the paths into a RUN_PATHS and
 * hands it to convert_table along with the access that opens the files. Opening the table is the
 * guarded step: the path is examined before and after the open, and a failure of either look
 * yields a null stream and a reason. Output checks and opens go straight to the platform helpers.
 */
#include "conv/host_table.h"

#include "platform/host_folders.h"
#include "platform/host_paths.h"

const char* const UNFOLLOWED_LINK = ": it is a symbolic link, which kestravo-tree does not follow";
const char* const TABLE_GONE = ": it was removed or replaced during the run";

std::unique_ptr<STREAM> HOST_TABLE_ACCESS::open_table(const RUN_PATHS& paths, std::string* shown,
                                                      std::string* reason) {
  *shown = paths.table;
  // Asked before the open, so that no link is followed and nothing but a
  // regular file is opened; asked again after it, so that the file open is
  // the one at the path.
  std::unique_ptr<STREAM> stream;
  if (has_unlinked_folders(paths.table) && host_folder_entry_kind(paths.table) == FOLDER_ENTRY::REGULAR_FILE)
    stream = open_host_file(paths.table);
  const bool is_reached = has_unlinked_folders(paths.table);
  const FOLDER_ENTRY::KIND kind = host_folder_entry_kind(paths.table);
  if (stream && is_reached && kind == FOLDER_ENTRY::REGULAR_FILE && is_host_file(*stream, paths.table))
    return stream;
  // A stream with a regular file at the path gets here only when is_host_file found them to be
  // different files, so the table was replaced. A regular file without a stream falls through to
  // host_file_refusal.
  if (!is_reached || kind == FOLDER_ENTRY::NONE || (stream && kind == FOLDER_ENTRY::REGULAR_FILE))
    *reason = TABLE_GONE;
  else if (kind == FOLDER_ENTRY::SYMBOLIC_LINK)
    *reason = UNFOLLOWED_LINK;
  else
    *reason = host_file_refusal(paths.table);
  return nullptr;
}

bool HOST_TABLE_ACCESS::has_unlinked_folders(const std::string& path) const {
  // The search starts past source_, which is itself not checked. With source_ "/a" and path
  // "/a/b/c.dbf", only "/a/b" is examined; "/a/c.dbf" has no folder to check and passes.
  for (size_t slash = path.find('/', source_.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (host_folder_entry_kind(path.substr(0, slash)) != FOLDER_ENTRY::FOLDER) return false;
  return true;
}

bool HOST_TABLE_ACCESS::is_table(const STREAM& table, const std::string& output) {
  return is_host_file(table, output);
}

bool HOST_TABLE_ACCESS::is_same_output(const std::string& output, const std::string& other) {
  return is_same_host_output(output, other);
}

std::unique_ptr<OUTPUT_FILE> HOST_TABLE_ACCESS::open_output(const std::string& output, std::string* refusal) {
  return OUTPUT_FILE::open(output, refusal);
}

TABLE_OUTCOME convert_host_table(const std::string& table, const std::string& data, const std::string& definition,
                                 int mode, TABLE_ACCESS& access) {
  RUN_PATHS paths;
  paths.argument = table;
  paths.table = table;
  paths.data = data;
  paths.definition = definition;
  return convert_table(paths, mode, access);
}
