/*
 * Checks the definition text, the console report and the record text that the writers produce,
 * byte for byte. A test builds a table in memory, and load stores it on a virtual drive and reads
 * its header and field descriptors into the fixture. Then definition() and data() run a writer
 * into OUT.TXT and return the file's text, while the virtual drives keep what went to the console.
 * load has to come first, since both helpers work on the stream, header and fields it leaves
 * behind. It also empties the console, so what a test compares there comes from the calls made
 * after it.
 */
#include "conv/text_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conv/test_table.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

// The same three lines are expected for each table here. They do not follow the table's file name:
// the tests load T.DBF, yet the heading names conver.dbf.
const char* const HEADING = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n";

class TextWriter : public ::testing::Test {
 protected:
  // WORK is the directory that bare file names resolve to on this drive, so opening "T.DBF" finds
  // the file stored as WORK/T.DBF.
  TextWriter() { drives_.add_drive('C', "WORK"); }

  // Reads the table's header and descriptors, then forgets their report.
  void load(const std::string& bytes) {
    drives_.write_file('C', "WORK/T.DBF", bytes);
    table_ = platform().open_file("T.DBF", "rb");
    // ASSERT_TRUE needs a function that returns void, which is why load hands back nothing. A
    // failure here leaves load only, not the test that called it.
    ASSERT_TRUE(table_);
    ASSERT_TRUE(read_table_header(*table_, &info_));
    // Needs info_ as read_table_header filled it, so the two reads cannot change places.
    read_field_descriptors(*table_, info_, fields_.get());
    drives_.clear_console();
  }

  // The definition text of the loaded table.
  std::string definition() {
    std::unique_ptr<STREAM> out = platform().open_file("OUT.TXT", "w");
    write_definition(*out, *fields_);
    // The stream buffers its text, so it must be closed before the file is read back; a short text
    // would otherwise still sit in the buffer. The close also reports a failed last write.
    EXPECT_TRUE(out->close());
    return drives_.read_text_file('C', "WORK/OUT.TXT");
  }

  // The data text of the loaded table; *written gets the record count.
  std::string data(uint32_t* written = nullptr) {
    // Uses the same file name as definition(). Mode "w" starts the file afresh, so a test may call
    // both and get only the latest text.
    std::unique_ptr<STREAM> out = platform().open_file("OUT.TXT", "w");
    uint32_t count = write_records(*table_, *out, info_, *fields_);
    if (written) *written = count;
    EXPECT_TRUE(out->close());
    return drives_.read_text_file('C', "WORK/OUT.TXT");
  }

  // Declared before table_ so that it is destroyed after it: the open table stream is closed while
  // its drive still exists.
  VIRTUAL_DRIVES drives_;
  std::unique_ptr<STREAM> table_;
  TABLE_INFO info_;
  std::unique_ptr<FIELD_TABLE> fields_ = std::make_unique<FIELD_TABLE>();
};

