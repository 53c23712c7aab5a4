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

// What write_records writes of one field: its output, its place in the
// record's span, and where its line begins in the record's text when no
// value of the record holds a zero byte.
struct FIELD_PLAN {
  FIELD_OUTPUT output;
  const FIELD_INFO* entry;
  size_t offset;
  size_t length;
  size_t line_offset;
};

// Prepared once per table: the fields write_records writes, in table
// order; the bytes of a record they cover; the length of a record's text
// when no value of it holds a zero byte (each line then stands at a fixed
// place: a plan of spans and line ends); whether the records are short
// (see write_short_records).
struct RECORD_PLAN {
  std::vector<FIELD_PLAN> fields;
  size_t span;
  size_t text_length;
  bool is_short;
};

// Length of one date line, "yyyy/mm/dd" and its line end.
constexpr size_t DATE_LINE_LENGTH = 11;
// A short record has at least one and at most SHORT_FIELDS fields that
// write lines, every one a text field of at most SHORT_VALUE bytes.
constexpr size_t SHORT_FIELDS = 4;
constexpr size_t SHORT_VALUE = 16;
static_assert(SHORT_VALUE < STREAM::kSlack, "a short value's move stays inside the buffers' slack");

bool is_short_record(const RECORD_PLAN& plan) {
  if (plan.fields.empty() || plan.fields.size() > SHORT_FIELDS) return false;
  for (const FIELD_PLAN& field : plan.fields) {
    if (field.output != FIELD_OUTPUT::TEXT || field.length > SHORT_VALUE) return false;
  }
  return true;
}

RECORD_PLAN plan_records(const FIELD_TABLE& table) {
  RECORD_PLAN plan;
  size_t offset = 0;
  size_t text_length = RECORD_OPENING_LENGTH;
  for (size_t i = 0; i < table.entry_count; ++i) {
    const FIELD_INFO& entry = table.entries[i];
    const FIELD_TYPE* type = field_type(entry.type);
    const size_t length = field_length(entry);
    const FIELD_OUTPUT output = type ? type->output : FIELD_OUTPUT::NONE;
    if (output != FIELD_OUTPUT::NONE) plan.fields.push_back({output, &entry, offset, length, text_length});
    if (output == FIELD_OUTPUT::TEXT) text_length += length + 1;
    if (output == FIELD_OUTPUT::DATE) text_length += DATE_LINE_LENGTH;
    offset += length;
  }
  plan.span = offset;
  plan.text_length = text_length;
  plan.is_short = is_short_record(plan);
  return plan;
}

// The line of one text value without zero bytes: its `length` bytes copied
// exactly, then a line end; with OPENS, the record's opening before it. The
// value is copied as two moves of BLOCK bytes, the first and the last ones
// (and, for BLOCK 16, the ones between), which may overlap but never pass
// either end; BLOCK is the largest of 16, 8, 4, 2 and 1 that is not above
// the length (0 for an empty field).
template <size_t BLOCK, bool OPENS>
inline void write_text_line(const char* value, char* line, size_t length) {
  if (OPENS) std::memcpy(line - RECORD_OPENING_LENGTH, RECORD_OPENING, RECORD_OPENING_LENGTH);
  if (BLOCK == 16) {
    for (size_t done = 16; done + 16 < length; done += 16) std::memcpy(line + done, value + done, 16);
  }
  if (BLOCK > 0) {
    std::memcpy(line, value, BLOCK);
    std::memcpy(line + length - BLOCK, value + length - BLOCK, BLOCK);
  }
  line[length] = '\n';
}

// The lines of one text field of `count` records: the values
// `record_length` bytes apart from `value` on, the lines `text_length`
// bytes apart from `line` on, four records a turn.
template <size_t BLOCK, bool OPENS>
void write_text_lines(const char* value, size_t record_length, char* line, size_t text_length, size_t length,
                      size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4, value += 4 * record_length, line += 4 * text_length) {
    write_text_line<BLOCK, OPENS>(value, line, length);
    write_text_line<BLOCK, OPENS>(value + record_length, line + text_length, length);
    write_text_line<BLOCK, OPENS>(value + 2 * record_length, line + 2 * text_length, length);
    write_text_line<BLOCK, OPENS>(value + 3 * record_length, line + 3 * text_length, length);
  }
  for (; i < count; ++i, value += record_length, line += text_length) write_text_line<BLOCK, OPENS>(value, line, length);
}

