// The characters of the double-byte code pages as a rule the tests set on
// every host: a lead byte and the byte after it are one character, as
// Windows takes them in 932 (lead bytes 0x81-0x9F, 0xE0-0xFC) and in 936,
// 949 and 950 (0x81-0xFE). For the tests only.
#ifndef KESTRAVO_PLATFORM_DOUBLE_BYTE_RULE_H
#define KESTRAVO_PLATFORM_DOUBLE_BYTE_RULE_H

#include <cstddef>

#include "platform/dos_names.h"

// Sets the rule of the code page for its life, then the one before again.
class DOUBLE_BYTE_RULE {
 public:
  explicit DOUBLE_BYTE_RULE(unsigned code_page)
      : before_(set_character_length_rule(code_page == 932 ? shift_jis : wide_lead_range)) {}
  ~DOUBLE_BYTE_RULE() { set_character_length_rule(before_); }
  DOUBLE_BYTE_RULE(const DOUBLE_BYTE_RULE&) = delete;
  DOUBLE_BYTE_RULE& operator=(const DOUBLE_BYTE_RULE&) = delete;

 private:
  static size_t shift_jis(const unsigned char* text, size_t available) {
    bool is_lead = (text[0] >= 0x81 && text[0] <= 0x9F) || (text[0] >= 0xE0 && text[0] <= 0xFC);
    return is_lead && available >= 2 ? 2 : 1;
  }
  static size_t wide_lead_range(const unsigned char* text, size_t available) {
    return text[0] >= 0x81 && text[0] <= 0xFE && available >= 2 ? 2 : 1;
  }

  CHARACTER_LENGTH before_;
};

#endif
