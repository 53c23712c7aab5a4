#include "conv/text_writer.h"

#include <cstring>
#include <vector>

#include "conv/console_report.h"
#include "conv/field_types.h"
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
struct FIELD_PLAN {
  FIELD_OUTPUT output;
  const FIELD_INFO* entry;
  size_t offset;
  size_t length;
  // Where its line begins in the record's text when no value of the record
  // holds a zero byte.
  size_t line_offset;
};

// The fields write_records writes, in table order, and the same split into
// text and date fields; the length of a record's text without zero bytes.
struct RECORD_PLAN {
  std::vector<FIELD_PLAN> fields;
  std::vector<FIELD_PLAN> text_fields;
  std::vector<FIELD_PLAN> date_fields;
  size_t text_length;
};

FIELD_OUTPUT output_of(const FIELD_INFO& entry) {
  const FIELD_TYPE* type = field_type(entry.type);
  return type ? type->output : FIELD_OUTPUT::NONE;
}

// Length of one date line, "yyyy/mm/dd" and its line end.
constexpr size_t DATE_LINE_LENGTH = 11;

// Copies count bytes in blocks of 16; reads and writes up to 15 bytes past
// both ends, which the caller's buffers hold room for.
inline char* copy_in_blocks(char* out, const char* value, size_t count) {
  std::memcpy(out, value, 16);
  for (size_t done = 16; done < count; done += 16) std::memcpy(out + done, value + done, 16);
  return out + count;
}

// The date line of a value of at least DATE_DIGITS bytes.
inline char* append_date_digits(char* out, const char* value) {
  std::memcpy(out, value, 4);
  out[4] = '/';
  std::memcpy(out + 5, value + 4, 2);
  out[7] = '/';
  std::memcpy(out + 8, value + 6, 2);
  out[10] = '\n';
  return out + DATE_LINE_LENGTH;
}

// The date line of a date field's value; the digits a short field lacks
// are zero bytes.
inline char* append_date(char* out, const char* value, size_t length) {
  if (length >= DATE_DIGITS) return append_date_digits(out, value);
  char digits[DATE_DIGITS] = {};
  std::memcpy(digits, value, length);
  return append_date_digits(out, digits);
}

// A buffer for one prepared value of any field of the table, with
// STREAM::kSlack zero bytes after it.
struct VALUE_BUFFER {
  explicit VALUE_BUFFER(size_t size) : bytes(size + STREAM::kSlack), size(size) {}
  std::vector<char> bytes;
  size_t size;
};

// The text of one record, from the record's span into room that holds it
// and STREAM::kSlack more. Each value is prepared as the reader prepares a
// value read alone (prepare_value): a text value then ends at its first
// zero byte, and a short date has zero bytes for the digits it lacks.
char* convert_record(const char* values, const RECORD_PLAN& plan, char* out, VALUE_BUFFER* buffer) {
  std::memcpy(out, RECORD_OPENING, RECORD_OPENING_LENGTH);
  out += RECORD_OPENING_LENGTH;
  char* value = buffer->bytes.data();
  for (const FIELD_PLAN& field : plan.fields) {
    prepare_value(*field.entry, values + field.offset, value, buffer->size);
    if (field.output == FIELD_OUTPUT::TEXT) {
      out = copy_in_blocks(out, value, std::strlen(value));
      *out++ = '\n';
    } else {
      out = append_date_digits(out, value);
    }
  }
  return out;
}

// The same for a record without zero bytes, whose every line stands at a
// fixed place. The blocks a text field writes past its line are written
// over by the fields after it, the date lines last.
char* convert_whole_record(const char* values, const RECORD_PLAN& plan, char* out) {
  std::memcpy(out, RECORD_OPENING, RECORD_OPENING_LENGTH);
  for (const FIELD_PLAN& field : plan.text_fields) {
    char* line = out + field.line_offset;
    copy_in_blocks(line, values + field.offset, field.length);
    line[field.length] = '\n';
  }
  for (const FIELD_PLAN& field : plan.date_fields) append_date(out + field.line_offset, values + field.offset, field.length);
  return out + plan.text_length;
}

