#include "conv/host_table.h"

#include "platform/host_paths.h"

namespace {

class HOST_ACCESS : public TABLE_ACCESS {
 public:
  std::unique_ptr<STREAM> open_table(const RUN_PATHS& paths, std::string* shown, std::string* reason) override {
    *shown = paths.table;
    std::unique_ptr<STREAM> stream = open_host_file(paths.table);
    if (!stream) *reason = host_file_refusal(paths.table);
    return stream;
  }
  bool is_table(const STREAM& table, const std::string& output) override { return is_host_file(table, output); }
  bool is_same_output(const std::string& output, const std::string& other) override {
    return is_same_host_output(output, other);
  }
  std::unique_ptr<OUTPUT_FILE> open_output(const std::string& output, std::string* refusal) override {
    return OUTPUT_FILE::open(output, refusal);
  }
};

}  // namespace

TABLE_OUTCOME convert_host_table(const std::string& table, const std::string& data, const std::string& definition,
                                 int mode) {
  RUN_PATHS paths;
  paths.argument = table;
  paths.table = table;
  paths.data = data;
  paths.definition = definition;
  HOST_ACCESS access;
  return convert_table(paths, mode, access);
}
