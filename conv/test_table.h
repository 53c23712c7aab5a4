// For the converter's tests: builds a dBASE table byte by byte (header,
// field descriptors of the dBASE III or the level 7 layout, terminator,
// records) with every header number open to a lie, and helpers that damage
// the bytes afterwards; and a run of the converter with given arguments.
#ifndef KESTRAVO_CONV_TEST_TABLE_H
#define KESTRAVO_CONV_TEST_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conv/run.h"

class TEST_TABLE {
 public:
  // A field descriptor; `name` is padded with zero bytes to 11 (or cut),
  // to 32 in the level 7 layout.
  TEST_TABLE& field(const std::string& name, char type, int length, int decimals = 0) {
    fields_.push_back(FIELD{name, type, length, decimals});
    return *this;
  }
  // A record: the deletion flag (' ' or '*') and then the field bytes.
  TEST_TABLE& record(const std::string& values, char flag = ' ') {
    records_.push_back(std::string(1, flag) + values);
    return *this;
  }
  TEST_TABLE& version(int value) { version_ = value; return *this; }
  // The level 7 layout: a 68-byte header (a language driver name after the
  // 32 bytes), then 48-byte descriptors. The version byte is set apart.
  TEST_TABLE& level7(bool is_level7 = true) { is_level7_ = is_level7; return *this; }
  TEST_TABLE& record_count(uint32_t value) { record_count_ = value; has_record_count_ = true; return *this; }
  TEST_TABLE& record_length(int value) { record_length_ = value; return *this; }
  // By default the header is 32 + 32 n + 1 (68 + 48 n + 1 for level 7):
  // descriptors, then 0x0D.
  TEST_TABLE& header_length(int value) { header_length_ = value; return *this; }
  // Bytes placed between the terminator and the records (0x00 filled),
  // as Visual FoxPro's 263-byte backlink area.
  TEST_TABLE& gap(size_t bytes) { gap_ = bytes; return *this; }
  TEST_TABLE& terminator(bool is_written) { has_terminator_ = is_written; return *this; }
  TEST_TABLE& end_marker(bool is_written) { has_end_marker_ = is_written; return *this; }

  int descriptor_bytes() const { return (is_level7_ ? 48 : 32) * static_cast<int>(fields_.size()); }
  int natural_header_length() const {
    return (is_level7_ ? 68 : 32) + descriptor_bytes() + (has_terminator_ ? 1 : 0) + static_cast<int>(gap_);
  }
  int natural_record_length() const {
    int length = 1;
    for (const FIELD& f : fields_) length += f.length;
    return length;
  }

  std::string bytes() const {
    std::string out;
    int header = header_length_ >= 0 ? header_length_ : natural_header_length();
    int record = record_length_ >= 0 ? record_length_ : natural_record_length();
    uint32_t count = has_record_count_ ? record_count_ : static_cast<uint32_t>(records_.size());
    out += static_cast<char>(version_);
    out += std::string("\x7C\x01\x02", 3);  // last update 2024-01-02
    put_le(&out, count, 4);
    put_le(&out, static_cast<uint32_t>(header), 2);
    put_le(&out, static_cast<uint32_t>(record), 2);
    out += std::string(20, '\0');
    if (is_level7_) {
      std::string language_driver = "DBWINUS0";
      language_driver.resize(32 + 4, '\0');  // and 4 reserved bytes
      out += language_driver;
    }
    const size_t name_size = is_level7_ ? 32 : 11;
    for (const FIELD& f : fields_) {
      std::string name = f.name.substr(0, name_size);
      name.resize(name_size, '\0');
      out += name;
      out += f.type;
      if (!is_level7_) out += std::string(4, '\0');
      out += static_cast<char>(f.length);
      out += static_cast<char>(f.decimals);
      out += std::string(is_level7_ ? 13 : 14, '\0');
    }
    if (has_terminator_) out += '\x0D';
    out += std::string(gap_, '\0');
    // The records start where the header length says (but never inside
    // the 32-byte header itself).
    out.resize(static_cast<size_t>(header > 32 ? header : 32), '\0');
    for (const std::string& r : records_) out += r;
    if (has_end_marker_) out += '\x1A';
    return out;
  }

 private:
  struct FIELD {
    std::string name;
    char type;
    int length;
    int decimals;
  };
  static void put_le(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }

  std::vector<FIELD> fields_;
  std::vector<std::string> records_;
  int version_ = 0x03;
  bool is_level7_ = false;
  uint32_t record_count_ = 0;
  bool has_record_count_ = false;
  int record_length_ = -1;
  int header_length_ = -1;
  size_t gap_ = 0;
  bool has_terminator_ = true;
  bool has_end_marker_ = true;
};

// The bytes cut to their first `length`.
inline std::string cut(const std::string& bytes, size_t length) { return bytes.substr(0, length); }

// The bytes with the one at `offset` replaced.
inline std::string with_byte(std::string bytes, size_t offset, char value) {
  bytes[offset] = value;
  return bytes;
}

// Runs the converter as `kestravo` with the arguments; gives its exit code.
inline int run_with(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "kestravo");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  return run_program(static_cast<int>(arguments.size()), argv.data());
}

#endif
