/*
 * Turns the bytes of a dBASE table into header numbers, a field list and raw record bytes.
 * read_table_header comes first: it picks the descriptor layout and the field limit that
 * read_field_descriptors then works by. fit_record_length_to_fields needs that field list and may
 * change the record length, so it belongs before seek_record, read_record and records_in_file,
 * which all compute with it. The functions share the stream's position, and the record functions
 * seek for themselves, so nothing relies on where the descriptors ended.
 */
#include "conv/table_reader.h"

#include <cstring>

#include "conv/console_report.h"

namespace {

// Reads and drops count bytes; returns the last byte read (or STREAM_EOF).
int skip_bytes(STREAM& stream, size_t count) {
  int last = 0;
  for (size_t i = 0; i < count; ++i) last = stream.read_byte();
  return last;
}

// Where a table's descriptors begin and where each holds its parts.
struct DESCRIPTOR_LAYOUT {
  size_t first_offset;  // file position of the first descriptor
  size_t size;
  size_t name_size;
  // This offset and the two below count from the descriptor's start, unlike first_offset.
  size_t type_offset;
  size_t length_offset;
  size_t decimals_offset;
};
constexpr DESCRIPTOR_LAYOUT DBASE3_LAYOUT = {TABLE_HEADER_SIZE,        FIELD_DESCRIPTOR_SIZE,
                                             DESCRIPTOR_NAME_SIZE,     DESCRIPTOR_TYPE_OFFSET,
                                             DESCRIPTOR_LENGTH_OFFSET, DESCRIPTOR_DECIMALS_OFFSET};
constexpr DESCRIPTOR_LAYOUT LEVEL7_LAYOUT = {LEVEL7_HEADER_SIZE, LEVEL7_DESCRIPTOR_SIZE, LEVEL7_NAME_SIZE,
                                             LEVEL7_TYPE_OFFSET, LEVEL7_LENGTH_OFFSET,   LEVEL7_DECIMALS_OFFSET};
// Sizes the one buffer that takes descriptors of either layout; a layout with larger descriptors
// has to raise it.
constexpr size_t LARGEST_DESCRIPTOR_SIZE = LEVEL7_DESCRIPTOR_SIZE;
// Strictly less, because read_field_descriptors may copy all name_size bytes and still needs one
// zero byte after them.
static_assert(DBASE3_LAYOUT.name_size < FIELD_NAME_ROOM && LEVEL7_LAYOUT.name_size < FIELD_NAME_ROOM,
              "a whole name field and its terminator fit in FIELD_INFO");

// The header reader counts descriptors with this layout and the descriptor reader steps by it, so
// field_count and the steps agree.
const DESCRIPTOR_LAYOUT& layout_of(const TABLE_INFO& info) {
  return info.has_level7_descriptors ? LEVEL7_LAYOUT : DBASE3_LAYOUT;
}

// True when the version byte names a level 7 table and the terminator
// stands at 68 + 48 n inside the header length and the file. Moves the
// stream.
bool has_level7_layout(STREAM& stream, const TABLE_INFO& info) {
  if (info.version != LEVEL7_VERSION && info.version != LEVEL7_MEMO_VERSION) return false;
  // With one field and a header length of 117, the steps test byte 68 (the descriptor's first) and
  // byte 116 (the terminator). At a header length of 116 the second test is not made and the
  // layout is refused.
  for (size_t at = LEVEL7_HEADER_SIZE; at < info.header_length; at += LEVEL7_DESCRIPTOR_SIZE) {
    if (!stream.seek(at)) return false;
    int byte = stream.read_byte();
    if (byte == STREAM_EOF) return false;
    if (byte == FIELD_TERMINATOR) return true;
  }
  return false;
}

// A C field's length with the decimal count as its high byte.
int32_t long_character_length(const FIELD_INFO& entry) {
  return entry.length + LONG_CHARACTER_HIGH_BYTE * entry.decimals;
}

// Takes the decimal count of the C fields as the high byte of their length
// when the record length says so and refutes the plain lengths.
void widen_long_character_fields(const TABLE_INFO& info, FIELD_TABLE* table) {
  uint64_t plain_record = DELETION_FLAG_SIZE;
  uint64_t long_record = DELETION_FLAG_SIZE;
  for (size_t i = 0; i < table->entry_count; ++i) {
    const FIELD_INFO& entry = table->entries[i];
    plain_record += field_length(entry);
    long_record += entry.type == 'C' ? static_cast<uint64_t>(long_character_length(entry)) : field_length(entry);
  }
  // One C field stored as length 44, decimals 1 gives sums of 45 and 301: a record length of 301
  // widens it, 45 leaves it alone. Without decimals on a C field both sums are equal and nothing
  // changes.
  if (long_record != info.record_length || plain_record == info.record_length) return;
  for (size_t i = 0; i < table->entry_count; ++i) {
    FIELD_INFO& entry = table->entries[i];
    if (entry.type == 'C') entry.length = long_character_length(entry);
  }
}

}  // namespace