template <bool OPENS>
void write_text_lines(const char* value, size_t record_length, char* line, size_t text_length, size_t length,
                      size_t count) {
  if (length >= 16) write_text_lines<16, OPENS>(value, record_length, line, text_length, length, count);
  else if (length >= 8) write_text_lines<8, OPENS>(value, record_length, line, text_length, length, count);
  else if (length >= 4) write_text_lines<4, OPENS>(value, record_length, line, text_length, length, count);
  else if (length >= 2) write_text_lines<2, OPENS>(value, record_length, line, text_length, length, count);
  else if (length == 1) write_text_lines<1, OPENS>(value, record_length, line, text_length, length, count);
  else write_text_lines<0, OPENS>(value, record_length, line, text_length, length, count);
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

// Copies count bytes in blocks of 16; reads and writes up to 15 bytes past
// both ends, which the caller's buffers hold room for.
inline char* copy_in_blocks(char* out, const char* value, size_t count) {
  std::memcpy(out, value, 16);
  for (size_t done = 16; done < count; done += 16) std::memcpy(out + done, value + done, 16);
  return out + count;
}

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

// The texts of `count` short records of FIELDS fields without zero bytes,
// record by record. Each value is moved as SHORT_VALUE bytes: what a move
// writes past the value's line end is written over by the lines after it,
// of the record and of the next one, and past the last record's text it
// stays inside the room's slack; it reads no further than the slack after
// the last record's values.
template <size_t FIELDS>
void write_short_records(const char* values, size_t record_length, size_t count, const RECORD_PLAN& plan,
                         char* out) {
  size_t offsets[FIELDS];
  size_t lines[FIELDS];
  size_t line_ends[FIELDS];
  for (size_t f = 0; f < FIELDS; ++f) {
    offsets[f] = plan.fields[f].offset;
    lines[f] = plan.fields[f].line_offset;
    line_ends[f] = lines[f] + plan.fields[f].length;
  }
  // The last line end is written with the next record's opening and one
  // byte more, which that record's first value writes over.
  static const char LAST_LINE_END[4] = {'\n', RECORD_OPENING[0], RECORD_OPENING[1], '\n'};
  static_assert(RECORD_OPENING_LENGTH == 2, "the last line end and the next opening are one move");
  const auto write_record = [&](const char* record_values, char* text) {
    for (size_t f = 0; f < FIELDS; ++f) {
      std::memcpy(text + lines[f], record_values + offsets[f], SHORT_VALUE);
      if (f + 1 < FIELDS) text[line_ends[f]] = '\n';
    }
    std::memcpy(text + line_ends[FIELDS - 1], LAST_LINE_END, sizeof LAST_LINE_END);
  };
  const size_t text_length = plan.text_length;
  std::memcpy(out, RECORD_OPENING, RECORD_OPENING_LENGTH);
  size_t i = 0;
  for (; i + 4 <= count; i += 4, values += 4 * record_length, out += 4 * text_length) {
    write_record(values, out);
    write_record(values + record_length, out + text_length);
    write_record(values + 2 * record_length, out + 2 * text_length);
    write_record(values + 3 * record_length, out + 3 * text_length);
  }
  for (; i < count; ++i, values += record_length, out += text_length) write_record(values, out);
}

// The texts of `count` records without zero bytes, the first one's values
// at `values` and each next one record_length bytes on, one after the
// other at out (count times text_length bytes). Each line stands at its
// fixed place, so the plan is followed field by field over all the
// records: one step of it at a time, the same for every record.
void convert_whole_records(const char* values, size_t record_length, size_t count, const RECORD_PLAN& plan,
                           char* out) {
  if (plan.is_short) {
    switch (plan.fields.size()) {
      case 1: return write_short_records<1>(values, record_length, count, plan, out);
      case 2: return write_short_records<2>(values, record_length, count, plan, out);
      case 3: return write_short_records<3>(values, record_length, count, plan, out);
      default: return write_short_records<SHORT_FIELDS>(values, record_length, count, plan, out);
    }
  }
  const size_t text_length = plan.text_length;
  // The first field's lines write the openings when it is a text field.
  const bool opens_with_text = !plan.fields.empty() && plan.fields.front().output == FIELD_OUTPUT::TEXT;
  if (!opens_with_text) {
    for (char* text = out; text < out + count * text_length; text += text_length) {
      std::memcpy(text, RECORD_OPENING, RECORD_OPENING_LENGTH);
    }
  }
  for (const FIELD_PLAN& field : plan.fields) {
    const char* value = values + field.offset;
    char* line = out + field.line_offset;
    const size_t length = field.length;
    if (field.output == FIELD_OUTPUT::TEXT) {
      if (opens_with_text && &field == &plan.fields.front()) {
        write_text_lines<true>(value, record_length, line, text_length, length, count);
      } else {
        write_text_lines<false>(value, record_length, line, text_length, length, count);
      }
    } else {
      for (size_t i = 0; i < count; ++i, value += record_length, line += text_length) append_date(line, value, length);
    }
  }
}

// The record counter of the console: "\r" and the index in decimal for
// each record. The texts of the hundred indexes that differ in their last
// two digits alone stand one after the other, ready to be copied; at each
// next hundred only the digits before those two that changed are written
// anew in each. What is shown is gathered and goes to the console in
// pieces that end where the console's position is a multiple of
// PLATFORM::kConsolePiece, and the rest at flush.
class RECORD_COUNTER {
 public:
  RECORD_COUNTER() { lay_out_hundred(); }
  // Shows the next `count` indexes, counting up after each.
  void show(size_t count) {
    while (count > 0) {
      if (batch_used_ >= CONSOLE_BATCH) send_piece();
      size_t run = HUNDRED - low_;
      if (run > count) run = count;
      const size_t from = starts_[low_];
      const size_t length = starts_[low_ + run] - from;
      std::memcpy(batch_.data() + batch_used_, texts_ + from, length);
      batch_used_ += length;
      count -= run;
      low_ += run;
      if (low_ == HUNDRED) next_hundred();
    }
  }
  void flush() {
    if (batch_used_ > 0) platform().console_write(batch_.data(), batch_used_);
    batch_used_ = 0;
  }

 private:
  static constexpr size_t HUNDRED = 100;

  // Sends the gathered texts up to the last place where the console's
  // position will be a multiple of CONSOLE_BATCH, and keeps the rest.
  void send_piece() {
    const size_t past = static_cast<size_t>((platform().console_position() + batch_used_) % CONSOLE_BATCH);
    const size_t piece = batch_used_ - past;
    platform().console_write(batch_.data(), piece);
    std::memmove(batch_.data(), batch_.data() + piece, past);
    batch_used_ = past;
  }

  // The hundreds digits count up; in the texts, the digits that changed
  // are written anew, or the texts laid out again when one digit is added.
  void next_hundred() {
    low_ = 0;
    size_t digit = hundreds_length_;
    while (digit > 0 && hundreds_[digit - 1] == '9') hundreds_[--digit] = '0';
    if (digit == 0) {
      std::memmove(hundreds_ + 1, hundreds_, hundreds_length_);
      hundreds_[0] = '1';
      ++hundreds_length_;
      lay_out_hundred();
      return;
    }
    ++hundreds_[digit - 1];
    const size_t width = hundreds_length_ + 3;
    for (size_t changed = digit - 1; changed < hundreds_length_; ++changed) {
      const char value = hundreds_[changed];
      char* text = texts_ + 1 + changed;
      static_assert(HUNDRED % 5 == 0, "the texts are written anew five at a turn");
      for (size_t i = 0; i < HUNDRED; i += 5, text += 5 * width) {
        text[0] = value;
        text[width] = value;
        text[2 * width] = value;
        text[3 * width] = value;
        text[4 * width] = value;
      }
    }
  }

  // The texts of the hundred indexes from hundreds_ on: "\r", the hundreds
  // digits (none below 100), then the last two digits (one below 10).
  void lay_out_hundred() {
    size_t at = 0;
    for (size_t i = 0; i < HUNDRED; ++i) {
      starts_[i] = at;
      texts_[at++] = '\r';
      std::memcpy(texts_ + at, hundreds_, hundreds_length_);
      at += hundreds_length_;
      if (hundreds_length_ > 0 || i >= 10) texts_[at++] = static_cast<char>('0' + i / 10);
      texts_[at++] = static_cast<char>('0' + i % 10);
    }
    starts_[HUNDRED] = at;
  }

  // A piece is sent once this much is gathered, and it is as long (but
  // the first one): above the platform's console buffer, so that it goes
  // to the host as it is.
  static constexpr size_t CONSOLE_BATCH = PLATFORM::kConsolePiece;
  // The longest text: "\r" and the digits of any 64-bit index.
  static constexpr size_t TEXT_ROOM = 1 + DECIMAL_ROOM;
  char hundreds_[DECIMAL_ROOM] = {};
  size_t hundreds_length_ = 0;
  size_t low_ = 0;  // the last two digits of the next index
  // Text i of the hundred stands in [starts_[i], starts_[i + 1]).
  char texts_[HUNDRED * TEXT_ROOM] = {};
  size_t starts_[HUNDRED + 1] = {};
  // Room for what is kept of a piece and one hundred more texts.
  std::vector<char> batch_ = std::vector<char>(CONSOLE_BATCH + HUNDRED * TEXT_ROOM);
  size_t batch_used_ = 0;
};

// What write_records prepares once per table, and its two steps, reading
// a batch of records and writing it: the plan, a record read apart from
// the table's buffer, the text of a record too long for the data stream's
// room, the value buffer and the record counter.
class RECORD_WRITER {
 public:
  explicit RECORD_WRITER(const FIELD_TABLE& table)
      : plan_(plan_records(table)),
        record_(plan_.span + STREAM::kSlack),
        fits_stream_(plan_.text_length <= STREAM::kWriteRoom),
        text_(fits_stream_ ? 0 : plan_.text_length + STREAM::kSlack),
        value_buffer_(value_buffer_size(table)) {}

  // Positions the table at record `index` and points *values at the
  // records from there that stand whole in the table's buffer (up to
  // `count`), to be written as one batch, or at the one record read apart.
  // Returns how many records that is: 0 when the file no longer holds the
  // record whole.
  uint32_t read_batch(STREAM& table_stream, const TABLE_INFO& info, uint32_t index, uint32_t count,
                      const char** values) {
    const size_t span = plan_.span;
    uint32_t batch = 1;
    *values = nullptr;
    if (seek_record(table_stream, info, index)) {
      const size_t buffered = table_stream.buffered();
      if (buffered >= span) {
        size_t whole = (buffered - span) / info.record_length + 1;
        if (whole > count - index) whole = count - index;
        batch = static_cast<uint32_t>(whole);
      }
      *values = table_stream.read_view((batch - 1) * size_t{info.record_length} + span);
    }
    if (*values) return batch;
    if (read_record(table_stream, info, index, record_.data(), span) < span) return 0;
    *values = record_.data();
    return 1;
  }

  // Writes the records [index, end) of a batch whose first values stand at
  // `values`, and shows each on the counter before it is written. Stops
  // before a record once the data stream has failed. Returns the index of
  // the first record not written.
  uint32_t write_batch(STREAM& data, const char* values, size_t record_length, uint32_t index, uint32_t end) {
    const size_t span = plan_.span;
    const bool batch_has_zero = std::memchr(values, 0, (end - index - 1) * record_length + span) != nullptr;
    while (index < end && !data.has_failed()) {
      const size_t group = group_limit(data, end - index);
      size_t whole = batch_has_zero ? 0 : group;
      while (whole < group && !std::memchr(values + whole * record_length, 0, span)) ++whole;
      if (whole > 0) {
        write_whole_records(data, values, record_length, whole);
      } else {
        whole = 1;
        write_record_with_zero(data, values);
      }
      index += static_cast<uint32_t>(whole);
      values += whole * record_length;
    }
    return index;
  }

  // Sends what the counter gathered to the console.
  void flush_counter() { counter_.flush(); }

 private:
  // How many records (at most `left`) go into the data stream as one
  // group: as many as GROUP_ROOM holds (one when the text is longer, as
  // every text too long for the stream's room is), up to the one whose
  // text fills the stream's buffer, so that the buffer goes to the host,
  // and a failure shows, after the same record as when each record was
  // put in alone.
  size_t group_limit(const STREAM& data, size_t left) const {
    const size_t text_length = plan_.text_length;
    size_t limit = GROUP_ROOM > text_length ? GROUP_ROOM / text_length : 1;
    const size_t until_flush = (data.room_before_flush() - 1) / text_length + 1;
    if (limit > until_flush) limit = until_flush;
    return limit < left ? limit : left;
  }

  void write_whole_records(STREAM& data, const char* values, size_t record_length, size_t count) {
    counter_.show(count);
    char* room = fits_stream_ ? data.write_room() : text_.data();
    convert_whole_records(values, record_length, count, plan_, room);
    put(data, room, count * plan_.text_length);
  }

  void write_record_with_zero(STREAM& data, const char* values) {
    counter_.show(1);
    char* room = fits_stream_ ? data.write_room() : text_.data();
    char* end_of_text = convert_record(values, plan_, room, &value_buffer_);
    put(data, room, static_cast<size_t>(end_of_text - room));
  }

  // The text written at room goes into the data: straight from the
  // stream's buffer, or through text_ for a record too long for its room.
  void put(STREAM& data, const char* room, size_t length) {
    if (fits_stream_) data.commit_write(length);
    else data.write(room, length);
  }

  // The most text that goes into the data stream's room at once: the
  // records of a group are followed field by field, so their texts and
  // values stay in the processor's nearest cache.
  static constexpr size_t GROUP_ROOM = 16 * 1024;
  static_assert(GROUP_ROOM <= STREAM::kWriteRoom, "a group fits the data stream's room");

  const RECORD_PLAN plan_;
  std::vector<char> record_;
  const bool fits_stream_;
  std::vector<char> text_;
  VALUE_BUFFER value_buffer_;
  RECORD_COUNTER counter_;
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
  RECORD_WRITER writer(table);
  const uint32_t count = records_in_file(table_stream, info);
  uint32_t index = 0;
  while (index < count && !data.has_failed() && !table_stream.has_failed()) {
    const char* values = nullptr;
    const uint32_t batch = writer.read_batch(table_stream, info, index, count, &values);
    // A record the file no longer holds whole: the table shrank.
    if (batch == 0) break;
    index = writer.write_batch(data, values, info.record_length, index, index + batch);
  }
  writer.flush_counter();
  return index;
}
