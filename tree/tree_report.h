// What kestravo-tree tells of each table: the result of one table, its
// line of the report (tab-separated, one line per table, every name
// escaped) and the summary of the whole run.
//
// A report line holds eight fields, separated by tabs:
//   path       the table's path below SOURCE ("sub/T.DBF"); a folder that
//              could not be read ends in "/"
//   outputs    the outputs' paths below TARGET, separated by ";"
//   outcome    converted, short or refused
//   exit       the exit code kestravo gives the table (0 or 8), or "-"
//              where kestravo-tree refused it itself
//   converted  records converted
//   declared   records the header declares
//   left out   the fields the texts leave out, NAME:T separated by ","
//   reason     why a table was refused, as kestravo words it
// In every field a backslash is written "\\", and each byte below 0x20, the
// byte 0x7F and each byte that is not part of valid UTF-8 as "\xHH" (two
// lower-case hex digits); within a list, its separators (";" of outputs,
// "," and ":" of the fields left out) are written as "\xHH" too. So a line
// is split at tabs and its lists at their separators before any "\x" is
// read back.
#ifndef KESTRAVO_TREE_TREE_REPORT_H
#define KESTRAVO_TREE_TREE_REPORT_H

#include <string>
#include <vector>

#include "conv/table_access.h"

struct TREE_RESULT {
  std::string path;                  // below SOURCE
  std::vector<std::string> outputs;  // below TARGET
  TABLE_OUTCOME outcome;
  bool is_kestravo_run = false;      // false: refused by kestravo-tree itself
  uint64_t size = 0;                 // the table's bytes, for the progress
};

// The text with the report's escapes; the bytes of `separators` escaped
// too.
std::string escape_field(const std::string& text, const char* separators = "");

// The report line of a result, with its line end.
std::string report_line(const TREE_RESULT& result);

// The summary for standard error: tables converted, short and refused,
// folders not read, fields left out by type, memo fields, the time.
std::string tree_summary(const std::vector<TREE_RESULT>& results, double seconds);

#endif
