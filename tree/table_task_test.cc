// The messages between kestravo-tree and its workers: what is encoded
// comes back whole, bytes of any value included, and a malformed message
// is refused, never read past its end.
#include "tree/table_task.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TableTask, ComesBackWhole) {
  const TABLE_TASK task{std::string("a/b\xff:9:c.dbf", 13), "t/b.txt", "", "a"};
  TABLE_TASK decoded;
  ASSERT_TRUE(decode_task(encode_task(task), &decoded));
  EXPECT_EQ(decoded.table, task.table);
  EXPECT_EQ(decoded.data, task.data);
  EXPECT_EQ(decoded.definition, task.definition);
  EXPECT_EQ(decoded.source, task.source);

  TABLE_OUTCOME outcome;
  outcome.result = TABLE_RESULT::SHORT;
  outcome.exit_code = 8;
  outcome.records_converted = 4294967295u;
  outcome.records_declared = 7;
  outcome.memo_fields = 3;
  outcome.failure = "Can't read file x: 12:";
  outcome.left_out = {{"COUNT", 'I'}, {"", '\0'}, {"A:B", ':'}};
  TABLE_OUTCOME back;
  ASSERT_TRUE(decode_outcome(encode_outcome(outcome), &back));
  EXPECT_EQ(back.result, outcome.result);
  EXPECT_EQ(back.exit_code, outcome.exit_code);
  EXPECT_EQ(back.records_converted, outcome.records_converted);
  EXPECT_EQ(back.records_declared, outcome.records_declared);
  EXPECT_EQ(back.memo_fields, outcome.memo_fields);
  EXPECT_EQ(back.failure, outcome.failure);
  ASSERT_EQ(back.left_out.size(), 3u);
  for (size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(back.left_out[index].name, outcome.left_out[index].name);
    EXPECT_EQ(back.left_out[index].type, outcome.left_out[index].type);
  }
}

TEST(TableTask, ReadsTheLengthsAtTheirLimits) {
  TABLE_TASK task;
  // A length of 18 digits is read; the field ends the message exactly.
  ASSERT_TRUE(decode_task("000000000000000001:a1:b0:1:s", &task));
  EXPECT_EQ(task.table, "a");
  EXPECT_EQ(task.data, "b");
  EXPECT_EQ(task.definition, "");
  EXPECT_EQ(task.source, "s");
  TABLE_OUTCOME outcome;
  ASSERT_TRUE(decode_outcome("1:21:810:42949672951:11:00:", &outcome));
  EXPECT_EQ(outcome.result, TABLE_RESULT::REFUSED);
  EXPECT_EQ(outcome.exit_code, 8);
  EXPECT_EQ(outcome.records_converted, 4294967295u);
  EXPECT_EQ(outcome.records_declared, 1u);
}

TEST(TableTask, RefusesAMalformedMessage) {
  const char* const tasks[] = {
      "",                             // no fields
      "1:a1:b",                       // two fields
      "1:a1:b0:",                     // three
      "1:a1:b0:0:0:",                 // five
      "1:a1:b0:1:",                   // a field longer than what is left
      "1:a1:b0:2:c",                  // the same, by one
      "1:a1:b0:0",                    // no colon
      "1:a:b0:0:",                    // no length
      "1:a1:b0:x:",                   // a length that is no number
      "1:a1:b0:-0:",                  // nor that
      "0000000000000000001:a1:b0:0:", // 19 digits
  };
  for (const char* message : tasks) {
    SCOPED_TRACE(message);
    TABLE_TASK task;
    EXPECT_FALSE(decode_task(message, &task));
  }
  const char* const outcomes[] = {
      "1:01:01:01:01:0",              // five fields
      "1:31:01:01:01:00:",            // a result past REFUSED
      "1:01:01:x1:01:00:",            // a count that is no number
      "1:01:00:1:01:00:",             // an empty count
      "1:01:010:42949672961:01:00:",  // one past the largest count
      "1:01:011:000000000011:01:00:", // eleven digits
      "1:01:01:01:01:00:4:NAME",      // a field left out without its type
      "1:01:01:01:01:00:4:NAME2:II",  // a type of two bytes
      "1:01:01:01:01:00:x",           // whole fields, then no field
  };
  for (const char* message : outcomes) {
    SCOPED_TRACE(message);
    TABLE_OUTCOME outcome;
    EXPECT_FALSE(decode_outcome(message, &outcome));
  }
}

}  // namespace
