// One table converted by its exact host path into outputs of exact host
// paths, through the program's own steps (convert_table), for
// kestravo-tree: no DOS completion, 8.3 cut, short-form lookup or full-path
// limit.
#ifndef KESTRAVO_CONV_HOST_TABLE_H
#define KESTRAVO_CONV_HOST_TABLE_H

#include <string>

#include "conv/table_access.h"

// Converts the table at `table` into `data` (and `definition` in
// TWO_FILE_MODE), writing the console report; messages name the paths as
// given.
TABLE_OUTCOME convert_host_table(const std::string& table, const std::string& data, const std::string& definition,
                                 int mode);

#endif
