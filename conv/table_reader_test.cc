/*
 * Checks the table reader against byte strings that are mostly built in memory. The bytes are
 * stored as one file on a virtual drive, opened through the platform layer and passed to the
 * reader in the order a run needs: the header first, then the descriptors, then the records,
 * because each step uses the TABLE_INFO or FIELD_TABLE filled before it. The fixture owns the
 * drive and the shared field table, and its load helper leaves the results in members for the test
 * to inspect. The last tests read real tables from the host file system through the same virtual
 * drive, and skip when the corpus is absent.
 */
#include "conv/table_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conv/test_table.h"
#include "platform/virtual_drives.h"

namespace {

// Some tests read several tables in a loop with one fixture, so the fields of an earlier table are
// still in fields_ when the next is read. The reader has to set entry_count anew each time, or a
// case that expects no fields would show the names of the case before it.
class TableReader : public ::testing::Test {
 protected:
  TableReader() { drives_.add_drive('C', "WORK"); }

  // Writes the bytes as C:\WORK\T.DBF and opens it for reading.
  std::unique_ptr<STREAM> open(const std::string& bytes) {
    drives_.write_file('C', "WORK/T.DBF", bytes);
    std::unique_ptr<STREAM> stream = platform().open_file("T.DBF", "rb");
    // This is EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A failed open is reported here, but the null pointer still
    // reaches the caller.
    EXPECT_TRUE(stream);
    return stream;
  }

  // Reads header and descriptors of the bytes; returns the field names.
  std::vector<std::string> field_names(const std::string& bytes) {
    std::unique_ptr<STREAM> stream = open(bytes);
    TABLE_INFO info;
    // Both results are ignored on purpose: callers pass cut tables, for which
    // read_field_descriptors returns false while the names read before the cut are still what is
    // compared. The header must come first, since info gives the descriptor layout and the header
    // length that bound the second call.
    read_table_header(*stream, &info);
    read_field_descriptors(*stream, info, fields_.get());
    std::vector<std::string> names;
    for (size_t i = 0; i < fields_->entry_count; ++i) names.push_back(fields_->entries[i].name);
    return names;
  }

  // Reads header and descriptors of the bytes into info_ and fields_.
  void load(const std::string& bytes) {
    std::unique_ptr<STREAM> stream = open(bytes);
    // Clears what an earlier load in the same test left, so a value the reader fails to set shows
    // as its default and not as that of the previous table.
    info_ = TABLE_INFO();
    // A failed ASSERT leaves load but not the test that called it; the caller goes on with info_
    // as far as it was read and with the old fields_.
    ASSERT_TRUE(read_table_header(*stream, &info_));
    read_field_descriptors(*stream, info_, fields_.get());
  }

  // The lengths of the fields last loaded.
  std::vector<int> field_lengths() const {
    std::vector<int> lengths;
    for (size_t i = 0; i < fields_->entry_count; ++i) lengths.push_back(fields_->entries[i].length);
    return lengths;
  }

  VIRTUAL_DRIVES drives_;
  TABLE_INFO info_;
  // Kept on the heap because the table has fixed room for 2046 fields of more than 40 bytes each,
  // some 90 KB, which is much for a stack frame.
  std::unique_ptr<FIELD_TABLE> fields_ = std::make_unique<FIELD_TABLE>();
};

// The real tables beside the project, or an empty path when they are absent.
std::filesystem::path corpus_directory() {
  std::filesystem::path corpus = std::filesystem::path(KESTRAVO_SOURCE_DIR) / ".." / "shared" / "corpus";
  return std::filesystem::is_directory(corpus) ? corpus : std::filesystem::path();
}

// Binary mode keeps the bytes 0x0D and 0x0A as they are on platforms that translate line ends;
// 0x0D is also the field terminator. A file that cannot be opened gives an empty string and no
// error, so callers check that the path is a regular file first.
std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(TableReader, ReadsLittleEndianNumbers) {
  struct CASE {
    std::string bytes;
    int result16;
    uint16_t value16;
    int result32;
    uint32_t value32;
  };
  // Recognizable values put into the output before each read. When the read fails they must still
  // be there, which proves that a partly read number is not stored.
  const uint16_t kept16 = 0xBEEF;
  const uint32_t kept32 = 0xDEADBEEF;
  // The explicit lengths keep the zero bytes: "\x01\x00\x00\x80" taken as a plain C string would
  // end after its first byte. The three-byte case tells the two readers apart, as it is enough for
  // 16 bits (0x0201) but one byte short for 32.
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
    // Each call opens the bytes anew, so both numbers are read from the first byte. The temporary
    // stream lives until the end of the statement, long enough for the read.
    EXPECT_EQ(read_le16(*open(c.bytes), &value16), c.result16);
    EXPECT_EQ(value16, c.value16);
    uint32_t value32 = kept32;
    EXPECT_EQ(read_le32(*open(c.bytes), &value32), c.result32);
    EXPECT_EQ(value32, c.value32);
  }
}