TEST(TextWriterTypeCode, FollowsTheTypeAndForNumbersLengthAndDecimals) {
  struct CASE {
    char type;
    int length;
    int decimals;
    const char* code;
  };
  // The cases stand on both sides of each limit. With decimals, a number up to 7 wide is f and
  // from 8 on F. Without decimals, up to 5 is i, 6 to 9 is l, and from 10 on F. For C the decimals
  // play no part: length 10 with 3 decimals is still " s 10\n".
  const CASE cases[] = {
      {'C', 1, 0, " s 1\n"},   {'C', 255, 0, " s 255\n"}, {'C', 10, 3, " s 10\n"}, {'D', 8, 0, " d \n"},
      {'L', 1, 0, " c \n"},    {'M', 10, 0, " m \n"},     {'N', 7, 1, " f \n"},    {'N', 1, 255, " f \n"},
      {'N', 8, 1, " F \n"},    {'N', 10, 2, " F \n"},     {'N', 0, 0, " i \n"},    {'N', 4, 0, " i \n"},
      {'N', 5, 0, " i \n"},    {'N', 6, 0, " l \n"},      {'N', 8, 0, " l \n"},    {'N', 9, 0, " l \n"},
      {'N', 10, 0, " F \n"},   {'N', 255, 0, " F \n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.length) + "." + std::to_string(c.decimals));
    // The casts are needed because an initializer in braces does not accept an int variable for a
    // narrower member.
    FIELD_INFO entry = {"F", c.type, static_cast<int16_t>(c.length), static_cast<int16_t>(c.decimals)};
    // Starts with other text, so the comparison also shows that the code is written from the first
    // character and zero-terminated.
    char code[TYPE_CODE_ROOM] = "junk";
    EXPECT_TRUE(type_code(entry, code));
    EXPECT_STREQ(code, c.code);
  }
}

TEST(TextWriterTypeCode, KnowsOnlyUpperCaseCDLMN) {
  // The int{...} forms give the whole list one element type, which the loop needs to deduce it.
  // They also keep 0xFF as 255 instead of a negative char.
  for (int type : {int{'c'}, int{'n'}, int{'F'}, int{'I'}, int{'B'}, int{'T'}, int{'@'}, int{'0'}, 0x00, 0x0D, 0x1A, 0xFF}) {
    SCOPED_TRACE(type);
    FIELD_INFO entry = {"F", static_cast<int16_t>(type), 8, 0};
    char code[TYPE_CODE_ROOM] = "junk";
    // A refusal must also clear the buffer: "junk" may not survive, or a caller could write a
    // stale code.
    EXPECT_FALSE(type_code(entry, code));
    EXPECT_STREQ(code, "");
  }
}

TEST_F(TextWriter, WritesDefinitionAndFieldReport) {
  load(TEST_TABLE()
           .field("CUSTNO", 'N', 6)
           .field("NAME", 'C', 20)
           .field("BIRTH", 'D', 8)
           .field("ABCDEFGHIJK", 'F', 12, 2)
           .field("NOTES", 'M', 10)
           .field("PRICE", 'N', 255, 12)
           .field("OK", 'L', 1)
           .bytes());
  // Six lines for seven fields: the field of type F is left out here, but the report below still
  // lists and counts it.
  EXPECT_EQ(definition(), std::string(HEADING) +
                              "field: CUSTNO l \n"
                              "field: NAME s 20\n"
                              "field: BIRTH d \n"
                              "field: NOTES m \n"
                              "field: PRICE F \n"
                              "field: OK c \n");
  EXPECT_EQ(drives_.console(),
            "\n Number of fields: 7"
            "\n Name: CUSTNO        Type: N Length:   6 Decimal: 0"
            "\n Name: NAME          Type: C Length:  20 Decimal: 0"
            "\n Name: BIRTH         Type: D Length:   8 Decimal: 0"
            "\n Name: ABCDEFGHIJK   Type: F Length:  12 Decimal: 2"
            "\n Name: NOTES         Type: M Length:  10 Decimal: 0"
            "\n Name: PRICE         Type: N Length: 255 Decimal: 12"
            "\n Name: OK            Type: L Length:   1 Decimal: 0"
            "\n");
  // Each line is shown as it starts, and the last as it ends: the console
  // is flushed after each line end.
  std::vector<size_t> line_ends;
  // Records the console's length just after each line end. The report begins with a line end, so
  // the first entry is 1.
  for (size_t at = 0; at < drives_.console().size(); ++at)
    if (drives_.console()[at] == '\n') line_ends.push_back(at + 1);
  // One line end before the field count, one before each of the seven fields, and one that closes
  // the report.
  EXPECT_EQ(line_ends.size(), 9u);
  // Equal lists mean a flush straight after each line end and none anywhere else.
  EXPECT_EQ(drives_.console_flushes(), line_ends);
}

TEST_F(TextWriter, ReportsOddTypeBytesAsTheyAre) {
  load(TEST_TABLE().field("Z", '\0', 1).field("LOW", 'c', 2).bytes());
  EXPECT_EQ(definition(), HEADING);
  // The zero byte is added as a char because a literal converted to std::string stops at its first
  // zero. The report must carry on past that byte and finish the line.
  EXPECT_EQ(drives_.console(), std::string("\n Number of fields: 2"
                                           "\n Name: Z             Type: ") +
                                   '\0' +
                                   " Length:   1 Decimal: 0"
                                   "\n Name: LOW           Type: c Length:   2 Decimal: 0"
                                   "\n");
}

TEST_F(TextWriter, WithoutFieldsWritesTheHeadingOnly) {
  // Without fields a record is one byte, its deletion mark. The second record is marked deleted
  // with '*' and is still written and counted.
  load(TEST_TABLE().record("").record("", '*').bytes());
  EXPECT_EQ(definition(), HEADING);
  EXPECT_EQ(drives_.console(), "\n Number of fields: 0\n");
  drives_.clear_console();
  EXPECT_EQ(data(), "\f\n\f\n");
  // The counter shows the record's index from 0, each time after a carriage return and without a
  // line end, so it overwrites itself on one line.
  EXPECT_EQ(drives_.console(), "\r0\r1");
}

TEST_F(TextWriter, WritesEachRecordAsStored) {
  load(TEST_TABLE()
           .field("NAME", 'C', 6)
           .field("NOTES", 'M', 10)
           .field("PRICE", 'N', 8, 2)
           .field("BIRTH", 'D', 8)
           .field("ODD", 'X', 3)
           .field("OK", 'L', 1)
           .record(std::string("Ann   ") + "0000000001" + "   12.50" + "19990102" + "xyz" + "T")
           .record(std::string("Bob\0zz", 6) + "          " + "   -1.00" + "        " + "xyz" + "?", '*')
           .record(std::string("      ") + "0000000002" + "        " + "20240229" + "xyz" + "F")
           .bytes());
  uint32_t written = 0;
  // NOTES and ODD give no line, but their bytes are still stepped over, or the fields behind them
  // would shift. Padding stays as stored, and a blank date still gets its slashes. "Bob" stops at
  // the zero byte, and the record marked '*' is written like the others.
  EXPECT_EQ(data(&written), std::string("\f\n"
                                        "Ann   \n   12.50\n1999/01/02\nT\n"
                                        "\f\n"
                                        "Bob\n   -1.00\n    /  /  \n?\n"
                                        "\f\n"
                                        "      \n        \n2024/02/29\nF\n"));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(drives_.console(), "\r0\r1\r2");
}

TEST_F(TextWriter, CountsEveryRecordOnTheConsole) {
  TEST_TABLE table;
  std::string console;
  std::string text;
  // Past the indexes where one digit is added and where several change.
  for (int i = 0; i < 11001; ++i) {
    table.record("");
    // Indexes up to 11000 cover steps such as 9 to 10 and 9999 to 10000, where the text grows, and
    // 10999 to 11000, where four digits change at once.
    console += "\r" + std::to_string(i);
    text += "\f\n";
  }
  load(table.bytes());
  EXPECT_EQ(data(), text);
  EXPECT_EQ(drives_.console(), console);
}

// Where two texts first differ, or -1 when they are the same: a whole
// comparison that prints one place, not two megabytes.
ptrdiff_t first_difference(const std::string& got, const std::string& expected) {
  if (got == expected) return -1;
  // Passing both ends keeps the search inside the shorter text. If one text is the start of the
  // other, the result is the shorter length: "ab" against "abc" gives 2.
  auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return mismatch.first - got.begin();
}

TEST_F(TextWriter, SendsTheCounterInPiecesThatEndOnWholeBlocksOfTheConsole) {
  TEST_TABLE table;
  const int count = 150000;
  for (int i = 0; i < count; ++i) table.record("");
  load(table.bytes());
  // The counter starts inside a block.
  const std::string report = "\n Number of fields: 0\n";
  // Sent after load, which clears the console. These 22 bytes make the counter begin inside a
  // block instead of at its start.
  platform().console_text(report.c_str());
  std::string console = report;
  // The counter comes to 938890 bytes: 150000 carriage returns and 788890 digits.
  for (int i = 0; i < count; ++i) console += "\r" + std::to_string(i);
  data();
  EXPECT_EQ(first_difference(drives_.console(), console), -1);
  // The report, the whole pieces (the first one shorter), and the rest at
  // the end.
  const std::vector<size_t>& ends = drives_.console_write_ends();
  // With fewer than three whole pieces the check of the piece ends below would have little to
  // test.
  ASSERT_GE(console.size() / PLATFORM::kConsolePiece, 3u);
  // One write for the report, one for each block boundary the text reaches, and one for the rest.
  // Blocks are counted from the start of the console, so the size includes the report.
  ASSERT_EQ(ends.size(), 2 + console.size() / PLATFORM::kConsolePiece);
  // Leaves out the first write, the report, and the last, the rest, because neither has to end on
  // a block boundary.
  for (size_t i = 1; i + 1 < ends.size(); ++i) EXPECT_EQ(ends[i] % PLATFORM::kConsolePiece, 0u) << "write " << i;
}

TEST_F(TextWriter, ConvertsRecordsAcrossTheTableBuffer) {
  // Enough 19-byte records to fill the table's buffer three times. Each ends
  // in two zero bytes that no field covers; some hold a zero in a value.
  TEST_TABLE table;
  // One byte of deletion mark, 5 + 8 + 3 = 16 bytes of fields and 2 bytes beyond the last field
  // make 19. The next record is found by this length, not by the sum of the fields.
  table.field("NAME", 'C', 5).field("DAY", 'D', 8).field("QTY", 'N', 3).record_length(1 + 16 + 2);
  const uint32_t count = 3 * STREAM::kBufferSize / 19;
  std::string text;
  std::string console;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i % 100000);
    name.resize(5, ' ');
    // Record 997 holds "997  " before this line and is expected as "99", since the zero replaces
    // its third byte.
    if (i % 997 == 0) name[2] = '\0';
    // Runs from 10 to 28, so the day has two digits and the date stays 8 bytes long.
    std::string day = std::to_string(10 + i % 19);
    std::string quantity = std::to_string(i % 1000);
    quantity.insert(0, 3 - quantity.size(), ' ');
    table.record(name + "202401" + day + quantity + std::string(2, '\0'), i % 50 == 0 ? '*' : ' ');
    // find gives npos for a name without a zero byte, and substr then takes the whole name.
    text += "\f\n" + name.substr(0, name.find('\0')) + "\n2024/01/" + day + "\n" + quantity + "\n";
    console += "\r" + std::to_string(i);
  }
  load(table.bytes());
  uint32_t written = 0;
  EXPECT_EQ(first_difference(data(&written), text), -1);
  EXPECT_EQ(written, count);
  EXPECT_EQ(first_difference(drives_.console(), console), -1);
}

