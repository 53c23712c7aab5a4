/*
 * Checks the string's block sizes, trace records and messages on virtual drives. The fixture
 * writes an error.err with the message texts, so the expected console output can be spelled out in
 * full. Tests of memory traffic switch the trace on, act, and let trace_text end it and read the
 * log, whose records show which blocks were freed, resized or taken, and in what order. Calls that
 * end the program run inside death tests.
 */
#include "lib/qvstr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/qvmall10.h"
#include "platform/virtual_drives.h"

namespace {

std::string address(const void* block) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}

// A %s marks the place of a value. Message 3505 has two, and report_value with a single value
// shows 0 in the second.
constexpr char MESSAGE_LINES[] =
    "3340 no memory at %s:%s\n"
    "3380 resize failed at %s:%s\n"
    "3505 index %s out of range (%s)\n"
    "3520 string cannot grow\n"
    "3525 no string\n";


class QvStr : public testing::Test {
 protected:
  void SetUp() override {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  // Runs after a failed test too, so a trace still switched on there is ended before the next
  // test.
  void TearDown() override { trace_switch(0, nullptr); }
  void start_trace() { trace_switch(1, "TRACE.LOG"); }
  // Ends the trace before reading the log, so whatever a test does afterwards is not recorded.
  std::string trace_text() {
    trace_switch(0, nullptr);
    return drives_.read_text_file('C', "WORK/TRACE.LOG");
  }
  REFUSING_DRIVES drives_;
};

TEST_F(QvStr, NewStringHasNoBlock) {
  qvSTR text;
  EXPECT_EQ(text.text(), nullptr);
  EXPECT_EQ(text.capacity(), 0);
}

TEST_F(QvStr, AssignTakesFreshBlocksInEights) {
  // The terminator counts: 7 characters need 8 bytes and fill one unit, 8 characters need 9 and
  // take 16, and the empty text still takes 8.
  struct CASE {
    const char* text;
    int16_t capacity;
  } cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {"123456789012345", 16}, {"1234567890123456", 24}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    qvSTR text;
    text.assign(c.text);
    EXPECT_STREQ(text.text(), c.text);
    EXPECT_EQ(text.capacity(), c.capacity);
  }
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvStr, AssignOfEmptyTextTracesItsFreshBlock) {
  start_trace();
  // Kept outside the inner scope because the string is gone when the trace is compared; leaving
  // the scope runs the destructor while the trace is still on.
  void* block;
  {
    qvSTR text;
    text.assign("");
    block = text.text();
  }
  EXPECT_EQ(trace_text(), " " + address(block) + "     FILE          qvstr18 LINE     10:        malloc()      8\n" +
                              " " + address(block) + "     FILE            qvstr LINE      7: free()\n");
}

TEST_F(QvStr, AssignOfLongerTextReplacesTheBlock) {
  qvSTR text;
  text.assign("1234567");
  void* old_block = text.text();
  start_trace();
  // 8 characters and the terminator need 9 bytes, one more than the block has. The trace shows the
  // old block freed before the new one is taken.
  text.assign("abcdefgh");
  EXPECT_STREQ(text.text(), "abcdefgh");
  EXPECT_EQ(text.capacity(), 16);
  EXPECT_EQ(trace_text(), " " + address(old_block) + "     FILE          qvstr18 LINE     24: free()\n" + " " +
                              address(text.text()) + "     FILE          qvstr18 LINE     10:        malloc()     16\n");
}

TEST_F(QvStr, AssignOfShorterTextKeepsTheBlock) {
  qvSTR text;
  text.assign("hello world");
  char* block = text.text();
  text.assign("hi");
  EXPECT_EQ(text.text(), block);
  EXPECT_STREQ(text.text(), "hi");
  EXPECT_EQ(text.capacity(), 16);
  text.assign(text.text() + 1);  // a text from the block itself
  EXPECT_STREQ(text.text(), "i");
  EXPECT_EQ(text.text(), block);
}

