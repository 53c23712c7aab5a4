#include "conv/run.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "conv/console_report.h"
#include "conv/table_reader.h"
#include "conv/text_writer.h"
#include "lib/error_codes.h"
#include "lib/file_name.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace {

const char* const VERSION = "1.1";
const char* const SYSTEM = "DOS";

const char* const CANT_OPEN = "Can't open file ";
const char* const CANT_READ = "Can't read file ";
const char* const CANT_WRITE = "Can't write file ";
const char* const TABLE_TOO_SHORT = ": shorter than the 32-byte header of a dBASE table";
const char* const FIELDS_PAST_RECORDS = ": its fields run past the end of its records";
const char* const OUTPUT_IS_TABLE = ": it is the table being converted";
const char* const OUTPUT_IS_OTHER_OUTPUT = ": it is the other output of this run";
const char* const ENDS_INSIDE_HEADER = ": it ends inside its header";
const char* const SHORT_NAME_SHARED = " files have this short name; give the whole name";
const char* const CASE_VARIANTS = " files have this name in other cases; give the exact name";
const char* const NOT_REGULAR_FILE = ": not a regular file";
const char* const PATH_TOO_LONG = ": the path is longer than 79 characters";

void console_texts(std::initializer_list<const char*> texts) {
  for (const char* text : texts) platform().console_text(text);
}

// The three file names of a run, completed from the table argument. A name
// that cannot be completed is empty; `shown` gives what messages name then.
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

// Why a lookup found no file it can use, as the message ends; "" when
// nothing tells more than that the file is missing or cannot be opened.
std::string lookup_reason(const FILE_LOOKUP& lookup) {
  std::string count = std::to_string(lookup.match_count);
  switch (lookup.result) {
    case FILE_LOOKUP::AMBIGUOUS:
      return ": " + count + SHORT_NAME_SHARED;
    case FILE_LOOKUP::CASE_AMBIGUOUS:
      return ": " + count + CASE_VARIANTS;
    case FILE_LOOKUP::OTHER_FILE:
      return NOT_REGULAR_FILE;
    default:
      return "";
  }
}

// An output of a table found by its whole name or its cut: the table's
// path with its extension replaced, as replace_extension replaces it.
std::string output_of(const std::string& table, const char* extension) {
  return table.substr(0, find_last_character(table, ".") + 1) + extension;
}

// The name as typed comes first: when a file has it (exactly or without
// case), it is the table and the outputs keep it whole, and a path too long
// to give is refused, never swapped for the cut. Only when no file has it
// is the name cut to 8.3, as DOS cuts it, and the cut found exactly or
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
  if (paths.table.empty() || whole.empty() || whole == paths.table) return paths;

  FILE_LOOKUP lookup = platform().look_up_file(whole.c_str(), NAME_RULE::WHOLE_NAME);
  if (lookup.is_found()) {
    if (whole.size() >= static_cast<size_t>(FULL_PATH_SIZE)) {
      paths.refused = whole;
      paths.refusal_reason = PATH_TOO_LONG;
      return paths;
    }
    paths.table = whole;
  } else if (lookup.result != FILE_LOOKUP::MISSING) {
    // Several names match, in the directories or in other cases.
    paths.refused = whole;
    paths.refusal_reason = lookup_reason(lookup);
    return paths;
  } else {
    lookup = platform().look_up_file(paths.table.c_str(), NAME_RULE::WHOLE_NAME);
    if (!lookup.is_found()) {
      // A cut that names several files is named; a missing one never is.
      paths.refusal_reason = lookup_reason(lookup);
      paths.refused = paths.refusal_reason.empty() ? whole : paths.table;
      return paths;
    }
  }
  paths.data = output_of(paths.table, "txt");
  paths.definition = output_of(paths.table, "def");
  return paths;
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

// "Can't open file " and the table, and why when the lookup tells more than
// that it is missing or cannot be read.
void report_unopened_table(const RUN_PATHS& paths) {
  if (paths.table.empty()) {
    console_texts({CANT_OPEN, paths.argument.c_str()});
    return;
  }
  FILE_LOOKUP lookup = platform().look_up_file(paths.table.c_str(), NAME_RULE::FOR_READING);
  std::string reason = lookup_reason(lookup);
  if (reason.empty()) reason = platform().path_refusal(paths.table.c_str());
  console_texts({CANT_OPEN, paths.table.c_str(), reason.c_str()});
}

