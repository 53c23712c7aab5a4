#include "conv/run.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "conv/console_report.h"
#include "conv/run_paths.h"
#include "conv/table_access.h"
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
const char* const OUTPUTS_OF_CASE_TWIN = ": its outputs would be those of ";
const char* const CASE_TWIN_DIFFERS = ", whose name differs only in case";
// After a failed commit, for each output whose earlier file the host would
// not let the commit give back: ": the earlier file of PATH is left at
// HOST PATH".
const char* const EARLIER_FILE_OF = ": the earlier file of ";
const char* const IS_LEFT_AT = " is left at ";

void console_texts(std::initializer_list<const char*> texts) {
  for (const char* text : texts) platform().console_text(text);
}

// Where a failure's text stands in the console report.
enum class REPORT_LINE {
  CONTINUED,  // after what the console shows, with no line end between
  STARTED,    // on a line of its own
};

// One conversion under way: its paths, how its files are reached, its mode
// and what it gives back.
struct CONVERSION {
  const RUN_PATHS& paths;
  TABLE_ACCESS& access;
  int mode;
  TABLE_OUTCOME outcome;
};

// Ends a run that failed on a file: the texts, on a line of their own or
// after what the console shows, kept in the outcome too, and the exit code
// of a failed file.
int file_failed(CONVERSION& run, REPORT_LINE line, std::initializer_list<const char*> texts) {
  if (line == REPORT_LINE::STARTED) start_report_line();
  console_texts(texts);
  std::string& failure = run.outcome.failure;
  if (!failure.empty()) failure += "; ";
  for (const char* text : texts) failure += text;
  return EXIT_FILE_FAILED;
}

// The path of another table of the table's directory whose name is the
// same without case (ORDERS.DBF beside orders.dbf), whose outputs, found
// without case, are the table's own; "" when there is none.
std::string case_twin_path(const std::string& table) {
  FILE_LOOKUP lookup = platform().look_up_file(table.c_str(), NAME_RULE::FOR_READING);
  if (lookup.case_twin.empty()) return "";
  return table.substr(0, find_last_character(table, ":\\/") + 1) + lookup.case_twin;
}

// The files of the program's run, reached by DOS paths on the platform's
// drives.
class DOS_ACCESS : public TABLE_ACCESS {
 public:
  // The table by its completed name; else "Can't open file " names it
  // (or the argument, when it has none), with why when the lookup tells
  // more than that it is missing or cannot be read.
  std::unique_ptr<STREAM> open_table(const RUN_PATHS& paths, std::string* shown, std::string* reason) override {
    *shown = paths.shown(paths.table);
    if (paths.table.empty()) return nullptr;
    std::unique_ptr<STREAM> stream = platform().open_file(paths.table.c_str(), "rb");
    if (stream) {
      // A table with a case twin is refused: each run would replace the
      // other's texts.
      const std::string twin = case_twin_path(paths.table);
      if (twin.empty()) return stream;
      *reason = std::string(OUTPUTS_OF_CASE_TWIN) + twin + CASE_TWIN_DIFFERS;
      return nullptr;
    }
    FILE_LOOKUP lookup = platform().look_up_file(paths.table.c_str(), NAME_RULE::FOR_READING);
    *reason = lookup_refusal(lookup);
    if (reason->empty()) *reason = platform().path_refusal(paths.table.c_str());
    return nullptr;
  }
  bool is_table(const STREAM& table, const std::string& output) override {
    return !output.empty() && platform().is_same_file(table, output.c_str());
  }
  bool is_same_output(const std::string& output, const std::string& other) override {
    return !output.empty() && !other.empty() && platform().is_same_output(output.c_str(), other.c_str());
  }
  // An output by its completed name; null when it has none or one too long
  // to give, with why in *refusal when that is known.
  std::unique_ptr<OUTPUT_FILE> open_output(const std::string& path, std::string* refusal) override {
    if (path.size() >= static_cast<size_t>(FULL_PATH_SIZE)) {
      *refusal = PATH_TOO_LONG;
      return nullptr;
    }
    if (path.empty()) return nullptr;
    return platform().open_output(path.c_str(), refusal);
  }
};

// "Can't open file " and an output, and why when the open told it. No line
// is started on purpose: the message of a failed open has no line end of
// its own, before or after, so it continues the last line of the report.
int output_unopened(CONVERSION& run, const std::string& output, const std::string& refusal) {
  return file_failed(run, REPORT_LINE::CONTINUED, {CANT_OPEN, run.paths.shown(output), refusal.c_str()});
}

