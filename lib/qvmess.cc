#include "lib/qvmess.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "lib/text_utils.h"
#include "platform/platform.h"

int16_t message_display_on = 1;
MESSAGE_DISPLAY_HOOK message_display_hook = nullptr;
int16_t message_file_custom = 0;
char message_file_name[MESSAGE_FILE_NAME_SIZE] = "";

namespace {

constexpr size_t MESSAGE_LIMIT = MESSAGE_BUFFER_SIZE - 1;
constexpr int ARGUMENT_COUNT = 5;
constexpr char MESSAGE_FILE[] = "error.err";
constexpr char TOO_LONG_TEXT[] = "QVMESS: ERROR! Message too long.";
constexpr char UNKNOWN_ERROR_TEXT[] = "QVMESS: UNKNOWN ERROR.";
constexpr char FALLBACK_PREFIX[] = "ERROR ";
constexpr char ABSENT_TEXT[] = "(null)";
// Ctrl-Z: the end of a DOS text file, wherever it stands.
constexpr int TEXT_END = 0x1A;
// Holds the decimal text of any 32-bit number with its sign and terminator.
constexpr int NUMBER_TEXT_SIZE = 12;
constexpr int LINE_NUMBER_TEXT_SIZE = 12;
constexpr int VALUE_TEXT_SIZE = 8;
// A width or precision beyond this overflows the buffer anyway.
constexpr size_t FIELD_LIMIT = MESSAGE_BUFFER_SIZE;

char message_buffer[MESSAGE_BUFFER_SIZE];
char message_line_buffer[MESSAGE_LINE_BUFFER_SIZE];
// The message file is read through this, never through a heap buffer, so
// that a message still shows when no memory is left.
char message_file_buffer[MESSAGE_FILE_BUFFER_SIZE];

// Collects formatted output and notes when it would pass the limit.
struct MESSAGE_OUTPUT {
  char text[MESSAGE_BUFFER_SIZE];
  size_t used = 0;
  bool is_too_long = false;

