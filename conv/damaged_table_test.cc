// Damaged tables through the whole run: each case is one small good table
// with a few of its bytes changed or cut, converted on virtual drives in
// both output modes. Every case checks the exit code, the console, both
// texts, that the table is left as it was, and that the texts stay within
// what the table's bytes can give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "conv/run.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/virtual_drives.h"

namespace {

// The good table: NAME C 4 and QTY N 3, two records (the second deleted).
// Header of 97 bytes: 32, two descriptors at 32 and 64, the terminator at
// 96. Records of 8 bytes at 97 and 105, then the end marker at 113.
const std::string& good_table() {
  static const std::string bytes =
      TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).record("Ann   7").record("Bob  12", '*').bytes();
  return bytes;
}
constexpr size_t RECORD_COUNT_AT = 4;
constexpr size_t HEADER_LENGTH_AT = 8;
constexpr size_t RECORD_LENGTH_AT = 10;
constexpr size_t NAME_DESCRIPTOR_AT = 32;
constexpr size_t QTY_DESCRIPTOR_AT = 64;
constexpr size_t TERMINATOR_AT = 96;
constexpr size_t FIRST_RECORD_AT = 97;
constexpr size_t FIRST_RECORD_END = 105;
constexpr size_t DESCRIPTOR_TYPE_AT = 11;
constexpr size_t DESCRIPTOR_LENGTH_AT = 16;

// The bytes with a little-endian number of `size` bytes written at offset.
std::string with_number(std::string bytes, size_t offset, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
std::string with_le16(const std::string& bytes, size_t offset, uint16_t value) {
  return with_number(bytes, offset, value, 2);
}
std::string with_le32(const std::string& bytes, size_t offset, uint32_t value) {
  return with_number(bytes, offset, value, 4);
}
// The bytes with `replacement` written over them from offset.
std::string with_bytes(std::string bytes, size_t offset, const std::string& replacement) {
  bytes.replace(offset, replacement.size(), replacement);
  return bytes;
}

const char* const HEADING = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n";
const char* const NAME_DEFINITION = "field: NAME s 4\n";
const char* const QTY_DEFINITION = "field: QTY i \n";
const char* const NAME_REPORT = "\n Name: NAME          Type: C Length:   4 Decimal: 0";
const char* const QTY_REPORT = "\n Name: QTY           Type: N Length:   3 Decimal: 0";
const char* const FIELDS_PAST_RECORDS =
    "\nCan't read file C:\\WORK\\t.dbf: its fields run past the end of its records";
const char* const GOOD_DATA = "\f\nAnn \n  7\n\f\nBob \n 12\n";

std::string header_report(uint32_t records, unsigned header_length, unsigned record_length) {
  return "\n Number of records: " + std::to_string(records) + "\n Header length: " + std::to_string(header_length) +
         "\n Record length: " + std::to_string(record_length);
}
std::string fields_report(std::initializer_list<std::string> lines) {
  std::string report = "\n Number of fields: " + std::to_string(lines.size());
  for (const std::string& line : lines) report += line;
  return report + "\n";
}
std::string records_warning(uint32_t converted, uint32_t records) {
  return "\n Warning: converted " + std::to_string(converted) + " of " + std::to_string(records) +
         " records; the file holds no more whole records";
}

// The most the texts can hold for a table of these bytes, taken from its
// size alone: every 32 bytes after the fixed header may be a field (up to
// 2046), every record that fits the file by its record length may be
// converted, and a field gives at most 255 bytes (a date 10) and a line end.
struct OUTPUT_BOUND {
  size_t definition;
  size_t data;
};
OUTPUT_BOUND output_bound(const std::string& bytes) {
  const size_t size = bytes.size();
  if (size < 32) return {0, 0};
  uint32_t record_count = 0;
  for (int i = 3; i >= 0; --i) {
    record_count = record_count << 8 | static_cast<unsigned char>(bytes[RECORD_COUNT_AT + i]);
  }
  size_t record_length = static_cast<unsigned char>(bytes[RECORD_LENGTH_AT]) |
                         static_cast<size_t>(static_cast<unsigned char>(bytes[RECORD_LENGTH_AT + 1])) << 8;
  size_t fields = std::min<size_t>((size - 32) / 32, 2046);
  size_t records = record_length == 0 ? 0 : std::min<size_t>(record_count, size / record_length);
  const size_t definition_line = std::string("field: ").size() + 11 + std::string(" s 255\n").size();
  return {std::string(HEADING).size() + fields * definition_line, records * (2 + fields * (255 + 1))};
}

// What one damaged table gives, in both modes: the console is the same in
// both, the one-file text is the definition followed by the data.
struct CASE {
  std::string what;
  std::string bytes;
  int exit_code;
  std::string console;
  std::string definition;
  std::string data;
};

class DamagedTable : public ::testing::Test {
 protected:
  DamagedTable() { drives_.add_drive('C', "WORK"); }

  std::string read(const std::string& name) { return drives_.read_text_file('C', "WORK/" + name); }
  bool exists(const std::string& name) { return drives_.file_exists('C', "WORK/" + name); }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drives_.host_path_on('C', "WORK")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void remove_outputs() {
    std::error_code ignored;
    std::filesystem::remove(drives_.host_path_on('C', "WORK/t.txt"), ignored);
    std::filesystem::remove(drives_.host_path_on('C', "WORK/t.def"), ignored);
  }

  // Converts t.dbf of the bytes in one mode; returns the exit code, checks
  // that the table was left alone and that the texts stay within bounds.
  int convert(const std::string& bytes, const std::vector<std::string>& arguments) {
    remove_outputs();
    drives_.write_file('C', "WORK/t.dbf", bytes);
    drives_.clear_console();
    int code = run_with(arguments);
    EXPECT_EQ(drives_.read_file('C', "WORK/t.dbf"), bytes) << "the table was changed";
    OUTPUT_BOUND bound = output_bound(bytes);
    if (arguments.size() == 1) {
      EXPECT_LE(read("t.txt").size(), bound.definition + bound.data);
    } else {
      EXPECT_LE(read("t.def").size(), bound.definition);
      EXPECT_LE(read("t.txt").size(), bound.data);
    }
    return code;
  }

  void check(const CASE& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert(c.bytes, {"t"}), c.exit_code);
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ(read("t.txt"), c.definition + c.data);
    EXPECT_FALSE(exists("t.def"));

    EXPECT_EQ(convert(c.bytes, {"t", "-2"}), c.exit_code);
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ(read("t.def"), c.definition);
    EXPECT_EQ(read("t.txt"), c.data);
  }

  VIRTUAL_DRIVES drives_;
};

