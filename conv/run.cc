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
const char* const SHORT_NAME_SHARED = " files have this short name; give the whole name";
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
  // The table's path with the name as typed, when that is longer than 8.3
  // and no file has it: what a message about a missing table or about an
  // output too long to name names.
  std::string whole_table;

  const char* shown(const std::string& path) const { return path.empty() ? argument.c_str() : path.c_str(); }
};

RUN_PATHS complete_paths(const char* argument);

// A run whose table was found by an alias the host keeps for it (CUST~IAR
// for "customers 2024.dbf") takes the paths of the table's own name, typed
// whole in the alias's place, when they can be completed.
void take_own_name_of_alias(RUN_PATHS* paths) {
  std::string own_name = platform().aliased_name(paths->table.c_str());
  if (own_name.empty()) return;
  size_t separator = paths->argument.find_last_of(":\\/");
  std::string directory = separator == std::string::npos ? "" : paths->argument.substr(0, separator + 1);
  RUN_PATHS own = complete_paths((directory + own_name).c_str());
  if (own.table.empty() || !own.whole_table.empty()) return;
  own.argument = paths->argument;
  *paths = own;
}

// The name as typed comes first: when a file has it (exactly or without
// case), it is the table and the outputs keep it whole. Only otherwise are
// the names cut to 8.3 and the table found by the DOS rules. A table found
// by a host's alias is the file of the long name, and so are its outputs.
RUN_PATHS complete_paths(const char* argument) {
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
  std::string whole_table = table_name.whole_path(buffer);
  if (!whole_table.empty() && whole_table != paths.table) {
    if (!platform().look_up_file(whole_table.c_str(), NAME_RULE::WHOLE_NAME).is_found()) {
      paths.whole_table = whole_table;
      return paths;
    }
    paths.table = whole_table;
    paths.data = data_name.whole_path(buffer);
    paths.definition = definition_name.whole_path(buffer);
  }
  if (!paths.table.empty()) take_own_name_of_alias(&paths);
  return paths;
}

// "Can't open file " and the table, and why when the lookup tells more than
// that it is missing or cannot be read.
void report_unopened_table(const RUN_PATHS& paths) {
  if (paths.table.empty()) {
    console_texts({CANT_OPEN, paths.argument.c_str()});
    return;
  }
  FILE_LOOKUP lookup = platform().look_up_file(paths.table.c_str(), NAME_RULE::FOR_READING);
  // A whole name that no file has is missing, whatever its cut would find.
  if (!paths.whole_table.empty() && !lookup.is_found()) {
    console_texts({CANT_OPEN, paths.whole_table.c_str()});
  } else if (lookup.result == FILE_LOOKUP::AMBIGUOUS) {
    std::string count = std::to_string(lookup.short_form_count);
    console_texts({CANT_OPEN, paths.table.c_str(), ": ", count.c_str(), SHORT_NAME_SHARED});
  } else if (lookup.result == FILE_LOOKUP::OTHER_FILE) {
    console_texts({CANT_OPEN, paths.table.c_str(), NOT_REGULAR_FILE});
  } else {
    console_texts({CANT_OPEN, paths.table.c_str()});
  }
}

// "Can't open file " and an output. One whose path would be too long has
// none; it is named by the table's path as typed, with its extension.
void report_unopened_output(const RUN_PATHS& paths, const std::string& output, const char* extension) {
  if (!output.empty()) {
    std::string reason = platform().output_refusal(output.c_str());
    console_texts({CANT_OPEN, output.c_str(), reason.c_str()});
    return;
  }
  const std::string& table = paths.whole_table.empty() ? paths.table : paths.whole_table;
  std::string named = table.substr(0, table.rfind('.') + 1) + extension;
  console_texts({CANT_OPEN, named.c_str(), PATH_TOO_LONG});
}

// Opens a file by its completed name; null when it has none.
std::unique_ptr<STREAM> open_named(const std::string& path, const char* mode) {
  if (path.empty()) return nullptr;
  return platform().open_file(path.c_str(), mode);
}

// Opens an output by its completed name; null when it has none.
std::unique_ptr<OUTPUT_FILE> open_output_named(const std::string& path) {
  if (path.empty()) return nullptr;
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
  // an output that is the table itself is refused before any is opened.
  for (const std::string* output : {&paths.data, &paths.definition}) {
    if (output == &paths.definition && mode != TWO_FILE_MODE) break;
    if (!output->empty() && platform().is_same_file(*table, output->c_str())) {
      start_report_line();
      console_texts({CANT_WRITE, output->c_str(), OUTPUT_IS_TABLE});
      return EXIT_FILE_FAILED;
    }
  }

  // Every way out before the commit below leaves the earlier outputs as
  // they were: an output not committed removes its temporary file.
  std::unique_ptr<OUTPUT_FILE> data = open_output_named(paths.data);
  if (!data) {
    report_unopened_output(paths, paths.data, "txt");
    return EXIT_FILE_FAILED;
  }
  std::unique_ptr<OUTPUT_FILE> definition_file;
  if (mode == TWO_FILE_MODE) {
    definition_file = open_output_named(paths.definition);
    if (!definition_file) {
      report_unopened_output(paths, paths.definition, "def");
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