TEST_F(TableReader, ReadsHeaderAndWritesItsReportLines) {
  // The count of 70000 is written to the header only and does not match the records present. It
  // exceeds 65535, so a reader that took just two bytes of the count would fail here.
  std::string bytes = TEST_TABLE().field("NAME", 'C', 10).field("AGE", 'N', 3).record("Ann       ", ' ')
                          .record(" 42").record_count(70000).bytes();
  std::unique_ptr<STREAM> stream = open(bytes);
  TABLE_INFO info;
  ASSERT_TRUE(read_table_header(*stream, &info));
  EXPECT_EQ(info.version, 0x03);
  EXPECT_EQ(info.record_count, 70000u);
  // 32 header bytes, two descriptors of 32 and the terminator make 97. The record length is 1 + 10
  // + 3 = 14 with the deletion flag, field_count is (97 - 32) / 32 rounded down to 2, and
  // data_offset is 97 + 1 because it points past the first record's deletion flag.
  EXPECT_EQ(info.header_length, 97);
  EXPECT_EQ(info.record_length, 14);
  EXPECT_EQ(info.field_count, 2);
  EXPECT_EQ(info.data_offset, 98u);
  EXPECT_EQ(stream->position(), TABLE_HEADER_SIZE);
  EXPECT_EQ(drives_.console(), "\n Number of records: 70000\n Header length: 97\n Record length: 14");
  // Each line is shown as it starts: the console is flushed after each
  // line end.
  EXPECT_EQ(drives_.console_flushes(), (std::vector<size_t>{1, 27, 46}));
}

TEST_F(TableReader, RefusesFileShorterThanHeader) {
  std::string bytes = TEST_TABLE().field("NAME", 'C', 10).bytes();
  // The lengths stop the file at different places: before the version, after it, after the date,
  // after the record count (8), inside the record length (11), after the last number (12) and one
  // byte before the end of the reserved bytes (31). At 12 all numbers are known, yet the header
  // still counts as incomplete.
  for (size_t length : {0, 1, 4, 8, 11, 12, 31}) {
    SCOPED_TRACE(length);
    TABLE_INFO info;
    EXPECT_FALSE(read_table_header(*open(cut(bytes, length)), &info));
  }
  // Has to come before the successful read below, which writes report lines to the same console.
  EXPECT_EQ(drives_.console(), "");
  TABLE_INFO info;
  // Exactly 32 bytes are enough, although the header length promises a descriptor: missing
  // descriptors are a matter for read_field_descriptors.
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
  // The builder's setters change the object they are called on, so each variant starts from a
  // copy. The bounds follow from 32 + 32 n: with a header length of 159 the fourth descriptor
  // would end at 160 and is left out, while 65 has room for one. Lengths 0 and 31 are below the
  // header size itself, so subtracting 32 without a check would wrap to a huge count. With 65535
  // there is room for 2046 descriptors and the terminator alone ends the list at three.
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
  // The second name is longer than the 11-byte name field and fills it without a zero, so the
  // reader must add the terminator itself. The third holds a zero byte and then "CD", which must
  // not survive behind the name. Type 0xFF must read as 255 even where char is signed, and the
  // lower-case 'c' with decimals 255 must not be taken for a long C field.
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
    // Checks the whole rest of the name array, not just the first zero, so bytes behind an early
    // terminator are noticed.
    for (size_t k = std::string(entry.name).size(); k < FIELD_NAME_ROOM; ++k) EXPECT_EQ(entry.name[k], '\0');
  }
}

