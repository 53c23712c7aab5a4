#include "conv/field_types.h"

#include <cstring>

#include "conv/console_report.h"
#include "conv/table_reader.h"

namespace {

// " s " and the field length: a character field declares its length.
void character_code(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]) {
  char digits[DECIMAL_ROOM];
  char* end = digits + sizeof digits;
  const char* first = decimal_digits(field_length(entry), end);
  const size_t count = static_cast<size_t>(end - first);
  std::memcpy(code, " s ", 3);
  std::memcpy(code + 3, first, count);
  code[3 + count] = '\n';
  code[4 + count] = '\0';
}

// A number's code by its decimals and its length: a float (f, or F from
// eight characters on), or an integer (i up to five, l up to nine
// characters, F from ten on).
void numeric_code(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]) {
  const char* text;
  if (entry.decimals != 0) text = entry.length <= 7 ? " f \n" : " F \n";
  else if (entry.length <= 5) text = " i \n";
  else if (entry.length <= 9) text = " l \n";
  else text = " F \n";
  std::strcpy(code, text);
}

void date_code(const FIELD_INFO&, char code[TYPE_CODE_ROOM]) { std::strcpy(code, " d \n"); }
void logical_code(const FIELD_INFO&, char code[TYPE_CODE_ROOM]) { std::strcpy(code, " c \n"); }
void memo_code(const FIELD_INFO&, char code[TYPE_CODE_ROOM]) { std::strcpy(code, " m \n"); }

// Every converted type. A memo value is a block number of a memo file
// that is not read: declared, but given no line in the data.
constexpr FIELD_TYPE FIELD_TYPES[] = {
    {'C', true, VALUE_CLEAR_MARGIN, 0, FIELD_OUTPUT::TEXT, character_code},
    {'D', true, DATE_CLEAR_MARGIN, DATE_DIGITS, FIELD_OUTPUT::DATE, date_code},
    {'L', true, VALUE_CLEAR_MARGIN, 0, FIELD_OUTPUT::TEXT, logical_code},
    {'M', false, 0, 0, FIELD_OUTPUT::NONE, memo_code},
    {'N', true, VALUE_CLEAR_MARGIN, 0, FIELD_OUTPUT::TEXT, numeric_code},
};

}  // namespace

const FIELD_TYPE* field_type(int16_t type) {
  for (const FIELD_TYPE& described : FIELD_TYPES) {
    if (described.letter == type) return &described;
  }
  return nullptr;
}

size_t clear_length(const FIELD_TYPE* type, size_t length) {
  if (!type || !type->is_cleared) return 0;
  size_t cleared = length + type->clear_margin;
  return cleared > type->clear_minimum ? cleared : type->clear_minimum;
}