TEST_F(DamagedTable, TheGoodTableConverts) {
  check({"the good table", good_table(), EXIT_DONE,
         header_report(2, 97, 8) + fields_report({NAME_REPORT, QTY_REPORT}) + "\r0\r1\n\n",
         std::string(HEADING) + NAME_DEFINITION + QTY_DEFINITION, GOOD_DATA});
}

// Cut at every length up to the end of the first record: shorter than the
// fixed header, or ending inside the field descriptors, is refused before
// any output is made, and earlier outputs stay as they were. From the end
// of the last descriptor on (the terminator may be missing), the records
// wholly in the file are converted and the missing ones are named in a
// warning.
TEST_F(DamagedTable, CutAtEveryLengthToTheEndOfTheFirstRecord) {
  const std::string& good = good_table();
  for (size_t length = 0; length <= FIRST_RECORD_END; ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const std::string bytes = cut(good, length);
    if (length < TERMINATOR_AT) {
      const std::string refusal =
          length < 32 ? "Can't read file C:\\WORK\\t.dbf: shorter than the 32-byte header of a dBASE table"
                      : header_report(2, 97, 8) + "\nCan't read file C:\\WORK\\t.dbf: it ends inside its header";
      for (bool has_earlier : {false, true}) {
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"t"}, {"t", "-2"}}) {
          SCOPED_TRACE(std::string(has_earlier ? "with" : "without") + " earlier outputs, " +
                       std::to_string(arguments.size()) + " arguments");
          remove_outputs();
          if (has_earlier) {
            drives_.write_file('C', "WORK/t.txt", "earlier data");
            drives_.write_file('C', "WORK/t.def", "earlier definition");
          }
          drives_.write_file('C', "WORK/t.dbf", bytes);
          drives_.clear_console();
          EXPECT_EQ(run_with(arguments), EXIT_FILE_FAILED);
          EXPECT_EQ(drives_.console(), refusal);
          EXPECT_EQ(drives_.read_file('C', "WORK/t.dbf"), bytes);
          EXPECT_EQ(exists("t.txt") ? drives_.read_file('C', "WORK/t.txt") : "(none)",
                    has_earlier ? "earlier data" : "(none)");
          EXPECT_EQ(exists("t.def") ? drives_.read_file('C', "WORK/t.def") : "(none)",
                    has_earlier ? "earlier definition" : "(none)");
          const std::vector<std::string> files_after =
              has_earlier ? std::vector<std::string>{"t.dbf", "t.def", "t.txt"} : std::vector<std::string>{"t.dbf"};
          EXPECT_EQ(files(), files_after);
        }
      }
      continue;
    }
    const bool has_first_record = length >= FIRST_RECORD_END;
    CASE c{"", bytes, EXIT_FILE_FAILED, header_report(2, 97, 8) + fields_report({NAME_REPORT, QTY_REPORT}),
           std::string(HEADING) + NAME_DEFINITION + QTY_DEFINITION, ""};
    if (has_first_record) {
      c.console += "\r0";
      c.data = "\f\nAnn \n  7\n";
    }
    c.console += records_warning(has_first_record ? 1 : 0, 2) + "\n\n";
    check(c);
  }
}

