#include "conv/text_writer.h"

#include <cstring>
#include <vector>

#include "conv/console_report.h"
#include "platform/platform.h"

namespace {

// Width of the name column and of the length in a field's report line.
constexpr size_t REPORT_NAME_WIDTH = 14;
constexpr size_t REPORT_LENGTH_WIDTH = 3;
// Room of one field's report line: the texts, a name and four numbers.
constexpr size_t REPORT_FIELD_LINE_ROOM = 128;
// The fixed texts (33 bytes), the longest name and two numbers of at most
// 11 characters each.
static_assert(REPORT_FIELD_LINE_ROOM >= 33 + (FIELD_NAME_ROOM > REPORT_NAME_WIDTH ? FIELD_NAME_ROOM : REPORT_NAME_WIDTH) + 2 * 11,
              "a field's report line fits its buffer");

const char* const DEFINITION_HEADING = "Class:  CONV\nRecord: CONV_rec\nFile:   conver.dbf\n";
const char* const DEFINITION_FIELD = "field: ";
const char RECORD_OPENING[] = "\f\n";
constexpr size_t RECORD_OPENING_LENGTH = sizeof RECORD_OPENING - 1;

// Appends the decimal digits of value at out, right-justified in width.
char* append_number(char* out, int64_t value, size_t width) {
  char digits[DECIMAL_ROOM + 1];
  char* end = digits + sizeof digits;
  char* first = decimal_digits(value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value), end);
  if (value < 0) *--first = '-';
  for (size_t used = static_cast<size_t>(end - first); used < width; ++used) *out++ = ' ';
  std::memcpy(out, first, static_cast<size_t>(end - first));
  return out + (end - first);
}

char* append_text(char* out, const char* text) {
  size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

// " Name: CUSTNO        Type: N Length:   6 Decimal: 0", on a line of its own.
void report_field(const FIELD_INFO& entry) {
  char line[REPORT_FIELD_LINE_ROOM];
  char* out = append_text(line, " Name: ");
  char* name_start = out;
  out = append_text(out, entry.name);
  while (static_cast<size_t>(out - name_start) < REPORT_NAME_WIDTH) *out++ = ' ';
  out = append_text(out, "Type: ");
  *out++ = static_cast<char>(entry.type);
  out = append_text(out, " Length: ");
  out = append_number(out, entry.length, REPORT_LENGTH_WIDTH);
  out = append_text(out, " Decimal: ");
  out = append_number(out, entry.decimals, 0);
  start_report_line();
  platform().console_write(line, static_cast<size_t>(out - line));
}

// How write_records handles one field: its place in the record's span and
// what is written of it.
enum class FIELD_OUTPUT { TEXT, DATE, NONE };

struct FIELD_PLAN {
  FIELD_OUTPUT output;
  size_t offset;
  size_t length;
};

FIELD_OUTPUT output_of(const FIELD_INFO& entry) {
  switch (entry.type) {
    case 'C':
    case 'L':
    case 'N':
      return FIELD_OUTPUT::TEXT;
    case 'D':
      return FIELD_OUTPUT::DATE;
    default:
      return FIELD_OUTPUT::NONE;
  }
}

// Length of one date line, "yyyy/mm/dd" and its line end.
constexpr size_t DATE_LINE_LENGTH = 11;

// Copies count bytes in blocks of 16; reads and writes up to 15 bytes past
// both ends, which the caller's buffers hold room for.
inline char* copy_in_blocks(char* out, const char* value, size_t count) {
  for (size_t done = 0; done < count; done += 16) std::memcpy(out + done, value + done, 16);
  return out + count;
}

// The text of one record, from the record's span (with STREAM::kSlack
// readable bytes after it) into room that holds it and STREAM::kSlack more.
char* convert_record(const char* values, size_t span, const std::vector<FIELD_PLAN>& plan, char* out) {
  const bool has_zero = std::memchr(values, 0, span) != nullptr;
  std::memcpy(out, RECORD_OPENING, RECORD_OPENING_LENGTH);
  out += RECORD_OPENING_LENGTH;
  for (const FIELD_PLAN& field : plan) {
    const char* value = values + field.offset;
    if (field.output == FIELD_OUTPUT::TEXT) {
      size_t shown = field.length;
      if (has_zero) {
        const void* zero = std::memchr(value, 0, field.length);
        if (zero) shown = static_cast<size_t>(static_cast<const char*>(zero) - value);
      }
      out = copy_in_blocks(out, value, shown);
      *out++ = '\n';
      continue;
    }
    char digits[DATE_DIGITS] = {};
    std::memcpy(digits, value, field.length < DATE_DIGITS ? field.length : DATE_DIGITS);
    const char line[] = {digits[0], digits[1], digits[2], digits[3], '/', digits[4], digits[5], '/', digits[6], digits[7], '\n'};
    std::memcpy(out, line, sizeof line);
    out += sizeof line;
  }
  return out;
}

// The record counter of the console: "\r" and the index in decimal, kept
// as text and counted up in place.
class RECORD_COUNTER {
 public:
  RECORD_COUNTER() {
    text_[END - 2] = '\r';
    text_[END - 1] = '0';
  }
  void show() const { platform().console_write(text_ + first_ - 1, END - first_ + 1); }
  void count_up() {
    size_t digit = END - 1;
    while (digit >= first_ && text_[digit] == '9') text_[digit--] = '0';
    if (digit >= first_) {
      ++text_[digit];
      return;
    }
    // All nines: one digit more, where the "\r" stood.
    text_[digit] = '1';
    first_ = digit;
    text_[first_ - 1] = '\r';
  }

 private:
  static constexpr size_t END = 2 + DECIMAL_ROOM;
  char text_[END] = {};
  size_t first_ = END - 1;  // the first digit; "\r" stands before it
};

}  // namespace