// " Warning: converted 3 of 10 records; the file holds no more whole records"
void warn_records_missing(uint32_t converted, uint32_t record_count) {
  start_report_line();
  console_number(" Warning: converted ", converted);
  console_number(" of ", record_count);
  platform().console_text(" records; the file holds no more whole records");
}

// The table of a run, open, with its header and fields read.
struct OPEN_TABLE {
  std::unique_ptr<STREAM> stream;
  TABLE_INFO info;
  std::unique_ptr<FIELD_TABLE> fields;
  // The records the run sets out to convert: those the file holds now.
  uint32_t records_there = 0;
};

// What the outcome tells of the table's fields: those the texts leave out,
// and the memo fields.
void note_fields(const FIELD_TABLE& fields, TABLE_OUTCOME* outcome) {
  for (uint32_t index = 0; index < fields.entry_count; ++index) {
    const FIELD_INFO& entry = fields.entries[index];
    char code[TYPE_CODE_ROOM];
    if (!type_code(entry, code)) outcome->left_out.push_back({entry.name, static_cast<char>(entry.type)});
    if (entry.type == 'M') ++outcome->memo_fields;
  }
}

// Opens the table and reads its header and fields, which writes the first
// lines of the report. EXIT_DONE when the run goes on; else the failure is
// reported.
int open_table(CONVERSION& run, OPEN_TABLE* table) {
  const RUN_PATHS& paths = run.paths;
  if (!paths.refused.empty())
    return file_failed(run, REPORT_LINE::CONTINUED, {CANT_OPEN, paths.refused.c_str(), paths.refusal_reason.c_str()});
  std::string shown, reason;
  table->stream = run.access.open_table(paths, &shown, &reason);
  if (!table->stream) return file_failed(run, REPORT_LINE::CONTINUED, {CANT_OPEN, shown.c_str(), reason.c_str()});
  STREAM& stream = *table->stream;
  TABLE_INFO& info = table->info;
  if (!read_table_header(stream, &info)) {
    if (stream.has_failed()) return file_failed(run, REPORT_LINE::CONTINUED, {CANT_READ, paths.shown(paths.table)});
    return file_failed(run, REPORT_LINE::CONTINUED, {CANT_READ, paths.shown(paths.table), TABLE_TOO_SHORT});
  }
  run.outcome.records_declared = info.record_count;
  // Whole fixed header, but the file ends inside a field descriptor (or
  // where one should be) before the terminator: the field list is cut, and
  // its outputs would be too. A file that lacks only the terminator or the
  // bytes after it holds every field.
  table->fields = std::make_unique<FIELD_TABLE>();
  if (!read_field_descriptors(stream, info, table->fields.get()))
    return file_failed(run, REPORT_LINE::STARTED, {CANT_READ, paths.table.c_str(), ENDS_INSIDE_HEADER});
  note_fields(*table->fields, &run.outcome);
  if (!fit_record_length_to_fields(stream, &info, *table->fields))
    return file_failed(run, REPORT_LINE::STARTED, {CANT_READ, paths.table.c_str(), FIELDS_PAST_RECORDS});
  table->records_there = records_in_file(stream, info);
  return EXIT_DONE;
}

// An output takes its final name over an earlier file of that name, so an
// output that is the table itself, or the two outputs that are one file
// (one would replace the other), are refused before any is opened.
// EXIT_DONE when the outputs may be written; else the refusal is reported.
int refuse_unsafe_outputs(CONVERSION& run, const OPEN_TABLE& table) {
  const RUN_PATHS& paths = run.paths;
  for (const std::string* output : {&paths.data, &paths.definition}) {
    if (output == &paths.definition && run.mode != TWO_FILE_MODE) break;
    if (run.access.is_table(*table.stream, *output))
      return file_failed(run, REPORT_LINE::STARTED, {CANT_WRITE, output->c_str(), OUTPUT_IS_TABLE});
  }
  if (run.mode == TWO_FILE_MODE && run.access.is_same_output(paths.data, paths.definition))
    return file_failed(run, REPORT_LINE::STARTED, {CANT_WRITE, paths.definition.c_str(), OUTPUT_IS_OTHER_OUTPUT});
  return EXIT_DONE;
}