TEST_F(QvStr, AssignOfNullGivesTheBlockBack) {
  qvSTR text;
  text.assign("abc");
  void* block = text.text();
  start_trace();
  text.assign(nullptr);
  EXPECT_EQ(text.text(), nullptr);
  EXPECT_EQ(text.capacity(), 0);
  text.assign(nullptr);  // without block: nothing to give back
  EXPECT_EQ(trace_text(), " " + address(block) + "     FILE          qvstr18 LINE     24: free()\n");
  EXPECT_FALSE(drives_.block_is_live(block));
}

TEST_F(QvStr, AppendEnlargesToExactlyTheSizeAsked) {
  qvSTR text;
  text.assign("12345");
  void* old_block = text.text();
  start_trace();
  // 5 + 5 characters and the terminator make 11 bytes; a resize does not round this up to 16 as a
  // fresh block would.
  text.append("abcde");
  EXPECT_STREQ(text.text(), "12345abcde");
  EXPECT_EQ(text.capacity(), 11);
  EXPECT_EQ(trace_text(),
            " " + address(old_block) + "     FILE          qvstr16 LINE     14: realloc free()\n" + " " +
                address(text.text()) + "     FILE          qvstr16 LINE     14: realloc malloc()     11\n");
  // An empty text needs the same 11 bytes again, so nothing is resized.
  text.append("");
  text.append(nullptr);
  EXPECT_STREQ(text.text(), "12345abcde");
  EXPECT_EQ(text.capacity(), 11);
}

TEST_F(QvStr, AppendCharEnlargesToExactlyTheSizeAsked) {
  qvSTR text;
  text.assign("1234567");
  // 7 + 1 characters and the terminator need 9 bytes, one past the fresh block of 8.
  text.append_char('8');
  EXPECT_STREQ(text.text(), "12345678");
  EXPECT_EQ(text.capacity(), 9);
  text.append_char('9');
  EXPECT_STREQ(text.text(), "123456789");
  EXPECT_EQ(text.capacity(), 10);
  text.assign("a");
  text.append_char('b');  // room enough: the block stays
  EXPECT_STREQ(text.text(), "ab");
  EXPECT_EQ(text.capacity(), 10);
}

TEST_F(QvStr, AppendOfItsOwnTextSurvivesTheMove) {
  qvSTR text;
  text.assign("abcdefg");
  // The block has to grow from 8 to 15 bytes and may move, while the argument still points to its
  // old place.
  text.append(text.text());
  EXPECT_STREQ(text.text(), "abcdefgabcdefg");
  // Offset 10 is the final "defg", so this starts from the middle of the block, which grows from
  // 15 to 19 bytes.
  text.append(text.text() + 10);
  EXPECT_STREQ(text.text(), "abcdefgabcdefgdefg");
}

TEST_F(QvStr, AppendWithoutBlockDoesNothing) {
  start_trace();
  qvSTR text;
  text.append("abc");
  text.append_char('x');
  EXPECT_EQ(text.text(), nullptr);
  EXPECT_EQ(text.capacity(), 0);
  EXPECT_EQ(trace_text(), "");
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvStr, AtReachesTheWholeBlock) {
  qvSTR text;
  text.assign("ab");
  EXPECT_EQ(&text.at(0), text.text());
  EXPECT_EQ(&text.at(5), text.text() + 5);  // behind the terminator, inside the block
  EXPECT_EQ(&text.at(7), text.text() + 7);
  text.at(1) = 'B';
  EXPECT_STREQ(text.text(), "aB");
  EXPECT_EQ(drives_.console(), "");
}