// Records of one to five fields that write lines, the widest of 16 bytes,
// over three table buffers, with a memo field between them and now and
// then a zero byte in a value: each line holds its value's bytes alone.
TEST_F(TextWriter, ConvertsShortRecordsAcrossTheTableBuffer) {
  struct FIELD {
    const char* name;
    char type;
    int length;
  };
  const FIELD fields[] = {{"CODE", 'C', 16}, {"NOTE", 'M', 10}, {"QTY", 'N', 1},
                          {"NIL", 'C', 0},   {"OK", 'L', 1},    {"TAIL", 'C', 3}};
  // The memo field writes no line, so these counts give records of 1, 2, 3, 4 and 5 lines. Two is
  // passed over because it would again give one line. The record lengths are 17, 28, 28, 29 and 32
  // bytes.
  for (size_t used : {1, 3, 4, 5, 6}) {
    SCOPED_TRACE("fields: " + std::to_string(used));
    TEST_TABLE table;
    size_t record_length = 1;
    for (size_t f = 0; f < used; ++f) {
      table.field(fields[f].name, fields[f].type, fields[f].length);
      record_length += fields[f].length;
    }
    const uint32_t count = static_cast<uint32_t>(3 * STREAM::kBufferSize / record_length);
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
      std::string values;
      text += "\f\n";
      for (size_t f = 0; f < used; ++f) {
        std::string value;
        // Gives characters from '!' to 'z' and never a zero byte, so zeros come only from the next
        // line. The factor 13 shifts the pattern from field to field, which makes a byte taken
        // from a neighbour show.
        for (int b = 0; b < fields[f].length; ++b) value += static_cast<char>('!' + (i * 7 + f * 13 + b) % 90);
        // Hits records 5, 1018 and so on, in the fields longer than two bytes. Their lines then
        // hold just the first two bytes.
        if (i % 1013 == 5 && fields[f].length > 2) value[2] = '\0';
        values += value;
        if (fields[f].type != 'M') text += value.substr(0, value.find('\0')) + "\n";
      }
      table.record(values);
    }
    load(table.bytes());
    uint32_t written = 0;
    EXPECT_EQ(first_difference(data(&written), text), -1);
    EXPECT_EQ(written, count);
    // Closes this pass's table before the next load writes T.DBF again.
    table_.reset();
  }
}