  void put(char c) {
    if (used < MESSAGE_LIMIT) text[used++] = c;
    else is_too_long = true;
  }
  void put_span(const char* start, const char* end) {
    while (start < end) put(*start++);
  }
  void put_padding(size_t count) {
    for (size_t i = 0; i < count && !is_too_long; ++i) put(' ');
  }
};

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_length_modifier(char c) {
  return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

// Reads a decimal field, capped at FIELD_LIMIT.
size_t read_field(const char** at) {
  size_t value = 0;
  while (is_digit(**at)) {
    value = value * 10 + static_cast<size_t>(**at - '0');
    if (value > FIELD_LIMIT) value = FIELD_LIMIT;
    ++*at;
  }
  return value;
}

// The formatter. A directive is "%", flags, a width, "." and a
// precision, length modifiers and a conversion letter. Only "%%" and a plain
// "%s" (flags, digits only) are carried out; everything else, "*" fields
// (which would take a number we are never given), length modifiers, every
// other conversion (numbers, pointers, %n) and a "%s" with no argument left,
// is copied to the output unchanged and takes no argument.
void format_into(MESSAGE_OUTPUT* output, const char* format, const char* const* arguments,
                 int argument_count) {
  int next_argument = 0;
  const char* at = format;
  while (*at && !output->is_too_long) {
    if (*at != '%') {
      output->put(*at++);
      continue;
    }
    const char* start = at++;
    if (*at == '%') {
      output->put('%');
      ++at;
      continue;
    }
    bool is_left_adjusted = false;
    bool is_carried_out = true;
    while (is_flag(*at)) is_left_adjusted |= (*at++ == '-');
    size_t width = 0;
    if (*at == '*') {
      is_carried_out = false;
      ++at;
    } else {
      width = read_field(&at);
    }
    bool has_precision = false;
    size_t precision = 0;
    if (*at == '.') {
      ++at;
      has_precision = true;
      if (*at == '*') {
        is_carried_out = false;
        ++at;
      } else {
        precision = read_field(&at);
      }
    }
    while (is_length_modifier(*at)) {
      is_carried_out = false;
      ++at;
    }
    if (*at == '\0') {  // the format ends inside a directive
      output->put_span(start, at);
      break;
    }
    char conversion = *at++;
    if (conversion != 's' || !is_carried_out || next_argument >= argument_count) {
      output->put_span(start, at);
      continue;
    }
    const char* argument = arguments[next_argument++];
    if (!argument) argument = ABSENT_TEXT;
    size_t length = 0;
    while (argument[length] && (!has_precision || length < precision)) ++length;
    size_t padding = width > length ? width - length : 0;
    if (!is_left_adjusted) output->put_padding(padding);
    output->put_span(argument, argument + length);
    if (is_left_adjusted) output->put_padding(padding);
  }
}

// Reads the next piece of a line of the message file into the line buffer,
// as fgets does in DOS text mode: a carriage return before a line feed is
// dropped, and a Ctrl-Z ends the file. *pending holds a byte read ahead, or
// STREAM_EOF; it keeps the Ctrl-Z once one was read. False at the end of
// the file.
bool read_message_piece(STREAM* file, int* pending) {
  int used = 0;
  while (used < MESSAGE_LINE_BUFFER_SIZE - 1) {
    int c = *pending;
    *pending = STREAM_EOF;
    if (c == STREAM_EOF) c = file->read_byte();
    if (c == TEXT_END) *pending = TEXT_END;
    if (c == STREAM_EOF || c == TEXT_END) break;
    if (c == '\r') {
      *pending = file->read_byte();
      if (*pending == '\n') continue;
    }
    message_line_buffer[used++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  message_line_buffer[used] = '\0';
  return used > 0;
}

size_t length_or_zero(const char* text) { return text ? std::strlen(text) : 0; }

void set_message_buffer(const char* text) {
  std::strncpy(message_buffer, text, MESSAGE_LIMIT);
  message_buffer[MESSAGE_LIMIT] = '\0';
}

}  // namespace

char* format_message(const char* format, const char* a1, const char* a2, const char* a3, const char* a4,
                     const char* a5) {
  const char* arguments[ARGUMENT_COUNT] = {a1, a2, a3, a4, a5};
  size_t total = length_or_zero(format);
  for (const char* argument : arguments) total += length_or_zero(argument);
  if (total > MESSAGE_LIMIT) {
    set_message_buffer(TOO_LONG_TEXT);
    return message_buffer;
  }
  // No caller passes arguments without a format; that gives the same text.
  if (!format) {
    set_message_buffer(UNKNOWN_ERROR_TEXT);
    return message_buffer;
  }
  int argument_count = ARGUMENT_COUNT;
  while (argument_count > 0 && !arguments[argument_count - 1]) --argument_count;
  // Formatted apart, since an argument may be the message buffer itself.
  MESSAGE_OUTPUT output;
  format_into(&output, format, arguments, argument_count);
  if (output.is_too_long) {
    set_message_buffer(TOO_LONG_TEXT);
    return message_buffer;
  }
  std::memcpy(message_buffer, output.text, output.used);
  message_buffer[output.used] = '\0';
  return message_buffer;
}

const char* show_message(const char* text) {
  if (!message_display_on) return text;
  const char* shown = text ? text : ABSENT_TEXT;
  if (message_display_hook) {
    message_display_hook(shown);
    return text;
  }
  PLATFORM& host = platform();
  host.console_write("\r", 1);
  host.console_text(shown);
  host.console_write("\n", 1);
  return text;
}

char* message_text(int32_t number) {
  char number_text[NUMBER_TEXT_SIZE];
  long_to_text(number, number_text, 10);
  // The custom name is read no further than its 80 characters.
  char custom_name[MESSAGE_FILE_NAME_SIZE];
  size_t name_length = 0;
  while (name_length < MESSAGE_FILE_NAME_SIZE - 1 && message_file_name[name_length]) ++name_length;
  std::memcpy(custom_name, message_file_name, name_length);
  custom_name[name_length] = '\0';
  const char* file_name = message_file_custom ? custom_name : MESSAGE_FILE;
  // Read as bytes: read_message_piece drops a carriage return before a line
  // feed as DOS text mode does, the same on every host.
  std::unique_ptr<STREAM> file = platform().open_file(file_name, "rb");
  if (file) {
    file->read_through(message_file_buffer, sizeof message_file_buffer);
    // A message file is a few lines; a file without end (a device) is
    // searched no further than MESSAGE_FILE_MOST_PIECES pieces.
    int pending = STREAM_EOF;
    for (long piece = 0; piece < MESSAGE_FILE_MOST_PIECES && read_message_piece(file.get(), &pending); ++piece) {
      if (std::strstr(message_line_buffer, number_text)) return message_line_buffer;
    }
  }
  std::strcpy(message_line_buffer, FALLBACK_PREFIX);
  std::strcat(message_line_buffer, number_text);
  return message_line_buffer;
}

const char* report_message(int32_t number) { return show_message(message_text(number)); }

const char* report_message_args(int32_t number, const char* a1, const char* a2, const char* a3) {
  return show_message(format_message(message_text(number), a1, a2, a3, nullptr, nullptr));
}

const char* report_at(int32_t number, const char* source_file, int32_t line) {
  char line_text[LINE_NUMBER_TEXT_SIZE];
  long_to_text(line, line_text, 10);
  return report_message_args(number, source_file, line_text, nullptr);
}

const char* report_value(int32_t number, int16_t value) {
  char value_text[VALUE_TEXT_SIZE];
  int_to_text(value, value_text, 10);
  return report_at(number, value_text, 0);
}