bool type_code(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]) {
  const char* fixed = nullptr;
  switch (entry.type) {
    case 'C': {
      char* out = append_text(code, " s ");
      out = append_number(out, entry.length, 0);
      *out++ = '\n';
      *out = '\0';
      return true;
    }
    case 'D':
      fixed = " d \n";
      break;
    case 'L':
      fixed = " c \n";
      break;
    case 'M':
      fixed = " m \n";
      break;
    case 'N':
      if (entry.decimals != 0) fixed = entry.length <= 7 ? " f \n" : " F \n";
      else if (entry.length <= 5) fixed = " i \n";
      else if (entry.length <= 9) fixed = " l \n";
      else fixed = " F \n";
      break;
    default:
      code[0] = '\0';
      return false;
  }
  std::strcpy(code, fixed);
  return true;
}

void write_definition(STREAM& definition, const FIELD_TABLE& table) {
  definition.write_text(DEFINITION_HEADING);
  report_line(" Number of fields: ", table.entry_count);
  char code[TYPE_CODE_ROOM];
  for (size_t i = 0; i < table.entry_count; ++i) {
    const FIELD_INFO& entry = table.entries[i];
    report_field(entry);
    if (!type_code(entry, code)) continue;
    definition.write_text(DEFINITION_FIELD);
    definition.write_text(entry.name);
    definition.write_text(code);
  }
  start_report_line();
}

uint32_t write_records(STREAM& table_stream, STREAM& data, const TABLE_INFO& info, const FIELD_TABLE& table) {
  std::vector<FIELD_PLAN> plan;
  size_t offset = 0;
  size_t text_length = RECORD_OPENING_LENGTH;
  for (size_t i = 0; i < table.entry_count; ++i) {
    const FIELD_INFO& entry = table.entries[i];
    size_t length = field_length(entry);
    FIELD_OUTPUT output = output_of(entry);
    if (output != FIELD_OUTPUT::NONE) plan.push_back(FIELD_PLAN{output, offset, length});
    if (output == FIELD_OUTPUT::TEXT) text_length += length + 1;
    if (output == FIELD_OUTPUT::DATE) text_length += DATE_LINE_LENGTH;
    offset += length;
  }
  const size_t span = offset;
  // A record read apart from the stream's buffer, with room to read past it.
  std::vector<char> record(span + STREAM::kSlack);
  // The text goes straight into the data stream's buffer when it fits there,
  // else into its own buffer.
  const bool fits_stream = text_length <= STREAM::kWriteRoom;
  std::vector<char> text(fits_stream ? 0 : text_length + STREAM::kSlack);

  uint32_t count = records_in_file(table_stream, info);
  RECORD_COUNTER counter;
  uint32_t index = 0;
  for (; index < count && !data.has_failed() && !table_stream.has_failed(); ++index, counter.count_up()) {
    counter.show();
    const char* values = seek_record(table_stream, info, index) ? table_stream.read_view(span) : nullptr;
    if (!values) {
      // A record the file no longer holds whole: the table shrank.
      if (read_record(table_stream, info, index, record.data(), span) < span) break;
      values = record.data();
    }
    if (fits_stream) {
      char* room = data.write_room();
      data.commit_write(static_cast<size_t>(convert_record(values, span, plan, room) - room));
    } else {
      char* end = convert_record(values, span, plan, text.data());
      data.write(text.data(), static_cast<size_t>(end - text.data()));
    }
  }
  return index;
}
