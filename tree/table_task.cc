/*
 * Turns a conversion task and its outcome into flat byte strings and back. Both encoders append
 * fields through put in a fixed order; both decoders cut the whole message with split_fields
 * first, then check the number of fields and take them by position. An encoder and its decoder
 * must therefore change together.
 */
#include "tree/table_task.h"

#include <vector>

namespace {

// "NAME" becomes "4:NAME" and an empty field "0:". Since the length rules, colons and zero bytes
// in a field need no escaping.
void put(std::string* message, const std::string& field) {
  *message += std::to_string(field.size()) + ":" + field;
}

// The fields of a message; false when it is malformed.
bool split_fields(const std::string& message, std::vector<std::string>* fields) {
  for (size_t at = 0; at < message.size();) {
    size_t colon = message.find(':', at);
    // With at most 18 digits the length stays below 10^18, so the sum below cannot overflow 64
    // bits.
    if (colon == std::string::npos || colon == at || colon - at > 18) return false;
    size_t length = 0;
    for (size_t digit = at; digit < colon; ++digit) {
      if (message[digit] < '0' || message[digit] > '9') return false;
      length = length * 10 + static_cast<size_t>(message[digit] - '0');
    }
    // Compares with the bytes left rather than adding to the position, since a huge length could
    // wrap that sum.
    if (length > message.size() - colon - 1) return false;
    fields->push_back(message.substr(colon + 1, length));
    at = colon + 1 + length;
  }
  return true;
}

bool read_number(const std::string& text, uint32_t* number) {
  // Ten digits suffice for 4294967295, and their largest value, 9999999999, fits the 64-bit sum
  // checked after the loop.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

std::string encode_task(const TABLE_TASK& task) {
  std::string message;
  for (const std::string* field : {&task.table, &task.data, &task.definition, &task.source}) put(&message, *field);
  return message;
}

bool decode_task(const std::string& message, TABLE_TASK* task) {
  std::vector<std::string> fields;
  if (!split_fields(message, &fields) || fields.size() != 4) return false;
  task->table = fields[0];
  task->data = fields[1];
  task->definition = fields[2];
  task->source = fields[3];
  return true;
}

std::string encode_outcome(const TABLE_OUTCOME& outcome) {
  std::string message;
  put(&message, std::to_string(static_cast<int>(outcome.result)));
  put(&message, std::to_string(outcome.exit_code));
  put(&message, std::to_string(outcome.records_converted));
  put(&message, std::to_string(outcome.records_declared));
  put(&message, std::to_string(outcome.memo_fields));
  put(&message, outcome.failure);
  for (const LEFT_OUT_FIELD& field : outcome.left_out) {
    put(&message, field.name);
    put(&message, std::string(1, field.type));
  }
  return message;
}

bool decode_outcome(const std::string& message, TABLE_OUTCOME* outcome) {
  std::vector<std::string> fields;
  // Six fixed fields, then a name and a type for each field left out, so the total is even.
  if (!split_fields(message, &fields) || fields.size() < 6 || fields.size() % 2 != 0) return false;
  uint32_t result, exit_code;
  // The numbers go straight into the outcome, so a message refused from here on may leave it
  // partly filled.
  if (!read_number(fields[0], &result) || result > static_cast<uint32_t>(TABLE_RESULT::REFUSED) ||
      !read_number(fields[1], &exit_code) || !read_number(fields[2], &outcome->records_converted) ||
      !read_number(fields[3], &outcome->records_declared) || !read_number(fields[4], &outcome->memo_fields))
    return false;
  outcome->result = static_cast<TABLE_RESULT>(result);
  outcome->exit_code = static_cast<int>(exit_code);
  outcome->failure = fields[5];
  outcome->left_out.clear();
  for (size_t index = 6; index < fields.size(); index += 2) {
    // The type must be exactly one byte, which may be zero, before its first byte is taken.
    if (fields[index + 1].size() != 1) return false;
    outcome->left_out.push_back({fields[index], fields[index + 1][0]});
  }
  return true;
}
