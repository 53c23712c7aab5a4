// The characters of the ANSI code pages that the Windows 8.3 cut keeps
// whole.
#include "platform/windows/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_names.h"

namespace {

// Most cases put a character at bytes 8 and 9 of the text: 7 bytes are kept when it is a
// double-byte character, 8 when byte 8 stands alone.
TEST(CodePage, KeepsTheCharactersOfItsCodePageWhole) {
  struct CASE {
    const char* why;
    unsigned code_page;
    std::string text;
    // In the UTF-8 case the characters end at bytes 1, 3, 4, 5, 7 and 9, so 7 bytes stay; in 1252
    // the same bytes are single characters and 8 stay.
    size_t kept;  // of a cut to 8 bytes
  } cases[] = {
      {"UTF-8", 65001, "t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC", 7},
      {"Windows-1252 by bytes", 1252, "t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC", 8},
      // Shift JIS: 0x82 0xA0 is one character, which would end at byte 9.
      {"932, a lead byte at the limit", 932, "abcdefg\x82\xA0", 7},
      {"932, a character that ends at the limit", 932, "abcdef\x82\xA0xyz", 8},
      {"932, a one-byte katakana", 932, "abcdefg\xB1\xB2", 8},
      {"932, a lead byte of the second range", 932, "abcdefg\xE0\x5C", 7},
      {"932, the last lead byte of the first range", 932, "abcdefg\x9F\x40", 7},
      {"932, the last lead byte of the second range", 932, "abcdefg\xFC\x40", 7},
      {"932, the byte after the first range", 932, "abcdefg\xA0\x40", 8},
      {"932, 表, whose trail byte is 0x5C", 932, "abcdefg\x95\x5C", 7},
      {"936", 936, "abcdefg\xC4\xE3", 7},
      {"936, the last lead byte", 936, "abcdefg\xFE\x40", 7},
      {"949, the last lead byte", 949, "abcdefg\xFE\xA1", 7},
      {"950, the last lead byte", 950, "abcdefg\xFE\x40", 7},
      {"949", 949, "abcdefg\xB0\xA1", 7},
      {"950", 950, "abcdefg\xA4\x40", 7},
      {"950, 許, whose trail byte is 0x5C", 950, "abcdefg\xB3\x5C", 7},
      {"1253 by bytes", 1253, "abcdefg\xC1\xC2", 8},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.why);
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static unsigned rule_code_page;
    rule_code_page = c.code_page;
    CHARACTER_LENGTH before = set_character_length_rule([](const unsigned char* text, size_t available) {
      return code_page_character_length(rule_code_page, text, available);
    });
    // EXPECT lets the loop go on after a mismatch, so the previous rule is put back in either
    // case.
    EXPECT_EQ(short_name_cut(c.text.data(), c.text.size(), 8), c.kept);
    set_character_length_rule(before);
  }
}

}  // namespace
