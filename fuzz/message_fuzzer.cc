// Fuzzes the message formatter on arbitrary formats and arguments, and the
// lookup and the reports on an arbitrary message file. Absent arguments are
// passed as null and every present text sits in a heap block of its exact
// size, so taking an argument that was not passed, or reading past a text,
// is caught by the sanitizers. A result longer than 300 characters, or one
// that breaks the formatter's plain rules, fails the check.
//
// Input: a first byte of switches, then texts separated by zero bytes.
// Switch bit 0 clear: formatting. Bits 1 to 6 say which of the format and the
// five arguments are present; the texts are taken in that order.
// Switch bit 0 set: lookup. Four bytes of message number (low byte first),
// then three arguments (present per bits 1 to 3), then the message file,
// which may hold any bytes, zero bytes too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_drives.h"
#include "lib/qvmess.h"

namespace {

constexpr size_t MESSAGE_LIMIT = MESSAGE_BUFFER_SIZE - 1;
constexpr size_t LINE_LIMIT = MESSAGE_LINE_BUFFER_SIZE - 1;
constexpr char MESSAGE_FILE[] = "WORK/error.err";
constexpr char TOO_LONG_TEXT[] = "QVMESS: ERROR! Message too long.";
constexpr char UNKNOWN_ERROR_TEXT[] = "QVMESS: UNKNOWN ERROR.";
constexpr char FALLBACK_PREFIX[] = "ERROR ";
constexpr int FORMAT_TEXTS = 6;
constexpr int REPORT_ARGUMENTS = 3;
constexpr size_t NUMBER_SIZE = 4;

FUZZ_DRIVES& fuzz_platform() {
  static FUZZ_DRIVES made;
  return made;
}

// Cuts the next text, up to a zero byte or the end, from [*next, end).
std::string next_text(const char** next, const char* end) {
  const char* stop = static_cast<const char*>(std::memchr(*next, 0, static_cast<size_t>(end - *next)));
  std::string text(*next, stop ? stop : end);
  *next = stop ? stop + 1 : end;
  return text;
}

// Present texts in heap blocks of their exact size; absent ones null.
struct TEXTS {
  std::unique_ptr<char[]> blocks[FORMAT_TEXTS];
  const char* pointers[FORMAT_TEXTS] = {};
  size_t total_length = 0;

  void set(int index, const std::string& text) {
    blocks[index].reset(new char[text.size() + 1]);
    std::memcpy(blocks[index].get(), text.c_str(), text.size() + 1);
    pointers[index] = blocks[index].get();
    total_length += std::strlen(pointers[index]);
  }
};

// Checks that a result is a text of at most `limit` characters; its length.
size_t checked_length(const char* result, size_t limit, const char* what) {
  if (!result || !std::memchr(result, 0, limit + 1)) fuzz_failure(what);
  return std::strlen(result);
}

void fuzz_format(uint8_t switches, const char* next, const char* end) {
  TEXTS texts;
  for (int i = 0; i < FORMAT_TEXTS; ++i)
    if (switches & (2 << i)) texts.set(i, next_text(&next, end));
  const char* const* text = texts.pointers;
  const char* result = format_message(text[0], text[1], text[2], text[3], text[4], text[5]);
  checked_length(result, MESSAGE_LIMIT, "format_message result longer than 300 characters");

  // The length of the texts is tested first, then the format.
  const char* format = text[0];
  if (texts.total_length > MESSAGE_LIMIT) {
    if (std::strcmp(result, TOO_LONG_TEXT) != 0) fuzz_failure("texts too long without Message too long");
  } else if (!format) {
    if (std::strcmp(result, UNKNOWN_ERROR_TEXT) != 0) fuzz_failure("no format without UNKNOWN ERROR");
  } else if (!std::strchr(format, '%')) {
    if (std::strcmp(result, format) != 0) fuzz_failure("a format without conversions was changed");
  }
}

void fuzz_lookup(uint8_t switches, const char* next, const char* end) {
  if (static_cast<size_t>(end - next) < NUMBER_SIZE) return;
  const unsigned char* number_bytes = reinterpret_cast<const unsigned char*>(next);
  int32_t number = static_cast<int32_t>(number_bytes[0] | number_bytes[1] << 8 | number_bytes[2] << 16 |
                                        static_cast<uint32_t>(number_bytes[3]) << 24);
  next += NUMBER_SIZE;
  TEXTS arguments;
  for (int i = 0; i < REPORT_ARGUMENTS; ++i)
    if (switches & (2 << i)) arguments.set(i, next_text(&next, end));
  std::string file(next, end);
  FUZZ_DRIVES& drives = fuzz_platform();
  drives.write_file('C', MESSAGE_FILE, file);

  // The line that holds the number's text, as read in text mode (a carriage
  // return before a line feed dropped), or the fallback.
  std::string as_text;
  for (size_t i = 0; i < file.size(); ++i)
    if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) as_text += file[i];
  std::string number_text = std::to_string(number);
  const char* line = message_text(number);
  checked_length(line, LINE_LIMIT, "message_text line longer than 199 characters");
  if (std::strstr(line, number_text.c_str()) == nullptr) fuzz_failure("message_text without the number");
  if (line != std::string(FALLBACK_PREFIX) + number_text && as_text.find(line) == std::string::npos)
    fuzz_failure("message_text gave a line the file does not hold");

  drives.clear_console();
  const char* shown = report_message(number);
  size_t shown_length = checked_length(shown, LINE_LIMIT, "report_message text");
  const char* const* argument = arguments.pointers;
  shown = report_message_args(number, argument[0], argument[1], argument[2]);
  shown_length += checked_length(shown, MESSAGE_LIMIT, "report_message_args text");
  // Each display is a carriage return, the text and a line end.
  if (drives.console().size() > shown_length + 2 * 3) fuzz_failure("more console output than the texts shown");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_platform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* next = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + size);
  if (data[0] & 1) fuzz_lookup(data[0], next, end);
  else fuzz_format(data[0], next, end);
  return 0;
}
