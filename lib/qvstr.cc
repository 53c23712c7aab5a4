/*
 * Pairs one heap block with its size, so that a null text_ goes with a capacity of 0. assign goes
 * through reserve_fresh, which frees a block that is too small before taking a new one; append and
 * append_char go through reserve, which resizes the block and keeps its text. Both paths end the
 * program when no block can be had, so the callers use text_ without checking it again.
 */
#include "lib/qvstr.h"

#include <cstdint>
#include <cstring>

#include "lib/error_codes.h"
#include "lib/qvmall10.h"
#include "lib/qvmess.h"
#include "lib/text_utils.h"
#include "platform/platform.h"

namespace {

constexpr int32_t FRESH_BLOCK_UNIT = 8;
// Capacities are signed 16-bit: the largest block, and the largest fresh
// one (a multiple of 8).
constexpr int32_t LARGEST_CAPACITY = INT16_MAX;
constexpr int32_t LARGEST_FRESH_CAPACITY = LARGEST_CAPACITY / FRESH_BLOCK_UNIT * FRESH_BLOCK_UNIT;

char spare_character = 'Z';

int32_t length_of(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

}  // namespace

qvSTR::qvSTR() : text_(nullptr), capacity_(0) {}

qvSTR::~qvSTR() {
  if (text_) tracked_free(text_, QVSTR_DESTROY_FILE, QVSTR_DESTROY_LINE);
}

qvSTR& qvSTR::assign(const char* text) {
  if (!text) {
    release_text();
    return *this;
  }
  int32_t length = length_of(text);
  // A text from inside our own block always fits, so the block stays.
  reserve_fresh(length + 1);
  std::memmove(text_, text, static_cast<size_t>(length) + 1);
  return *this;
}

qvSTR& qvSTR::append(const char* text) {
  if (!text || !text_) return *this;
  // The text may lie in our own block, which enlargement can move.
  uintptr_t start = reinterpret_cast<uintptr_t>(text_);
  // The unsigned subtraction wraps for an address below the block, giving a huge offset, so one
  // comparison with the capacity rules out texts on either side.
  uintptr_t own_offset = reinterpret_cast<uintptr_t>(text) - start;
  bool is_own_text = own_offset < static_cast<uintptr_t>(capacity_);
  int32_t old_length = length_of(text_);
  int32_t added_length = length_of(text);
  reserve(old_length + added_length + 1);
  if (is_own_text) text = text_ + own_offset;
  // Source and target can overlap: appending "abcdefg" to itself copies bytes 0 to 7 onto 7 to 14,
  // and byte 7 is in both ranges.
  std::memmove(text_ + old_length, text, static_cast<size_t>(added_length) + 1);
  return *this;
}

qvSTR& qvSTR::append_char(char c) {
  if (!text_) return *this;
  int32_t length = length_of(text_);
  reserve(length + 2);
  text_[length] = c;
  text_[length + 1] = '\0';
  return *this;
}

char& qvSTR::at(int16_t index) {
  if (index >= 0 && index < capacity_) return text_[index];
  report_value(MSG_STRING_INDEX_RANGE, index);
  return spare_character;
}

int16_t qvSTR::compare_nocase(const char* a, const char* b) const {
  // compare_text_nocase ends the program on a null text, so null becomes an empty text first.
  return compare_text_nocase(a ? a : "", b ? b : "");
}

void qvSTR::reserve(int32_t size) {
  if (capacity_ < size) grow_text(size);
}

void qvSTR::reserve_fresh(int32_t size) {
  if (capacity_ < size) {
    release_text();
    allocate_text(size);
  }
}

void qvSTR::allocate_text(int32_t size) {
  // Rounds up to a multiple of 8: 8 stays 8, 9 becomes 16, and 32761 becomes 32768, which is above
  // the limit and refused.
  int32_t rounded = (size + FRESH_BLOCK_UNIT - 1) / FRESH_BLOCK_UNIT * FRESH_BLOCK_UNIT;
  // A text too long for a 16-bit capacity cannot have a block either.
  void* block = rounded <= LARGEST_FRESH_CAPACITY
                    ? tracked_alloc(static_cast<uint16_t>(rounded), QVSTR_BLOCK_FILE, QVSTR_ALLOCATE_LINE)
                    : nullptr;
  if (!block) {
    report_message(MSG_STRING_ALLOC_FAILED);
    platform().exit(EXIT_LIBRARY_FATAL);
  }
  text_ = static_cast<char*>(block);
  capacity_ = static_cast<int16_t>(rounded);
}

void qvSTR::grow_text(int32_t size) {
  // The size is raised to what the present text needs, so a resize cannot cut it off.
  int32_t needed = length_of(text_) + 1;
  if (needed > size) size = needed;
  void* block = size <= LARGEST_CAPACITY
                    ? tracked_realloc(text_, static_cast<uint16_t>(size), QVSTR_GROW_FILE, QVSTR_GROW_LINE)
                    : nullptr;
  if (!block) {
    report_message(MSG_STRING_GROW_FAILED);
    platform().exit(EXIT_LIBRARY_FATAL);
  }
  text_ = static_cast<char*>(block);
  capacity_ = static_cast<int16_t>(size);
}

void qvSTR::release_text() {
  if (capacity_ != 0 && text_) tracked_free(text_, QVSTR_BLOCK_FILE, QVSTR_RELEASE_LINE);
  text_ = nullptr;
  capacity_ = 0;
}