// Damage that still leaves a table to convert: the run ends with 0.
TEST_F(DamagedTable, ConvertsWhatAnAcceptedDamageLeaves) {
  const std::string& good = good_table();
  const std::string good_definition = std::string(HEADING) + NAME_DEFINITION + QTY_DEFINITION;
  const std::string both_reports = fields_report({NAME_REPORT, QTY_REPORT});
  const std::string no_fields_data = "\f\n\f\n";
  auto qty_typed = [&](char type) {
    return CASE{"", with_byte(good, QTY_DESCRIPTOR_AT + DESCRIPTOR_TYPE_AT, type), EXIT_DONE,
                header_report(2, 97, 8) +
                    fields_report({NAME_REPORT, std::string("\n Name: QTY           Type: ") + type +
                                                    " Length:   3 Decimal: 0"}) +
                    "\r0\r1\n\n",
                std::string(HEADING) + NAME_DEFINITION, "\f\nAnn \n\f\nBob \n"};
  };
  auto flagged = [&](char flag) {
    return CASE{"", with_byte(good, FIRST_RECORD_AT, flag), EXIT_DONE,
                header_report(2, 97, 8) + both_reports + "\r0\r1\n\n", good_definition, GOOD_DATA};
  };
  // A header length with no room for a descriptor gives a table without
  // fields whose records are read from there on.
  auto short_header = [&](uint16_t header_length) {
    return CASE{"", with_le16(good, HEADER_LENGTH_AT, header_length), EXIT_DONE,
                header_report(2, header_length, 8) + fields_report({}) + "\r0\r1\n\n", HEADING, no_fields_data};
  };

  std::vector<CASE> cases = {
      {"record count 0", with_le32(good, RECORD_COUNT_AT, 0), EXIT_DONE,
       header_report(0, 97, 8) + both_reports + "\n\n", good_definition, ""},
      // The fields run past a record of one byte, and the file holds just
      // two records of the fields' length: the header's record length is
      // what is wrong, and the records are read at their true length.
      {"record length 1", with_le16(good, RECORD_LENGTH_AT, 1), EXIT_DONE,
       header_report(2, 97, 1) + both_reports + "\r0\r1\n\n", good_definition, GOOD_DATA},
      {"field length 0", with_byte(good, NAME_DESCRIPTOR_AT + DESCRIPTOR_LENGTH_AT, 0), EXIT_DONE,
       header_report(2, 97, 8) +
           fields_report({"\n Name: NAME          Type: C Length:   0 Decimal: 0", QTY_REPORT}) + "\r0\r1\n\n",
       std::string(HEADING) + "field: NAME s 0\n" + QTY_DEFINITION, "\f\n\nAnn\n\f\n\nBob\n"},
      // The fields run past the records, and the file does not say which
      // is wrong: the table is refused before any output is made.
      {"field length 255", with_byte(good, NAME_DESCRIPTOR_AT + DESCRIPTOR_LENGTH_AT, '\xFF'), EXIT_FILE_FAILED,
       header_report(2, 97, 8) + FIELDS_PAST_RECORDS, "", ""},
      {"no terminator", with_byte(good, TERMINATOR_AT, ' '), EXIT_DONE,
       header_report(2, 97, 8) + both_reports + "\r0\r1\n\n", good_definition, GOOD_DATA},
      {"terminator in place of the second descriptor", with_byte(good, QTY_DESCRIPTOR_AT, '\x0D'), EXIT_DONE,
       header_report(2, 97, 8) + fields_report({NAME_REPORT}) + "\r0\r1\n\n", std::string(HEADING) + NAME_DEFINITION,
       "\f\nAnn \n\f\nBob \n"},
      {"terminator in place of the first descriptor", with_byte(good, NAME_DESCRIPTOR_AT, '\x0D'), EXIT_DONE,
       header_report(2, 97, 8) + fields_report({}) + "\r0\r1\n\n", HEADING, no_fields_data},
      {"a name with no zero byte", with_bytes(good, NAME_DESCRIPTOR_AT, "NAMEWITHOUT"), EXIT_DONE,
       header_report(2, 97, 8) +
           fields_report({"\n Name: NAMEWITHOUT   Type: C Length:   4 Decimal: 0", QTY_REPORT}) + "\r0\r1\n\n",
       std::string(HEADING) + "field: NAMEWITHOUT s 4\n" + QTY_DEFINITION, GOOD_DATA},
  };
  for (uint16_t header_length : {0, 31, 32, 33, 34}) {
    cases.push_back(short_header(header_length));
    cases.back().what = "header length " + std::to_string(header_length);
  }
  for (char type : {'\0', '\x0D', '\x1A', '\xFF'}) {
    cases.push_back(qty_typed(type));
    cases.back().what = "type byte " + std::to_string(static_cast<unsigned char>(type)) + " for QTY";
  }
  for (char flag : {'X', '\0', '\x1A', '\xFF'}) {
    cases.push_back(flagged(flag));
    cases.back().what = "deletion flag " + std::to_string(static_cast<unsigned char>(flag)) + " on the first record";
  }
  for (const CASE& c : cases) check(c);
}