// Opens the outputs, writes the definition and the records, and commits
// the outputs when all is written and read; the end of the report and the
// run's exit code.
int write_and_commit(CONVERSION& run, OPEN_TABLE* table) {
  const RUN_PATHS& paths = run.paths;
  // Every way out before the commit below leaves the earlier outputs as
  // they were: an output not committed removes its temporary file.
  std::string refusal;
  std::unique_ptr<OUTPUT_FILE> data = run.access.open_output(paths.data, &refusal);
  if (!data) return output_unopened(run, paths.data, refusal);
  std::unique_ptr<OUTPUT_FILE> definition_file;
  if (run.mode == TWO_FILE_MODE) {
    definition_file = run.access.open_output(paths.definition, &refusal);
    if (!definition_file) return output_unopened(run, paths.definition, refusal);
  }
  STREAM& definition = definition_file ? definition_file->stream() : data->stream();

  write_definition(definition, *table->fields);
  uint32_t converted = write_records(*table->stream, data->stream(), table->info, *table->fields);

  // A failed write shows at the latest when its file is closed; both
  // outputs are closed and each failure named.
  int exit_code = EXIT_DONE;
  if (!data->close()) exit_code = file_failed(run, REPORT_LINE::STARTED, {CANT_WRITE, paths.data.c_str()});
  if (definition_file && !definition_file->close())
    exit_code = file_failed(run, REPORT_LINE::STARTED, {CANT_WRITE, paths.definition.c_str()});
  if (exit_code != EXIT_DONE) return exit_code;

  // A read error, or records gone that were there at the start (the table
  // shrank while the run read it), is not the end of the table.
  if (table->stream->has_failed() || converted < table->records_there)
    return file_failed(run, REPORT_LINE::STARTED, {CANT_READ, paths.table.c_str()});

  OUTPUT_FILE* not_renamed = commit_outputs({data.get(), definition_file.get()});
  if (not_renamed) {
    std::string left;
    for (const OUTPUT_FILE* output : {data.get(), definition_file.get()})
      if (output && output->kept_name_left())
        left = left + EARLIER_FILE_OF + (output == data.get() ? paths.data : paths.definition) + IS_LEFT_AT +
               output->kept_name_left();
    return file_failed(run, REPORT_LINE::STARTED,
                       {CANT_WRITE, not_renamed == data.get() ? paths.data.c_str() : paths.definition.c_str(),
                        left.c_str()});
  }

  const uint32_t record_count = table->info.record_count;
  run.outcome.records_converted = converted;
  run.outcome.result = converted < record_count ? TABLE_RESULT::SHORT : TABLE_RESULT::CONVERTED;
  if (converted < record_count) warn_records_missing(converted, record_count);
  platform().console_text("\n\n");
  return converted < record_count ? EXIT_FILE_FAILED : EXIT_DONE;
}

}  // namespace

// The run once its paths are completed: the table, the outputs' safety,
// then the outputs.
TABLE_OUTCOME convert_table(const RUN_PATHS& paths, int mode, TABLE_ACCESS& access) {
  CONVERSION run{paths, access, mode, TABLE_OUTCOME()};
  OPEN_TABLE table;
  int exit_code = open_table(run, &table);
  if (exit_code == EXIT_DONE) exit_code = refuse_unsafe_outputs(run, table);
  if (exit_code == EXIT_DONE) exit_code = write_and_commit(run, &table);
  run.outcome.exit_code = exit_code;
  return run.outcome;
}

bool read_command_line(int argc, char** argv, RUN_OPTIONS* options) {
  if (argc != 2 && argc != 3) return false;
  if (std::strcmp(argv[1], "-?") == 0) return false;
  options->table = argv[1];
  options->mode = ONE_FILE_MODE;
  if (argc == 3) {
    if (std::strcmp(argv[2], "-1") == 0) return true;
    if (std::strcmp(argv[2], "-2") != 0) return false;
    options->mode = TWO_FILE_MODE;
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

int run(const RUN_OPTIONS& options) {
  DOS_ACCESS access;
  return convert_table(complete_paths(options.table.c_str()), options.mode, access).exit_code;
}

int run_program(int argc, char** argv) {
  RUN_OPTIONS options;
  if (!read_command_line(argc, argv, &options)) {
    show_help();
    return EXIT_HELP_SHOWN;
  }
  return run(options);
}
