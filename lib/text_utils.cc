/*
 * Turns numbers into text and compares or edits zero-terminated texts, keeping no state between
 * calls. Both comparisons check their arguments and then share compare_folded; int_to_text widens
 * its value and hands it to long_to_text. Letter case and white space are decided by fixed byte
 * values, not by the locale. The editing functions shift bytes inside the buffer they are given,
 * so the order of reading and writing matters in them.
 */
#include "lib/text_utils.h"

#include <cstring>

#include "lib/error_codes.h"
#include "lib/qvmess.h"
#include "platform/platform.h"

namespace {

constexpr int16_t LOWEST_BASE = 2;
constexpr int16_t HIGHEST_BASE = 36;
constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Compares at most `count` bytes; a negative count means no limit.
int16_t compare_folded(const char* a, const char* b, int32_t count) {
  for (int32_t i = 0; count < 0 || i < count; ++i) {
    unsigned char left = fold_to_lower(static_cast<unsigned char>(a[i]));
    unsigned char right = fold_to_lower(static_cast<unsigned char>(b[i]));
    // The bytes are unsigned, so 0xC4 against 0xE4 gives 196 - 228 = -32, and the difference stays
    // within -255 to 255.
    if (left != right) return static_cast<int16_t>(left - right);
    // Both texts end here; without this check a comparison without limit would run past the
    // terminators.
    if (left == '\0') return 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(unsigned char c) { return (c >= 9 && c <= 13) || c == ' '; }

unsigned char fold_to_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool copy_into_room(char* area, int room, const char* text, size_t length) {
  // One byte is kept for the terminator: a room of 4 takes "abc" from "abcdef" and reports the
  // cut. The room must be at least 1.
  size_t longest = static_cast<size_t>(room - 1);
  bool is_cut = length > longest;
  if (area) {
    size_t kept = is_cut ? longest : length;
    std::memcpy(area, text, kept);
    area[kept] = '\0';
  }
  return is_cut;
}

char* long_to_text(int32_t value, char* buffer, int16_t base) {
  if (!buffer) {
    report_message(MSG_NUMBER_NULL_BUFFER);
    return nullptr;
  }
  if (base < LOWEST_BASE || base > HIGHEST_BASE) {
    report_value(MSG_NUMBER_BAD_BASE, base);
    return nullptr;
  }
  bool is_negative = value < 0;
  // Unsigned arithmetic gives the most negative value its magnitude 2^31.
  uint32_t magnitude = is_negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Base 2 needs the most digits, 32 for the magnitude 2^31; sign and terminator go straight to
  // the buffer.
  char reversed[32];
  int digit_count = 0;
  // The lowest digit comes out first, so the digits are collected backwards and copied out in
  // reverse. The test at the end lets 0 produce its one digit.
  do {
    reversed[digit_count++] = DIGITS[magnitude % static_cast<uint32_t>(base)];
    magnitude /= static_cast<uint32_t>(base);
  } while (magnitude != 0);
  char* out = buffer;
  if (is_negative) *out++ = '-';
  while (digit_count > 0) *out++ = reversed[--digit_count];
  *out = '\0';
  return buffer;
}

char* int_to_text(int16_t value, char* buffer, int16_t base) { return long_to_text(value, buffer, base); }

int16_t compare_text_nocase(const char* a, const char* b) {
  if (!a || !b) {
    report_message(MSG_COMPARE_NULL_TEXT);
    platform().exit(EXIT_LIBRARY_FATAL);
  }
  return compare_folded(a, b, -1);
}

int16_t compare_text_nocase_n(const char* a, const char* b, int16_t count) {
  if (!a || !b || count < 0) {
    report_message(MSG_COMPARE_N_BAD_ARGUMENT);
    platform().exit(EXIT_LIBRARY_FATAL);
  }
  return compare_folded(a, b, count);
}

char* trim_text(char* text) {
  if (!text) return nullptr;
  char* start = text;
  while (*start && is_white_space(static_cast<unsigned char>(*start))) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && is_white_space(static_cast<unsigned char>(start[length - 1]))) --length;
  // The ranges can overlap: for "  abc " three bytes move from offset 2 to offset 0, and the
  // terminator is then set at 3.
  std::memmove(text, start, length);
  text[length] = '\0';
  return text;
}

char* remove_chars(char* text, const char* set) {
  if (!set || !*set) return text;
  // kept never gets ahead of next, so a byte is read before its place is overwritten.
  char* kept = text;
  for (const char* next = text; *next; ++next)
    if (!std::strchr(set, *next)) *kept++ = *next;
  *kept = '\0';
  return text;
}

char* replace_first(char* text, const char* find, const char* replacement) {
  char* found = std::strstr(text, find);
  if (!found) return nullptr;
  size_t find_length = std::strlen(find);
  size_t replacement_length = std::strlen(replacement);
  char* rest = found + find_length;
  // The rest moves first, with its terminator: for "." to "--" in "a.b", the "b" goes from offset
  // 2 to 3 before the second "-" is written over its old place.
  std::memmove(found + replacement_length, rest, std::strlen(rest) + 1);
  std::memmove(found, replacement, replacement_length);
  return found;
}

char* reverse_text(char* text) {
  size_t length = std::strlen(text);
  // Swaps pairs from the ends inward; the middle byte of an odd length stays where it is.
  for (size_t i = 0; i < length / 2; ++i) {
    char swapped = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = swapped;
  }
  return text;
}

char* lower_text(char* text) {
  for (char* c = text; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 32);
  return text;
}

char* upper_text(char* text) {
  for (char* c = text; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
  return text;
}
