/*
 * Finds a typed name among directory names by trying the whole name first and the DOS cut or short
 * form after it. Cutting, folding and searching walk a name character by character from its start,
 * so bytes inside a longer character are not taken for letters, dots or separators. The length of
 * a character comes from one replaceable rule shared by the whole program, and changing it affects
 * every later call.
 */
#include "platform/dos_names.h"

#include <cstring>
#include <utility>

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The text with "a" to "z" as "A" to "Z" where they are characters of their
// own; the bytes of a longer character (the trail byte 0x74 of "フ" in code
// page 932, say) stay as they are.
std::string folded(const std::string& text) {
  std::string result = text;
  for (size_t i = 0; i < result.size();) {
    size_t length = character_length_at(result.data() + i, result.size() - i);
    if (length == 1) result[i] = fold(result[i]);
    i += length;
  }
  return result;
}

// Folding keeps the number of bytes, so names of different sizes cannot be equal and are rejected
// before any copy is made.
bool equal_nocase(const std::string& a, const std::string& b) { return a.size() == b.size() && folded(a) == folded(b); }

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

CHARACTER_LENGTH character_length = utf8_character_length;

std::string cut_to(const std::string& text, size_t most) {
  return text.substr(0, short_name_cut(text.data(), text.size(), most));
}

// The exact name, with its case twins, else the only one equal without
// case.
NAME_MATCH match_whole(const std::vector<std::string>& names, const std::string& typed) {
  // Whether these are twins of an exact match or the only candidates is known only after the loop,
  // as the exact name may come last.
  std::vector<std::string> others;  // equal to the typed name without case only
  bool is_exact = false;
  for (const std::string& name : names) {
    if (name == typed) is_exact = true;
    else if (equal_nocase(name, typed)) others.push_back(name);
  }
  NAME_MATCH match;
  if (is_exact) {
    match.name = typed;
    match.case_twins = std::move(others);
  } else {
    // case_matches is set only without an exact match; beside one, the others are reported as
    // case_twins and the count stays 0.
    match.case_matches = static_cast<int>(others.size());
    if (others.size() == 1) match.name = others[0];
  }
  return match;
}

}  // namespace

size_t utf8_character_length(const unsigned char* text, size_t available) {
  unsigned char lead = text[0];
  size_t length;
  // Range allowed for the second byte, narrowed below for four lead bytes. ED A0 80, for example,
  // fails because A0 is above 9F, so ED counts as a single byte.
  unsigned char second_lowest = 0x80, second_highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_lowest = 0xA0;   // no overlong forms
    if (lead == 0xED) second_highest = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_lowest = 0x90;
    if (lead == 0xF4) second_highest = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  // The length is tested first, so text[1] is not read when the character is cut off by the end of
  // the text.
  if (available < length || text[1] < second_lowest || text[1] > second_highest) return 1;
  for (size_t i = 2; i < length; ++i)
    if (!is_continuation(text[i])) return 1;
  return length;
}

CHARACTER_LENGTH set_character_length_rule(CHARACTER_LENGTH rule) {
  CHARACTER_LENGTH before = character_length;
  character_length = rule;
  return before;
}

size_t character_length_at(const char* text, size_t available) {
  size_t length = character_length(reinterpret_cast<const unsigned char*>(text), available);
  // The result is held between 1 and the bytes left, so the walking loops move on and stop exactly
  // at the end.
  return length < 1 ? 1 : (length > available ? available : length);
}

size_t find_first_character(const char* text, size_t length, const char* set) {
  // strchr also finds the terminator of the set, so a zero byte in the text would count as a match
  // without the first test.
  for (size_t i = 0; i < length; i += character_length_at(text + i, length - i))
    if (text[i] != '\0' && std::strchr(set, text[i])) return i;
  return std::string::npos;
}

// The walk starts at the front even for the last match: going backwards, a 0x5C could not be told
// from the second half of a character.
size_t find_last_character(const char* text, size_t length, const char* set) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < length; i += character_length_at(text + i, length - i))
    if (text[i] != '\0' && std::strchr(set, text[i])) found = i;
  return found;
}

bool ends_in_character(const std::string& text, const char* set) {
  size_t last = find_last_character(text, set);
  return last != std::string::npos && last + 1 == text.size();
}

size_t short_name_cut(const char* text, size_t length, size_t most) {
  if (length <= most) return length;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t kept = 0;
  // Here kept < most < length, so at least one byte is left to measure.
  while (kept < most) {
    size_t next = character_length(bytes + kept, length - kept);
    if (kept + next > most) break;
    kept += next;
  }
  return kept;
}

std::string dos_cut(const std::string& name) {
  size_t dot = find_last_character(name, ".");
  // A leading dot starts no extension: ".profile" is cut as a name of 8 bytes.
  if (dot == std::string::npos || dot == 0) dot = name.size();
  std::string cut = cut_to(name.substr(0, dot), SHORT_NAME_LENGTH);
  std::string extension = dot < name.size() ? cut_to(name.substr(dot + 1), SHORT_EXTENSION_LENGTH) : "";
  if (!extension.empty()) cut += "." + extension;
  return cut;
}

std::string short_form(const std::string& name) {
  return folded(dos_cut(name));
}

NAME_MATCH match_name(const std::vector<std::string>& names, const std::string& typed, bool by_short_form) {
  NAME_MATCH whole = match_whole(names, typed);
  // Several matches in other cases end the search too, so the short form does not choose among
  // them.
  if (!whole.name.empty() || whole.case_matches > 1 || !by_short_form) return whole;
  std::string cut = dos_cut(typed);
  if (cut != typed) return match_whole(names, cut);
  NAME_MATCH by_form;
  const std::string typed_form = short_form(typed);
  for (const std::string& name : names) {
    if (short_form(name) == typed_form) {
      by_form.name = name;
      ++by_form.short_form_matches;
    }
  }
  // The loop keeps the last match, which is dropped when there were several: "archive2.dbf" fits
  // both archive2024.dbf and archive2025.dbf, so the count is 2 and the name empty.
  if (by_form.short_form_matches > 1) by_form.name.clear();
  return by_form;
}