TEST_F(TableReader, HoldsEveryDescriptorASixteenBitHeaderAllows) {
  TEST_TABLE table;
  for (int i = 0; i < 2046; ++i) table.field("F" + std::to_string(i), 'L', 1);
  // 32 + 2046 x 32 + 1 = 65505. The 30 bytes left up to 65535 cannot hold another descriptor, so
  // this is the fullest table a header can describe.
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
  // The offset is 70000 x 65535 + 65001 = 4587515001, above the 4294967296 that 32 bits can count,
  // so a product taken in 32 bits would land elsewhere. The file itself is tiny: a seek past its
  // end has to succeed. The ull suffix below keeps the expected value in 64 bits too.
  ASSERT_TRUE(seek_record(*stream, info, 70000));
  EXPECT_EQ(stream->position(), 70000ull * 65535 + 65001);
  // Going back to record 0 shows that the position is counted from the start of the file and not
  // from the current place.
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
  // For C, N and L the cleared span is the length plus 10: "Ann  " gives 5 + 10 = 15 bytes and
  // leaves 5 'x'. For D it is the length plus 2 but at least 8, so "2024" clears 8 bytes and not
  // 6, and an empty date still clears 8. M and lower-case c get no clearing, so their values are
  // followed directly by old buffer contents.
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
    // The text behind the value would appear in the buffer or in the position if more than the
    // field's length were read.
    std::unique_ptr<STREAM> stream = open(c.stored + "after");
    // The cast is needed because a size_t may not be narrowed to the int32_t length inside braces.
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
  // The buffer has 40 bytes but the reader is told 30, so the last ten show any write past the
  // limit. The value fills all 30 and leaves no zero byte at its end. The stream still moves on by
  // the full 255, which keeps a following field aligned.
  read_field_value(*stream, entry, &buffer[0], 30);
  EXPECT_EQ(buffer, std::string(30, 'v') + std::string(10, 'x'));
  EXPECT_EQ(stream->position(), 255u);
}

