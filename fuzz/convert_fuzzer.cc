// Fuzzes the whole conversion: the input is the bytes of a table file,
// which is written to C:\WORK\T.DBF and converted twice, as "T" (one file)
// and as "T -2" (two files). A run fails the check when the program ends
// itself, gives an exit code other than 0 or 8, changes the table, writes a
// file other than its outputs, leaves the tracked heap unsound, or writes
// more than the table accounts for (see output_bound); and the two modes
// must give the same exit code and the same texts.
#include <strings.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "conv/run.h"
#include "fuzz/fuzz_drives.h"
#include "lib/error_codes.h"

namespace {

constexpr char WORK_DIRECTORY[] = "WORK";
constexpr char TABLE_FILE[] = "WORK/T.DBF";
constexpr char TABLE_NAME[] = "T.DBF";
constexpr char MESSAGE_FILE_NAME[] = "error.err";

// A small message file, so that a message the library shows is looked up.
constexpr char MESSAGE_FILE[] =
    "3325 Free of a null block at %s line %s\n"
    "3326 Free of a block that is not live at %s line %s\n"
    "3335 Resize of a null block at %s line %s\n"
    "3336 Resize of a block that is not live at %s line %s\n"
    "3340 Not enough memory at %s line %s\n"
    "3350 Can't open the trace file %s (%s)\n"
    "3360 The heap is damaged at %s line %s\n"
    "3380 Resize failed at %s line %s\n"
    "3405 Comparison of a null text\n"
    "3410 Comparison of a null text or a negative count\n"
    "3415 Number to text without a buffer\n"
    "3420 Number base %s is not allowed (%s)\n"
    "3505 String index %s out of range (%s)\n"
    "3520 The string cannot grow\n"
    "3525 No memory for a string\n";

// Numbers of the table format, as a sound reader sees them.
constexpr size_t HEADER_SIZE = 32;
constexpr size_t DESCRIPTOR_SIZE = 32;
constexpr size_t RECORD_COUNT_OFFSET = 4;
constexpr size_t HEADER_LENGTH_OFFSET = 8;
constexpr size_t RECORD_LENGTH_OFFSET = 10;
// Every descriptor a 16-bit header length has room for.
constexpr uint64_t MOST_FIELDS = (65535 - HEADER_SIZE) / DESCRIPTOR_SIZE;

// Output per piece of the table, generously: the definition's three fixed
// lines; one definition line ("field: ", a name of at most 11 characters,
// a type code of at most " s 255 " and a line end); the form-feed line of a
// record; and what a field line adds to the value's own bytes (a line end,
// and for a date two slashes and the eight digits a short field lacks).
constexpr uint64_t DEFINITION_FIXED_LINES = 64;
constexpr uint64_t DEFINITION_LINE = 32;
constexpr uint64_t RECORD_OPENING_LINE = 3;
constexpr uint64_t FIELD_LINE_EXTRA = 12;

// A file-size limit for the whole process: a conversion that runs away is
// stopped by SIGXFSZ (a finding for libFuzzer) before it fills the disk.
// A sound conversion of a 64 KiB table writes far less: under 100 MB even
// for 32 KiB of one-byte records under a thousand zero-length fields.
constexpr rlim_t FILE_SIZE_LIMIT = rlim_t{1} << 30;

uint64_t read_le16(const uint8_t* bytes) { return bytes[0] | static_cast<uint64_t>(bytes[1]) << 8; }
uint64_t read_le32(const uint8_t* bytes) { return read_le16(bytes) | read_le16(bytes + 2) << 16; }

// The most output a sound conversion of this table can write, definition
// and data together. A plain multiple of the input is no bound: a table of
// one-byte records and a thousand zero-length fields rightly writes a
// thousand line ends per record. So the bound counts the pieces:
// - fields: no more than the descriptors that both the file and its header
//   length have room for (the records begin where the header ends);
// - records: no more than the header's count, and no more than begin inside
//   the file, from the header length in steps of the header's record length
//   (a record is never shorter than that, nor than its deletion flag);
// - value bytes: records do not overlap, so all values together are at
//   most the bytes after the header, whatever record length is used;
// - per record: the form-feed line and the extra of every field.
uint64_t output_bound(const uint8_t* data, size_t size) {
  if (size < HEADER_SIZE) return DEFINITION_FIXED_LINES;
  uint64_t header_length = read_le16(data + HEADER_LENGTH_OFFSET);
  uint64_t record_length = read_le16(data + RECORD_LENGTH_OFFSET);
  uint64_t fields = (size - HEADER_SIZE) / DESCRIPTOR_SIZE;
  uint64_t header_room = header_length > HEADER_SIZE ? (header_length - HEADER_SIZE) / DESCRIPTOR_SIZE : 0;
  if (fields > header_room) fields = header_room;
  if (fields > MOST_FIELDS) fields = MOST_FIELDS;
  uint64_t bound = DEFINITION_FIXED_LINES + fields * DEFINITION_LINE;

  if (size <= header_length) return bound;
  uint64_t record_bytes = size - header_length;
  uint64_t shortest_record = record_length > 0 ? record_length : 1;
  uint64_t records = (record_bytes + shortest_record - 1) / shortest_record;
  uint64_t record_count = read_le32(data + RECORD_COUNT_OFFSET);
  if (records > record_count) records = record_count;
  return bound + record_bytes + records * (RECORD_OPENING_LINE + fields * FIELD_LINE_EXTRA);
}

FUZZ_DRIVES& fuzz_platform() {
  static FUZZ_DRIVES* instance = [] {
    static FUZZ_DRIVES made;
    made.write_file('C', std::string(WORK_DIRECTORY) + "/" + MESSAGE_FILE_NAME, MESSAGE_FILE);
    return &made;
  }();
  return *instance;
}

// What a run left: its exit code and its outputs, the definition file (two
// files) first and then the data file.
struct RUN_RESULT {
  int exit_code;
  std::string outputs;
};

bool ends_with_no_case(const std::string& name, const char* ending) {
  size_t length = std::strlen(ending);
  return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, ending) == 0;
}

