#include "conv/table_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conv/test_table.h"
#include "platform/virtual_drives.h"

namespace {

class TableReader : public ::testing::Test {
 protected:
  TableReader() { drives_.add_drive('C', "WORK"); }

  // Writes the bytes as C:\WORK\T.DBF and opens it for reading.
  std::unique_ptr<STREAM> open(const std::string& bytes) {
    drives_.write_file('C', "WORK/T.DBF", bytes);
    std::unique_ptr<STREAM> stream = platform().open_file("T.DBF", "rb");
    EXPECT_TRUE(stream);
    return stream;
  }

  // Reads header and descriptors of the bytes; returns the field names.
  std::vector<std::string> field_names(const std::string& bytes) {
    std::unique_ptr<STREAM> stream = open(bytes);
    TABLE_INFO info;
    read_table_header(*stream, &info);
    read_field_descriptors(*stream, info, fields_.get());
    std::vector<std::string> names;
    for (size_t i = 0; i < fields_->entry_count; ++i) names.push_back(fields_->entries[i].name);
    return names;
  }

  VIRTUAL_DRIVES drives_;
  std::unique_ptr<FIELD_TABLE> fields_ = std::make_unique<FIELD_TABLE>();
};

TEST_F(TableReader, ReadsLittleEndianNumbers) {
  struct CASE {
    std::string bytes;
    int result16;
    uint16_t value16;
    int result32;
    uint32_t value32;
  };
  const uint16_t kept16 = 0xBEEF;
  const uint32_t kept32 = 0xDEADBEEF;
  const CASE cases[] = {
      {std::string("\x34\x12\x56\x78", 4), 0, 0x1234, 0, 0x78561234},
      {std::string("\xFF\xFF\xFF\xFF", 4), 0, 0xFFFF, 0, 0xFFFFFFFF},
      {std::string("\x01\x00\x00\x80", 4), 0, 0x0001, 0, 0x80000001},
      {std::string("\x01\x02\x03", 3), 0, 0x0201, STREAM_EOF, kept32},
      {std::string("\x01", 1), STREAM_EOF, kept16, STREAM_EOF, kept32},
      {"", STREAM_EOF, kept16, STREAM_EOF, kept32},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    uint16_t value16 = kept16;
    EXPECT_EQ(read_le16(*open(c.bytes), &value16), c.result16);
    EXPECT_EQ(value16, c.value16);
    uint32_t value32 = kept32;
    EXPECT_EQ(read_le32(*open(c.bytes), &value32), c.result32);
    EXPECT_EQ(value32, c.value32);
  }
}

TEST_F(TableReader, ReadsHeaderAndWritesItsReportLines) {
  std::string bytes = TEST_TABLE().field("NAME", 'C', 10).field("AGE", 'N', 3).record("Ann       ", ' ')
                          .record(" 42").record_count(70000).bytes();
  std::unique_ptr<STREAM> stream = open(bytes);
  TABLE_INFO info;
  ASSERT_TRUE(read_table_header(*stream, &info));
  EXPECT_EQ(info.version, 0x03);
  EXPECT_EQ(info.record_count, 70000u);
  EXPECT_EQ(info.header_length, 97);
  EXPECT_EQ(info.record_length, 14);
  EXPECT_EQ(info.field_count, 2);
  EXPECT_EQ(info.data_offset, 98u);
  EXPECT_EQ(stream->position(), TABLE_HEADER_SIZE);
  EXPECT_EQ(drives_.console(), "\n Number of records: 70000\n Header length: 97\n Record length: 14");
}

TEST_F(TableReader, RefusesFileShorterThanHeader) {
  std::string bytes = TEST_TABLE().field("NAME", 'C', 10).bytes();
  for (size_t length : {0, 1, 4, 8, 11, 12, 31}) {
    SCOPED_TRACE(length);
    TABLE_INFO info;
    EXPECT_FALSE(read_table_header(*open(cut(bytes, length)), &info));
  }
  EXPECT_EQ(drives_.console(), "");
  TABLE_INFO info;
  EXPECT_TRUE(read_table_header(*open(cut(bytes, 32)), &info));
}

TEST_F(TableReader, FindsTheFieldsTheHeaderHolds) {
  TEST_TABLE three;
  three.field("A", 'C', 1).field("B", 'C', 2).field("C", 'C', 3);
  TEST_TABLE five = three;
  five.field("D", 'C', 4).field("E", 'C', 5);
  const std::vector<std::string> abc = {"A", "B", "C"};
  struct CASE {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  const CASE cases[] = {
      {"32n+33: descriptors and terminator", three.bytes(), abc},
      {"32n+34: one more byte after the terminator", TEST_TABLE(three).header_length(130).bytes(), abc},
      {"32n+32: no terminator", TEST_TABLE(three).terminator(false).bytes(), abc},
      {"Visual FoxPro backlink after the terminator", TEST_TABLE(three).version(0x30).gap(263).bytes(), abc},
      {"terminator amid the descriptors", with_byte(five.bytes(), 32 + 3 * 32, '\x0D'), abc},
      {"header too short for the last descriptor", TEST_TABLE(five).header_length(32 + 3 * 32 + 31).bytes(), abc},
      {"file ends inside a descriptor", cut(TEST_TABLE(five).bytes(), 32 + 3 * 32 + 31), abc},
      {"file ends after the header", cut(five.bytes(), 32), {}},
      {"header length 0", TEST_TABLE(three).header_length(0).bytes(), {}},
      {"header length 31", TEST_TABLE(three).header_length(31).bytes(), {}},
      {"header length 33", TEST_TABLE(three).header_length(33).bytes(), {}},
      {"header length 65", TEST_TABLE(three).header_length(65).bytes(), {"A"}},
      {"header length 65535 and a terminator", TEST_TABLE(three).header_length(65535).bytes(), abc},
      {"no fields", TEST_TABLE().bytes(), {}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(field_names(c.bytes), c.names);
  }
}

TEST_F(TableReader, TakesDescriptorBytesAsStored) {
  std::string bytes = TEST_TABLE()
                          .field("ABCDEFGHIJ", 'C', 255)
                          .field("ABCDEFGHIJKXYZ", 'c', 0, 255)
                          .field(std::string("AB\0CD", 5), '\xFF', 7, 2)
                          .field("T0", '\0', 1)
                          .bytes();
  std::unique_ptr<STREAM> stream = open(bytes);
  TABLE_INFO info;
  read_table_header(*stream, &info);
  read_field_descriptors(*stream, info, fields_.get());
  ASSERT_EQ(fields_->entry_count, 4);
  struct EXPECTED {
    const char* name;
    int type;
    int length;
    int decimals;
  };
  const EXPECTED expected[] = {
      {"ABCDEFGHIJ", 'C', 255, 0}, {"ABCDEFGHIJK", 'c', 0, 255}, {"AB", 0xFF, 7, 2}, {"T0", 0, 1, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const FIELD_INFO& entry = fields_->entries[i];
    EXPECT_STREQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.type, expected[i].type);
    EXPECT_EQ(entry.length, expected[i].length);
    EXPECT_EQ(entry.decimals, expected[i].decimals);
    for (size_t k = std::string(entry.name).size(); k < FIELD_NAME_ROOM; ++k) EXPECT_EQ(entry.name[k], '\0');
  }
}

TEST_F(TableReader, HoldsEveryDescriptorASixteenBitHeaderAllows) {
  TEST_TABLE table;
  for (int i = 0; i < 2046; ++i) table.field("F" + std::to_string(i), 'L', 1);
  ASSERT_EQ(table.natural_header_length(), 65505);
  std::vector<std::string> names = field_names(table.bytes());
  ASSERT_EQ(names.size(), FIELD_TABLE_CAPACITY);
  EXPECT_EQ(names.back(), "F2045");
}

TEST_F(TableReader, SeeksRecordsBeyondFourGigabytes) {
  std::unique_ptr<STREAM> stream = open(TEST_TABLE().field("A", 'C', 1).bytes());
  TABLE_INFO info;
  info.record_length = 65535;
  info.header_length = 65000;
  info.data_offset = 65001;
  ASSERT_TRUE(seek_record(*stream, info, 70000));
  EXPECT_EQ(stream->position(), 70000ull * 65535 + 65001);
  ASSERT_TRUE(seek_record(*stream, info, 0));
  EXPECT_EQ(stream->position(), 65001u);
}

TEST_F(TableReader, ReadsValuesWithTheClearingTheirTypeAsks) {
  // Each value is read into a buffer full of 'x'; '_' stands for a zero.
  struct CASE {
    char type;
    std::string stored;
    std::string buffer;
  };
  const CASE cases[] = {
      {'C', "Ann  ", "Ann  __________xxxxx"},
      {'N', "  1.5", "  1.5__________xxxxx"},
      {'L', "T", "T__________xxxxxxxxx"},
      {'D', "20240102", "20240102__xxxxxxxxxx"},
      {'D', "2024", "2024____xxxxxxxxxxxx"},
      {'D', "", "________xxxxxxxxxxxx"},
      {'M', "0000000012", "0000000012xxxxxxxxxx"},
      {'c', "abc", "abcxxxxxxxxxxxxxxxxx"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.stored);
    std::unique_ptr<STREAM> stream = open(c.stored + "after");
    FIELD_INFO entry = {"F", c.type, static_cast<int16_t>(c.stored.size()), 0};
    std::string buffer(20, 'x');
    read_field_value(*stream, entry, &buffer[0], buffer.size());
    for (char& byte : buffer)
      if (byte == '\0') byte = '_';
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(stream->position(), c.stored.size());
  }
}

TEST_F(TableReader, NeverWritesPastTheValueBuffer) {
  std::unique_ptr<STREAM> stream = open(std::string(255, 'v') + "after");
  FIELD_INFO entry = {"F", 'C', 255, 0};
  std::string buffer(40, 'x');
  read_field_value(*stream, entry, &buffer[0], 30);
  EXPECT_EQ(buffer, std::string(30, 'v') + std::string(10, 'x'));
  EXPECT_EQ(stream->position(), 255u);
}

TEST_F(TableReader, SizesTheValueBufferForTheLongestField) {
  fields_->entry_count = 0;
  EXPECT_EQ(value_buffer_size(*fields_), VALUE_CLEAR_MARGIN);
  EXPECT_EQ(record_span(*fields_), 0u);
  fields_->entries[0] = {"A", 'C', 255, 0};
  fields_->entries[1] = {"B", 'D', 8, 0};
  fields_->entries[2] = {"C", 'M', 10, 0};
  fields_->entry_count = 3;
  EXPECT_EQ(value_buffer_size(*fields_), 255 + VALUE_CLEAR_MARGIN);
  EXPECT_EQ(record_span(*fields_), 273u);
}

TEST_F(TableReader, ReadsARecordAsTheFieldsWouldBeRead) {
  std::string bytes =
      TEST_TABLE().field("A", 'C', 3).field("B", 'N', 2).record("abc12").record("def34", '*').end_marker(false).bytes();
  std::unique_ptr<STREAM> stream = open(bytes);
  TABLE_INFO info;
  read_table_header(*stream, &info);
  read_field_descriptors(*stream, info, fields_.get());
  char record[5];
  EXPECT_EQ(read_record(*stream, info, 1, record, sizeof record), 5u);
  EXPECT_EQ(std::string(record, 5), "def34");
  EXPECT_EQ(read_record(*stream, info, 0, record, sizeof record), 5u);
  EXPECT_EQ(std::string(record, 5), "abc12");
  // Past the end of the file the bytes read as zero.
  EXPECT_EQ(read_record(*stream, info, 2, record, sizeof record), 0u);
  EXPECT_EQ(std::string(record, 5), std::string(5, '\0'));
  info.data_offset += 4;
  EXPECT_EQ(read_record(*stream, info, 1, record, sizeof record), 1u);
  EXPECT_EQ(std::string(record, 5), std::string("4\0\0\0\0", 5));
}

TEST_F(TableReader, CountsOnlyRecordsInsideTheFile) {
  TEST_TABLE table;
  table.field("A", 'C', 3).record("abc").record("def").record("ghi");
  struct CASE {
    const char* what;
    std::string bytes;
    uint32_t records;
  };
  const CASE cases[] = {
      {"honest count", table.bytes(), 3},
      {"honest count, no end marker", TEST_TABLE(table).end_marker(false).bytes(), 3},
      {"count of four billion", TEST_TABLE(table).record_count(0xFFFFFFFF).bytes(), 3},
      {"last record cut short", cut(TEST_TABLE(table).end_marker(false).bytes(), 65 + 11), 2},
      {"fewer records than the file holds", TEST_TABLE(table).record_count(1).bytes(), 1},
      {"record length 0", TEST_TABLE(table).record_length(0).bytes(), 0},
      {"header beyond the file", cut(TEST_TABLE(table).header_length(60000).bytes(), 100), 0},
      {"no records", TEST_TABLE().field("A", 'C', 3).record_count(5).bytes(), 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<STREAM> stream = open(c.bytes);
    TABLE_INFO info;
    read_table_header(*stream, &info);
    EXPECT_EQ(records_in_file(*stream, info), c.records);
  }
}

}  // namespace