TEST_F(TextWriter, WritesWideFieldsWhole) {
  std::string wide(255, 'w');
  // The distinct first and last bytes show that neither end is lost and that a leading space is
  // kept.
  wide[0] = ' ';
  wide[254] = '.';
  load(TEST_TABLE().field("WIDE", 'C', 255).field("NEXT", 'N', 255).record(wide + wide).bytes());
  EXPECT_EQ(data(), "\f\n" + wide + "\n" + wide + "\n");
}

// Every length of a text value from 0 to 40, in records without zero
// bytes and in one with a zero byte after them: each line holds its value's
// bytes and no byte of its neighbours.
TEST_F(TextWriter, CopiesTextValuesOfEveryLength) {
  TEST_TABLE table;
  for (int length = 0; length <= 40; ++length) table.field("F" + std::to_string(length), 'C', length);
  table.field("END", 'C', 1);
  std::string expected;
  for (int record = 0; record < 3; ++record) {
    std::string values;
    expected += "\f\n";
    for (int length = 0; length <= 40; ++length) {
      std::string value;
      for (int i = 0; i < length; ++i) value += static_cast<char>('!' + (record * 7 + length * 3 + i) % 90);
      values += value;
      expected += value + "\n";
    }
    // Only the third record holds a zero byte. It is the whole value of END, so that line is
    // empty.
    values += record == 2 ? std::string(1, '\0') : "e";
    expected += record == 2 ? "\n" : "e\n";
    table.record(values);
  }
  load(table.bytes());
  EXPECT_EQ(data(), expected);
}