// A header length past the end of the file: the field list is cut only
// when the file ends inside a descriptor, or where one should begin,
// before the terminator. A file that ends after the last descriptor the
// header length holds, or after the terminator, holds every field: with no
// records it converts, with records claimed it is a short table.
TEST_F(DamagedTable, ReadsTheDescriptorsAHeaderLengthPastTheEndLeavesWhole) {
  const std::string good_definition = std::string(HEADING) + NAME_DEFINITION + QTY_DEFINITION;
  const std::string both_reports = fields_report({NAME_REPORT, QTY_REPORT});
  const std::string cut_header = "\nCan't read file C:\\WORK\\t.dbf: it ends inside its header";
  const TEST_TABLE no_records = TEST_TABLE().field("NAME", 'C', 4).field("QTY", 'N', 3).end_marker(false);
  // 32 n + 34: the terminator at 96, one padding byte at 97.
  const std::string padded = TEST_TABLE(no_records).header_length(98).bytes();
  const std::string claimed = with_le16(good_table(), HEADER_LENGTH_AT, 65535);
  const CASE cases[] = {
      {"no records, the last padding byte missing", cut(padded, 97), EXIT_DONE,
       header_report(0, 98, 8) + both_reports + "\n\n", good_definition, ""},
      {"no records, the terminator missing", cut(no_records.bytes(), TERMINATOR_AT), EXIT_DONE,
       header_report(0, 97, 8) + both_reports + "\n\n", good_definition, ""},
      {"no records, the terminator and padding missing", cut(padded, TERMINATOR_AT), EXIT_DONE,
       header_report(0, 98, 8) + both_reports + "\n\n", good_definition, ""},
      {"no records, the file ending inside the second descriptor", cut(no_records.bytes(), QTY_DESCRIPTOR_AT + 17),
       EXIT_FILE_FAILED, header_report(0, 97, 8) + cut_header, "", ""},
      {"no records, the file ending where the second descriptor begins", cut(no_records.bytes(), QTY_DESCRIPTOR_AT),
       EXIT_FILE_FAILED, header_report(0, 97, 8) + cut_header, "", ""},
      {"header length 65535 over terminated descriptors, 2 records claimed", claimed, EXIT_FILE_FAILED,
       header_report(2, 65535, 8) + both_reports + records_warning(0, 2) + "\n\n", good_definition, ""},
      // The records are read as descriptors then, and the last is cut.
      {"header length 65535 without a terminator", with_byte(claimed, TERMINATOR_AT, ' '), EXIT_FILE_FAILED,
       header_report(2, 65535, 8) + cut_header, "", ""},
  };
  for (const CASE& c : cases) {
    check(c);
    if (c.definition.empty()) {
      EXPECT_EQ(files(), std::vector<std::string>{"t.dbf"});
    }
  }
}

