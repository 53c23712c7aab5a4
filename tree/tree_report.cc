/*
 * Turns results into the text a run shows: one tab-separated line per table for the report, and a
 * summary with totals for standard error. Both pass names through escape_field, which copies valid
 * UTF-8 whole and escapes the bytes that would break a line or a list. No state is kept between
 * calls, so the same results give the same lines, and only the summary's time differs from run to
 * run.
 */
#include "tree/tree_report.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8_length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  unsigned minimum = 0;
  // The lead byte fixes the length and the smallest code that needs it. 0xc0 and 0xc1 could only
  // start overlong forms and 0xf5 upwards only codes past 0x10ffff, so they keep length 0.
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, minimum = 0x80;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3, minimum = 0x800;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4, minimum = 0x10000;
  if (length == 0 || at + length > text.size()) return 0;
  // The shift leaves the lead's payload bits, 0x1f, 0x0f or 0x07 for lengths 2 to 4. For e2 82 ac
  // the code grows from 0x2 to 0x82 to 0x20ac.
  unsigned code = lead & (0x7f >> length);
  for (size_t next = 1; next < length; ++next) {
    const unsigned char byte = static_cast<unsigned char>(text[at + next]);
    if ((byte & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte & 0x3f);
  }
  // A code below the minimum is an overlong form: e0 80 af gives 0x2f, under 0x800.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

void append_escaped_byte(std::string* out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  *out += escaped;
}

const char* outcome_name(TABLE_RESULT result) {
  switch (result) {
    case TABLE_RESULT::CONVERTED:
      return "converted";
    case TABLE_RESULT::SHORT:
      return "short";
    default:
      return "refused";
  }
}

}  // namespace

std::string escape_field(const std::string& text, const char* separators) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      size_t length = utf8_length(text, at);
      if (length == 0) {
        // Only this one byte is consumed, and the next is judged afresh, so a sequence cut short,
        // e2 82, comes out as \xe2\x82.
        append_escaped_byte(&out, byte);
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    // Doubling comes first, so a name that really holds the characters \x3b is written \\x3b and
    // cannot be read back as an escaped semicolon.
    if (byte == '\\')
      out += "\\\\";
    else if (byte < 0x20 || byte == 0x7f || (byte != 0 && std::strchr(separators, byte)))
      append_escaped_byte(&out, byte);
    else
      out += static_cast<char>(byte);
    ++at;
  }
  return out;
}

std::string report_line(const TREE_RESULT& result) {
  const TABLE_OUTCOME& outcome = result.outcome;
  std::string line = escape_field(result.path) + "\t";
  for (size_t index = 0; index < result.outputs.size(); ++index)
    line += (index ? ";" : "") + escape_field(result.outputs[index], ";");
  line += std::string("\t") + outcome_name(outcome.result) + "\t";
  line += result.is_kestravo_run ? std::to_string(outcome.exit_code) : "-";
  line += "\t" + std::to_string(outcome.records_converted) + "\t" + std::to_string(outcome.records_declared) + "\t";
  for (size_t index = 0; index < outcome.left_out.size(); ++index)
    line += (index ? "," : "") + escape_field(outcome.left_out[index].name, ",:") + ":" +
            escape_field(std::string(1, outcome.left_out[index].type), ",:");
  return line + "\t" + escape_field(outcome.failure) + "\n";
}

std::string tree_summary(const std::vector<TREE_RESULT>& results, double seconds) {
  size_t counts[3] = {0, 0, 0};
  size_t folders = 0, memo_fields = 0, left_out = 0;
  std::map<unsigned char, size_t> left_out_by_type;
  for (const TREE_RESULT& result : results) {
    // convert_tree ends the path of an unread folder in "/"; its outcome counts as refused, so
    // without this test it would be added to the tables.
    if (!result.path.empty() && result.path.back() == '/') {
      ++folders;
      continue;
    }
    // The enumerators' values are the indexes: CONVERTED, SHORT and REFUSED must stay 0, 1 and 2,
    // as the text below reads them.
    ++counts[static_cast<int>(result.outcome.result)];
    memo_fields += result.outcome.memo_fields;
    for (const LEFT_OUT_FIELD& field : result.outcome.left_out) {
      ++left_out_by_type[static_cast<unsigned char>(field.type)];
      ++left_out;
    }
  }
  std::string text = "kestravo-tree: " + std::to_string(counts[0] + counts[1] + counts[2]) + " tables: " +
                     std::to_string(counts[0]) + " converted, " + std::to_string(counts[1]) + " short, " +
                     std::to_string(counts[2]) + " refused\n";
  if (folders) text += "kestravo-tree: " + std::to_string(folders) + " folders could not be read\n";
  text += "kestravo-tree: fields left out: " + std::to_string(left_out);
  // The bracket opens with the first type only, so two types read "2 (I 1, T 1)" and none reads
  // plain "0".
  const char* separator = " (";
  for (const auto& type : left_out_by_type) {
    text += separator + escape_field(std::string(1, static_cast<char>(type.first)), ",") + " " +
            std::to_string(type.second);
    separator = ", ";
  }
  text += std::string(left_out ? ")" : "") + "\n";
  text += "kestravo-tree: memo fields not converted: " + std::to_string(memo_fields) + "\n";
  char time[64];
  std::snprintf(time, sizeof time, "kestravo-tree: time: %.2f s\n", seconds);
  return text + time;
}