TEST_F(TextWriter, ShortDatesShowNoEarlierBytes) {
  // LONG has two bytes more than a date, and the "xx" in them must not appear. The last literal is
  // split so that "\0" does not take in the digit 1 as part of its octal escape, and its length of
  // 14 keeps the zeros.
  load(TEST_TABLE()
           .field("LONG", 'D', 10)
           .field("SHORT", 'D', 4)
           .field("NONE", 'D', 0)
           .record("20240102xx1999")
           .record("          2000")
           .record(std::string("20240102\0\0" "1998", 14))  // a zero byte: read apart
           .bytes());
  // The digits a short field lacks are zero bytes, never bytes of the
  // field before it.
  EXPECT_EQ(data(), std::string("\f\n"
                                "2024/01/02\n"
                                "1999/\0\0/\0\0\n"
                                "\0\0\0\0/\0\0/\0\0\n"
                                "\f\n"
                                "    /  /  \n"
                                "2000/\0\0/\0\0\n"
                                "\0\0\0\0/\0\0/\0\0\n"
                                "\f\n"
                                "2024/01/02\n"
                                "1998/\0\0/\0\0\n"
                                "\0\0\0\0/\0\0/\0\0\n",
                                3 * (2 + 3 * 11)));
}

// Every type byte, in a record that holds a zero byte (each value
// prepared alone) and in one that does not (the lines at fixed places):
// the converted types write their value, and only it, after a field that
// left longer bytes in the value buffer; the others write no line.
TEST_F(TextWriter, WritesEachTypeByItsDescription) {
  TEST_TABLE table;
  std::string values;
  std::string text;
  for (int byte = 0; byte < 256; ++byte) {
    // The 12-byte field in front is longer than the 4-byte one under test, so bytes left over from
    // it would show in the line.
    table.field("L" + std::to_string(byte), 'C', 12).field("T" + std::to_string(byte), static_cast<char>(byte), 4);
    values += std::string("LEADINGBYTES") + "ab12";
    text += "LEADINGBYTES\n";
    if (byte == 'C' || byte == 'L' || byte == 'N') text += "ab12\n";
    // "ab12" fills the year alone. The month and day it lacks come out as zero bytes, and the 11
    // counts them along with the slashes and the line end.
    if (byte == 'D') text += std::string("ab12/\0\0/\0\0\n", 11);
  }
  table.field("LAST", 'C', 2);
  // Adds the records to a copy of the table. The first one ends in a zero byte and the second has
  // none, so both ways of writing a record meet all 256 type bytes.
  load(TEST_TABLE(table).record(values + std::string("z\0", 2)).record(values + "zz").bytes());
  EXPECT_EQ(data(), "\f\n" + text + "z\n" + "\f\n" + text + "zz\n");
}