int read_le16(STREAM& stream, uint16_t* out) {
  int low = stream.read_byte();
  int high = stream.read_byte();
  // Testing the second byte is enough: when the first is missing, the second is too.
  if (high == STREAM_EOF) return STREAM_EOF;
  *out = static_cast<uint16_t>((low & 0xFF) | (high << 8));
  return 0;
}

int read_le32(STREAM& stream, uint32_t* out) {
  uint32_t value = 0;
  int byte = 0;
  for (int i = 0; i < 4; ++i) {
    byte = stream.read_byte();
    // The cast comes before the shift so that a top byte of 0x80 or more is not shifted into a
    // sign bit.
    value |= static_cast<uint32_t>(byte & 0xFF) << (8 * i);
  }
  if (byte == STREAM_EOF) return STREAM_EOF;
  *out = value;
  return 0;
}

bool read_table_header(STREAM& stream, TABLE_INFO* info) {
  int version = stream.read_byte();
  if (version != STREAM_EOF) info->version = static_cast<uint8_t>(version);
  // The version byte is one of the 4, so three date bytes remain; 4 + 4 + 2 + 2 + 20 makes the 32
  // bytes.
  skip_bytes(stream, HEADER_VERSION_AND_DATE_SIZE - 1);
  read_le32(stream, &info->record_count);
  read_le16(stream, &info->header_length);
  read_le16(stream, &info->record_length);
  // The end of a file is final, so the header is whole when its last byte
  // was there.
  if (skip_bytes(stream, HEADER_RESERVED_SIZE) == STREAM_EOF) return false;

  // Needs the version and header length read above, and moves the stream, hence the seek after it.
  info->has_level7_descriptors = has_level7_layout(stream, *info);
  stream.seek(TABLE_HEADER_SIZE);
  const DESCRIPTOR_LAYOUT& layout = layout_of(*info);
  // The comparison keeps the unsigned subtraction from wrapping on a short header length. For 97
  // in the dBASE III layout, (97 - 32) / 32 gives 2, and the byte left over is the terminator's.
  size_t descriptor_room =
      info->header_length > layout.first_offset ? (info->header_length - layout.first_offset) / layout.size : 0;
  if (descriptor_room > FIELD_TABLE_CAPACITY) descriptor_room = FIELD_TABLE_CAPACITY;
  info->field_count = static_cast<uint16_t>(descriptor_room);
  // Widened first, since a header length of 65535 plus the flag no longer fits 16 bits.
  info->data_offset = static_cast<uint32_t>(info->header_length) + DELETION_FLAG_SIZE;

  report_line(" Number of records: ", info->record_count);
  report_line(" Header length: ", info->header_length);
  report_line(" Record length: ", info->record_length);
  return true;
}

bool read_field_descriptors(STREAM& stream, const TABLE_INFO& info, FIELD_TABLE* table) {
  table->entry_count = 0;
  const DESCRIPTOR_LAYOUT& layout = layout_of(info);
  if (!stream.seek(layout.first_offset)) return info.field_count == 0;
  unsigned char descriptor[LARGEST_DESCRIPTOR_SIZE];
  bool is_whole = true;
  while (table->entry_count < info.field_count) {
    size_t got = stream.read_block(descriptor, layout.size);
    // Tested before the size, because a file may end right after the terminator: the block is then
    // short, yet the list is complete.
    if (got > 0 && descriptor[0] == FIELD_TERMINATOR) break;
    if (got < layout.size) {
      is_whole = false;
      break;
    }

    FIELD_INFO& entry = table->entries[table->entry_count++];
    // These zeros end the name; the loop below writes no terminator.
    std::memset(entry.name, 0, sizeof entry.name);
    for (size_t i = 0; i < layout.name_size && descriptor[i] != 0; ++i) {
      entry.name[i] = static_cast<char>(descriptor[i]);
    }
    entry.type = descriptor[layout.type_offset];
    entry.length = descriptor[layout.length_offset];
    entry.decimals = descriptor[layout.decimals_offset];
  }
  widen_long_character_fields(info, table);
  return is_whole;
}

