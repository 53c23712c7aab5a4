// The walk of SOURCE: every entry whose name ends in ".dbf" in any case,
// found without following a symbolic link (neither to a table nor to a
// folder, so no walk can loop or leave SOURCE), and each folder that
// cannot be read, sorted by their paths relative to SOURCE.
#ifndef KESTRAVO_TREE_TREE_WALK_H
#define KESTRAVO_TREE_TREE_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_folders.h"

// An entry named as a table: its path below SOURCE ("sub/T.DBF"), its kind
// as the entry itself is, and a regular file's size.
struct TREE_TABLE {
  std::string path;
  FOLDER_ENTRY::KIND kind = FOLDER_ENTRY::NONE;
  uint64_t size = 0;
};

// A folder below SOURCE ("" for SOURCE itself) that could not be listed,
// and why.
struct UNREAD_FOLDER {
  std::string path;
  std::string reason;
};

struct TREE_LISTING {
  std::vector<TREE_TABLE> tables;
  std::vector<UNREAD_FOLDER> unread_folders;
};

// The name with A to Z as a to z; other bytes are kept.
std::string folded(std::string name);

// True when the name ends in ".dbf" in any case.
bool is_table_name(const std::string& name);

// Walks the folder `source` (a host path, its own links followed).
TREE_LISTING walk_tree(const std::string& source);

#endif
