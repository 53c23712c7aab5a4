// Tables past 2 and 4 GiB: sparse files whose records of 65,535 bytes put
// the last ones at file offsets beyond 31 and 32 bits. Every host reads
// them at their true offsets, a 32-bit one too. (The whole conversion of
// such a table reads every gap; scripts/architectures.sh compares those
// of every build with the amd64 program's.)
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conv/table_reader.h"
#include "conv/test_table.h"
#include "lib/error_codes.h"
#include "platform/test_host.h"
#include "platform/virtual_drives.h"

namespace {

constexpr uint32_t RECORD_LENGTH = 65535;
constexpr uint64_t TWO_GIB = uint64_t{1} << 31;
constexpr uint64_t FOUR_GIB = uint64_t{1} << 32;
const char* const SKIP_TEXT = "the host or its file system holds no sparse file of this size: ";

// The header of a table of two fields in records of RECORD_LENGTH bytes.
std::string large_header(uint32_t record_count) {
  return TEST_TABLE()
      .field("NAME", 'C', 10)
      .field("QTY", 'N', 3)
      .record_count(record_count)
      .record_length(RECORD_LENGTH)
      .end_marker(false)
      .bytes();
}

// Record `index` of a table with that header: its deletion flag and values.
FILE_PIECE large_record(const std::string& header, uint32_t index, const std::string& values) {
  return {header.size() + uint64_t{index} * RECORD_LENGTH, " " + values};
}

// The values of a record that names its index: 10 characters, then 3.
std::string values_of(uint32_t index) {
  std::string name = "R" + std::to_string(index);
  name.resize(10, ' ');
  return name + "  7";
}

// The reader finds the records at their offsets: the first, the first that
// starts past 2 GiB, the first past 4 GiB and the last, with the number of
// whole records from the file's size, also when the header claims 2^32 - 1.
TEST(LargeTable, ReadsRecordsPastTwoAndFourGiB) {
  struct CASE {
    const char* what;
    uint32_t records_there;
    uint32_t record_count;
    uint64_t cut_bytes;  // of a last record that is not whole
  };
  const CASE cases[] = {
      {"2.6 GB", 40000, 40000, 0},
      {"4.5 GB", 68700, 68700, 0},
      {"4.5 GB and a cut record, the header claiming 2^32 - 1 records", 68700, UINT32_MAX, 100},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = large_header(c.record_count);
    std::vector<uint32_t> marked = {0};
    for (uint64_t boundary : {TWO_GIB, FOUR_GIB}) {
      uint64_t index = (boundary - header.size() - 1) / RECORD_LENGTH + 1;
      if (index < c.records_there) marked.push_back(static_cast<uint32_t>(index));
    }
    marked.push_back(c.records_there - 1);
    std::vector<FILE_PIECE> pieces = {{0, header}};
    for (uint32_t index : marked) pieces.push_back(large_record(header, index, values_of(index)));
    const uint64_t size = header.size() + uint64_t{c.records_there} * RECORD_LENGTH + c.cut_bytes;
    ASSERT_GT(pieces.back().offset, c.records_there > 60000 ? FOUR_GIB : TWO_GIB);

    VIRTUAL_DRIVES drives;
    drives.add_drive('C', "WORK");
    if (!make_sparse_file(drives.host_path_on('C', "WORK/BIG.DBF"), size, pieces)) GTEST_SKIP() << SKIP_TEXT << size;
    std::unique_ptr<STREAM> stream = platform().open_file("BIG.DBF", "rb");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), static_cast<int64_t>(size));
    TABLE_INFO info;
    ASSERT_TRUE(read_table_header(*stream, &info));
    EXPECT_EQ(drives.console(), "\n Number of records: " + std::to_string(c.record_count) +
                                    "\n Header length: 97\n Record length: 65535");
    FIELD_TABLE fields;
    read_field_descriptors(*stream, info, &fields);
    ASSERT_EQ(fields.entry_count, 2);
    ASSERT_TRUE(fit_record_length_to_fields(*stream, &info, fields));
    EXPECT_EQ(records_in_file(*stream, info), c.records_there);

    for (uint32_t index : marked) {
      SCOPED_TRACE("record " + std::to_string(index));
      char record[13];
      EXPECT_EQ(read_record(*stream, info, index, record, sizeof record), sizeof record);
      EXPECT_EQ(std::string(record, sizeof record), values_of(index));
      // Field by field, as the reader's callers go, and the zero bytes of a
      // gap just after the record.
      char value[32];
      ASSERT_TRUE(seek_record(*stream, info, index));
      read_field_value(*stream, fields.entries[0], value, sizeof value);
      EXPECT_EQ(std::string(value), values_of(index).substr(0, 10));
      read_field_value(*stream, fields.entries[1], value, sizeof value);
      EXPECT_EQ(std::string(value), "  7");
      if (index + 1 < c.records_there) {
        EXPECT_EQ(read_record(*stream, info, index + 1, record, sizeof record), sizeof record);
        EXPECT_EQ(std::string(record, sizeof record), std::string(sizeof record, '\0'));
      }
    }
    EXPECT_FALSE(stream->has_failed());
  }
}

// A file past 4 GiB opens and converts like any other: here its header
// claims two records, and the bytes after them are never read.
TEST(LargeTable, ConvertsATableLargerThanFourGiB) {
  const std::string header = large_header(2);
  const uint64_t size = FOUR_GIB + FOUR_GIB / 8;
  const std::vector<FILE_PIECE> pieces = {
      {0, header}, large_record(header, 0, "Ann       " "  7"), large_record(header, 1, "Bob       " " 12"),
      {size - 100, "never read"}};
  VIRTUAL_DRIVES drives;
  drives.add_drive('C', "WORK");
  if (!make_sparse_file(drives.host_path_on('C', "WORK/BIG.DBF"), size, pieces)) GTEST_SKIP() << SKIP_TEXT << size;
  EXPECT_EQ(run_with({"big", "-2"}), EXIT_DONE);
  EXPECT_EQ(drives.console(),
            "\n Number of records: 2\n Header length: 97\n Record length: 65535\n Number of fields: 2"
            "\n Name: NAME          Type: C Length:  10 Decimal: 0"
            "\n Name: QTY           Type: N Length:   3 Decimal: 0\n\r0\r1\n\n");
  EXPECT_EQ(drives.read_text_file('C', "WORK/big.def"),
            "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\nfield: NAME s 10\nfield: QTY i \n");
  EXPECT_EQ(drives.read_text_file('C', "WORK/big.txt"), "\f\nAnn       \n  7\n\f\nBob       \n 12\n");
}

}  // namespace
