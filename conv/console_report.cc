/*
 * Writes report text and numbers to the platform console, passing digits by pointer and length
 * because no terminating zero follows them.
 */
#include "conv/console_report.h"

#include "platform/platform.h"

char* decimal_digits(uint64_t value, char* end) {
  char* first = end;
  // Testing after the first digit lets 0 give "0"; 105 stores 5, 0, 1, moving backwards from end.
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return first;
}

void start_report_line() {
  platform().console_write("\n", 1);
  platform().console_flush();
}

void console_number(const char* text, uint64_t number) {
  char digits[DECIMAL_ROOM];
  char* end = digits + sizeof digits;
  char* first = decimal_digits(number, end);
  platform().console_text(text);
  platform().console_write(first, static_cast<size_t>(end - first));
}

void report_line(const char* text, uint64_t number) {
  start_report_line();
  console_number(text, number);
}
