// The field types the converter converts, each described once: what is
// cleared before a value goes into its buffer, how the data text shows the
// value, and its type code in the definition. The reader prepares values
// and the writers write them by these descriptions alone; a type byte
// without one is listed in the report and otherwise left out.
#ifndef KESTRAVO_CONV_FIELD_TYPES_H
#define KESTRAVO_CONV_FIELD_TYPES_H

#include <cstddef>
#include <cstdint>

struct FIELD_INFO;  // conv/table_reader.h

// A value is cleared past its bytes, so that a text value reads as text up
// to its first zero byte and a short date has zero bytes for the digits it
// lacks: over the length plus VALUE_CLEAR_MARGIN for C, L and N, over the
// length plus DATE_CLEAR_MARGIN and never less than DATE_DIGITS for D.
constexpr size_t VALUE_CLEAR_MARGIN = 10;
constexpr size_t DATE_CLEAR_MARGIN = 2;
// A date is stored as eight digits: year, month, day.
constexpr size_t DATE_DIGITS = 8;

// Room for the longest type code text, " s 65535\n" and its terminator.
constexpr size_t TYPE_CODE_ROOM = 16;

// How the data text shows a value.
enum class FIELD_OUTPUT {
  TEXT,  // its bytes up to the first zero byte, then a line end
  DATE,  // its eight digits as "yyyy/mm/dd", then a line end
  NONE,  // no line at all
};

struct FIELD_TYPE {
  char letter;  // the descriptor's type byte, matched exactly
  // Before a value goes in, its buffer is cleared over the value's length
  // plus clear_margin bytes, and over clear_minimum bytes at least; a type
  // that is not cleared leaves the buffer as it is.
  bool is_cleared;
  size_t clear_margin;
  size_t clear_minimum;
  FIELD_OUTPUT output;
  // Writes the type code of a field of the type (" s 10\n", " d \n", ...)
  // into code, zero-terminated.
  void (*write_code)(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]);
};

// The description of a descriptor's type byte, or null for a type the
// converter does not convert.
const FIELD_TYPE* field_type(int16_t type);

// How many bytes are cleared before a value of `length` bytes of the type
// goes in: 0 for null or a type that is not cleared.
size_t clear_length(const FIELD_TYPE* type, size_t length);

#endif
