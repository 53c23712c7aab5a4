// The run of kestravo-tree: the command line read, SOURCE walked, each
// table's outputs planned under TARGET (later case twins refused), the
// tables converted by a pool of worker processes, then the refusals, the
// report and the summary. Returns the exit code to main.
//
// The parent walks, plans and makes TARGET's folders; it opens no table.
// A worker (platform/host_workers.h) takes one task at a time from its
// pipe: the exact host paths of a table and of its outputs. It converts it
// by convert_host_table (conv/host_table.h), which runs the program's own
// steps (convert_table: open the table, refuse unsafe outputs, write and
// commit through OUTPUT_FILE and commit_outputs) on a TABLE_ACCESS of host
// paths, so no DOS completion, 8.3 cut, short-form lookup or 80-byte path
// limit applies. Its console report goes to this platform's console, which
// keeps nothing; the TABLE_OUTCOME the steps fill for the program too
// (kestravo's exit code, records converted of declared, fields left out
// with their types, memo fields, the failure as kestravo words it) goes
// back through the answer pipe (tree/table_task.h).
#ifndef KESTRAVO_TREE_TREE_RUN_H
#define KESTRAVO_TREE_TREE_RUN_H

#include "platform/platform.h"

// The platform kestravo-tree runs on: no drives (every file is reached by
// its host path) and a console that keeps nothing, since each
// conversion's console report is told by its outcome instead.
class TREE_PLATFORM : public PLATFORM {
 public:
  TREE_PLATFORM() : PLATFORM(DRIVE_TABLE()) {}
  void console_write(const char*, size_t) override {}
  void console_flush() override {}
};

// The whole program with main's arguments.
int run_tree(int argc, char** argv);

#endif
