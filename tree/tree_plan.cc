#include "tree/tree_plan.h"

#include <map>

#include "conv/host_table.h"
#include "conv/run.h"
#include "conv/run_paths.h"
#include "platform/host_folders.h"

namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Why kestravo-tree refuses a planned table itself; "" when a worker is
// to convert it. `twin` is the path of the table before it whose data
// output is this one's, or null.
std::string refusal_of(const TREE_TABLE& found, const TABLE_TASK& task, const std::string* twin,
                       TREE_PLACES* places) {
  if (found.kind == FOLDER_ENTRY::SYMBOLIC_LINK) return "Can't open file " + task.table + UNFOLLOWED_LINK;
  if (twin) return "Can't write file " + task.data + ": it is the output of " + places->source() + "/" + *twin + " too";
  std::string reason;
  if (!places->make_folder(folder_of(found.path), &reason)) return reason;
  for (const std::string* output : {&task.data, &task.definition})
    if (!output->empty() && host_folder_entry_kind(*output) == FOLDER_ENTRY::SYMBOLIC_LINK)
      return "Can't open file " + *output + UNFOLLOWED_LINK;
  return "";
}

}  // namespace

TABLE_TASK task_of(const TREE_RESULT& result, const TREE_PLACES& places) {
  TABLE_TASK task;
  task.source = places.source();
  task.table = places.source() + "/" + result.path;
  task.data = places.target() + "/" + result.outputs[0];
  if (result.outputs.size() > 1) task.definition = places.target() + "/" + result.outputs[1];
  return task;
}

void refuse(TREE_RESULT* result, const std::string& failure) {
  result->is_kestravo_run = false;
  result->outcome.result = TABLE_RESULT::REFUSED;
  result->outcome.failure = failure;
}

std::vector<TREE_RESULT> plan_tables(const TREE_LISTING& listing, int mode, bool tells_case_apart,
                                     TREE_PLACES* places) {
  std::vector<TREE_RESULT> planned;
  planned.reserve(listing.tables.size());
  // The path below TARGET of each table's data output (folded where
  // TARGET does not tell case apart), to the table's path. A folder's
  // tables need not follow each other in path order ("a/t.DBF", "a/t.M/x.dbf",
  // "a/t.dbf").
  std::map<std::string, std::string> outputs_of;
  for (const TREE_TABLE& found : listing.tables) {
    TREE_RESULT result;
    result.path = found.path;
    result.size = found.size;
    result.is_kestravo_run = true;
    const std::string folder = folder_of(found.path);
    const std::string prefix = folder.empty() ? "" : folder + "/";
    const std::string name = name_of(found.path);
    result.outputs.push_back(prefix + output_path(name, "txt"));
    if (mode == TWO_FILE_MODE) result.outputs.push_back(prefix + output_path(name, "def"));
    const std::string key = tells_case_apart ? result.outputs[0] : folded(result.outputs[0]);
    auto twin = outputs_of.find(key);
    const std::string failure =
        refusal_of(found, task_of(result, *places), twin == outputs_of.end() ? nullptr : &twin->second, places);
    if (!failure.empty()) refuse(&result, failure);
    if (twin == outputs_of.end()) outputs_of[key] = found.path;
    planned.push_back(std::move(result));
  }
  return planned;
}