// Converts the table in one mode and checks the run; removes the outputs.
RUN_RESULT convert_and_check(const uint8_t* data, size_t size, bool is_two_file_mode) {
  FUZZ_DRIVES& fuzz_drives = fuzz_platform();
  fuzz_drives.clear_console();
  char program[] = "kestravo";
  char table[] = "T";
  char option[] = "-2";
  char* argv[] = {program, table, option, nullptr};
  RUN_RESULT result{run_program(is_two_file_mode ? 3 : 2, argv), ""};
  if (result.exit_code != EXIT_DONE && result.exit_code != EXIT_FILE_FAILED)
    fuzz_failure("an exit code other than 0 and 8");
  if (!fuzz_drives.heap_is_sound()) fuzz_failure("the tracked heap is unsound after the run");

  std::string table_after = fuzz_drives.read_file('C', TABLE_FILE);
  if (table_after.size() != size || (size > 0 && std::memcmp(table_after.data(), data, size) != 0))
    fuzz_failure("the table was changed");

  std::string definition_file, data_file;
  int output_count = 0;
  std::error_code error;
  std::filesystem::path work(fuzz_drives.host_path_on('C', WORK_DIRECTORY));
  for (const auto& entry : std::filesystem::directory_iterator(work, error)) {
    std::string name = entry.path().filename().string();
    if (name == TABLE_NAME || name == MESSAGE_FILE_NAME) continue;
    ++output_count;
    std::string* output = ends_with_no_case(name, ".def")   ? &definition_file
                          : ends_with_no_case(name, ".txt") ? &data_file
                                                            : nullptr;
    if (!output) fuzz_failure("an output file with a name the program does not write");
    *output = fuzz_drives.read_file('C', std::string(WORK_DIRECTORY) + "/" + name);
    std::filesystem::remove_all(entry.path(), error);
  }
  if (error) fuzz_failure("the work directory could not be read or cleaned");
  if (output_count > (is_two_file_mode ? 2 : 1)) fuzz_failure("more output files than the mode writes");
  result.outputs = definition_file + data_file;
  if (result.outputs.size() > output_bound(data, size)) fuzz_failure("more output than the table accounts for");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > FILE_SIZE_LIMIT)) {
    limit.rlim_cur = FILE_SIZE_LIMIT;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  fuzz_platform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_platform().write_file('C', TABLE_FILE, std::string(reinterpret_cast<const char*>(data), size));
  RUN_RESULT one_file = convert_and_check(data, size, false);
  RUN_RESULT two_files = convert_and_check(data, size, true);
  // The modes differ only in where the definition goes.
  if (one_file.exit_code != two_files.exit_code) fuzz_failure("the modes end with different exit codes");
  if (one_file.outputs != two_files.outputs) fuzz_failure("the modes write different texts");
  return 0;
}
