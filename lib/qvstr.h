// qvSTR: an owned, growable, zero-terminated text in one tracked heap block.
// Fresh blocks are whole multiples of 8 bytes; enlargement resizes the block
// to exactly the size asked for. A failed allocation ends the program.
#ifndef KESTRAVO_LIB_QVSTR_H
#define KESTRAVO_LIB_QVSTR_H

#include <cstdint>

// The fixed labels, a module name and a line, that the string passes to
// tracked allocation as the source position of each of its requests; they
// are not the names and lines of this code.
constexpr char QVSTR_DESTROY_FILE[] = "qvstr";
constexpr int32_t QVSTR_DESTROY_LINE = 7;
constexpr char QVSTR_GROW_FILE[] = "qvstr16";
constexpr int32_t QVSTR_GROW_LINE = 14;
constexpr char QVSTR_BLOCK_FILE[] = "qvstr18";
constexpr int32_t QVSTR_ALLOCATE_LINE = 10;
constexpr int32_t QVSTR_RELEASE_LINE = 24;

class qvSTR {
 public:
  // A string without block: text() null, capacity() 0.
  qvSTR();
  // Gives the block back.
  virtual ~qvSTR();
  qvSTR(const qvSTR&) = delete;
  qvSTR& operator=(const qvSTR&) = delete;

  // The text, or null for a string without block.
  char* text() { return text_; }
  const char* text() const { return text_; }
  // Size of the block in bytes; 0 without block.
  int16_t capacity() const { return capacity_; }

  // Copies the text in; a null text gives the block back. When the block is
  // too small it is replaced by a fresh one (the old text is lost).
  qvSTR& assign(const char* text);
  // Adds the text (or one character) at the end, enlarging the block. Does
  // nothing for a null text or a string without block.
  qvSTR& append(const char* text);
  qvSTR& append_char(char c);
  // The character at index, anywhere inside the block. Out of range, message
  // 3505 is shown and the result is a spare character shared by all strings
  // (a "Z" until someone writes through it).
  char& at(int16_t index);
  // Compares two texts without case (a null text counts as empty); the
  // string itself plays no part. The converter does not call it; only the
  // tests do.
  int16_t compare_nocase(const char* a, const char* b) const;

 private:
  void reserve(int32_t size);
  void reserve_fresh(int32_t size);
  void allocate_text(int32_t size);
  void grow_text(int32_t size);
  void release_text();

  char* text_;
  int16_t capacity_;
};

#endif