TEST_F(TableReader, SizesTheValueBufferForTheLongestField) {
  fields_->entry_count = 0;
  // Even without fields the size is the clearing margin, not zero. Below, the longest field sets
  // the size (255 + 10), while the span is the plain sum 255 + 8 + 10 = 273 without margins or
  // deletion flag.
  EXPECT_EQ(value_buffer_size(*fields_), 10u);
  EXPECT_EQ(record_span(*fields_), 0u);
  fields_->entries[0] = {"A", 'C', 255, 0};
  fields_->entries[1] = {"B", 'D', 8, 0};
  fields_->entries[2] = {"C", 'M', 10, 0};
  fields_->entry_count = 3;
  EXPECT_EQ(value_buffer_size(*fields_), 255u + 10u);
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
  // Record 1 is read before record 0 to show that the index alone decides the place, not where the
  // previous read ended.
  EXPECT_EQ(read_record(*stream, info, 1, record, sizeof record), 5u);
  EXPECT_EQ(std::string(record, 5), "def34");
  EXPECT_EQ(read_record(*stream, info, 0, record, sizeof record), 5u);
  EXPECT_EQ(std::string(record, 5), "abc12");
  // Past the end of the file the bytes read as zero.
  EXPECT_EQ(read_record(*stream, info, 2, record, sizeof record), 0u);
  EXPECT_EQ(std::string(record, 5), std::string(5, '\0'));
  // Shifts the values by four bytes, so record 1 starts at 102 + 6 = 108, the last byte of the
  // 109-byte file. One byte is read and the other four must be zeroed, or "bc12" from the previous
  // call would remain. This is why the table has no end marker: it would count as a second byte.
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
  // The header takes 65 bytes and a record 4. The file's own limit is the number of whole records
  // behind the header, and the smaller of that and the header's count wins: 11 bytes hold 2
  // records, and the end marker never completes one. Record length 0 must be caught before
  // dividing, and a header length of 60000 in a 100-byte file must not make the remaining size
  // wrap below zero.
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

TEST_F(TableReader, ReadsLevel7Descriptors) {
  const std::string name20 = "CUSTOMER_FIRST_NAME1";
  const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  // Fills the 32-byte name field completely, with no zero byte in the file, so the terminator has
  // to come from the extra byte of FIELD_NAME_ROOM.
  const std::string name32 = name31 + "5";
  std::unique_ptr<STREAM> stream = open(TEST_TABLE()
                                            .version(0x8C)
                                            .level7()
                                            .field(name20, 'C', 20)
                                            .field("Item ID", '+', 4)
                                            .field(name31, 'N', 12, 2)
                                            .field(name32, 'D', 8)
                                            .record(std::string(20, 'a') + "0001" + "       12.50" + "20240102")
                                            .bytes());
  TABLE_INFO info;
  ASSERT_TRUE(read_table_header(*stream, &info));
  EXPECT_TRUE(info.has_level7_descriptors);
  EXPECT_EQ(info.header_length, 68 + 4 * 48 + 1);
  EXPECT_EQ(info.record_length, 45);
  // (261 - 68) / 48 rounded down is 4; the dBASE III sizes would give (261 - 32) / 32 = 7, so this
  // also tells which layout was used for the count. The record length is 1 + 20 + 4 + 12 + 8 = 45.
  EXPECT_EQ(info.field_count, 4);
  EXPECT_EQ(info.data_offset, 262u);
  // Finding the terminator means reading ahead, so this checks that the stream was put back to
  // where a header of the other layout leaves it.
  EXPECT_EQ(stream->position(), TABLE_HEADER_SIZE);
  EXPECT_EQ(drives_.console(), "\n Number of records: 1\n Header length: 261\n Record length: 45");

  read_field_descriptors(*stream, info, fields_.get());
  ASSERT_EQ(fields_->entry_count, 4);
  struct EXPECTED {
    std::string name;
    int type;
    int length;
    int decimals;
  };
  const EXPECTED expected[] = {{name20, 'C', 20, 0}, {"Item ID", '+', 4, 0}, {name31, 'N', 12, 2}, {name32, 'D', 8, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const FIELD_INFO& entry = fields_->entries[i];
    EXPECT_EQ(std::string(entry.name), expected[i].name);
    EXPECT_EQ(entry.type, expected[i].type);
    EXPECT_EQ(entry.length, expected[i].length);
    EXPECT_EQ(entry.decimals, expected[i].decimals);
    for (size_t k = expected[i].name.size(); k < FIELD_NAME_ROOM; ++k) EXPECT_EQ(entry.name[k], '\0');
  }
}

TEST_F(TableReader, TakesTheLevel7LayoutWhenTheHeaderHasIt) {
  TEST_TABLE level7;
  level7.version(0x04).level7().field("FIRST_NAME_OF_THE_CLIENT", 'C', 24).field("AGE", 'N', 3);
  const std::vector<std::string> names = {"FIRST_NAME_OF_THE_CLIENT", "AGE"};
  struct CASE {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  const CASE cases[] = {
      {"version 0x04", level7.bytes(), names},
      {"version 0x8C", TEST_TABLE(level7).version(0x8C).bytes(), names},
      {"field properties after the terminator", TEST_TABLE(level7).gap(47).bytes(), names},
      {"no fields", TEST_TABLE().version(0x04).level7().bytes(), {}},
      {"one more byte after the terminator", TEST_TABLE(level7).gap(1).bytes(), names},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(field_names(c.bytes), c.names);
    // field_names keeps its TABLE_INFO to itself, so the bytes are loaded again to look at the
    // layout flag.
    load(c.bytes);
    EXPECT_TRUE(info_.has_level7_descriptors);
  }
}

TEST_F(TableReader, ReadsOtherTablesAsBefore) {
  // Read as before means: as the same bytes with the version byte 0x03.
  TEST_TABLE level7;
  level7.version(0x04).level7().field("FIRST_NAME_OF_THE_CLIENT", 'C', 24).field("AGE", 'N', 3);
  TEST_TABLE dbase3;
  // CITY has length 13, which is the terminator value 0x0D, stored at byte 32 + 2 x 32 + 16 = 112.
  // The level 7 steps are 68, 116, 164 and so on, so this byte must not pass for a level 7
  // terminator; a search for 0x0D at just any place would be misled by it.
  dbase3.version(0x04).field("NAME", 'C', 24).field("AGE", 'N', 3).field("CITY", 'C', 13).field("ZIP", 'C', 5);
  // Byte 164, where a third level 7 descriptor would begin. The cases below move the 0x0D to 165,
  // set the header length to 164 so that the byte lies just outside it, or cut the file right
  // before it; each must be refused as level 7.
  const size_t level7_terminator = 68 + 2 * 48;
  struct CASE {
    const char* what;
    std::string bytes;
  };
  const CASE cases[] = {
      {"0x04 in the dBASE III layout", dbase3.bytes()},
      {"0x8C in the dBASE III layout", TEST_TABLE(dbase3).version(0x8C).bytes()},
      {"0x04 in the dBASE III layout, header 32n+34", TEST_TABLE(dbase3).header_length(32 + 4 * 32 + 2).bytes()},
      {"0x03 in the level 7 layout", TEST_TABLE(level7).version(0x03).bytes()},
      {"0x30 in the level 7 layout", TEST_TABLE(level7).version(0x30).bytes()},
      {"0x84 in the level 7 layout", TEST_TABLE(level7).version(0x84).bytes()},
      {"level 7 layout without terminator", TEST_TABLE(level7).terminator(false).bytes()},
      {"terminator one byte late", with_byte(TEST_TABLE(level7).terminator(false).gap(2).bytes(), level7_terminator + 1, '\x0D')},
      {"terminator at the header length",
       with_byte(TEST_TABLE(level7).header_length(level7_terminator).bytes(), level7_terminator, '\x0D')},
      {"file ends before the terminator", cut(level7.bytes(), level7_terminator)},
      {"header shorter than the level 7 header", TEST_TABLE(level7).header_length(68).bytes()},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Replacing the version byte is enough to get the dBASE III reading, since the version does
    // nothing but choose the layout.
    std::vector<std::string> as_before = field_names(with_byte(c.bytes, 0, '\x03'));
    EXPECT_EQ(field_names(c.bytes), as_before);
    load(c.bytes);
    EXPECT_FALSE(info_.has_level7_descriptors);
  }
  // The loop compares two readings with each other, which would also agree if both were wrong;
  // this pins the actual names for one of them.
  EXPECT_EQ(field_names(dbase3.bytes()), (std::vector<std::string>{"NAME", "AGE", "CITY", "ZIP"}));
}

TEST_F(TableReader, TakesLongCharacterLengthsOnlyWhenTheRecordLengthSaysSo) {
  struct CASE {
    const char* what;
    TEST_TABLE table;
    std::vector<int> lengths;
  };
  TEST_TABLE note;
  note.field("NOTE", 'C', 44, 1).field("QTY", 'N', 5, 2);
  // NOTE reads as 44 + 256 x 1 = 300, so the record length is 306 in the long reading and 50 in
  // the plain one. The reading applies to the C fields together: with CODE at 8 + 512 = 520, a
  // record length of 314 would need NOTE long and CODE plain, so both stay plain. QTY and SUM have
  // decimals too but are of type N and keep their lengths. HUGE is 254 + 256 x 255 = 65534, which
  // with the deletion flag just fits the 16-bit record length.
  const CASE cases[] = {
      {"record length of the long reading", TEST_TABLE(note).record_length(1 + 300 + 5), {300, 5}},
      {"record length of the plain reading", note, {44, 5}},
      {"record length of neither", TEST_TABLE(note).record_length(200), {44, 5}},
      {"two long fields",
       TEST_TABLE(note).field("MORE", 'C', 10, 2).record_length(1 + 300 + 5 + 522),
       {300, 5, 522}},
      {"every C field or none",
       TEST_TABLE(note).field("CODE", 'C', 8, 2).record_length(1 + 300 + 5 + 8),
       {44, 5, 8}},
      {"only upper-case C", TEST_TABLE().field("NOTE", 'c', 44, 1).record_length(301), {44}},
      {"numbers keep their length",
       TEST_TABLE().field("SUM", 'N', 44, 1).field("TEXT", 'C', 10, 1).record_length(1 + 44 + 266),
       {44, 266}},
      {"the longest a record holds", TEST_TABLE().field("HUGE", 'C', 254, 255).record_length(65535), {65534}},
      {"a level 7 table", TEST_TABLE().version(0x8C).level7().field("NOTE", 'C', 44, 1).record_length(301), {300}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.table.bytes());
    EXPECT_EQ(field_lengths(), c.lengths);
  }
  // The decimal count stays as stored, and the value buffer holds the
  // longest value with its clearing margin.
  load(TEST_TABLE(note).record_length(306).bytes());
  EXPECT_EQ(fields_->entries[0].decimals, 1);
  EXPECT_EQ(fields_->entries[1].decimals, 2);
  EXPECT_EQ(value_buffer_size(*fields_), 300u + 10u);
  EXPECT_EQ(record_span(*fields_), 305u);
  load(TEST_TABLE().field("HUGE", 'C', 254, 255).record_length(65535).bytes());
  EXPECT_EQ(value_buffer_size(*fields_), 65534u + 10u);
}

// Fields that run past a record length the header gets wrong take the
// record length of the file when it holds exactly the records of their
// length: up to 65535 bytes a record, the most a record length holds.
TEST_F(TableReader, FitsTheRecordLengthToTheFieldsUpTo65535Bytes) {
  struct CASE {
    const char* what;
    int last_length;  // after 256 fields of 255 bytes
    bool has_end_marker;
    bool is_fitted;
    uint16_t record_length;
  };
  // 256 x 255 = 65280 bytes, and with a last field of 254 and the deletion flag the record is
  // 65535 long. One byte more makes 65536, which would become 0 in the 16-bit record length; the
  // call must then return false and leave the 100 from the header.
  const CASE cases[] = {
      {"65535 bytes a record", 254, true, true, 65535},
      {"65535 bytes a record, no end marker", 254, false, true, 65535},
      {"65536 bytes a record", 255, true, false, 100},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    TEST_TABLE table;
    std::string values;
    for (int i = 0; i < 256; ++i) {
      table.field("F" + std::to_string(i), 'C', 255);
      values += std::string(255, static_cast<char>('a' + i % 26));
    }
    table.field("LAST", 'C', c.last_length);
    values += std::string(static_cast<size_t>(c.last_length), 'z');
    std::unique_ptr<STREAM> stream =
        open(table.record(values).record(values, '*').record_length(100).end_marker(c.has_end_marker).bytes());
    TABLE_INFO info;
    ASSERT_TRUE(read_table_header(*stream, &info));
    read_field_descriptors(*stream, info, fields_.get());
    ASSERT_EQ(fields_->entry_count, 257);
    EXPECT_EQ(fit_record_length_to_fields(*stream, &info, *fields_), c.is_fitted);
    EXPECT_EQ(info.record_length, c.record_length);
    if (c.is_fitted) {
      // Counting the records with the fitted length confirms that it matches the file: both
      // records lie wholly inside it.
      EXPECT_EQ(records_in_file(*stream, info), 2u);
    }
  }
}

TEST_F(TableReader, ReadsALongValueWhole) {
  std::string value(300, 'v');
  // A different last byte shows that the value is read to its very end and not filled with
  // repeated bytes.
  value[299] = '.';
  std::unique_ptr<STREAM> stream = open(value + "after");
  // The length is already the combined 300, as read_field_descriptors leaves it, while the decimal
  // count remains 1. The value reader has to go by the length alone and not add 256 again.
  FIELD_INFO entry = {"NOTE", 'C', 300, 1};
  std::string buffer(330, 'x');
  read_field_value(*stream, entry, &buffer[0], 300 + 10);
  EXPECT_EQ(buffer, value + std::string(10, '\0') + std::string(20, 'x'));
  EXPECT_EQ(stream->position(), 300u);
}

TEST_F(TableReader, ReadsTheLevel7TablesOfTheCorpus) {
  const std::filesystem::path corpus = corpus_directory();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  size_t level7_tables = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    // Extensions occur in either case, so they are compared in lower case. The cast to unsigned
    // char is needed because std::tolower is undefined for negative values other than EOF.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || extension != ".dbf") continue;
    const std::string bytes = read_host_file(entry.path());
    // The size is tested first so that the version byte exists. Both sides of the comparison are
    // char, so '\x8C' matches whether or not char is signed.
    if (bytes.size() < TABLE_HEADER_SIZE || (bytes[0] != '\x04' && bytes[0] != '\x8C')) continue;
    SCOPED_TRACE(entry.path().string());
    ++level7_tables;
    load(bytes);
    EXPECT_TRUE(info_.has_level7_descriptors);
    EXPECT_GT(fields_->entry_count, 0);
    for (size_t i = 0; i < fields_->entry_count; ++i) {
      const std::string name = fields_->entries[i].name;
      EXPECT_FALSE(name.empty()) << i;
      for (char c : name) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << name;
    }
    // An independent check of the layout: lengths taken from wrong offsets would hardly add up to
    // the record length the file states.
    EXPECT_EQ(record_span(*fields_) + DELETION_FLAG_SIZE, info_.record_length);
  }
  // Without this, a corpus that holds no level 7 table would let the test pass with nothing
  // checked.
  EXPECT_GT(level7_tables, 0u);
}

TEST_F(TableReader, PinsTheFieldsOfCorpusTables) {
  const std::filesystem::path corpus = corpus_directory();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  struct FIELD {
    std::string name;
    char type;
    int length;
    int decimals;
  };
  struct CASE {
    const char* table;
    bool is_level7;
    std::vector<FIELD> fields;
  };
  const CASE cases[] = {
      {"php-xbase/dBaseVII.dbf",
       true,
       {{"NAME", 'C', 20, 0},
        {"BIRTHDAY", 'D', 8, 0},
        {"IS_MAN", 'L', 1, 0},
        {"BIO", 'M', 10, 0},
        {"MONEY", 'N', 20, 4},
        {"IMAGE", 'M', 10, 0},
        {"AUTO_INC", '+', 4, 0},
        {"INTEGER", 'I', 4, 0},
        {"LARGE_INT", 'N', 20, 0},
        {"DATETIME", '@', 8, 0},
        {"BLOB", 'B', 10, 0},
        {"DBASE_OLE", 'G', 10, 0}}},
      {"javadbf/inventory.dbf",
       true,
       {{"Item ID", '+', 4, 0},
        {"Supplier ID", 'I', 4, 0},
        {"Description", 'C', 40, 0},
        {"Qty", 'I', 4, 0},
        {"Picture", 'B', 10, 0},
        {"CacheID", 'C', 35, 0}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.table);
    const std::filesystem::path path = corpus / c.table;
    if (!std::filesystem::is_regular_file(path)) {
      // Once the corpus is there, a missing table is a failure and not a skip, but the loop still
      // goes on to the next table.
      ADD_FAILURE() << "missing from the corpus";
      continue;
    }
    load(read_host_file(path));
    EXPECT_EQ(info_.has_level7_descriptors, c.is_level7);
    // Must be ASSERT, since the loop below indexes fields_ by the expected count and would
    // otherwise read entries this table did not fill. It ends the whole test, so later tables are
    // then not looked at.
    ASSERT_EQ(fields_->entry_count, c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
      SCOPED_TRACE(c.fields[i].name);
      const FIELD_INFO& entry = fields_->entries[i];
      EXPECT_EQ(std::string(entry.name), c.fields[i].name);
      EXPECT_EQ(entry.type, c.fields[i].type);
      EXPECT_EQ(entry.length, c.fields[i].length);
      EXPECT_EQ(entry.decimals, c.fields[i].decimals);
    }
  }
}

TEST_F(TableReader, ReadsTheLongCharacterFieldOfACorpusTable) {
  const std::filesystem::path corpus = corpus_directory();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  const std::filesystem::path path = corpus / "php-xbase" / "pr90.dbf";
  if (!std::filesystem::is_regular_file(path)) GTEST_SKIP() << "pr90.dbf is not in the corpus";
  load(read_host_file(path));
  EXPECT_FALSE(info_.has_level7_descriptors);
  // The fourth field is the long one, stored as length 44 with decimals 1. The lengths add up to
  // 504, which with the deletion flag requires a record length of 505; the plain reading would
  // give 249.
  EXPECT_EQ(field_lengths(),
            (std::vector<int>{8, 36, 8, 300, 1, 1, 8, 10, 10, 10, 9, 10, 10, 10, 14, 8, 50, 1}));
  EXPECT_STREQ(fields_->entries[3].name, "NOTE");
  EXPECT_EQ(fields_->entries[3].decimals, 1);
  EXPECT_EQ(record_span(*fields_) + DELETION_FLAG_SIZE, info_.record_length);
}

}  // namespace
