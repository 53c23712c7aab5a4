// The console report of a run: lines that each begin by ending the one
// before (a line end, then a flush of the console), and unsigned numbers
// turned into decimal digits without the printf family.
#ifndef KESTRAVO_CONV_CONSOLE_REPORT_H
#define KESTRAVO_CONV_CONSOLE_REPORT_H

#include <cstddef>
#include <cstdint>

// Room for the decimal digits of any 64-bit unsigned number.
constexpr size_t DECIMAL_ROOM = 20;

// Writes the decimal digits of value so that they end just before `end`;
// returns where they begin. The caller gives at least DECIMAL_ROOM bytes.
char* decimal_digits(uint64_t value, char* end);

// Ends the current report line (a line end and a console flush), so that
// what is written next stands on a line of its own.
void start_report_line();

// Starts a report line and writes the text, then the number in decimal.
void report_line(const char* text, uint64_t number);

// Writes text to the console, then the number in decimal.
void console_number(const char* text, uint64_t number);

#endif