// "Can't open file " and an output, and why when its path is too long to
// give, several host names match it or the host has a reason of its own.
void report_unopened_output(const RUN_PATHS& paths, const std::string& output) {
  if (output.size() >= static_cast<size_t>(FULL_PATH_SIZE)) {
    console_texts({CANT_OPEN, output.c_str(), PATH_TOO_LONG});
    return;
  }
  FILE_LOOKUP lookup = platform().look_up_file(output.c_str(), NAME_RULE::FOR_WRITING);
  std::string reason = lookup.is_found() ? "" : lookup_reason(lookup);
  if (reason.empty()) reason = platform().output_refusal(output.c_str());
  console_texts({CANT_OPEN, paths.shown(output), reason.c_str()});
}

// Opens a file by its completed name; null when it has none.
std::unique_ptr<STREAM> open_named(const std::string& path, const char* mode) {
  if (path.empty()) return nullptr;
  return platform().open_file(path.c_str(), mode);
}

// Opens an output by its completed name; null when it has none or one too
// long to give.
std::unique_ptr<OUTPUT_FILE> open_output_named(const std::string& path) {
  if (path.empty() || path.size() >= static_cast<size_t>(FULL_PATH_SIZE)) return nullptr;
  return platform().open_output(path.c_str());
}

// " Warning: converted 3 of 10 records; the file holds no more whole records"
void warn_records_missing(uint32_t converted, uint32_t record_count) {
  start_report_line();
  console_number(" Warning: converted ", converted);
  console_number(" of ", record_count);
  platform().console_text(" records; the file holds no more whole records");
}

