// kestravo-tree: every table of a folder tree converted into a mirrored
// tree. Builds its platform and runs.
#include <memory>

#include "lib/qvmall10.h"
#include "platform/host_process.h"
#include "tree/tree_run.h"

int main(int argc, char** argv) {
  prepare_host_process();
  end_program_when_memory_runs_out();
  std::unique_ptr<TREE_PLATFORM> host = std::make_unique<TREE_PLATFORM>();
  set_platform(host.get());
  platform().exit(run_tree(argc, argv));
}
