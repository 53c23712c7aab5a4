// Reads a dBASE table from a stream the run has opened: the fixed header
// into TABLE_INFO, the field descriptors (of the dBASE III or of the level 7
// layout) into the field table, and the raw field values of each record.
// Writes the header lines of the console report; knows nothing of file
// names and opens nothing.
#ifndef KESTRAVO_CONV_TABLE_READER_H
#define KESTRAVO_CONV_TABLE_READER_H

#include <cstddef>
#include <cstdint>

#include "conv/field_types.h"
#include "platform/stream.h"

// The fixed table header: version, date, then the numbers below.
constexpr size_t TABLE_HEADER_SIZE = 32;
constexpr size_t HEADER_VERSION_AND_DATE_SIZE = 4;
constexpr size_t HEADER_RESERVED_SIZE = 20;

// A field descriptor of the dBASE III layout, following the header.
constexpr size_t FIELD_DESCRIPTOR_SIZE = 32;
constexpr size_t DESCRIPTOR_NAME_SIZE = 11;
constexpr size_t DESCRIPTOR_TYPE_OFFSET = 11;
constexpr size_t DESCRIPTOR_LENGTH_OFFSET = 16;
constexpr size_t DESCRIPTOR_DECIMALS_OFFSET = 17;
// The byte that ends the descriptors (it stands where the next one would).
constexpr int FIELD_TERMINATOR = 0x0D;

// A level 7 table has a 68-byte header (the 32 bytes above, a language
// driver name and reserved bytes) and 48-byte descriptors: the name in 32
// bytes, then type, length and decimal count. Its version byte is one of
// these two (without and with a memo file).
constexpr uint8_t LEVEL7_VERSION = 0x04;
constexpr uint8_t LEVEL7_MEMO_VERSION = 0x8C;
constexpr size_t LEVEL7_HEADER_SIZE = 68;
constexpr size_t LEVEL7_DESCRIPTOR_SIZE = 48;
constexpr size_t LEVEL7_NAME_SIZE = 32;
constexpr size_t LEVEL7_TYPE_OFFSET = 32;
constexpr size_t LEVEL7_LENGTH_OFFSET = 33;
constexpr size_t LEVEL7_DECIMALS_OFFSET = 34;

// Some writers keep a character field longer than 255 bytes with the high
// byte of its length in the decimal count (300 as length 44, decimals 1).
constexpr int32_t LONG_CHARACTER_HIGH_BYTE = 256;

// Each record begins with its deletion flag (blank, or '*' when deleted).
constexpr size_t DELETION_FLAG_SIZE = 1;

// Room of a field name in FIELD_INFO: the longest name field a descriptor
// has (level 7, 32 bytes) and a terminator, so no name is ever cut.
constexpr size_t FIELD_NAME_ROOM = LEVEL7_NAME_SIZE + 1;
// Every descriptor a 16-bit header length can hold: (65535 - 32) / 32.
constexpr size_t FIELD_TABLE_CAPACITY = 2046;

// The header values, kept for the whole run.
struct TABLE_INFO {
  uint8_t version = 0;          // chooses the descriptor layout, nothing else
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  // The descriptors are of the level 7 layout, not of the dBASE III one.
  bool has_level7_descriptors = false;
  // The most descriptors of that layout the header length has room for;
  // the descriptors actually read may be fewer (see read_field_descriptors).
  uint16_t field_count = 0;
  // File position of the first record's first field value.
  uint32_t data_offset = 0;
};

// One field descriptor as the writers need it.
struct FIELD_INFO {
  char name[FIELD_NAME_ROOM];   // zero-terminated: at most 11 characters,
                                // or 32 in a level 7 table
  int16_t type;                 // the type byte as read, 0..255
  int32_t length;               // 0..255, or up to 65535 for a long C field
  int16_t decimals;             // the decimal count byte as read, 0..255
};

// The fields of the table in file order. Entries [0, entry_count) are filled.
struct FIELD_TABLE {
  FIELD_INFO entries[FIELD_TABLE_CAPACITY];
  uint16_t entry_count = 0;
};