// Headers that claim more than the file holds: what the file holds is
// converted, the warning says how much, and the run ends with 8.
TEST_F(DamagedTable, ConvertsWhatALyingHeaderLeavesAndEndsWithEight) {
  const std::string& good = good_table();
  const std::string good_definition = std::string(HEADING) + NAME_DEFINITION + QTY_DEFINITION;
  const std::string both_reports = fields_report({NAME_REPORT, QTY_REPORT});
  const CASE cases[] = {
      {"record count one more than present", with_le32(good, RECORD_COUNT_AT, 3), EXIT_FILE_FAILED,
       header_report(3, 97, 8) + both_reports + "\r0\r1" + records_warning(2, 3) + "\n\n", good_definition,
       GOOD_DATA},
      {"record count 0xFFFFFFFF", with_le32(good, RECORD_COUNT_AT, 0xFFFFFFFF), EXIT_FILE_FAILED,
       header_report(4294967295u, 97, 8) + both_reports + "\r0\r1" + records_warning(2, 4294967295u) + "\n\n",
       good_definition, GOOD_DATA},
      {"record length 0", with_le16(good, RECORD_LENGTH_AT, 0), EXIT_FILE_FAILED,
       header_report(2, 97, 0) + both_reports + records_warning(0, 2) + "\n\n", good_definition, ""},
      {"record length 65535", with_le16(good, RECORD_LENGTH_AT, 65535), EXIT_FILE_FAILED,
       header_report(2, 97, 65535) + both_reports + records_warning(0, 2) + "\n\n", good_definition, ""},
  };
  for (const CASE& c : cases) check(c);
}

// Records of one byte and a count of four billion: every byte after the
// header would start a record whose fields run far past it, and a small
// file would give gigabytes of text. The file does not hold four billion
// records of the fields' length, so the table is refused.
TEST_F(DamagedTable, RefusesOverlappingRecords) {
  const std::string bytes = with_le32(with_le16(good_table(), RECORD_LENGTH_AT, 1), RECORD_COUNT_AT, 0xFFFFFFFF);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"t"}, {"t", "-2"}}) {
    EXPECT_EQ(convert(bytes, arguments), EXIT_FILE_FAILED);
    EXPECT_EQ(drives_.console(), header_report(4294967295u, 97, 1) + FIELDS_PAST_RECORDS);
    EXPECT_FALSE(exists("t.txt"));
    EXPECT_FALSE(exists("t.def"));
  }
}

// As many descriptors as a 16-bit header length can hold, and one more
// that the header length cuts off.
TEST_F(DamagedTable, HoldsEveryDescriptorTheHeaderLengthAllows) {
  struct WIDE_CASE {
    const char* what;
    int descriptors;
    int header_length;  // -1: 32 n + 33
  };
  const WIDE_CASE cases[] = {
      {"2046 descriptors", 2046, -1},
      {"2047 descriptors in a header of 65535", 2047, 65535},
  };
  for (const WIDE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TEST_TABLE table;
    std::string values;
    for (int i = 0; i < c.descriptors; ++i) {
      table.field("F" + std::to_string(i), 'C', 1);
      values += static_cast<char>('a' + i % 26);
    }
    table.record(values).header_length(c.header_length);
    const std::string bytes = table.bytes();
    const int header_length = c.header_length < 0 ? table.natural_header_length() : c.header_length;

    std::string definition = HEADING;
    std::string data = "\f\n";
    for (int i = 0; i < 2046; ++i) {
      definition += "field: F" + std::to_string(i) + " s 1\n";
      data += std::string(1, values[i]) + "\n";
    }
    EXPECT_EQ(convert(bytes, {"t", "-2"}), EXIT_DONE);
    const std::string& console = drives_.console();
    const std::string head = header_report(1, header_length, c.descriptors + 1) + "\n Number of fields: 2046" +
                             "\n Name: F0            Type: C Length:   1 Decimal: 0";
    const std::string tail = "\n Name: F2045         Type: C Length:   1 Decimal: 0\n\r0\n\n";
    EXPECT_EQ(console.substr(0, head.size()), head);
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 4 + 2046 + 3);
    EXPECT_EQ(read("t.def"), definition);
    EXPECT_EQ(read("t.txt"), data);
  }
}

}  // namespace
