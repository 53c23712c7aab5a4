// What the parent of kestravo-tree sends a worker (the host paths of one
// table and its outputs) and what the worker answers (the outcome of its
// conversion), as messages of bytes: each field its length in decimal, a
// colon, then its bytes.
#ifndef KESTRAVO_TREE_TABLE_TASK_H
#define KESTRAVO_TREE_TABLE_TASK_H

#include <string>

#include "conv/table_access.h"

struct TABLE_TASK {
  std::string table;
  std::string data;
  std::string definition;  // empty in ONE_FILE_MODE
  std::string source;      // the folder the table lies below (SOURCE)
};

std::string encode_task(const TABLE_TASK& task);
// False when the message is not one encode_task made.
bool decode_task(const std::string& message, TABLE_TASK* task);

std::string encode_outcome(const TABLE_OUTCOME& outcome);
// False when the message is not one encode_outcome made.
bool decode_outcome(const std::string& message, TABLE_OUTCOME* outcome);

#endif