// Reads two bytes, low byte first, into *out and returns 0. Returns
// STREAM_EOF and leaves *out unchanged when the second byte is missing.
int read_le16(STREAM& stream, uint16_t* out);

// Reads four bytes, least significant first, into *out and returns 0.
// Returns STREAM_EOF and leaves *out unchanged when the fourth is missing.
int read_le32(STREAM& stream, uint32_t* out);

// Reads the 32-byte header from the start of the file into *info and writes
// the report lines of the record count, header length and record length.
// A version byte of a level 7 table has the header looked at further: its
// descriptors are taken as level 7 ones when a 0x0D terminator stands at
// 68 + 48 n for some n, inside the header length and the file; the stream
// is then left after the 32 bytes again.
// Returns false, writing no report line, when the file ends inside the
// header; the values read before the end are then kept in *info.
bool read_table_header(STREAM& stream, TABLE_INFO* info);

// Reads the field descriptors that follow the header into *table, from
// byte 32 in steps of 32 (from byte 68 in steps of 48 for level 7). Stops
// at a descriptor that begins with the terminator, at one that would not
// end inside the header length, and at the end of the file (a cut
// descriptor is not taken). A C field with a decimal count gets the length
// length + 256 x decimals when one plus the sum of the lengths read so is
// the record length and one plus the sum of the plain lengths is not; its
// decimal count stays as stored. Returns false when the file ends before
// the terminator and before the last descriptor the header length holds
// is whole: the field list is cut. A file that ends after that descriptor,
// or after the terminator, holds all of it, whatever the header length.
bool read_field_descriptors(STREAM& stream, const TABLE_INFO& info, FIELD_TABLE* table);

// Positions the stream at the first field value of record `index` (0-based).
// Returns false when the stream cannot go there.
bool seek_record(STREAM& stream, const TABLE_INFO& info, uint32_t index);

// The one rule by which a value is prepared for the writers: clears the
// buffer as the entry's type asks (clear_length of conv/field_types.h;
// types it does not describe are not cleared). Never writes past
// buffer_size bytes; value_buffer_size (table) is enough for every field.
// The value's bytes then go in front.
void clear_value_buffer(const FIELD_INFO& entry, char* buffer, size_t buffer_size);

// Prepares a value that was read with its record: clears the buffer by the
// rule above, then copies the entry's length bytes of `value` into it (as
// many as buffer_size holds). The record loop takes every value of a record
// that holds a zero byte through here.
void prepare_value(const FIELD_INFO& entry, const char* value, char* buffer, size_t buffer_size);

// Reads one value of entry.length bytes at the stream's position into
// buffer, prepared by the rule above, and leaves the stream after the
// value. The reader's interface for a value alone; the run reads whole
// records (read_record) and prepares their values with prepare_value, so
// only the tests call it.
void read_field_value(STREAM& stream, const FIELD_INFO& entry, char* buffer, size_t buffer_size);

// The buffer size a prepared value needs for the longest field of the
// table.
size_t value_buffer_size(const FIELD_TABLE& table);

// The bytes a field takes in a record: its length, 0 for a negative one.
size_t field_length(const FIELD_INFO& entry);

// The bytes of one record that the fields cover: the sum of their lengths.
size_t record_span(const FIELD_TABLE& table);

// Reads the span of record `index` in one block into record (which holds
// span bytes), as seek_record and read_field_value for every field in table
// order would. Bytes the file does not hold read as zero. Returns the
// number of bytes read from the file.
size_t read_record(STREAM& stream, const TABLE_INFO& info, uint32_t index, char* record, size_t span);

// A record holds its deletion flag and the values of the fields. When the
// fields run past the header's record length, the header is wrong about one
// of the two, and the file tells which only when it holds exactly
// record_count records of the fields' length (with or without the end-of-
// file byte): then the record length becomes that length. Returns false,
// changing nothing, when the fields run past the records and the file does
// not say so; such a table cannot be read record by record. A record
// length of 0 is left as it is.
bool fit_record_length_to_fields(const STREAM& stream, TABLE_INFO* info, const FIELD_TABLE& table);

// How many of the record_count records lie wholly inside the file: none
// when the record length is 0.
uint32_t records_in_file(const STREAM& stream, const TABLE_INFO& info);

#endif