bool seek_record(STREAM& stream, const TABLE_INFO& info, uint32_t index) {
  // Computed in 64 bits, as index times record length can pass 32. With header length 97 and
  // record length 21, record 2 has its first value at 42 + 98 = 140.
  uint64_t position = static_cast<uint64_t>(index) * info.record_length + info.data_offset;
  return stream.seek(position);
}

void clear_value_buffer(const FIELD_INFO& entry, char* buffer, size_t buffer_size) {
  size_t cleared = clear_length(field_type(entry.type), field_length(entry));
  std::memset(buffer, 0, cleared < buffer_size ? cleared : buffer_size);
}

void prepare_value(const FIELD_INFO& entry, const char* value, char* buffer, size_t buffer_size) {
  // Clearing must precede the copy, or it would wipe the value. convert_record reuses one buffer
  // for all fields and finds a text's end with strlen, so remains of a longer value must not
  // follow a shorter one.
  clear_value_buffer(entry, buffer, buffer_size);
  size_t length = field_length(entry);
  std::memcpy(buffer, value, length < buffer_size ? length : buffer_size);
}

void read_field_value(STREAM& stream, const FIELD_INFO& entry, char* buffer, size_t buffer_size) {
  clear_value_buffer(entry, buffer, buffer_size);
  size_t length = field_length(entry);
  size_t kept = length < buffer_size ? length : buffer_size;
  size_t got = stream.read_block(buffer, kept);
  // A buffer too small for the value still leaves the stream after it.
  if (got == kept && kept < length) stream.seek(stream.position() + (length - kept));
}

size_t value_buffer_size(const FIELD_TABLE& table) {
  size_t longest = 0;
  for (size_t i = 0; i < table.entry_count; ++i) {
    size_t length = field_length(table.entries[i]);
    if (length > longest) longest = length;
  }
  // No type clears more than these (FieldTypes tests hold every type to
  // this size).
  size_t size = longest + VALUE_CLEAR_MARGIN;
  // A date line takes 4 + 2 + 2 digits from the buffer however short the field is.
  return size > DATE_DIGITS ? size : DATE_DIGITS;
}

// A negative length cast directly would become a huge size.
size_t field_length(const FIELD_INFO& entry) { return entry.length > 0 ? static_cast<size_t>(entry.length) : 0; }

size_t record_span(const FIELD_TABLE& table) {
  size_t span = 0;
  for (size_t i = 0; i < table.entry_count; ++i) span += field_length(table.entries[i]);
  return span;
}

bool fit_record_length_to_fields(const STREAM& stream, TABLE_INFO* info, const FIELD_TABLE& table) {
  const uint64_t needed = DELETION_FLAG_SIZE + record_span(table);
  // A record length of 0 stays: such a table converts no record.
  if (info->record_length == 0 || needed <= info->record_length) return true;
  const uint64_t records_end = info->header_length + uint64_t{info->record_count} * needed;
  const int64_t size = stream.size();
  if (needed > UINT16_MAX || size < 0) return false;
  // Fields of 20 bytes need 21 a record; three records after a 97-byte header end at 160, so only
  // sizes 160 and 161 confirm that length.
  if (static_cast<uint64_t>(size) != records_end && static_cast<uint64_t>(size) != records_end + 1) return false;
  info->record_length = static_cast<uint16_t>(needed);
  return true;
}

size_t read_record(STREAM& stream, const TABLE_INFO& info, uint32_t index, char* record, size_t span) {
  // A failed seek counts as nothing read, so the whole span becomes zeros; callers detect a cut
  // record by a result below span.
  size_t got = seek_record(stream, info, index) ? stream.read_block(record, span) : 0;
  if (got < span) std::memset(record + got, 0, span - got);
  return got;
}

uint32_t records_in_file(const STREAM& stream, const TABLE_INFO& info) {
  int64_t size = stream.size();
  // Guards the division by zero and the subtraction below; a negative size also ends here.
  if (info.record_length == 0 || size <= static_cast<int64_t>(info.header_length)) return 0;
  // Rounds down, dropping a cut last record: (161 - 97) / 21 gives 3, the end-of-file byte being
  // the remainder.
  uint64_t whole = (static_cast<uint64_t>(size) - info.header_length) / info.record_length;
  return whole < info.record_count ? static_cast<uint32_t>(whole) : info.record_count;
}