int convert(const RUN_PATHS& paths, int mode) {
  if (!paths.refused.empty()) {
    console_texts({CANT_OPEN, paths.refused.c_str(), paths.refusal_reason.c_str()});
    return EXIT_FILE_FAILED;
  }
  std::unique_ptr<STREAM> table = open_named(paths.table, "rb");
  if (!table) {
    report_unopened_table(paths);
    return EXIT_FILE_FAILED;
  }
  TABLE_INFO info;
  if (!read_table_header(*table, &info)) {
    if (table->has_failed()) console_texts({CANT_READ, paths.shown(paths.table)});
    else console_texts({CANT_READ, paths.shown(paths.table), TABLE_TOO_SHORT});
    return EXIT_FILE_FAILED;
  }
  // Whole fixed header, but the file ends before the header length: the
  // field list is cut, and its outputs would be too.
  const int64_t table_size = table->size();
  if (table_size >= 0 && table_size < static_cast<int64_t>(info.header_length)) {
    start_report_line();
    console_texts({CANT_READ, paths.table.c_str(), ENDS_INSIDE_HEADER});
    return EXIT_FILE_FAILED;
  }
  auto fields = std::make_unique<FIELD_TABLE>();
  read_field_descriptors(*table, info, fields.get());
  if (!fit_record_length_to_fields(*table, &info, *fields)) {
    start_report_line();
    console_texts({CANT_READ, paths.table.c_str(), FIELDS_PAST_RECORDS});
    return EXIT_FILE_FAILED;
  }
  // The records the run sets out to convert: those the file holds now.
  const uint32_t records_there = records_in_file(*table, info);

  // An output takes its final name over an earlier file of that name, so
  // an output that is the table itself, or the two outputs that are one
  // file (one would replace the other), are refused before any is opened.
  for (const std::string* output : {&paths.data, &paths.definition}) {
    if (output == &paths.definition && mode != TWO_FILE_MODE) break;
    if (!output->empty() && platform().is_same_file(*table, output->c_str())) {
      start_report_line();
      console_texts({CANT_WRITE, output->c_str(), OUTPUT_IS_TABLE});
      return EXIT_FILE_FAILED;
    }
  }
  if (mode == TWO_FILE_MODE && !paths.data.empty() && !paths.definition.empty() &&
      platform().is_same_output(paths.data.c_str(), paths.definition.c_str())) {
    start_report_line();
    console_texts({CANT_WRITE, paths.definition.c_str(), OUTPUT_IS_OTHER_OUTPUT});
    return EXIT_FILE_FAILED;
  }

  // Every way out before the commit below leaves the earlier outputs as
  // they were: an output not committed removes its temporary file.
  std::unique_ptr<OUTPUT_FILE> data = open_output_named(paths.data);
  if (!data) {
    report_unopened_output(paths, paths.data);
    return EXIT_FILE_FAILED;
  }
  std::unique_ptr<OUTPUT_FILE> definition_file;
  if (mode == TWO_FILE_MODE) {
    definition_file = open_output_named(paths.definition);
    if (!definition_file) {
      report_unopened_output(paths, paths.definition);
      return EXIT_FILE_FAILED;
    }
  }
  STREAM& definition = definition_file ? definition_file->stream() : data->stream();

  write_definition(definition, *fields);
  uint32_t converted = write_records(*table, data->stream(), info, *fields);

  // A failed write shows at the latest when its file is closed.
  bool has_write_failed = false;
  if (!data->close()) {
    start_report_line();
    console_texts({CANT_WRITE, paths.data.c_str()});
    has_write_failed = true;
  }
  if (definition_file && !definition_file->close()) {
    start_report_line();
    console_texts({CANT_WRITE, paths.definition.c_str()});
    has_write_failed = true;
  }
  if (has_write_failed) return EXIT_FILE_FAILED;

  // A read error, or records gone that were there at the start (the table
  // shrank while the run read it), is not the end of the table.
  if (table->has_failed() || converted < records_there) {
    start_report_line();
    console_texts({CANT_READ, paths.table.c_str()});
    return EXIT_FILE_FAILED;
  }

  OUTPUT_FILE* not_renamed = commit_outputs({data.get(), definition_file.get()});
  if (not_renamed) {
    start_report_line();
    console_texts({CANT_WRITE, not_renamed == data.get() ? paths.data.c_str() : paths.definition.c_str()});
    return EXIT_FILE_FAILED;
  }

  if (converted < info.record_count) {
    warn_records_missing(converted, info.record_count);
    platform().console_text("\n\n");
    return EXIT_FILE_FAILED;
  }
  platform().console_text("\n\n");
  return EXIT_DONE;
}

}  // namespace

bool check_command_line(int argc, char** argv, int* mode) {
  if (argc != 2 && argc != 3) return false;
  if (std::strcmp(argv[1], "-?") == 0) return false;
  *mode = ONE_FILE_MODE;
  if (argc == 3) {
    if (std::strcmp(argv[2], "-1") == 0) return true;
    if (std::strcmp(argv[2], "-2") != 0) return false;
    *mode = TWO_FILE_MODE;
  }
  return true;
}

const char* build_date() { return __DATE__; }

const char* build_time() { return __TIME__; }

void show_help() {
  console_texts({"\n KESTRAVO version ", VERSION, " for ", SYSTEM, "."});
  console_texts({"\n Converts a dBASE file into an ASCII file "});
  console_texts({"\n readable by the 'import' function."});
  console_texts({"\n", "\n Written by the KESTRAVO developers; free to use and to pass on."});
  console_texts({"\n Compiled: ", build_date(), ", ", build_time(), " "});
  console_texts({"\n\n\n USAGE:  kestravo <database.dbf> [-1] [-2] [-?]"});
  console_texts({"\n  database.dbf   The name of the dBASE file. "});
  console_texts({"\n  -1             Generates 1 file. (default)  "});
  console_texts({"\n  -2             Generates 2 files.           "});
  console_texts({"\n  -?             Displays this help screen.   "});
  console_texts({"\n\n"});
}

int run(int argc, char** argv) {
  int mode = ONE_FILE_MODE;
  if (!check_command_line(argc, argv, &mode)) {
    show_help();
    return EXIT_HELP_SHOWN;
  }
  return convert(complete_paths(argv[1]), mode);
}
