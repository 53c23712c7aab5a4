// The plan of kestravo-tree's run: each table the walk found given its
// outputs below TARGET, and the tables it refuses itself before any worker
// sees them (links, case twins, a folder of TARGET that cannot be made, an
// output that is a link).
#ifndef KESTRAVO_TREE_TREE_PLAN_H
#define KESTRAVO_TREE_TREE_PLAN_H

#include <string>
#include <vector>

#include "tree/table_task.h"
#include "tree/tree_places.h"
#include "tree/tree_report.h"
#include "tree/tree_walk.h"

// The host paths of a result's table and outputs.
TABLE_TASK task_of(const TREE_RESULT& result, const TREE_PLACES& places);

// Marks a table refused by kestravo-tree itself, for the reason.
void refuse(TREE_RESULT* result, const std::string& failure);

// Each table of the listing, in its order, with its outputs in the mode,
// named by its exact name as the program names the outputs of a table
// found by its whole name, in the same folder below TARGET (made here).
// Refused: a link; a table whose data output is that of a table before it
// (the same path, or where TARGET does not tell case apart, the same once
// folded, which folds A to Z only), the reason naming that table; a table whose folder cannot be
// made; one whose output is a link.
std::vector<TREE_RESULT> plan_tables(const TREE_LISTING& listing, int mode, bool tells_case_apart,
                                     TREE_PLACES* places);

#endif