TEST_F(QvStr, AtOutOfRangeGivesTheSpareCharacter) {
  qvSTR text;
  text.assign("ab");
  qvSTR empty;
  // Index 8 is the first one past the 8-byte block; without a block even 0 is outside.
  struct CASE {
    qvSTR* text;
    int16_t index;
    const char* console;
  } cases[] = {
      {&text, 8, "\r3505 index 8 out of range (0)\n\n"},
      {&text, -1, "\r3505 index -1 out of range (0)\n\n"},
      {&text, INT16_MIN, "\r3505 index -32768 out of range (0)\n\n"},
      {&empty, 0, "\r3505 index 0 out of range (0)\n\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.index);
    drives_.clear_console();
    EXPECT_EQ(c.text->at(c.index), 'Z');
    EXPECT_EQ(drives_.console(), c.console);
  }
  // Writing through it changes what later out-of-range accesses find.
  char& spare = text.at(100);
  spare = 'Q';
  EXPECT_EQ(empty.at(3), 'Q');
  EXPECT_EQ(&empty.at(3), &spare);
  // The spare character outlives this test, so its "Z" is put back for other tests in the same
  // process.
  spare = 'Z';
  EXPECT_STREQ(text.text(), "ab");
}

TEST_F(QvStr, CompareNocaseTakesNullAsEmpty) {
  qvSTR text;
  struct CASE {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {nullptr, "", 0}, {nullptr, nullptr, 0}, {"abc", "ABC", 0}, {"", "x", -1}, {"x", nullptr, 1}, {"abd", "ABC", 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null"));
    int16_t result = text.compare_nocase(c.a, c.b);
    // Only the sign is checked, since the result is a difference of bytes: an empty text against
    // "x" gives -120.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

TEST_F(QvStr, LargestFreshBlock) {
  // With the terminator this needs 32760 bytes, the largest multiple of 8 that a signed 16-bit
  // capacity can hold.
  std::string longest(32759, 'a');
  qvSTR text;
  text.assign(longest.c_str());
  EXPECT_EQ(text.capacity(), 32760);
  // 32759 + 7 characters and the terminator need 32767 bytes, which a resize may reach because it
  // is not held to multiples of 8.
  text.append("bcdefgh");
  EXPECT_EQ(text.capacity(), 32767);
  EXPECT_EQ(std::strlen(text.text()), 32766u);
}

TEST_F(QvStr, FailedAllocationEndsTheProgram) {
  drives_.is_refusing_allocation = true;
  // The refused allocation reports its source position first, then the string adds its own message
  // and exits.
  EXPECT_EXIT(qvSTR().assign("x"), testing::ExitedWithCode(12),
              exactly("\r3340 no memory at qvstr18:10\n\n\r3525 no string\n\n"));
}

TEST_F(QvStr, FailedEnlargementEndsTheProgram) {
  qvSTR text;
  text.assign("1234567");
  drives_.is_refusing_resize = true;
  // The death test runs the call in a child process, so the string here keeps its 7 characters and
  // 8-byte block for the second case.
  EXPECT_EXIT(text.append("8"), testing::ExitedWithCode(12),
              exactly("\r3380 resize failed at qvstr16:14\n\n\r3520 string cannot grow\n\n"));
  drives_.is_refusing_resize = true;
  EXPECT_EXIT(text.append_char('8'), testing::ExitedWithCode(12),
              exactly("\r3380 resize failed at qvstr16:14\n\n\r3520 string cannot grow\n\n"));
}

// Texts too long for a 16-bit capacity end the program as a failed
// allocation would, instead of overrunning a block.
TEST_F(QvStr, TextTooLongForACapacityEndsTheProgram) {
  // 32760 characters need 32761 bytes, which round up to 32768. The allocator is not asked for
  // that, so only the string's own message appears.
  std::string too_long(32760, 'a');
  EXPECT_EXIT(qvSTR().assign(too_long.c_str()), testing::ExitedWithCode(12), exactly("\r3525 no string\n\n"));
  qvSTR text;
  text.assign(std::string(32759, 'a').c_str());
  // 32759 + 8 characters and the terminator need 32768 bytes, one above the largest capacity.
  EXPECT_EXIT(text.append("12345678"), testing::ExitedWithCode(12), exactly("\r3520 string cannot grow\n\n"));
  std::string full(32765, 'a');
  // Gives the large block back, so that the append below takes an 8-byte block to 1 + 32765 + 1 =
  // 32767 bytes in one step.
  text.assign(nullptr);
  text.assign("x");
  text.append(full.c_str());
  EXPECT_EQ(text.capacity(), 32767);
  EXPECT_EXIT(text.append_char('b'), testing::ExitedWithCode(12), exactly("\r3520 string cannot grow\n\n"));
}

}  // namespace
