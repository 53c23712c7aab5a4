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

// How many bytes read_field_value clears for a field: the value and the
// margin its type asks for, or nothing for the types it does not clear.
size_t clear_length(const FIELD_INFO& entry) {
  size_t length = entry.length > 0 ? static_cast<size_t>(entry.length) : 0;
  switch (entry.type) {
    case 'C':
    case 'L':
    case 'N':
      return length + VALUE_CLEAR_MARGIN;
    case 'D':
      return length + DATE_CLEAR_MARGIN > DATE_DIGITS ? length + DATE_CLEAR_MARGIN : DATE_DIGITS;
    default:
      return 0;
  }
}

size_t field_length(const FIELD_INFO& entry) {
  return entry.length > 0 ? static_cast<size_t>(entry.length) : 0;
}

}  // namespace

int read_le16(STREAM& stream, uint16_t* out) {
  int low = stream.read_byte();
  int high = stream.read_byte();
  if (high == STREAM_EOF) return STREAM_EOF;
  *out = static_cast<uint16_t>((low & 0xFF) | (high << 8));
  return 0;
}

int read_le32(STREAM& stream, uint32_t* out) {
  uint32_t value = 0;
  int byte = 0;
  for (int i = 0; i < 4; ++i) {
    byte = stream.read_byte();
    value |= static_cast<uint32_t>(byte & 0xFF) << (8 * i);
  }
  if (byte == STREAM_EOF) return STREAM_EOF;
  *out = value;
  return 0;
}

bool read_table_header(STREAM& stream, TABLE_INFO* info) {
  int version = stream.read_byte();
  if (version != STREAM_EOF) info->version = static_cast<uint8_t>(version);
  skip_bytes(stream, HEADER_VERSION_AND_DATE_SIZE - 1);
  read_le32(stream, &info->record_count);
  read_le16(stream, &info->header_length);
  read_le16(stream, &info->record_length);
  // The end of a file is final, so the header is whole when its last byte
  // was there.
  if (skip_bytes(stream, HEADER_RESERVED_SIZE) == STREAM_EOF) return false;

  size_t descriptor_room =
      info->header_length > TABLE_HEADER_SIZE ? (info->header_length - TABLE_HEADER_SIZE) / FIELD_DESCRIPTOR_SIZE : 0;
  if (descriptor_room > FIELD_TABLE_CAPACITY) descriptor_room = FIELD_TABLE_CAPACITY;
  info->field_count = static_cast<uint16_t>(descriptor_room);
  info->data_offset = static_cast<uint32_t>(info->header_length) + DELETION_FLAG_SIZE;

  report_line(" Number of records: ", info->record_count);
  report_line(" Header length: ", info->header_length);
  report_line(" Record length: ", info->record_length);
  return true;
}

void read_field_descriptors(STREAM& stream, const TABLE_INFO& info, FIELD_TABLE* table) {
  table->entry_count = 0;
  if (!stream.seek(TABLE_HEADER_SIZE)) return;
  unsigned char descriptor[FIELD_DESCRIPTOR_SIZE];
  while (table->entry_count < info.field_count) {
    size_t got = stream.read_block(descriptor, sizeof descriptor);
    if (got > 0 && descriptor[0] == FIELD_TERMINATOR) break;
    if (got < sizeof descriptor) break;

    FIELD_INFO& entry = table->entries[table->entry_count++];
    std::memset(entry.name, 0, sizeof entry.name);
    for (size_t i = 0; i < DESCRIPTOR_NAME_SIZE && descriptor[i] != 0; ++i) {
      entry.name[i] = static_cast<char>(descriptor[i]);
    }
    entry.type = descriptor[DESCRIPTOR_TYPE_OFFSET];
    entry.length = descriptor[DESCRIPTOR_LENGTH_OFFSET];
    entry.decimals = descriptor[DESCRIPTOR_DECIMALS_OFFSET];
  }
}

bool seek_record(STREAM& stream, const TABLE_INFO& info, uint32_t index) {
  uint64_t position = static_cast<uint64_t>(index) * info.record_length + info.data_offset;
  return stream.seek(position);
}

void read_field_value(STREAM& stream, const FIELD_INFO& entry, char* buffer, size_t buffer_size) {
  size_t cleared = clear_length(entry);
  std::memset(buffer, 0, cleared < buffer_size ? cleared : buffer_size);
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
  size_t size = longest + VALUE_CLEAR_MARGIN;
  return size > DATE_DIGITS ? size : DATE_DIGITS;
}

size_t record_span(const FIELD_TABLE& table) {
  size_t span = 0;
  for (size_t i = 0; i < table.entry_count; ++i) span += field_length(table.entries[i]);
  return span;
}

size_t read_record(STREAM& stream, const TABLE_INFO& info, uint32_t index, char* record, size_t span) {
  size_t got = seek_record(stream, info, index) ? stream.read_block(record, span) : 0;
  if (got < span) std::memset(record + got, 0, span - got);
  return got;
}

uint32_t records_in_file(const STREAM& stream, const TABLE_INFO& info) {
  int64_t size = stream.size();
  if (info.record_length == 0 || size <= static_cast<int64_t>(info.header_length)) return 0;
  uint64_t whole = (static_cast<uint64_t>(size) - info.header_length) / info.record_length;
  return whole < info.record_count ? static_cast<uint32_t>(whole) : info.record_count;
}