// The record counter of the console: "\r" and the index in decimal, kept
// as text and counted up in place. What is shown is gathered and goes to
// the console in pieces of about CONSOLE_BATCH bytes, and at flush.
class RECORD_COUNTER {
 public:
  RECORD_COUNTER() {
    text_[END - 2] = '\r';
    text_[END - 1] = '0';
  }
  void show() {
    // An index of 32 bits has at most 10 digits, so the text and its "\r"
    // are copied as one block of COPY_SIZE bytes, which both areas hold.
    static_assert(COPY_SIZE >= 1 + 10, "the counter text is one block");
    if (batch_used_ >= CONSOLE_BATCH) flush();
    std::memcpy(batch_ + batch_used_, text_ + first_ - 1, COPY_SIZE);
    batch_used_ += END - first_ + 1;
  }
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
  void flush() {
    if (batch_used_ > 0) platform().console_write(batch_, batch_used_);
    batch_used_ = 0;
  }

 private:
  static constexpr size_t END = 2 + DECIMAL_ROOM;
  static constexpr size_t COPY_SIZE = 16;
  static constexpr size_t CONSOLE_BATCH = 4096;
  char text_[END + COPY_SIZE] = {};
  size_t first_ = END - 1;  // the first digit; "\r" stands before it
  char batch_[CONSOLE_BATCH + COPY_SIZE];
  size_t batch_used_ = 0;
};

}  // namespace

bool type_code(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]) {
  const FIELD_TYPE* type = field_type(entry.type);
  if (!type) {
    code[0] = '\0';
    return false;
  }
  type->write_code(entry, code);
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
  RECORD_PLAN plan;
  size_t offset = 0;
  size_t text_length = RECORD_OPENING_LENGTH;
  for (size_t i = 0; i < table.entry_count; ++i) {
    const FIELD_INFO& entry = table.entries[i];
    size_t length = field_length(entry);
    FIELD_OUTPUT output = output_of(entry);
    const FIELD_PLAN field{output, &entry, offset, length, text_length};
    if (output == FIELD_OUTPUT::TEXT) {
      plan.text_fields.push_back(field);
      text_length += length + 1;
    }
    if (output == FIELD_OUTPUT::DATE) {
      plan.date_fields.push_back(field);
      text_length += DATE_LINE_LENGTH;
    }
    if (output != FIELD_OUTPUT::NONE) plan.fields.push_back(field);
    offset += length;
  }
  plan.text_length = text_length;
  const size_t span = offset;
  // A record read apart from the stream's buffer, with room to read past it.
  std::vector<char> record(span + STREAM::kSlack);
  // The text goes straight into the data stream's buffer when it fits there,
  // else into its own buffer.
  const bool fits_stream = text_length <= STREAM::kWriteRoom;
  std::vector<char> text(fits_stream ? 0 : text_length + STREAM::kSlack);
  VALUE_BUFFER value_buffer(value_buffer_size(table));

  uint32_t count = records_in_file(table_stream, info);
  RECORD_COUNTER counter;
  uint32_t index = 0;
  while (index < count && !data.has_failed() && !table_stream.has_failed()) {
    // The records that stand whole in the table's buffer are converted
    // from there as one batch: one seek and one look for zero bytes.
    uint32_t batch = 1;
    const char* values = nullptr;
    if (seek_record(table_stream, info, index)) {
      size_t buffered = table_stream.buffered();
      if (buffered >= span) {
        size_t whole = (buffered - span) / info.record_length + 1;
        if (whole > count - index) whole = count - index;
        batch = static_cast<uint32_t>(whole);
      }
      values = table_stream.read_view((batch - 1) * size_t{info.record_length} + span);
    }
    if (!values) {
      batch = 1;
      // A record the file no longer holds whole: the table shrank.
      if (read_record(table_stream, info, index, record.data(), span) < span) break;
      values = record.data();
    }
    const size_t batch_span = (batch - 1) * size_t{info.record_length} + span;
    const bool batch_has_zero = std::memchr(values, 0, batch_span) != nullptr;
    for (uint32_t batch_end = index + batch; index < batch_end && !data.has_failed(); ++index, counter.count_up()) {
      counter.show();
      const bool has_zero = batch_has_zero && std::memchr(values, 0, span) != nullptr;
      // Straight into the stream's buffer, or through `text` for a record
      // whose text would not fit its room.
      char* room = fits_stream ? data.write_room() : text.data();
      char* end_of_text = has_zero ? convert_record(values, plan, room, &value_buffer) : convert_whole_record(values, plan, room);
      const size_t length = static_cast<size_t>(end_of_text - room);
      if (fits_stream) data.commit_write(length);
      else data.write(room, length);
      values += info.record_length;
    }
  }
  counter.flush();
  return index;
}
