/*
 * Checks the text functions against tables of inputs and expected results, on virtual drives whose
 * console is read back as a string. The fixture writes the message file before each test, so a
 * refused argument can be checked by the exact text it shows. Functions that work in place get a
 * copy of the table's text in a local buffer, and the checks look at both the returned pointer and
 * the buffer's content. Calls that end the program run in a child process.
 */
#include "lib/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/virtual_drives.h"

namespace {

// One message per line, its number first. The expected console texts below repeat this wording
// with each %s filled in, so a change here has to be made there too.
constexpr char MESSAGE_LINES[] =
    "3405 compare got a null text\n"
    "3410 compare over a count got a bad argument\n"
    "3415 no buffer\n"
    "3420 base %s is not allowed (%s)\n";

// Google Test builds a new fixture for each test, so console output and files do not carry over
// from one test to the next.
class TextUtils : public testing::Test {
 protected:
  void SetUp() override {
    drives_.add_drive('C', "WORK");
    drives_.write_file('C', "WORK/error.err", MESSAGE_LINES);
  }
  VIRTUAL_DRIVES drives_;
};

TEST_F(TextUtils, LongToTextWritesEveryBase) {
  struct CASE {
    int32_t value;
    int16_t base;
    const char* expected;
  } cases[] = {
      {0, 10, "0"},
      {-255, 16, "-ff"},
      {35, 36, "z"},
      {-1, 10, "-1"},
      {1234567890, 10, "1234567890"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MAX, 2, "1111111111111111111111111111111"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
      {255, 2, "11111111"},
      {1295, 36, "zz"},
      {-8, 8, "-10"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in base " + std::to_string(c.base));
    // The longest result sets the size: INT32_MIN in base 2 is a sign, 32 digits and the
    // terminator, 34 bytes in all.
    char buffer[34];
    // Filling the buffer with a visible character leaves no stray zero byte that could stand in
    // for a terminator the function did not write.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(long_to_text(c.value, buffer, c.base), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
  // Accepted bases, including the limits 2 and 36, must not show a message.
  EXPECT_EQ(drives_.console(), "");
}

// The value has to keep its sign when widened: -1 in base 16 is "-1", not "ffff", and -32768,
// which has no positive 16-bit counterpart, still gets all its digits.
TEST_F(TextUtils, IntToTextWidensWithSign) {
  struct CASE {
    int16_t value;
    int16_t base;
    const char* expected;
  } cases[] = {
      {-32768, 10, "-32768"}, {32767, 16, "7fff"}, {-1, 16, "-1"}, {0, 2, "0"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[18];
    EXPECT_EQ(int_to_text(c.value, buffer, c.base), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(TextUtils, LongToTextRefusesBaseOutsideTwoToThirtySix) {
  struct CASE {
    int16_t base;
    const char* console;
  } cases[] = {
      {1, "\r3420 base 1 is not allowed (0)\n\n"},
      {37, "\r3420 base 37 is not allowed (0)\n\n"},
      {0, "\r3420 base 0 is not allowed (0)\n\n"},
      {-5, "\r3420 base -5 is not allowed (0)\n\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.base);
    // The console collects output across the loop, so it is emptied for each case; otherwise the
    // second case would also see the first one's message.
    drives_.clear_console();
    char buffer[12] = "untouched";
    EXPECT_EQ(long_to_text(42, buffer, c.base), nullptr);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(drives_.console(), c.console);
  }
}

// Both arguments are bad here, as 99 is no allowed base either. Only 3415 may appear, which fixes
// the order: the buffer is checked before the base.
TEST_F(TextUtils, LongToTextWithoutBufferReportsOnlyTheBuffer) {
  EXPECT_EQ(long_to_text(42, nullptr, 99), nullptr);
  EXPECT_EQ(drives_.console(), "\r3415 no buffer\n\n");
}

// The expected values are exact differences, not just signs. "abc" against "AB" differs at the
// third byte, where "c" (99) meets the terminator (0), giving 99. "\x80" against "\x7F" gives 128
// - 127 = 1; with signed bytes the result would be negative.
TEST_F(TextUtils, CompareTextNocaseFoldsOnlyAsciiLetters) {
  struct CASE {
    const char* a;
    const char* b;
    int16_t expected;
  } cases[] = {
      {"ABC", "abd", -1},
      {"abc", "AB", 99},
      {"Abc", "aBC", 0},
      {"", "", 0},
      {"", "x", -120},
      {"@", "`", -32},        // neighbours of the letters are not folded
      {"[", "{", -32},
      {"Z", "z", 0},
      {"\xC4", "\xE4", -32},  // bytes from 128 up compare by value, unfolded
      {"\x80", "\x7F", 1},
      {"\xFF", "a", 0xFF - 'a'},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(compare_text_nocase(c.a, c.b), c.expected);
  }
}

// The count is an upper limit, and the terminator still ends the comparison: "ab" and "AB" are
// equal over 10. With "ab" and "abc", a count of 2 stops before the difference, while 3 reaches it
// and gives 0 - 99 = -99.
TEST_F(TextUtils, CompareTextNocaseNStopsAtCount) {
  struct CASE {
    const char* a;
    const char* b;
    int16_t count;
    int16_t expected;
  } cases[] = {
      {"abcX", "ABCY", 3, 0},
      {"abcX", "ABCY", 4, -1},
      {"a", "b", 0, 0},
      {"ab", "AB", 10, 0},
      {"ab", "abc", 3, -99},
      {"ab", "abc", 2, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " over " + std::to_string(c.count));
    EXPECT_EQ(compare_text_nocase_n(c.a, c.b, c.count), c.expected);
  }
}

// Each statement runs in a child process, so its exit does not stop this test and the later checks
// still run. The message is matched against what the child wrote to standard error, not against
// the console text of drives_.
TEST_F(TextUtils, CompareOfNullTextEndsTheProgram) {
  EXPECT_EXIT(compare_text_nocase(nullptr, "a"), testing::ExitedWithCode(12),
              exactly("\r3405 compare got a null text\n\n"));
  EXPECT_EXIT(compare_text_nocase("a", nullptr), testing::ExitedWithCode(12),
              exactly("\r3405 compare got a null text\n\n"));
  EXPECT_EXIT(compare_text_nocase_n(nullptr, "a", 1), testing::ExitedWithCode(12),
              exactly("\r3410 compare over a count got a bad argument\n\n"));
  EXPECT_EXIT(compare_text_nocase_n("a", nullptr, 1), testing::ExitedWithCode(12),
              exactly("\r3410 compare over a count got a bad argument\n\n"));
  EXPECT_EXIT(compare_text_nocase_n("a", "a", -1), testing::ExitedWithCode(12),
              exactly("\r3410 compare over a count got a bad argument\n\n"));
}

TEST_F(TextUtils, TrimTextRemovesWhiteSpaceAtBothEnds) {
  struct CASE {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\t  a b\r\n", "a b"},
      {"   ", ""},
      {"", ""},
      {"x", "x"},
      {"\v\fx y\x0b", "x y"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // no byte from 128 up is white space
      {"\x08x\x0E", "\x08x\x0E"},  // neighbours of the white-space bytes stay
      {"  lead", "lead"},
      {"trail  ", "trail"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32];
    // The function writes into its argument, so it needs a writable copy; a string literal must
    // not be modified.
    std::strcpy(buffer, c.text);
    EXPECT_EQ(trim_text(buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
  EXPECT_EQ(trim_text(nullptr), nullptr);
}

TEST_F(TextUtils, RemoveCharsDropsEveryByteOfTheSet) {
  struct CASE {
    const char* text;
    const char* set;
    const char* expected;
  } cases[] = {
      {"a b c", " ", "abc"},
      {"abc", "", "abc"},
      {"a-b_c-", "-_", "abc"},
      {"aaa", "a", ""},
      {"\xE4x\xE4", "\xE4", "x"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " without " + c.set);
    char buffer[32];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(remove_chars(buffer, c.set), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
  // With a null set the text has to come back unchanged, in the same buffer.
  char kept[] = "a b";
  EXPECT_EQ(remove_chars(kept, nullptr), kept);  // no set: as an empty one
  EXPECT_STREQ(kept, "a b");
}

// The cases cover a result that is shorter, longer or equally long, so the tail has to move either
// way. Replacing "c" by "cde" gives "abcde" at offset 2: the inserted "c" is not searched again.
TEST_F(TextUtils, ReplaceFirstChangesOnlyTheFirstOccurrence) {
  struct CASE {
    const char* text;
    const char* find;
    const char* replacement;
    const char* expected;
    // Offset from the start of the buffer at which the returned pointer must stand.
    int position;
  } cases[] = {
      {"x..y..z", "..", ".", "x.y..z", 1},
      {"a.b", ".", "--", "a--b", 1},
      {"abc", "b", "", "ac", 1},
      {"abc", "", "<", "<abc", 0},
      {"abc", "abc", "xyz", "xyz", 0},
      {"abc", "c", "cde", "abcde", 2},
      {"ABC", "ABC", "", "", 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.find + " -> " + c.replacement);
    char buffer[32];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(replace_first(buffer, c.find, c.replacement), buffer + c.position);
    EXPECT_STREQ(buffer, c.expected);
  }
}

// Covers a near match ("..." against two dots), a difference in case, an empty text and a find
// longer than the text.
TEST_F(TextUtils, ReplaceFirstWithoutOccurrenceChangesNothing) {
  struct CASE {
    const char* text;
    const char* find;
  } cases[] = {{"x..y", "..."}, {"abc", "B"}, {"", "a"}, {"ab", "abc"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find);
    char buffer[16];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(replace_first(buffer, c.find, "#"), nullptr);
    EXPECT_STREQ(buffer, c.text);
  }
}

// The three functions share one signature, so a single table can hold a pointer to each. The bytes
// next to the letter ranges ("@", "[", "`", "{") must stay. The literal "z\xE4" "a" is split
// because "\xE4a" would be read as one hexadecimal escape.
TEST_F(TextUtils, ReverseLowerAndUpperWorkInPlace) {
  struct CASE {
    char* (*function)(char*);
    const char* text;
    const char* expected;
  } cases[] = {
      {reverse_text, "abc", "cba"},
      {reverse_text, "ab", "ba"},
      {reverse_text, "a", "a"},
      {reverse_text, "", ""},
      {reverse_text, "a\xE4z", "z\xE4" "a"},
      {lower_text, "AbZ@[\xC4", "abz@[\xC4"},
      {lower_text, "", ""},
      {upper_text, "az`{\xE4", "AZ`{\xE4"},
      {upper_text, "Mixed Case 9", "MIXED CASE 9"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[16];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(c.function(buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

}  // namespace
