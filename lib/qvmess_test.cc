/*
 * Exercises the message formatter, the display and the message-file lookup by their returned texts
 * and by what reaches the console. A fixture gives the tests a virtual drive whose working
 * directory holds the message file, and its teardown puts the module's global settings back, since
 * they would otherwise leak from one test into the next. Most tests run a table of inputs through
 * one function. Results live in buffers that the next call overwrites, so they are compared or
 * copied at once.
 */
#include "lib/qvmess.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/error_codes.h"
#include "platform/virtual_drives.h"

namespace {

// Spelled out here because the module keeps its own copies in an unnamed namespace, out of reach
// of this file.
constexpr char TOO_LONG[] = "QVMESS: ERROR! Message too long.";
constexpr char UNKNOWN[] = "QVMESS: UNKNOWN ERROR.";

std::vector<std::string> hooked_texts;
// Stores a copy, not the pointer, because the text may stand in a message buffer that a later call
// rewrites. The display ignores the returned 0.
int remember_text(const char* text) {
  hooked_texts.push_back(text);
  return 0;
}

// GoogleTest builds a new fixture object for each test, so the drive and console start afresh,
// while the settings and hooked_texts are globals and need TearDown. Clearing the first character
// of the file name is enough to empty it, as the name is read up to its terminator.
class QvMess : public testing::Test {
 protected:
  void SetUp() override { drives_.add_drive('C', "WORK"); }
  void TearDown() override {
    message_display_on = 1;
    message_display_hook = nullptr;
    message_file_custom = 0;
    message_file_name[0] = '\0';
    hooked_texts.clear();
  }
  // The lookup opens the bare name "error.err", which resolves against the current directory,
  // hence the WORK/ prefix. A test may call this repeatedly, because message_text opens the file
  // anew on every call.
  void write_messages(const std::string& lines) { drives_.write_file('C', "WORK/error.err", lines); }
  VIRTUAL_DRIVES drives_;
};

// Entries left out of an arguments list are null, so they count as absent trailing arguments. With
// "%6.2s" the precision first cuts "abcdef" to "ab", then 6 - 2 = 4 blanks go in front. A "."
// without digits is a precision of 0 and prints nothing, while a width below the text's length
// cuts nothing. The flag "0" pads with blanks, and an empty format gives an empty text, unlike a
// null one.
TEST_F(QvMess, FormatMessageCarriesOutTextConversions) {
  struct CASE {
    const char* format;
    const char* arguments[5];
    const char* expected;
  } cases[] = {
      {"%s-%s", {"a", "b"}, "a-b"},
      {"%s%s%s%s%s", {"1", "2", "3", "4", "5"}, "12345"},
      {"%5s|", {"ab"}, "   ab|"},
      {"%-5s|", {"ab"}, "ab   |"},
      {"%05s|", {"ab"}, "   ab|"},
      {"%-05s|", {"ab"}, "ab   |"},
      {"%0-5s|", {"ab"}, "ab   |"},
      {"%+ #s|", {"ab"}, "ab|"},
      {"%.2s|", {"abcdef"}, "ab|"},
      {"%6.2s|", {"abcdef"}, "    ab|"},
      {"%-6.2s|", {"abcdef"}, "ab    |"},
      {"%.s|", {"abc"}, "|"},
      {"%1s|", {"abc"}, "abc|"},
      {"100%% sure %s", {"x"}, "100% sure x"},
      {"plain", {}, "plain"},
      {"", {}, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.format);
    const char* const* a = c.arguments;
    EXPECT_STREQ(format_message(c.format, a[0], a[1], a[2], a[3], a[4]), c.expected);
  }
}

TEST_F(QvMess, FormatMessagePassesArgumentsUpToTheLastPresentOne) {
  struct CASE {
    const char* format;
    const char* arguments[5];
    const char* expected;
  } cases[] = {
      {"%s|%s", {nullptr, "b"}, "(null)|b"},
      {"%s.%s", {nullptr, nullptr, nullptr, nullptr, "5"}, "(null).(null)"},
      {"%.3s|%8s", {nullptr, nullptr, "c"}, "(nu|  (null)"},
      // A conversion with no argument left is written as it stands.
      {"%s %s %s", {"a"}, "a %s %s"},
      {"no argument %s", {}, "no argument %s"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.format);
    const char* const* a = c.arguments;
    EXPECT_STREQ(format_message(c.format, a[0], a[1], a[2], a[3], a[4]), c.expected);
  }
}

// Every call passes the single argument "a". Where a plain "%s" follows the refused directive, its
// printing "a" proves that the directive took no argument. In "%-5%" the second percent sign is an
// ordinary refused conversion, because "%%" counts only when the two signs are adjacent.
TEST_F(QvMess, FormatMessageNeverHonoursOtherConversions) {
  struct CASE {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%d %i %u %x %X %o %c", "%d %i %u %x %X %o %c"},
      {"%p %n %hn %f %e %g", "%p %n %hn %f %e %g"},
      {"%d%s", "%da"},           // takes no argument: "a" goes to the %s
      {"%*s|%s", "%*s|a"},       // a "*" would take a number we never get
      {"%.*s|%s", "%.*s|a"},
      {"%ls %hs %lls|%s", "%ls %hs %lls|a"},
      {"%-10d|%s", "%-10d|a"},
      {"%-5%|%s", "%-5%|a"},
      {"end %", "end %"},
      {"end %-", "end %-"},
      {"end %5.", "end %5."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(format_message(c.format, "a", nullptr, nullptr, nullptr, nullptr), c.expected);
  }
}

// The length check comes before the check for a missing format. Here the lengths add up to 0 and
// 2, well within the limit, so the unknown-error text is reached.
TEST_F(QvMess, FormatMessageWithoutFormat) {
  EXPECT_STREQ(format_message(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), UNKNOWN);
  EXPECT_STREQ(format_message(nullptr, "a", nullptr, nullptr, nullptr, "e"), UNKNOWN);
}

// The format's own characters count: "%s" is 2, so 298 more make exactly 300 and pass, while 299
// make 301 and fail.
TEST_F(QvMess, FormatMessageLimitsTheSumOfLengthsTo300) {
  std::string a298(298, 'a');
  EXPECT_EQ(std::string(format_message("%s", a298.c_str(), nullptr, nullptr, nullptr, nullptr)), a298);
  std::string a299(299, 'a');
  EXPECT_STREQ(format_message("%s", a299.c_str(), nullptr, nullptr, nullptr, nullptr), TOO_LONG);

  std::string f300(300, 'f');
  EXPECT_EQ(std::string(format_message(f300.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)), f300);
  std::string f301(301, 'f');
  EXPECT_STREQ(format_message(f301.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), TOO_LONG);

  // Unused arguments count too.
  std::string b100(100, 'b');
  // 2 + 100 + 100 + 98 = 300 passes although a single argument is printed; a third text of 100
  // makes 302.
  std::string c98(98, 'c');
  EXPECT_EQ(std::string(format_message("%s", b100.c_str(), b100.c_str(), c98.c_str(), nullptr, nullptr)), b100);
  EXPECT_STREQ(format_message("%s", b100.c_str(), b100.c_str(), b100.c_str(), nullptr, nullptr), TOO_LONG);
}

// These inputs pass the check on the sum of lengths, so the limit has to be caught while the
// output is written. "%301s" needs 300 blanks and one letter, one too many. The twenty-digit width
// is capped at 301 as it is read, so it cannot wrap round to a small number; a capped precision is
// harmless because "abc" ends first. In the last row the inputs add up to 278 + 8 + 1 = 287, but
// four "(null)" texts make 278 + 24 = 302.
TEST_F(QvMess, FormatMessageNeverWritesBeyond300) {
  std::string x278(278, 'x');
  struct CASE {
    std::string format;
    const char* arguments[5];
    std::string expected;
  } cases[] = {
      {"%300s", {"a"}, std::string(299, ' ') + "a"},
      {"%301s", {"a"}, TOO_LONG},
      {"%-301s", {"a"}, TOO_LONG},
      {"%99999999999999999999s", {"a"}, TOO_LONG},
      {"%.99999999999999999999s", {"abc"}, "abc"},
      // Absent arguments print as "(null)" and make the result longer.
      {x278 + "%s%s%s", {nullptr, nullptr, nullptr, "d"}, x278 + "(null)(null)(null)"},
      {x278 + "%s%s%s%s", {nullptr, nullptr, nullptr, nullptr, "e"}, TOO_LONG},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.format.substr(0, 30));
    const char* const* a = c.arguments;
    char* result = format_message(c.format.c_str(), a[0], a[1], a[2], a[3], a[4]);
    EXPECT_EQ(std::string(result), c.expected);
  }
}

// Works because the result is built in a separate buffer and copied over at the end. The pointer
// in first stays valid but its text changes: after the second call it reads "abc-abc", which the
// third call then uses as its format.
TEST_F(QvMess, FormatMessageTakesItsOwnBufferAsArgument) {
  char* first = format_message("abc", nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(format_message("%s-%s", first, first, nullptr, nullptr, nullptr), "abc-abc");
  EXPECT_STREQ(format_message(first, nullptr, nullptr, nullptr, nullptr, nullptr), "abc-abc");
}

// EXPECT_EQ on the results compares pointers, so the very pointer passed in must come back. For
// null the console shows a substitute, yet the caller still gets null.
TEST_F(QvMess, ShowMessageWritesTheTextAsItStands) {
  const char* text = "100% %s %n done";
  EXPECT_EQ(show_message(text), text);
  EXPECT_EQ(drives_.console(), "\r100% %s %n done\n");
  drives_.clear_console();
  EXPECT_EQ(show_message(nullptr), nullptr);
  EXPECT_EQ(drives_.console(), "\r(null)\n");
}

// The display switch is tested before the hook. With display off, neither the hook nor the console
// receives anything, so the count of hooked texts stays at 1.
TEST_F(QvMess, ShowMessageGoesToTheHookOrNowhere) {
  message_display_hook = remember_text;
  EXPECT_STREQ(show_message("to the hook"), "to the hook");
  EXPECT_EQ(hooked_texts, std::vector<std::string>{"to the hook"});
  EXPECT_EQ(drives_.console(), "");

  message_display_on = 0;
  EXPECT_STREQ(show_message("nowhere"), "nowhere");
  message_display_hook = nullptr;
  EXPECT_STREQ(show_message("nowhere"), "nowhere");
  EXPECT_EQ(hooked_texts.size(), 1u);
  EXPECT_EQ(drives_.console(), "");
}

// The match is a plain substring search and the first hit wins, so 3420 is found inside 13420 when
// that line comes first. Long lines are searched in pieces of 199: of 246 letters, 199 fill the
// first piece and 47 stand before the number in the second. After 197 letters the first piece ends
// in "34" and the next begins with "20", so neither matches. INT32_MIN needs 11 characters and a
// terminator, exactly the size of the number buffer.
TEST_F(QvMess, MessageTextFindsTheNumberAsSubstring) {
  struct CASE {
    std::string file;
    int32_t number;
    std::string expected;
  } cases[] = {
      {"13420 another number\n3420 base %s is not allowed (%s)\n", 3420, "13420 another number\n"},
      {"3420 base %s is not allowed (%s)\n13420 another number\n", 3420, "3420 base %s is not allowed (%s)\n"},
      {"first\nsecond 3340 at the end", 3340, "second 3340 at the end"},
      {std::string(246, 'a') + "3420\n", 3420, std::string(47, 'a') + "3420\n"},
      // The number straddles the 199th character: found in neither piece.
      {std::string(197, 'a') + "3420 rest\n3420 later\n", 3420, "3420 later\n"},
      {std::string(197, 'a') + "3420 rest\n", 3420, "ERROR 3420"},
      {"", 3340, "ERROR 3340"},
      {"3341 near\n", 3340, "ERROR 3340"},
      {"-123456789 negative\n", -123456789, "-123456789 negative\n"},
      {"", 2147483647, "ERROR 2147483647"},
      {"", INT32_MIN, "ERROR -2147483648"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    write_messages(c.file);
    EXPECT_EQ(std::string(message_text(c.number)), c.expected);
  }
  // The lookup just returns its text; showing it is left to show_message.
  EXPECT_EQ(drives_.console(), "");
}

// A message file edited on DOS or Windows reads as text does there: a
// carriage return just before a line feed is not part of the line.
TEST_F(QvMess, MessageTextDropsTheCarriageReturnBeforeALineEnd) {
  // In "\r\r\n" the first return is followed by another return and is kept, while the second
  // precedes the line feed and is dropped. With 195 letters and the number, the piece is full at
  // 199 before the line end is read, so the result has no line feed.
  struct CASE {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"DOS line end", "3340 no memory\r\n", "3340 no memory\n"},
      {"after a DOS line", "first\r\n3340 second\r\nthird\r\n", "3340 second\n"},
      {"inside the line", "3340 a\rb\r\n", "3340 a\rb\n"},
      {"two before the line end", "3340\r\r\n", "3340\r\n"},
      {"at the end of the file", "3340 end\r", "3340 end\r"},
      // 198 characters and CR LF fit one piece of 199 once the CR is gone.
      {"at the 199th character", "3340" + std::string(194, 'a') + "\r\n", "3340" + std::string(194, 'a') + "\n"},
      {"after the 199th character", std::string(195, 'a') + "3340\r\n", std::string(195, 'a') + "3340"},
      // The byte read ahead after a carriage return opens the next piece.
      {"ending a piece", std::string(198, 'a') + "\r3340\n", "3340\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write_messages(c.file);
    EXPECT_EQ(std::string(message_text(3340)), c.expected);
  }
}

// A Ctrl-Z ends the message file, as DOS text mode reads it: what follows
// it is never searched, wherever it stands.
TEST_F(QvMess, MessageTextEndsAtCtrlZ) {
  // Text before the Ctrl-Z in the same piece is still searched, and the mark is then remembered so
  // that the next read gives nothing. When 199 letters fill a piece, the mark is met at the start
  // of the next one. Some literals are split after \x1a because a hexadecimal escape would
  // otherwise take in the digits of 3340.
  struct CASE {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"before the line", "first\n\x1a" "3340 after\n", "ERROR 3340"},
      {"inside the line", "3340 kept\x1a cut\n3340 next\n", "3340 kept"},
      {"in the line before", "first\x1a\n3340 after\n", "ERROR 3340"},
      {"after a carriage return", "3340 a\r\x1a\n", "3340 a\r"},
      {"after the line", "3340 whole\r\n\x1a", "3340 whole\n"},
      {"ending a piece", std::string(199, 'a') + "\x1a" "3340\n", "ERROR 3340"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write_messages(c.file);
    EXPECT_EQ(std::string(message_text(3340)), c.expected);
  }
}

// The second file lies in the root of the drive, and the bare name is looked for in WORK, so the
// fallback text still comes back.
TEST_F(QvMess, MessageTextWithoutFileFallsBack) {
  EXPECT_STREQ(message_text(3340), "ERROR 3340");
  drives_.write_file('C', "error.err", "3340 in the root, not the current directory\n");
  EXPECT_STREQ(message_text(3340), "ERROR 3340");
}

// The device yields zero bytes without end, so no piece ever matches or reaches an end of file.
// The cap on pieces stops the loop after 10000 * 199 = 1,990,000 bytes.
TEST_F(QvMess, MessageTextGivesUpOnAFileWithoutEnd) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  std::filesystem::create_symlink("/dev/zero", drives_.host_path_on('C', "WORK/error.err"));
  EXPECT_STREQ(message_text(3340), "ERROR 3340");
}

// The lookup searches the first 10000 pieces of the file and no more: a
// line at 10000 is found, one after it is not.
TEST_F(QvMess, MessageTextSearchesTenThousandPieces) {
  std::string lines;
  // Writes 9999 short lines, each of which takes one piece, so the line appended next is number
  // 10000. The extra filler in the second file pushes it to 10001.
  for (int line = 1; line < 10000; ++line) lines += "filler\n";
  write_messages(lines + "3340 the last searched\n");
  EXPECT_STREQ(message_text(3340), "3340 the last searched\n");
  write_messages(lines + "filler\n3340 one too far\n");
  EXPECT_STREQ(message_text(3340), "ERROR 3340");
}

// Setting the name alone changes nothing until message_file_custom is set. A missing custom file
// leads straight to "ERROR 3340", although error.err is still there and holds the number.
TEST_F(QvMess, MessageTextReadsTheCustomFile) {
  write_messages("3340 from error.err\n");
  drives_.write_file('C', "MSG/OTHER.MSG", "3340 from the custom file\n");
  std::strcpy(message_file_name, "C:\\MSG\\OTHER.MSG");
  EXPECT_STREQ(message_text(3340), "3340 from error.err\n");
  message_file_custom = 1;
  EXPECT_STREQ(message_text(3340), "3340 from the custom file\n");
  std::strcpy(message_file_name, "MISSING.MSG");
  EXPECT_STREQ(message_text(3340), "ERROR 3340");
}

// A custom name that fills the whole setting, with no terminator, is read
// as its first 80 characters.
TEST_F(QvMess, MessageTextReadsNoMoreOfTheCustomNameThan80Characters) {
  // The two files differ by one letter in the length of their names, so the text returned tells
  // whether the 81st character was read.
  drives_.write_file('C', "WORK/" + std::string(80, 'M'), "3340 from the long name\n");
  drives_.write_file('C', "WORK/" + std::string(81, 'M'), "3340 from past the setting\n");
  std::memset(message_file_name, 'M', sizeof message_file_name);
  message_file_custom = 1;
  EXPECT_STREQ(message_text(3340), "3340 from the long name\n");
}

// A line from the file keeps its own line feed and show_message adds another, hence two at the
// end; the fallback text has none and shows one. In report_at the third argument is null and last,
// so a third "%s" is copied, whereas the null between "x" and "z" prints as "(null)". report_value
// passes its number in place of the file name and 0 as the line.
TEST_F(QvMess, ReportOperationsShowTheLine) {
  write_messages(
      "3415 no buffer %s 100%\n"
      "3350 a=%s b=%s c=%s\n"
      "3340 in %s at %s\n"
      "3505 index %s (%s)\n"
      "3360 %s%s%s\n");
  struct CASE {
    const char* name;
    // Holding a function lets the report run inside the loop, after the console has been cleared,
    // instead of while the table is built.
    const char* (*report)();
    std::string console;
  } cases[] = {
      {"unformatted", [] { return report_message(3415); }, "\r3415 no buffer %s 100%\n\n"},
      {"three arguments", [] { return report_message_args(3350, "x", nullptr, "z"); }, "\r3350 a=x b=(null) c=z\n\n"},
      {"no arguments", [] { return report_message_args(3350, nullptr, nullptr, nullptr); },
       "\r3350 a=%s b=%s c=%s\n\n"},
      {"source position", [] { return report_at(3340, "A:\\LIB\\MEM", -42); }, "\r3340 in A:\\LIB\\MEM at -42\n\n"},
      {"lowest line", [] { return report_at(3340, "qvstr", INT32_MIN); }, "\r3340 in qvstr at -2147483648\n\n"},
      {"no file name", [] { return report_at(3340, nullptr, 7); }, "\r3340 in (null) at 7\n\n"},
      {"value", [] { return report_value(3505, -32768); }, "\r3505 index -32768 (0)\n\n"},
      {"third argument absent", [] { return report_at(3360, "f", 1); }, "\r3360 f1%s\n\n"},
      {"missing line", [] { return report_value(3420, 40); }, "\rERROR 3420\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    drives_.clear_console();
    const char* shown = c.report();
    EXPECT_EQ(drives_.console(), c.console);
    EXPECT_EQ("\r" + std::string(shown) + "\n", c.console);
  }
}

TEST_F(QvMess, ReportWithoutMessageFileShowsTheNumber) {
  report_value(MSG_NUMBER_BAD_BASE, 40);
  EXPECT_EQ(drives_.console(), "\rERROR 3420\n");
}

// The format line is 17 characters with its line feed, and 17 + 290 + 2 = 309 exceeds 300.
TEST_F(QvMess, ReportOfLongArgumentShowsTooLong) {
  write_messages("3340 in %s at %s\n");
  std::string long_name(290, 'n');
  report_at(3340, long_name.c_str(), 12);
  EXPECT_EQ(drives_.console(), "\rQVMESS: ERROR! Message too long.\n");
}

// Lookup and formatting run before the display switch is looked at, so callers can use the
// returned text even when nothing is shown.
TEST_F(QvMess, ReportWithDisplayOffStillReturnsTheText) {
  write_messages("3420 base %s is not allowed (%s)\n");
  message_display_on = 0;
  EXPECT_STREQ(report_value(3420, 40), "3420 base 40 is not allowed (0)\n");
  EXPECT_STREQ(report_message(3420), "3420 base %s is not allowed (%s)\n");
  EXPECT_EQ(drives_.console(), "");
}

// The message file that ships with the program holds every number once, at
// the start of its line, with one "%s" per argument and no other conversion.
TEST_F(QvMess, ShippedMessageFileHoldsEveryNumber) {
  // Opened in binary so that the bytes, including any carriage returns, reach the lookup
  // unchanged.
  std::ifstream shipped(KESTRAVO_SOURCE_DIR "/error.err", std::ios::binary);
  ASSERT_TRUE(shipped);
  std::ostringstream content;
  content << shipped.rdbuf();
  write_messages(content.str());
  struct CASE {
    int32_t number;
    int argument_count;
  } cases[] = {
      {3325, 2}, {3326, 2}, {3335, 2}, {3336, 2}, {3340, 2}, {3350, 2}, {3360, 2}, {3380, 2},
      {3405, 0}, {3410, 0}, {3415, 0}, {3420, 2}, {3505, 2}, {3520, 0}, {3525, 0},
  };
  int line_count = 0;
  for (char c : content.str()) line_count += c == '\n';
  // Ties the table to the file: a message added to one must be added to the other.
  EXPECT_EQ(line_count, static_cast<int>(sizeof cases / sizeof cases[0]));
  for (const CASE& c : cases) {
    std::string number = std::to_string(c.number);
    SCOPED_TRACE(number);
    std::string line = message_text(c.number);
    EXPECT_EQ(line.compare(0, number.size() + 1, number + " "), 0) << line;
    // A line feed at the end shows that the whole line fitted in one piece; a longer line would
    // come back cut.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_LT(line.size(), 199u);
    int conversions = 0;
    // Steps over two characters, the length of "%s"; any other directive, "%%" included, fails the
    // comparison.
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at + 2)) {
      EXPECT_EQ(line.compare(at, 2, "%s"), 0) << line;
      ++conversions;
    }
    EXPECT_EQ(conversions, c.argument_count);
    // First and last occurrence must coincide over the whole file, even inside longer numbers or
    // message texts, because the lookup would stop at an earlier stray match.
    EXPECT_EQ(content.str().find(number), content.str().rfind(number));
  }
}

}  // namespace