// A text value ends at its first zero byte, wherever in the value it
// stands: its first byte, inside, or only its last one.
TEST_F(TextWriter, EndsATextValueAtItsFirstZeroByte) {
  struct CASE {
    const char* what;
    std::string value;  // of the C field, 6 bytes
    const char* line;
  };
  const CASE cases[] = {
      {"first byte", std::string("\0Ann  ", 6), ""},
      {"inside", std::string("Bob\0zz", 6), "Bob"},
      {"last byte only", std::string("Carol\0", 6), "Carol"},
      {"none", "Dennis", "Dennis"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The rule holds for other types too: QTY "12" ends at its zero byte, and an OK value that is
    // itself a zero byte gives an empty line. The second record shows that the next one still
    // starts at the right place.
    load(TEST_TABLE()
             .field("NAME", 'C', 6)
             .field("OK", 'L', 1)
             .field("QTY", 'N', 3)
             .record(c.value + "T" + std::string("12\0", 3))
             .record(std::string("Eve  \0" "\0" " 7\0", 10))
             .bytes());
    EXPECT_EQ(data(), std::string("\f\n") + c.line + "\nT\n12\n\f\nEve  \n\n 7\n");
  }
}

TEST_F(TextWriter, WritesNoRecordForAnEmptyTable) {
  load(TEST_TABLE().field("A", 'C', 3).bytes());
  // Starts at 7 so that the 0 expected below must come from write_records.
  uint32_t written = 7;
  EXPECT_EQ(data(&written), "");
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(TextWriter, WritesOnlyTheRecordsInsideTheFile) {
  struct CASE {
    const char* what;
    std::string bytes;
    std::string text;
    const char* console;
  };
  TEST_TABLE table;
  // Without an end marker the file ends with the last record's final byte, so cutting one byte
  // shortens that record.
  table.field("A", 'C', 3).record("abc").record("def").end_marker(false);
  // The count in the header is not enough to write a record; its bytes must be in the file. A
  // count of 0xFFFFFFFF over two stored records gives two, and a record length of 0 gives none.
  const CASE cases[] = {
      {"count of four billion", TEST_TABLE(table).record_count(0xFFFFFFFF).bytes(), "\f\nabc\n\f\ndef\n", "\r0\r1"},
      {"last record cut", cut(table.bytes(), table.bytes().size() - 1), "\f\nabc\n", "\r0"},
      {"record length 0", TEST_TABLE(table).record_length(0).bytes(), "", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.bytes);
    EXPECT_EQ(data(), c.text);
    EXPECT_EQ(drives_.console(), c.console);
  }
}

TEST_F(TextWriter, ShowsLevel7NamesWhole) {
  load(TEST_TABLE()
           .version(0x8C)
           .level7()
           .field("CUSTOMER_FIRST_NAME1", 'C', 20)
           .field("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 'N', 12, 2)
           .field("Item ID", '+', 4)
           .field("THIRTEEN_CHAR", 'D', 8)
           .field("FOURTEEN_CHARS", 'L', 1)
           .record(std::string("Annabel Lee         ") + "     1234.50" + std::string("\x01\x00\x00\x00", 4) + "20240102" + "T")
           .bytes());
  // "Item ID" has a type that is not converted, so it has no line here. Its four bytes, three of
  // them zero, are passed over in the data, and the date behind them still comes out right.
  EXPECT_EQ(definition(), std::string(HEADING) +
                              "field: CUSTOMER_FIRST_NAME1 s 20\n"
                              "field: ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 F \n"
                              "field: THIRTEEN_CHAR d \n"
                              "field: FOURTEEN_CHARS c \n");
  // The name column is 14 wide; a longer name is written whole.
  EXPECT_EQ(drives_.console(),
            "\n Number of fields: 5"
            "\n Name: CUSTOMER_FIRST_NAME1Type: C Length:  20 Decimal: 0"
            "\n Name: ABCDEFGHIJKLMNOPQRSTUVWXYZ01234Type: N Length:  12 Decimal: 2"
            "\n Name: Item ID       Type: + Length:   4 Decimal: 0"
            "\n Name: THIRTEEN_CHAR Type: D Length:   8 Decimal: 0"
            "\n Name: FOURTEEN_CHARSType: L Length:   1 Decimal: 0"
            "\n");
  drives_.clear_console();
  EXPECT_EQ(data(), "\f\nAnnabel Lee         \n     1234.50\n2024/01/02\nT\n");
  EXPECT_EQ(drives_.console(), "\r0");
}

TEST_F(TextWriter, WritesLongCharacterFieldsWhole) {
  std::string note(300, 'n');
  note[0] = ' ';
  note[299] = '.';
  struct CASE {
    const char* what;
    TEST_TABLE table;
    std::string definition;
    std::string console;
    std::string data;
  };
  // The record length decides how a C field's decimals count. NOTE has length 44 and decimals 1:
  // if the record is 306 bytes, the field is 1 * 256 + 44 = 300 long, since 1 + 300 + 5 = 306. If
  // the record is 50 bytes, the plain 44 fits, as 1 + 44 + 5 = 50. HUGE is 255 * 256 + 254 =
  // 65534, which with the deletion mark fills a record of 65535.
  const CASE cases[] = {
      {"record length of the long reading",
       TEST_TABLE().field("NOTE", 'C', 44, 1).field("QTY", 'N', 5).record_length(306).record(note + "   12"),
       "field: NOTE s 300\nfield: QTY i \n",
       "\n Number of fields: 2"
       "\n Name: NOTE          Type: C Length: 300 Decimal: 1"
       "\n Name: QTY           Type: N Length:   5 Decimal: 0",
       "\f\n" + note + "\n   12\n"},
      {"record length of the plain reading",
       TEST_TABLE().field("NOTE", 'C', 44, 1).field("QTY", 'N', 5).record(note.substr(0, 44) + "   12"),
       "field: NOTE s 44\nfield: QTY i \n",
       "\n Number of fields: 2"
       "\n Name: NOTE          Type: C Length:  44 Decimal: 1"
       "\n Name: QTY           Type: N Length:   5 Decimal: 0",
       "\f\n" + note.substr(0, 44) + "\n   12\n"},
      {"the longest a record holds, whose text passes the data stream's room",
       TEST_TABLE()
           .field("HUGE", 'C', 254, 255)
           .record_length(65535)
           .record(std::string(65533, 'h') + ".")
           .record(std::string(65533, 'i') + "!")
           .record(std::string(65533, 'j') + "?"),
       "field: HUGE s 65534\n",
       "\n Number of fields: 1"
       "\n Name: HUGE          Type: C Length: 65534 Decimal: 255",
       "\f\n" + std::string(65533, 'h') + ".\n" + "\f\n" + std::string(65533, 'i') + "!\n" + "\f\n" +
           std::string(65533, 'j') + "?\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.table.bytes());
    EXPECT_EQ(definition(), HEADING + c.definition);
    // Compared before data() runs, because that call adds the record counter to the same console.
    EXPECT_EQ(drives_.console(), c.console + "\n");
    EXPECT_EQ(data(), c.data);
  }
}

TEST_F(TextWriter, StopsWhenTheDataCannotBeWritten) {
  TEST_TABLE table;
  // No end marker, because the records are appended by hand and must follow the header directly.
  // The count is set by hand for the same reason.
  table.field("A", 'C', 2).end_marker(false);
  std::string records;
  for (int i = 0; i < 100000; ++i) records += " xy";
  load(table.record_count(100000).bytes() + records);
  SKIP_UNLESS_POSIX("/dev/full");
  // Writes to /dev/full fail for lack of space. The link gives the device a name on the virtual
  // drive, so it opens like an ordinary file.
  std::filesystem::create_symlink("/dev/full", drives_.host_path_on('C', "WORK/FULL.TXT"));
  std::unique_ptr<STREAM> out = platform().open_file("FULL.TXT", "w");
  ASSERT_TRUE(out);
  uint32_t written = write_records(*table_, *out, info_, *fields_);
  EXPECT_TRUE(out->has_failed());
  // Each record is "\f\nxy\n", five bytes: the record whose text fills
  // the stream's buffer sends it, the send fails, and no record after it
  // is written or shown.
  const size_t filling = (STREAM::kBufferSize + 4) / 5;
  // The record whose send failed is counted, as the failure shows only after its text was handed
  // to the stream.
  EXPECT_EQ(written, filling);
  const std::string console = drives_.console();
  const std::string last = "\r" + std::to_string(filling - 1);
  // The counter starts at 0, so the last index shown is one less than the number written.
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  // Closing still reports the earlier failure, so a caller that checks only the close learns of
  // it.
  EXPECT_FALSE(out->close());
}

}  // namespace
