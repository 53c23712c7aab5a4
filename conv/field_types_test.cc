#include "conv/field_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "conv/table_reader.h"

namespace {

// What the writers take from a prepared value holds for every type they
// write, at every length a field can have: a text value ends inside what
// was cleared, a date has its eight digits cleared, and the value buffer
// of the table holds all that is cleared.
TEST(FieldTypes, ClearWhatTheWritersRead) {
  auto table = std::make_unique<FIELD_TABLE>();
  for (int byte = 0; byte < 256; ++byte) {
    const FIELD_TYPE* type = field_type(static_cast<int16_t>(byte));
    if (!type) continue;
    SCOPED_TRACE(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(type->letter, byte);
    for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{255}, size_t{65535}}) {
      SCOPED_TRACE(length);
      const size_t cleared = clear_length(type, length);
      if (type->output == FIELD_OUTPUT::TEXT) {
        EXPECT_GT(cleared, length);
      }
      if (type->output == FIELD_OUTPUT::DATE) {
        EXPECT_GE(cleared, DATE_DIGITS);
      }
      table->entries[0] = {"F", static_cast<int16_t>(byte), static_cast<int32_t>(length), 0};
      table->entry_count = 1;
      EXPECT_GE(value_buffer_size(*table), cleared);
      EXPECT_GE(value_buffer_size(*table), length);
    }
  }
}

TEST(FieldTypes, DescribeTheConvertedTypesAlone) {
  struct CASE {
    char letter;
    FIELD_OUTPUT output;
    size_t cleared_for_4;  // bytes cleared for a value of 4 bytes
  };
  const CASE cases[] = {
      {'C', FIELD_OUTPUT::TEXT, 14}, {'D', FIELD_OUTPUT::DATE, 8}, {'L', FIELD_OUTPUT::TEXT, 14},
      {'M', FIELD_OUTPUT::NONE, 0},  {'N', FIELD_OUTPUT::TEXT, 14},
  };
  int described = 0;
  for (int byte = 0; byte < 256; ++byte) described += field_type(static_cast<int16_t>(byte)) != nullptr;
  EXPECT_EQ(described, 5);
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    const FIELD_TYPE* type = field_type(c.letter);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->output, c.output);
    EXPECT_EQ(clear_length(type, 4), c.cleared_for_4);
  }
  EXPECT_EQ(clear_length(field_type('D'), 10), 12u);
  EXPECT_EQ(clear_length(nullptr, 4), 0u);
  EXPECT_EQ(field_type(-1), nullptr);
}

}  // namespace
